// Test-only stand-ins for the start-up subsystem's switches, restart operations and
// launch key, until that subsystem lands. The launch key is a test key, never the
// system's own.
#include <windows.h>

#include <cstring>

#include "common/state.h"
#include "engine/outside.h"

bool ForceRegistration;
bool AcceptBadData;
int32_t LaunchValueCounter;

int ScheduleOnRestart(const char* newName, const char* existing) {
  if (newName) {
    DWORD a = GetFileAttributesA(newName);
    if (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_READONLY))
      SetFileAttributesA(newName, a & ~DWORD(FILE_ATTRIBUTE_READONLY));
    return MoveFileExA(existing, newName, MOVEFILE_REPLACE_EXISTING | MOVEFILE_DELAY_UNTIL_REBOOT) ? 1 : 0;
  }
  return MoveFileExA(existing, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT) ? 1 : 0;
}

void UnscrambleLaunchKey(char* buffer) { strcpy(buffer, "Software\\TarnelEngineTest\\Launch"); }
