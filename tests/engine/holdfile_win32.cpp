// Test helper: holds a file open the way another program would, until told to let go.
//   holdfile PATH SHARE READY RELEASE [READYFILE]
// SHARE is "none" (no sharing) or "read" (others may read). READY and RELEASE name two
// events: READY is set once the file is open, the helper closes it when RELEASE is set. A
// script, which has no events, names a READYFILE instead: the helper creates it once the
// file is open and closes the file when the script has deleted it.
#include <windows.h>

#include <cstring>

int main(int argc, char** argv) {
  if (argc != 5 && argc != 6) return 2;
  DWORD share = strcmp(argv[2], "read") == 0 ? FILE_SHARE_READ : 0;
  HANDLE file = CreateFileA(argv[1], GENERIC_READ, share, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 3;
  bool script = argc == 6;
  HANDLE ready = script ? CreateEventA(nullptr, TRUE, FALSE, argv[3]) : OpenEventA(EVENT_MODIFY_STATE, FALSE, argv[3]);
  HANDLE release = script ? CreateEventA(nullptr, TRUE, FALSE, argv[4]) : OpenEventA(SYNCHRONIZE, FALSE, argv[4]);
  if (!ready || !release) return 4;
  SetEvent(ready);
  if (script) {
    HANDLE marker = CreateFileA(argv[5], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (marker == INVALID_HANDLE_VALUE) return 5;
    CloseHandle(marker);
    // Woken by a change in the marker's folder; a change missed is seen at the next check.
    char folder[MAX_PATH];
    lstrcpynA(folder, argv[5], MAX_PATH);
    if (char* slash = strrchr(folder, '\\')) *slash = 0;
    HANDLE change = FindFirstChangeNotificationA(folder, FALSE, FILE_NOTIFY_CHANGE_FILE_NAME);
    for (DWORD start = GetTickCount(); GetFileAttributesA(argv[5]) != INVALID_FILE_ATTRIBUTES &&
                                       GetTickCount() - start < 120000;) {
      if (change == INVALID_HANDLE_VALUE) {
        Sleep(100);
      } else {
        WaitForSingleObject(change, 1000);
        FindNextChangeNotification(change);
      }
    }
    CloseHandle(file);
    return 0;
  }
  WaitForSingleObject(release, 120000);
  CloseHandle(file);
  return 0;
}
