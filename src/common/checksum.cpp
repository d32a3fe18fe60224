#include "common/checksum.h"

#include <cstring>

static uint32_t ByteWise(uint32_t value, const uint8_t* p, size_t n) {
  for (size_t i = 0; i < n; i++) value = ((value << 1) | (value >> 31)) + p[i];
  return value;
}

// Eight bytes b1..b8 weighed as sum(b_i * 2^(8-i)), b1 first in memory.
static uint32_t Weigh8(const uint8_t* p) {
  uint64_t x;
  memcpy(&x, p, 8);
  uint64_t y = ((x & 0x00FF00FF00FF00FFull) << 1) + ((x >> 8) & 0x00FF00FF00FF00FFull);
  uint64_t z = ((y & 0x0000FFFF0000FFFFull) << 2) + ((y >> 16) & 0x0000FFFF0000FFFFull);
  return uint32_t(((z & 0xFFFFFFFFull) << 4) + (z >> 32));
}

// Sixteen steps of v = rotl(v, 1) + b equal rotl(v, 16) + sum(b_i * 2^(16-i)) as long as
// no step carries into bit 31 or beyond. The partial sums stay below 2^(8+k) after k
// steps, so such a carry needs bits 8 to 15 of v all set: those blocks (1 in 256) take
// the byte-wise way. The serial chain shrinks from two operations a byte to two per
// sixteen bytes, which keeps the checksum off the decoder's critical path.
uint32_t RollingChecksum(uint32_t value, const void* data, size_t n) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  for (; n >= 16; p += 16, n -= 16) {
    if (((value >> 8) & 0xFF) == 0xFF)
      value = ByteWise(value, p, 16);
    else
      value = ((value << 16) | (value >> 16)) + (Weigh8(p) << 8) + Weigh8(p + 8);
  }
  return ByteWise(value, p, n);
}
