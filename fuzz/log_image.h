// The smallest executable image the uninstall log reader accepts (one section, 0x400
// bytes) and the log's start record behind it: the fuzz target puts its inputs there, and
// the seed corpus writes whole files of the same shape.
#pragma once
#include <cstdint>
#include <vector>

inline std::vector<uint8_t> LogImageAndStart() {
  std::vector<uint8_t> file(0x400, 0);
  file[0] = 'M'; file[1] = 'Z'; file[0x3C] = 0x40; file[0x40] = 'P'; file[0x41] = 'E';
  file[0x46] = 1; file[0x54] = 0xE0; file[0x58 + 61] = 2;
  file[0x138 + 17] = 2; file[0x138 + 21] = 2;
  const uint8_t start[16] = {0x38, 0x12, 0, 0, 8, 0, 0, 0, 'U', 'L', 'O', 'G', 1, 0, 0, 0};
  file.insert(file.end(), start, start + 16);
  return file;
}
