// Test-only stand-ins for the stream decoder and the volume reader (one piece, zlib
// streams only), until they land.
#include <zlib.h>

#include "archive/archive.h"
#include "common/checksum.h"
#include "common/file.h"
#include "common/state.h"
#include "streams/decode.h"
#include "streams/volume.h"

// Keeps the position state of a data file made of one piece, and unpacks zlib streams.
// InitVolumeState must set PieceSize before SeekData can accept an offset, and DecodeStreamToFile
// reads on from wherever its input handle stands.
FileHandle DataHandle = InvalidFile;
int32_t VolumeNumber;
uint32_t PieceBase, PieceSize, PieceRemaining;
int32_t PumpCountdown;
bool IsTemporaryCopy;

void InitVolumeState(uint32_t dataSize) {
  PieceBase = 0;
  PieceSize = PieceRemaining = dataSize;
}

int SeekData(uint32_t logicalOffset) {
  // With a PieceSize of 100, offset 99 is the last one accepted. A failure is both returned and
  // left in InstallResult.
  if (logicalOffset >= PieceSize ||
      FileSeek(DataHandle, int32_t(Archive.dataStart + logicalOffset), SeekStart) == 0xFFFFFFFFu) {
    InstallResult = 18;
    return 18;
  }
  return 0;
}

int DecodeStreamToFile(FileHandle out, FileHandle* in, uint32_t length, uint32_t* count, uint32_t* checksum) {
  unsigned char method;
  if (length < 1 || FileRead(*in, &method, 1)) return DecodeReadFailed;
  // The method byte counts towards length, so the zlib data is length - 1 bytes.
  if (method != 1) return DecodeBadData;
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return DecodeNoMemory;
  unsigned char input[8192], output[8192];
  uint32_t left = length - 1, n = 0, sum = 0;
  int r = Z_OK, result = DecodeOk;
  while (r != Z_STREAM_END) {
    if (z.avail_in == 0) {
      uint32_t k = left < sizeof input ? left : sizeof input;
      // Input used up before the stream's end counts as a read failure.
      if (k == 0 || FileRead(*in, input, k)) { result = DecodeReadFailed; break; }
      left -= k;
      z.next_in = input;
      z.avail_in = k;
    }
    z.next_out = output;
    z.avail_out = sizeof output;
    r = inflate(&z, Z_NO_FLUSH);
    if (r != Z_OK && r != Z_STREAM_END) { result = DecodeBadData; break; }
    uint32_t produced = uint32_t(sizeof output - z.avail_out);
    if (produced && FileWrite(out, output, produced)) { result = DecodeWriteFailed; break; }
    n += produced;
    sum = RollingChecksum(sum, output, produced);
  }
  // Failures inside the loop also come here, so count and checksum then cover the bytes written so
  // far.
  inflateEnd(&z);
  if (count) *count = n;
  if (checksum) *checksum = sum;
  return result;
}
