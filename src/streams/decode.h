// Compressed streams: a method byte (1 zlib, 2 bzip2, 3 LZMA) followed by the stream (format/format.h).
#pragma once
#include <cstdint>

#include "common/file.h"

enum DecodeResult : int {
  DecodeOk = 0, DecodeBadData = 1, DecodeNoMemory = 2, DecodeReadFailed = 3, DecodeWriteFailed = 4,
  DecodeTooLong = 5,  // the stream decodes to more than its bound: nothing past it is written
};

// length counts the method byte; 0 = unknown (the input file's size is the limit).
// *in may be replaced when the stream crosses into the next volume. At most bound bytes
// are written: a stream that holds more fails (DecodeTooLong) before the first byte past
// it, so the output never grows beyond what the caller counted (the largest bound is
// what a 64-bit count can tell).
inline constexpr uint64_t AnyDecodedSize = ~uint64_t(0);
int DecodeStreamToFile(FileHandle out, FileHandle* in, uint64_t length, uint64_t* count, uint32_t* checksum,
                       uint64_t bound = AnyDecodedSize);
// One piece of a file whose data is in pieces (format/pieces.h): a stream of length bytes
// that must decode to exactly size bytes (fewer or more is bad data, nothing past size
// written), into out; *count and *checksum go on from the pieces before it.
int DecodePieceToFile(FileHandle out, FileHandle* in, uint32_t length, uint32_t size, uint64_t* count,
                      uint32_t* checksum);
int DecodeStreamToMemory(void* dest, FileHandle* in, uint32_t capacity, uint32_t length);

// The temporary file the installation is writing now (the ".$$A" file beside the
// target); null clears it once the file is closed, renamed or removed. If the bzip2
// library reports an internal fault while decoding, it cannot continue and does not
// expect to be returned to: the program closes the output, deletes this file (only
// this one, never a target) and ends at once with exit code DecoderFaultExitCode.
void RegisterTemporaryOutput(const char* path);
constexpr int DecoderFaultExitCode = -3;  // 0xFFFFFFFD as a process exit code

// Solid blocks: one stream holds several files back to back (format.h, SolidMember). The
// block is decoded forward once; each call takes one member's bytes, after discarding
// those of the members before it that were not asked for (kept, not for this system).
// The open block is this file's own state: a call for another block, or for bytes the
// block has passed already, starts that block afresh. *in must be positioned at the
// block's stream (SeekData) when SolidBlockOpenAt is false.
bool SolidBlockOpenAt(uint64_t block, uint32_t start);
// Writes the member that starts `start` bytes into the block's decoded data and holds
// `size` bytes. A block that ends before the member does is bad data; so is one that holds
// more after its last member (last set). The file is written, counted and checksummed as
// DecodeStreamToFile does.
int DecodeSolidMember(FileHandle out, FileHandle* in, uint64_t block, uint64_t length, uint32_t start,
                      uint32_t size, bool last, uint64_t* count, uint32_t* checksum);
void CloseSolidBlock();  // frees the decoder (an installation stopped or finished)

// Decoding ahead on worker threads (streams/pipeline.h): the same decoders over a handle
// of the worker's own (read directly from its position: no volumes, no window served),
// the output handed to a sink and the library's error code kept in *error. put returns
// DecodeOk or the result that ends the decode.
struct DecodeSink {
  int (*put)(DecodeSink* self, const uint8_t* data, uint32_t n);
};
// As DecodeStreamToFile, without count or checksum (the taker computes them).
int DecodeStreamToSink(DecodeSink* sink, FileHandle in, uint32_t length, uint32_t bound, int32_t* error);
// A solid block's decoded data, at most total bytes (its members' sizes added up): Ok once
// the stream ends there or before; bad data once it holds more than total (after handing
// out total bytes); otherwise the failure where the block's decode stops. *openFailed
// says whether it stopped before its first byte, at the block's header (where the
// sequential reader fails at the first member it takes, even one of no bytes).
int DecodeBlockToSink(DecodeSink* sink, FileHandle in, uint32_t length, uint32_t total, int32_t* error,
                      bool* openFailed);
