// Test-only stand-ins for the start-up code, until it lands. The relaunch and the
// restart operations record what they were asked to do.
#include <windows.h>
#include <objbase.h>

#include <cstring>

#include "common/memory.h"
#include "common/path.h"
#include "common/state.h"
#include "fixture.h"
#include "archive/archive.h"
#include "integration/calls_out.h"
#include "integration/quiet.h"
#include "streams/volume.h"

bool AcceptBadData, StayInPlace;

namespace fixture {
std::vector<std::string> Relaunches, Scheduled;
}

int StartUp(void*) {
  // SourcePath needs its buffer before the module name can be written into it.
  AllocateZero(SourcePath, PathCapacity);
  GetModuleFileNameA(nullptr, SourcePath, PathCapacity);
  AllocateWorkBuffers();
  OSVERSIONINFOA v;
  memset(&v, 0, sizeof v);
  v.dwOSVersionInfoSize = sizeof v;
  GetVersionExA(&v);
  OsClass = ClassifyOs(v.dwPlatformId, v.dwMajorVersion, v.dwMinorVersion);
  IsNT = v.dwPlatformId == 2;
  IsVistaOrLater = IsNT && v.dwMajorVersion >= 6;
  CoInitialize(nullptr);
  return 1;
}

void ShutDown() { ReleaseWorkBuffers(); }

void ParseCommandLine(const char* text) {
  for (const char* p = text; (p = strchr(p, '/')) != nullptr; p++) {
    // Clearing bit 0x20 makes an ASCII letter upper case, so "/b1" and "/B1" act alike. Only the
    // first letter counts, which is how "/DEL" matches D.
    char c = char(p[1] & ~0x20);
    // One digit is read: "/B1" selects 1, and anything but a digit gives 0.
    if (c == 'B') AfterRestartLanguage = p[2] >= '0' && p[2] <= '9' ? p[2] - '0' : 0;
    if (c == 'N') RunAtEnd = false;
    if (c == 'R') AcceptBadData = true;
    if (c == 'H') StayInPlace = true;
    if (c == 'D') IsTemporaryCopy = true;
  }
}

// Starts nothing; it records the command line for the test to inspect. Only a relaunch after a
// restart carries switches, with "/N" added when programs are not to run at the end.
int RelaunchFromTemp(int, bool afterRestart) {
  char line[LongPathCapacity] = "_inst1.exe";
  if (afterRestart) {
    AppendText(line, sizeof line, " /B1 /DEL");
    if (!RunAtEnd) AppendText(line, sizeof line, " /N");
    AppendQuietSwitches(line, sizeof line, InstallDir);
  }
  fixture::Relaunches.push_back(line);
  return 1;
}

int ScheduleOnRestart(const char* newName, const char* existing) {
  // A null new name is recorded as "(delete)", so deletions and replacements can be told apart.
  fixture::Scheduled.push_back(std::string(newName ? newName : "(delete)") + " <- " + existing);
  return 1;
}
