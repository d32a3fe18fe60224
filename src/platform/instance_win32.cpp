#include <windows.h>

#include "platform/instance.h"

bool FindRunningCopy(uint32_t identity) {
  // Every window of the class is asked, not only the first: another setup program
  // may be running too, and its window can come first.
  for (HWND window = nullptr; (window = FindWindowExA(nullptr, window, MainWindowClass, nullptr));) {
    if (uint32_t(SendMessageA(window, IdentityQueryMessage, 1, 2)) != identity) continue;
    HWND popup = GetLastActivePopup(window);
    BringWindowToTop(window);
    if (IsIconic(window)) ShowWindow(window, SW_RESTORE);
    if (popup && popup != window) BringWindowToTop(popup);
    return true;
  }
  return false;
}
