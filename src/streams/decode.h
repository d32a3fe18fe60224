// Compressed streams: a method byte (1 zlib, 2 bzip2, 3 LZMA) followed by the stream (format/format.h).
#pragma once
#include <cstdint>

#include "common/file.h"

enum DecodeResult : int { DecodeOk = 0, DecodeBadData = 1, DecodeNoMemory = 2, DecodeReadFailed = 3, DecodeWriteFailed = 4 };

// length counts the method byte; 0 = unknown (the input file's size is the limit).
// *in may be replaced when the stream crosses into the next volume.
int DecodeStreamToFile(FileHandle out, FileHandle* in, uint32_t length, uint32_t* count, uint32_t* checksum);
int DecodeStreamToMemory(void* dest, FileHandle* in, uint32_t capacity, uint32_t length);

// The temporary file the installation is writing now (the ".$$A" file beside the
// target); null clears it once the file is closed, renamed or removed. If the bzip2
// library reports an internal fault while decoding, it cannot continue and does not
// expect to be returned to: the program closes the output, deletes this file (only
// this one, never a target) and ends at once with exit code DecoderFaultExitCode.
void RegisterTemporaryOutput(const char* path);
constexpr int DecoderFaultExitCode = -3;  // 0xFFFFFFFD as a process exit code
