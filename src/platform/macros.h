// Folder macros in paths and texts.
#pragma once
#include <cstdint>

int GetSpecialFolderPath(char* buffer, int folder);  // 1 when a path was written
void ResolveFolderMacro(char* buffer);                // one token in, its value out
// Returns the length of the complete expansion; dest may be null or the source itself.
// An expansion is at most 65,499 characters: a longer one is cut there.
uint32_t ExpandMacros(char* dest, const char* source, uint32_t capacity);
