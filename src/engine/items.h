// The item table of the current language: walking it, reading the strings of an
// entry, and the run-time held names of entries written under a temporary name.
#pragma once
#include <cstdint>

#include "format/format.h"

// The entry that starts entrySize bytes after this one. Walks are bounded by the
// table's count; nothing looks past the last entry.
ItemEntry* NextItem(ItemEntry* entry);

// String n (0 to 9) of the entry. Every read stays inside the entry's entrySize:
// a string that would run past the end, or one the entry does not carry, is empty.
const char* ItemString(const ItemEntry* entry, int n);

// The optional parts, or null when the flags do not announce them or they do not
// fit in the entry.
const VersionBlock* ItemVersion(const ItemEntry* entry);
const FileTimes* ItemFileTimes(const ItemEntry* entry);

// True when the entry's path stays below its folder (common/path.h, CheckNameBelowFolder);
// a folder item's path may end with a backslash.
bool ItemPathStays(const ItemEntry* entry);
// The same for every name of the entry that is joined below a folder: the path, the
// shortcuts' names (one name each) and the start-menu folders below their shell folder.
bool ItemNamesStay(const ItemEntry* entry);

// True when the entry is meant for this system (its OS bits meet OsClass) and belongs to
// the chosen components (format/components.h).
bool ItemForThisSystem(const ItemEntry* entry);

// Held names: an owned copy of the temporary name of a held file (status 502).
// The entry's heldPath field numbers the slot (0 = none).
bool SetHeldName(ItemEntry* entry, const char* name);  // false when memory ran out
const char* HeldName(const ItemEntry* entry);          // null when none
void ReleaseHeldName(ItemEntry* entry);
void ReleaseAllHeldNames();                             // and the slot table itself
