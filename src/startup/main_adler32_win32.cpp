// The Adler-32 check that inflate runs over each zlib stream, for the setup program: one
// byte a step, in place of zlib's sixteen-fold unrolled loop (about 640 bytes more). Its
// object comes before the zlib library on the link line, so zlib's own adler32.c is not
// taken from it; the tests and the builder keep zlib's.
#include <zlib.h>

#include <cstdint>

namespace {
constexpr uint32_t AdlerBase = 65521;  // the largest prime below 2^16
constexpr uint32_t AdlerRun = 5552;    // the most bytes before b can pass 2^32
}  // namespace

extern "C" uLong ZEXPORT adler32_z(uLong adler, const Bytef* buf, z_size_t len) {
  if (!buf) return 1;
  uint32_t a = adler & 0xFFFF, b = (adler >> 16) & 0xFFFF;
  while (len) {
    z_size_t n = len < AdlerRun ? len : AdlerRun;
    len -= n;
    while (n--) {
      a += *buf++;
      b += a;
    }
    a %= AdlerBase;
    b %= AdlerBase;
  }
  return uLong(b) << 16 | a;
}

extern "C" uLong ZEXPORT adler32(uLong adler, const Bytef* buf, uInt len) { return adler32_z(adler, buf, len); }
