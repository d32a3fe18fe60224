// Compressed streams: a method byte (1 zlib, 2 bzip2) followed by the library's stream.
#pragma once
#include <cstdint>

#include "common/file.h"

enum DecodeResult : int { DecodeOk = 0, DecodeBadData = 1, DecodeNoMemory = 2, DecodeReadFailed = 3, DecodeWriteFailed = 4 };

// length counts the method byte; 0 = unknown (the input file's size is the limit).
// *in may be replaced when the stream crosses into the next volume.
int DecodeStreamToFile(FileHandle out, FileHandle* in, uint32_t length, uint32_t* count, uint32_t* checksum);
int DecodeStreamToMemory(void* dest, FileHandle* in, uint32_t capacity, uint32_t length);
