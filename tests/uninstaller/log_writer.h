// Uninstall logs for the tests, over the archive writer's log records: uninstaller files
// (an image, the start record, the end record) with installations appended the way the
// setup appends them (over the last 8 bytes, closing with Flags 2).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "format/uninstall_log.h"
#include "writer/writer.h"

namespace logwriter {

using writer::Bytes;
using FileItem = writer::LogFileFields;
using ShortcutItem = writer::LogShortcutFields;
using KeyItem = writer::LogKeyFields;
using ValueItem = writer::LogValueFields;

// A record of any tag, uncompressed.
inline Bytes Record(uint16_t tag, const Bytes& payload) {
  return writer::EncodeRecord(writer::MakeRecord(tag, payload));
}

struct Installation {
  std::vector<FileItem> files;
  std::vector<ShortcutItem> shortcuts;  // no ShortcutList record when empty
  std::vector<KeyItem> keys;
  std::vector<ValueItem> values;
  std::vector<std::string> texts;       // no texts record when empty
  Bytes extra;                          // further records of the RegistryTable, as they are
};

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
  Bytes r = writer::LogStartRecord();
  image.insert(image.end(), r.begin(), r.end());
  r = writer::LogEndRecord(0);
  image.insert(image.end(), r.begin(), r.end());
  return image;
}

// The records of one installation, from its FileList on, without the end record.
inline Bytes InstallationRecords(const Installation& in) {
  Bytes b = writer::FileListRecord(in.files);
  auto add = [&](const Bytes& r) { b.insert(b.end(), r.begin(), r.end()); };
  if (!in.shortcuts.empty()) add(writer::ShortcutListRecord(in.shortcuts));
  if (!in.texts.empty()) add(writer::UninstallTextsRecord(in.texts));
  if (!in.keys.empty()) add(writer::RegistryKeysRecord(in.keys));
  if (!in.values.empty()) add(writer::RegistryValuesRecord(in.values));
  add(in.extra);
  return b;
}

// Appends an installation: the last 8 bytes (the end record) give way to its records,
// then a new end record with Flags 2 closes the file.
inline void AppendInstallation(Bytes& file, const Installation& in) {
  file.resize(file.size() - 8);
  Bytes r = InstallationRecords(in);
  file.insert(file.end(), r.begin(), r.end());
  r = writer::LogEndRecord(EndRecordCarriesLog);
  file.insert(file.end(), r.begin(), r.end());
}

}  // namespace logwriter
