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
