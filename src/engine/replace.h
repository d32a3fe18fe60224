// Putting a written file in place of its target: read-only targets, targets in use,
// and the shared-file counts.
#pragma once
#include <cstdint>

#include "format/format.h"

// 1 = the file exists and cannot be opened for writing now (or cannot be made
// writable); 0 = it can, or it does not exist. A read-only file keeps its attribute.
int32_t IsFileLocked(const char* path);

// Moves the temporary file into TargetPath's place. Sets status: StatusInstalled where none
// existed, StatusReplaced (a read-only target's successor is read-only too),
// StatusAtRestart (RebootMode RebootNeeded), or StatusAccessDenied when it cannot be put
// in place.
void ReplaceTarget(ItemEntry* entry, const char* temporary);

// For a target whose deletion was refused: StatusReplaced when it already holds the new
// content (the temporary file is deleted), StatusAtRestart when the replacement is
// scheduled for the next restart, else status stays StatusAccessDenied.
void ReplaceLocked(ItemEntry* entry, const char* temporary);

// Raises the shared-file count of TargetPath (HKLM SharedDLLs); best effort.
// onlyCounted: raises a count that exists and never starts one. True when raised.
bool CountSharedFile(bool onlyCounted = false);

inline constexpr char SharedDllsKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs";
