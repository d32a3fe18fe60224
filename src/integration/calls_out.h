// Operations of the installation engine that this subsystem calls, declared with their
// design names until the engine's headers land; and the start-up code's headers.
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
#include "startup/cmdline.h"
#include "startup/relaunch.h"
#include "startup/startup.h"
