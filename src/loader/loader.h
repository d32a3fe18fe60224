// The archive loader: finds the archive behind the executable image, reads its record
// chain once and keeps the checked payloads in Archive (archive/archive.h).
#pragma once
#include <cstdint>

#include "common/file.h"
#include "format/format.h"

int FindArchive(FileHandle file);  // 1 = found, Archive.archiveOffset set
int ReadRecordPayload(FileHandle file, const RecordHeader& header, uint8_t** block, uint32_t* size);
// 1 = loaded and usable. On failure nothing is kept (FreeArchive is still harmless).
int LoadArchive();
void FreeArchive();                // releases every block; a second call does nothing
