// Folder macros in paths and texts.
#pragma once
#include <cstdint>

#include "platform/shell_folders.h"

int GetSpecialFolderPath(char* buffer, int folder);  // ShellFolder; 1 when a path was written
void ResolveFolderMacro(char* buffer);                // one token in, its value out
// Returns the length of the complete expansion; dest may be null or the source itself.
// An expansion is at most ExpansionLimit - 1 characters: a longer one is cut there.
inline constexpr uint32_t ExpansionLimit = 65500;
uint32_t ExpandMacros(char* dest, const char* source, uint32_t capacity);
