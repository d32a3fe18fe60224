// Streams that decode to far more than the item they are packaged for, made by the real
// libraries at test time: a bzip2 stream of many zero bytes, and a zlib stream of 4 GiB
// of zeros and a short tail, whose 32-bit count and rolling checksum come out as those of
// the tail alone (zeros leave the checksum at 0).
#pragma once
#include <bzlib.h>
#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "format/format.h"

namespace oversized {

using Bytes = std::vector<uint8_t>;

// Method byte, then bzip2 (block size 9) of n zero bytes.
inline Bytes Bzip2OfZeros(uint32_t n) {
  Bytes out{uint8_t(MethodBzip2)};
  bz_stream s{};
  if (BZ2_bzCompressInit(&s, 9, 0, 0) != BZ_OK) return {};
  std::vector<char> zeros(1 << 20, 0), buffer(1 << 16);
  uint32_t left = n;
  int rc = BZ_RUN_OK;
  for (;;) {
    uint32_t k = left < zeros.size() ? left : uint32_t(zeros.size());
    s.next_in = zeros.data();
    s.avail_in = k;
    left -= k;
    int action = left ? BZ_RUN : BZ_FINISH;
    do {
      s.next_out = buffer.data();
      s.avail_out = unsigned(buffer.size());
      rc = BZ2_bzCompress(&s, action);
      out.insert(out.end(), buffer.data(), buffer.data() + (buffer.size() - s.avail_out));
    } while (action == BZ_FINISH ? rc != BZ_STREAM_END : s.avail_in != 0);
    if (!left) break;
  }
  BZ2_bzCompressEnd(&s);
  return out;
}

// Method byte, then a zlib stream of `mebibytes` MiB of zeros followed by tail. One MiB
// of zeros is compressed once and ended with a full flush, which leaves the compressor
// as it started, so its bytes stand for every further MiB; the tail and the end follow
// from the same compressor, and the trailer's Adler-32 is set to the whole content's.
inline Bytes ZlibOfZerosThen(uint32_t mebibytes, const std::string& tail) {
  constexpr uint32_t MiB = 1u << 20;
  z_stream s{};
  if (deflateInit2(&s, 9, Z_DEFLATED, 15, 9, Z_RLE) != Z_OK) return {};
  std::vector<uint8_t> zeros(MiB, 0), buffer(1 << 20);
  auto run = [&](const uint8_t* data, uint32_t n, int flush) {
    Bytes piece;
    s.next_in = const_cast<uint8_t*>(data);
    s.avail_in = n;
    int rc;
    do {
      s.next_out = buffer.data();
      s.avail_out = uInt(buffer.size());
      rc = deflate(&s, flush);
      piece.insert(piece.end(), buffer.data(), buffer.data() + (buffer.size() - s.avail_out));
    } while (s.avail_in != 0 || s.avail_out == 0 || (flush == Z_FINISH && rc != Z_STREAM_END));
    return piece;
  };
  Bytes head = run(zeros.data(), MiB, Z_FULL_FLUSH);  // the zlib header and the first MiB
  // With the two header bytes taken off, the MiB alone: what every further MiB gives.
  Bytes again = run(zeros.data(), MiB, Z_FULL_FLUSH);
  Bytes end = run(reinterpret_cast<const uint8_t*>(tail.data()), uint32_t(tail.size()), Z_FINISH);
  deflateEnd(&s);
  uLong check = adler32(0, nullptr, 0), mib = adler32(adler32(0, nullptr, 0), zeros.data(), MiB);
  for (uint32_t i = 0; i < mebibytes; i++) check = adler32_combine(check, mib, MiB);
  check = adler32_combine(check, adler32(adler32(0, nullptr, 0), reinterpret_cast<const Bytef*>(tail.data()), uInt(tail.size())),
                          z_off_t(tail.size()));
  Bytes out{uint8_t(MethodZlib)};
  out.insert(out.end(), head.begin(), head.end());
  for (uint32_t i = 1; i < mebibytes; i++) out.insert(out.end(), again.begin(), again.end());
  out.insert(out.end(), end.begin(), end.end());
  for (int k = 0; k < 4; k++) out[out.size() - 4 + k] = uint8_t(check >> (24 - 8 * k));
  return out;
}

}  // namespace oversized
