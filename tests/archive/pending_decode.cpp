// Test-only memory decoder and volume start, until the stream decoders are part of
// the program: a plain zlib or bzip2 decode of one record's stream.
#include <bzlib.h>
#include <zlib.h>

#include <vector>

#include "common/file.h"
#include "streams/decode.h"
#include "streams/volume.h"

// A record's stream is one method byte followed by the packed data; the decoder reads it whole,
// then unpacks it in a single call. InitVolumeState starts with the full data size still to be
// read.
uint32_t PieceBase, PieceSize, PieceRemaining;
void InitVolumeState(uint32_t dataSize) {
  PieceBase = 0;
  PieceSize = PieceRemaining = dataSize;
}

#ifdef _WIN32
extern "C" void bz_internal_error(int) {}
#endif

int DecodeStreamToMemory(void* dest, FileHandle* in, uint32_t capacity, uint32_t length) {
  if (length == 0) return DecodeBadData;
  std::vector<uint8_t> data(length);
  if (FileRead(*in, data.data(), length) != 0) return DecodeReadFailed;
  // A method byte with nothing after it counts as an empty stream, and dest stays untouched.
  if (length == 1) return DecodeOk;
  if (data[0] == 1) {
    // Zeroed allocator fields make zlib use its default allocator.
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return DecodeNoMemory;
    z.next_in = data.data() + 1;
    z.avail_in = length - 1;
    z.next_out = static_cast<Bytef*>(dest);
    z.avail_out = capacity;
    // Output larger than capacity never reaches Z_STREAM_END, so it is reported as bad data.
    int r = inflate(&z, Z_FINISH);
    inflateEnd(&z);
    return r == Z_STREAM_END ? DecodeOk : DecodeBadData;
  }
  if (data[0] == 2) {
    unsigned out = capacity;
    int r = BZ2_bzBuffToBuffDecompress(static_cast<char*>(dest), &out, reinterpret_cast<char*>(data.data() + 1),
                                       length - 1, 0, 0);
    return r == BZ_OK ? DecodeOk : DecodeBadData;
  }
  return DecodeBadData;
}
