// Operations of the installation engine and the start-up code that this subsystem
// calls, declared with their design names until their owners' headers land.
#pragma once
#include <cstdint>

#include "archive/format.h"

// Installation engine.
int32_t ResolveTarget(const ItemEntry* entry);  // fills TargetPath; 1 = the existing file is in use
void CompleteHeldFiles();
void DiscardHeldFiles();
void InstallUnattended();
int CreateFolderChain(const char* path);  // 0 = every folder exists or was created
ItemEntry* NextItem(ItemEntry* entry);
const char* ItemString(const ItemEntry* entry, int n);  // bounded by entrySize; "" when missing

// Start-up and control.
int StartUp(void* instance);  // 0: another copy of this program answered
void ShutDown();
void ParseCommandLine(const char* text);
int RelaunchFromTemp(int showCommand, bool afterRestart);
int ScheduleOnRestart(const char* newName, const char* existing);  // newName null = delete
extern bool AcceptBadData;
extern bool StayInPlace;
