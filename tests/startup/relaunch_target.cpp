// The program part of a test setup file: records the command line it was started with
// in "<its own path>.cmdline".
#include <windows.h>

int main() {
  char path[MAX_PATH + 16];
  DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return 1;
  char done[MAX_PATH + 16];
  lstrcpyA(done, path);
  lstrcatA(done, ".cmdline");
  lstrcatA(path, ".part");  // written whole first, so the reader never sees a part of it
  const char* line = GetCommandLineA();
  HANDLE h = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return 1;
  DWORD put;
  WriteFile(h, line, DWORD(lstrlenA(line)), &put, nullptr);
  CloseHandle(h);
  return MoveFileA(path, done) ? 0 : 1;
}
