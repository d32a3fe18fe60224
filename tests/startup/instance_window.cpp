// A stand-in for a running setup: a window of the main window class that answers the
// identity query with the identity given on its command line, then signals the event
// named there. Usage: instance_window IDENTITY EVENT
#include <windows.h>

#include <cstdlib>

#include "platform/instance.h"
#include "platform/state.h"

static LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  intptr_t answer;
  if (message == IdentityQueryMessage && AnswerIdentityQuery(wParam, lParam, &answer)) return answer;
  if (message == WM_DESTROY) PostQuitMessage(0);
  return DefWindowProcA(window, message, wParam, lParam);
}

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  ProgramIdentity = uint32_t(strtoul(argv[1], nullptr, 0));
  WNDCLASSA windowClass = {};
  windowClass.lpfnWndProc = WindowProcedure;
  windowClass.hInstance = GetModuleHandleA(nullptr);
  windowClass.lpszClassName = MainWindowClass;
  if (!RegisterClassA(&windowClass)) return 3;
  HWND window = CreateWindowExA(0, MainWindowClass, "instance", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 200, 100,
                                nullptr, nullptr, windowClass.hInstance, nullptr);
  if (!window) return 4;
  HANDLE ready = OpenEventA(EVENT_MODIFY_STATE, FALSE, argv[2]);
  if (!ready) return 5;
  SetEvent(ready);
  CloseHandle(ready);
  MSG msg;
  while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  return 0;
}
