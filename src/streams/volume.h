// The file data as one logical sequence over the program file and its volume files. The
// reader's position is in streams/state.h.
#pragma once
#include <cstdint>

#include "common/file.h"

void InitVolumeState(uint64_t dataSize);  // at the end record
int SeekData(uint64_t logicalOffset);     // 0, or MessageNotFinished / MessageCorrupt for InstallResult
int ReadData(FileHandle* file, void* buffer, uint32_t count);  // 0 ok, 1 failure
FileHandle OpenNextVolume();
uint32_t VolumeHeaderBytes();  // the size header before each volume's data
