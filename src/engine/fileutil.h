// Small path and file operations of the installation.
#pragma once
#include <cstddef>
#include <cstdint>

#include "common/file.h"

// Replaces the extension of the name (from its last dot) by ext, which brings its own
// dot; a name without one, or whose last dot lies in a folder name, gets ext appended.
// capacity bounds the buffer; the name is cut rather than overrun.
void SetExtension(char* name, size_t capacity, const char* ext);

// Creates every missing folder of a path up to its last backslash (the part after it
// is a file name). 0 = all folders exist, 1 = one could not be created or entered,
// -1 = out of memory. Leaves the current directory in the last folder reached.
int CreateFolderChain(const char* path);

// RollingChecksum of the file from its current position to its end (the caller seeks
// to the start). 0 when no buffer can be had.
uint32_t FileChecksum(FileHandle file);

// Fits a path into about limit characters for a label: leading folders that fit,
// "...", then the last backslash and the file name. Never makes the text longer.
void ShortenPath(char* text, size_t limit);
