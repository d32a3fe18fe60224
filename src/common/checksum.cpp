#include "common/checksum.h"

uint32_t RollingChecksum(uint32_t value, const void* data, size_t n) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < n; i++) value = ((value << 1) | (value >> 31)) + p[i];
  return value;
}
