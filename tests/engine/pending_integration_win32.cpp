// Test-only stand-ins for the integration subsystem (running programs, folder macros,
// the completion step), until it lands.
#include <windows.h>
#include <objbase.h>

#include <cstring>

#include "common/state.h"
#include "engine/install.h"
#include "engine/outside.h"
#include "integration/macros.h"
#include "streams/volume.h"

int RunProgram(const char* program, const char* arguments, bool wait) {
  char line[1040];
  wsprintfA(line, "\"%s\" %s", program, arguments ? arguments : "");
  STARTUPINFOA si;
  memset(&si, 0, sizeof si);
  si.cb = sizeof si;
  PROCESS_INFORMATION pi;
  if (!CreateProcessA(nullptr, line, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return 0;
  if (wait) WaitForSingleObject(pi.hProcess, 60000);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return 1;
}

// Declared here: the shell's headers name an interface like an item flag.
extern "C" __declspec(dllimport) HRESULT WINAPI SHGetSpecialFolderLocation(HWND, int, void**);
extern "C" __declspec(dllimport) BOOL WINAPI SHGetPathFromIDListA(const void*, char*);

int GetSpecialFolderPath(char* buffer, int folder) {
  void* list = nullptr;
  if (SHGetSpecialFolderLocation(nullptr, folder, &list) != S_OK || !list) return 0;
  int ok = SHGetPathFromIDListA(list, buffer) ? 1 : 0;
  CoTaskMemFree(list);
  return ok;
}

// Macros: only "#Temp#" (the test's own) is known here.
uint32_t ExpandMacros(char* dest, const char* source, uint32_t capacity) {
  char out[1024] = "";
  const char* p = source;
  if (strncmp(p, "#Temp#", 6) == 0) {
    GetTempPathA(MAX_PATH, out);
    size_t n = strlen(out);
    if (n && out[n - 1] == '\\') out[n - 1] = 0;
    p += 6;
  }
  strcat(out, p);
  uint32_t length = uint32_t(strlen(out));
  if (dest && capacity) lstrcpynA(dest, out, int(capacity));
  return length;
}

void CompleteInstallation() {
  if (InstallResult == 0 && InstallInProgress) CompleteHeldFiles();
  else DiscardHeldFiles();
  FileClose(DataHandle);
  DataHandle = InvalidFile;
  InstallInProgress = false;
}
