// The known text whose real streams the fuzz targets damage: words from a fixed list, so
// that every method's inner paths (matches, Huffman tables, bzip2's sorting) are reached.
#pragma once
#include <cstdint>
#include <cstring>
#include <vector>

inline std::vector<uint8_t> SampleText(size_t size) {
  static const char* words[] = {"setup ", "volume ", "stream ", "disk ", "file\n", "data ", "the "};
  std::vector<uint8_t> text;
  uint32_t x = 12345;
  while (text.size() < size) {
    x = x * 1103515245 + 12345;
    const char* w = words[(x >> 16) % 7];
    text.insert(text.end(), w, w + strlen(w));
  }
  text.resize(size);
  return text;
}

// The text as an x86 program: a PE header for i386 in front, and calls and conditional
// jumps (E8 and 0F 85 with 32-bit targets) spread through it, so that BCJ2 splits out
// targets of both kinds.
inline std::vector<uint8_t> SampleProgram(size_t size) {
  std::vector<uint8_t> p = SampleText(size);
  const uint8_t pe[] = {'M', 'Z', 0x40, 0, 'P', 'E', 0, 0, 0x4C, 0x01};
  memcpy(p.data(), pe, 2);
  memcpy(p.data() + 0x3C, pe + 2, 2);
  memcpy(p.data() + 0x3E, "\0\0", 2);
  memcpy(p.data() + 0x40, pe + 4, 6);
  for (size_t at = 0x100; at + 6 < size; at += 61) {
    uint32_t target = uint32_t(at * 7) & 0xFFFF;
    const uint8_t call[] = {0xE8, uint8_t(target), uint8_t(target >> 8), 0, 0};
    const uint8_t jump[] = {0x0F, 0x85, uint8_t(target >> 3), uint8_t(target >> 11), 0, 0};
    if (at % 2) memcpy(p.data() + at, call, sizeof call);
    else memcpy(p.data() + at, jump, sizeof jump);
  }
  return p;
}
