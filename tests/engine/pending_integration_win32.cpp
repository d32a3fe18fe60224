// Test-only stand-ins for the integration subsystem (running programs, the completion
// step), until it lands.
#include <windows.h>
#include <objbase.h>

#include <cstring>

#include "common/state.h"
#include "engine/install.h"
#include "engine/outside.h"
#include "streams/volume.h"

// Starts programs and ends an installation for the engine tests. RunProgram returns 1 once the
// process has started, whatever its exit code and even if the 60-second wait runs out.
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

void CompleteInstallation() {
  // Read before the flag is cleared below: a second call therefore discards held files instead of
  // completing them.
  if (InstallResult == 0 && InstallInProgress) CompleteHeldFiles();
  else DiscardHeldFiles();
  FileClose(DataHandle);
  DataHandle = InvalidFile;
  InstallInProgress = false;
}
