// Fonts: the full name from a TrueType naming table, and the system's font list.
#pragma once
#include <cstdint>

inline constexpr uint32_t FontNameCapacity = 520;  // at most 519 name bytes and the terminator

// Fills name (FontNameCapacity bytes) with the last Macintosh full-name record (platform
// 1, name 4) of the file's naming table, or leaves it empty. Every read is checked
// against the file: a damaged font gives an empty or cut name, never a wild read.
void ReadFontName(const char* path, char* name);

// Adds the font resource, records "<full name> (TrueType)" = base name in the font list
// and tells all windows. 0 when the resource could not be added, else the broadcast's result.
intptr_t RegisterFont(const char* path);
void UnregisterFont(const char* path);

// The font list key of this system family.
const char* FontListKey();
