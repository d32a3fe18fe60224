// The file data as one logical sequence over the program file and its volume files.
#pragma once
#include <cstdint>

#include "common/file.h"

extern FileHandle DataHandle;
extern int32_t VolumeNumber;
extern uint32_t PieceBase, PieceSize, PieceRemaining;
extern int32_t PumpCountdown;

void InitVolumeState(uint32_t dataSize);  // at the end record
int SeekData(uint32_t logicalOffset);     // 0, or MessageNotFinished / MessageCorrupt for InstallResult
int ReadData(FileHandle* file, void* buffer, uint32_t count);  // 0 ok, 1 failure
FileHandle OpenNextVolume();
