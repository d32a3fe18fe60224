// What the engine uses from the start-up and integration subsystems that has no
// header of its own yet. Each declaration moves to its owner's header when that lands.
#pragma once
#include <cstdint>

// Command-line switches: /F registers components already present, /R keeps files
// whose size or checksum is wrong without asking.
extern bool ForceRegistration;
extern bool AcceptBadData;

// The existing file replaces newName at the next restart of Windows; without newName it
// is deleted then. 1 on success. Sets nothing itself: the caller raises RebootMode.
int ScheduleOnRestart(const char* newName, const char* existing);

// The key whose string values the system runs once at its next start, unscrambled into
// buffer (260 bytes), and the counter of its numbered launch values (0 to 99).
void UnscrambleLaunchKey(char* buffer);
extern int32_t LaunchValueCounter;

// Starts a program with arguments; with wait, waits for it while the windows stay
// served. 1 = started.
int RunProgram(const char* program, const char* arguments, bool wait);

// Ends the installation: held files, the uninstall log and entry, run kind 1 items;
// clears InstallInProgress.
void CompleteInstallation();
