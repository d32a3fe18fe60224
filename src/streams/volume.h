// The file data as one logical sequence over the program file and its volume files. The
// reader's position is in streams/state.h.
#pragma once
#include <cstdint>

#include "common/file.h"

void InitVolumeState(uint64_t dataSize);  // at the end record
int SeekData(uint64_t logicalOffset);     // 0, or MessageNotFinished / MessageCorrupt for InstallResult
int ReadData(FileHandle* file, void* buffer, uint32_t count);  // 0 ok, 1 failure
FileHandle OpenNextVolume();
// Closes the data handle and removes a downloaded volume (streams/state.h FetchedVolume):
// at the end of the reading, whatever its outcome.
void DiscardFetchedVolume();
// The size of every volume file but the last of a web setup (VolumeUrls), so that a
// volume whose data is not needed is passed over without being fetched; 0 otherwise.
uint32_t FullVolumeSize();
uint32_t VolumeHeaderBytes();  // the size header before each volume's data
