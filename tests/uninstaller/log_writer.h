// A test-side writer of uninstall logs, on the layout of archive/uninstall_log.h: it
// builds uninstaller files (an image, the start record, the end record) and appends
// installations the way the setup does (over the last 8 bytes, closing with Flags 2).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "format/uninstall_log.h"

namespace logwriter {

using Bytes = std::vector<uint8_t>;

inline void PutU8(Bytes& b, uint8_t v) { b.push_back(v); }
inline void PutU16(Bytes& b, uint16_t v) { b.push_back(uint8_t(v)); b.push_back(uint8_t(v >> 8)); }
inline void PutU32(Bytes& b, uint32_t v) { PutU16(b, uint16_t(v)); PutU16(b, uint16_t(v >> 16)); }
inline void PutText(Bytes& b, const std::string& s) {
  PutU16(b, uint16_t(s.size()));
  b.insert(b.end(), s.begin(), s.end());
}

inline Bytes Record(uint16_t tag, const Bytes& payload, uint8_t flags = 0) {
  Bytes b;
  PutU16(b, tag);
  PutU8(b, flags);
  PutU8(b, 0);
  PutU32(b, uint32_t(payload.size()));
  b.insert(b.end(), payload.begin(), payload.end());
  return b;
}

struct FileItem { std::string folder, name; uint8_t attributes = 0; };
struct ShortcutItem { uint8_t depth; std::string folder, actualFolder, name; };
struct KeyItem { uint32_t root; std::string path; };
struct ValueItem { uint32_t root; std::string key, name; };

struct Installation {
  std::vector<FileItem> files;
  std::vector<ShortcutItem> shortcuts;  // no ShortcutList record when empty
  std::vector<KeyItem> keys;
  std::vector<ValueItem> values;
  std::vector<std::string> texts;       // no texts record when empty
  Bytes extra;                          // further records of the RegistryTable, as they are
};

inline Bytes FileListPayload(const std::vector<FileItem>& files) {
  Bytes b;
  PutU32(b, uint32_t(files.size()));
  for (auto& f : files) {
    PutText(b, f.folder);
    PutText(b, f.name);
    PutU8(b, f.attributes);
  }
  return b;
}

inline Bytes ShortcutListPayload(const std::vector<ShortcutItem>& items) {
  Bytes b;
  PutU32(b, uint32_t(items.size()));
  for (auto& s : items) {
    PutU8(b, s.depth);
    PutText(b, s.folder);
    PutText(b, s.actualFolder);
    PutText(b, s.name);
  }
  return b;
}

inline Bytes KeysPayload(const std::vector<KeyItem>& keys) {
  Bytes b;
  PutU32(b, uint32_t(keys.size()));
  for (auto& k : keys) {
    PutU32(b, k.root);
    PutText(b, k.path);
  }
  return b;
}

inline Bytes ValuesPayload(const std::vector<ValueItem>& values) {
  Bytes b;
  PutU32(b, uint32_t(values.size()));
  for (auto& v : values) {
    PutU32(b, v.root);
    PutText(b, v.key);
    PutText(b, v.name);
  }
  return b;
}

inline Bytes TextsPayload(const std::vector<std::string>& texts) {
  Bytes b;
  PutU32(b, uint32_t(texts.size()));
  for (auto& t : texts) PutText(b, t);
  return b;
}

// The smallest PE image the reader accepts: headers of 0x200 bytes, one section of 0x200.
inline Bytes MinimalImage() {
  Bytes b(0x400, 0);
  b[0] = 'M';
  b[1] = 'Z';
  b[0x3C] = 0x40;
  b[0x40] = 'P'; b[0x41] = 'E';
  b[0x46] = 1;     // one section
  b[0x54] = 0xE0;  // SizeOfOptionalHeader
  b[0x58 + 60] = 0x00; b[0x58 + 61] = 0x02;  // SizeOfHeaders 0x200
  size_t section = 0x58 + 0xE0;
  b[section + 17] = 0x02;  // SizeOfRawData 0x200
  b[section + 21] = 0x02;  // PointerToRawData 0x200
  return b;
}

// An uninstaller as its build leaves it: the image, the start record, the end record.
inline Bytes FreshUninstaller(Bytes image) {
  Bytes start;
  PutU32(start, LogStartMagic);
  PutU32(start, LogVersion);
  Bytes r = Record(TagLogStart, start);
  image.insert(image.end(), r.begin(), r.end());
  r = Record(TagEndRecord, {});
  image.insert(image.end(), r.begin(), r.end());
  return image;
}

// The records of one installation, from its FileList on, without the end record.
inline Bytes InstallationRecords(const Installation& in) {
  Bytes b = Record(TagFileList, FileListPayload(in.files));
  auto add = [&](const Bytes& r) { b.insert(b.end(), r.begin(), r.end()); };
  if (!in.shortcuts.empty()) add(Record(TagShortcutList, ShortcutListPayload(in.shortcuts)));
  if (!in.texts.empty()) add(Record(TagUninstallTexts, TextsPayload(in.texts)));
  if (!in.keys.empty()) add(Record(TagRegistryKeys, KeysPayload(in.keys)));
  if (!in.values.empty()) add(Record(TagRegistryValues, ValuesPayload(in.values)));
  add(in.extra);
  return b;
}

// Appends an installation: the last 8 bytes (the end record) give way to its records,
// then a new end record with Flags 2 closes the file.
inline void AppendInstallation(Bytes& file, const Installation& in) {
  file.resize(file.size() - 8);
  Bytes r = InstallationRecords(in);
  file.insert(file.end(), r.begin(), r.end());
  r = Record(TagEndRecord, {}, EndRecordCarriesLog);
  file.insert(file.end(), r.begin(), r.end());
}

}  // namespace logwriter
