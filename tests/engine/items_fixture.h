// Hand-built item entries and tables for the engine's tests (the layout is the archive's).
#pragma once
#include <cstring>
#include <string>
#include <vector>

#include "format/format.h"

namespace fixture {

struct Item {
  uint16_t status = 0;
  uint32_t flags = OsBits;
  uint32_t extraFlags = 0;
  uint32_t folderKind = 0;
  uint32_t checksum = 0, fileSize = 0, dataOffset = 0, dataLength = 0;
  VersionBlock version{};
  FileTimes times{};
  std::vector<std::string> strings;  // written in order, each with its NUL
  int32_t sizeAdjust = 0;            // added to the true entrySize (negative cuts the entry)
};

inline std::vector<uint8_t> Entry(const Item& it) {
  std::vector<uint8_t> b(40, 0);
  if (it.flags & (CompareVersion | CompareLanguage)) {
    const uint8_t* v = reinterpret_cast<const uint8_t*>(&it.version);
    b.insert(b.end(), v, v + sizeof it.version);
  }
  if (it.flags & HasFileTimes) {
    const uint8_t* t = reinterpret_cast<const uint8_t*>(&it.times);
    b.insert(b.end(), t, t + sizeof it.times);
  }
  for (const std::string& s : it.strings) {
    b.insert(b.end(), s.begin(), s.end());
    b.push_back(0);
  }
  ItemEntry e{};
  e.entrySize = uint32_t(int32_t(b.size()) + it.sizeAdjust);
  e.status = it.status;
  e.flags = it.flags;
  e.extraFlags = it.extraFlags;
  e.folderKind = it.folderKind;
  e.checksum = it.checksum;
  e.fileSize = it.fileSize;
  e.dataOffset = it.dataOffset;
  e.dataLength = it.dataLength;
  memcpy(b.data(), &e, sizeof e);
  return b;
}

// count, then the entries back to back.
inline std::vector<uint8_t> Table(const std::vector<Item>& items) {
  std::vector<uint8_t> t(4, 0);
  uint32_t n = uint32_t(items.size());
  memcpy(t.data(), &n, 4);
  for (const Item& it : items) {
    std::vector<uint8_t> e = Entry(it);
    t.insert(t.end(), e.begin(), e.end());
  }
  return t;
}

// A language block whose messages group (7) holds the given texts, and whose group 5
// (the installing page) holds `installing`.
inline std::vector<uint8_t> LanguageBlock(uint16_t languageFlags, const std::vector<std::string>& messages,
                                          const std::vector<std::string>& installing = {}) {
  std::vector<uint8_t> b(language_block::FixedSize, 0);
  memcpy(b.data() + language_block::LanguageFlags, &languageFlags, 2);
  b[language_block::PageSequence] = 0xFF;
  auto group = [&](int g, const std::vector<std::string>& texts) {
    uint32_t at = uint32_t(b.size());
    memcpy(b.data() + language_block::StringGroups + 4 * g, &at, 4);
    uint16_t n = uint16_t(texts.size());
    b.push_back(uint8_t(n));
    b.push_back(uint8_t(n >> 8));
    for (const std::string& s : texts) {
      b.insert(b.end(), s.begin(), s.end());
      b.push_back(0);
    }
  };
  group(GroupMessages, messages);
  if (!installing.empty()) group(PageInstalling, installing);
  return b;
}

// Nine empty strings but string 0.
inline std::vector<std::string> Strings(const std::string& path) {
  std::vector<std::string> s(9);
  s[0] = path;
  return s;
}

}  // namespace fixture
