// Operations deferred to the next start of Windows: programs run once then (the launch
// key), files replaced or deleted then, and the temporary copies such programs run
// from. Windows only.
#pragma once
#include <cstdint>

#include "common/file.h"

// Creates a new file in the temporary folder named by nameFormat ("_inst%d.exe") with
// the first number from 1 to 998 that is free; path (260 bytes) keeps the name.
// Returns the open handle (write access, not shared) or InvalidFile.
FileHandle CreateTempProgramFile(char* path, const char* nameFormat);
// The same for a copy that a machine-wide launch value runs (NT family only): a new
// folder of its own below the Windows folder's Temp, named as the file without its
// extension ("_inst1\\_inst1.exe"), whose rights are protected and give full access to
// SYSTEM and the administrators alone, so no other user can change the copy or put a
// library beside it. InvalidFile (path empty) when no such folder can be made.
FileHandle CreateMachineProgramFile(char* path, const char* nameFormat);
// Those rights as a security descriptor's text: SYSTEM and the administrators, full
// access, inherited by files and folders; the parent's rights are not inherited (P).
inline constexpr char AdministratorsOnly[] = "D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";
// True when program is such a copy: folder (260 bytes) then names its folder.
bool MachineCopyFolder(const char* program, char* folder);

// The launch key (the values the system runs once at its next start), opened with full
// access under HKEY_LOCAL_MACHINE, else under HKEY_CURRENT_USER; null when neither can
// be had. The caller closes it (RegCloseKey).
// machine, when given, tells whether the key is the machine's.
void* OpenLaunchKey(bool* machine = nullptr);
// Stores command under the first free name "QXLaunch000".."QXLaunch099" from
// LaunchValueCounter on. 1 = stored, 0 = storing failed, 2 = every name taken.
// before, when given, is called with the name just before the value is written.
int StoreLaunchValue(void* key, const char* command, void (*before)(const char* name) = nullptr);
// The launch key's path, unscrambled into dest (at least 64 bytes).
void LaunchKeyPath(char* dest);

// newName null: existing is deleted at the next restart; otherwise existing replaces
// newName then. 1 on success; on the NT family 0 when the system refuses.
int ScheduleOnRestart(const char* newName, const char* existing);
// The 95 family's form: lines of the Rename section of the given WININIT.INI.
int ScheduleInWininit(const char* iniPath, const char* newName, const char* existing);
