// Where an item goes, and whether an existing copy there may be replaced.
#pragma once
#include <cstdint>

#include "format/format.h"

// Fills TargetPath with the item's full target path (empty when it cannot be formed or
// would not fit). 1 when an existing target is in use (only folder kinds 2 and 3 test).
int32_t ResolveTarget(const ItemEntry* entry);

// For an entry already resolved: 1 = the file at TargetPath may be replaced, 0 = keep
// it (newer version, or another language, and the user did not agree).
int32_t CheckVersion(const ItemEntry* entry);

// Writes format into out with its first "%s" replaced by arg and "%%" by "%"; any other
// text is copied as it is. Archive texts never act as a printf format.
void FormatWithPath(char* out, uint32_t capacity, const char* format, const char* arg);
