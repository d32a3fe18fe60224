#pragma once
#include <cstddef>
#include <cstdint>

// Continues a rolling checksum over n bytes: for each byte, value = rotl(value, 1) + byte.
// Started from 0, "abc" gives 0x000002AB.
uint32_t RollingChecksum(uint32_t value, const void* data, size_t n);
