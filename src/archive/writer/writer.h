// The archive writer: builds every record kind of the setup archive from plain
// descriptions, and lays a whole setup out (stub, records, end record, file data,
// volume files). Used by the builder and by the tests' fixtures; not part of the stub,
// so it may use the standard library freely.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "archive/format.h"

namespace writer {

using Bytes = std::vector<uint8_t>;

enum class Method : uint8_t { Stored = 0, Zlib = MethodZlib, Bzip2 = MethodBzip2 };
struct Compression {
  Method method = Method::Stored;  // Stored: a record's payload is written raw
  int level = 9;                   // zlib 1..9, bzip2 1..9 (block size)
};

// A CompressedStream: the method byte, then a zlib (RFC 1950) or bzip2 stream.
Bytes CompressStream(const uint8_t* data, size_t n, Compression c);

// One record: header (tag, flags, length), then the payload; a compressed payload is
// u32 UncompressedSize followed by a CompressedStream.
struct Record {
  uint16_t tag = 0;
  Bytes payload;
  Compression compression;
};
Bytes EncodeRecord(const Record& r);

// A language block with its texts and string groups. Absent optionals write offset 0.
struct LanguageSpec {
  uint16_t languageFlags = 0;
  uint32_t wizardFlags = 0;
  std::optional<std::string> productName, languageName;
  uint32_t folderRegistryRoot = 0;
  std::optional<std::string> folderRegistryKey, folderRegistryValue, defaultFolder;
  std::optional<std::string> folderIniFile, folderIniSection, folderIniKey;
  std::vector<uint8_t> pageSequence;  // at most 11 PageTypes; the 0xFF end is added
  std::optional<std::vector<std::string>> groups[language_block::StringGroupCount];
};
Bytes BuildLanguageBlock(const LanguageSpec& l);

// One item entry. The optional parts are written when present, and the matching
// flag bits (CompareVersion/CompareLanguage keep what the caller set; HasFileTimes
// follows `times`) are set so that the reader finds the strings.
struct ItemSpec {
  uint16_t status = 0;  // 2 = the uninstaller item
  uint16_t iconIndex = 0;
  uint32_t flags = OsBits;
  uint32_t extraFlags = 0;
  uint32_t folderKind = 0;
  uint32_t checksum = 0, fileSize = 0, dataOffset = 0, dataLength = 0;
  std::optional<VersionBlock> version;  // written when flags has CompareVersion or CompareLanguage
  std::optional<FileTimes> times;
  std::string strings[10];  // string 9 is written only for folderKind 8
  uint32_t padding = 0;     // extra bytes counted in entrySize after the strings
};
Bytes BuildItemTable(const std::vector<ItemSpec>& items);

// Appends a file's content to the logical file data as one CompressedStream and fills
// the item's checksum, fileSize, dataOffset and dataLength.
void AppendFileData(Bytes& fileData, ItemSpec& item, const uint8_t* content, size_t n, Compression c);

// A whole setup. The stub is padded with zeros so that the signature lies at file
// offset 1020 or later; a stub too large for the scan window is an error.
struct SetupImage {
  Bytes stub;
  std::vector<Record> records;  // in chain order, without the end record
  Bytes fileData;               // the logical file data
  uint32_t volumeSize = 0;      // 0: all data in the program file; else the largest size of
                                // any file of the setup (program file or volume), in bytes
};
struct LaidOutSetup {
  Bytes program;               // stub, signature, records, end record, first data piece
  std::vector<Bytes> volumes;  // .D01, .D02, ...: u32 piece size, then the piece
};
// Returns false (with a reason) when the setup cannot be laid out.
bool LayOutSetup(const SetupImage& s, LaidOutSetup& out, std::string& error);
// Writes the program file and its volumes (the program's name with .D01, .D02, ...).
bool WriteSetupFiles(const std::string& programPath, const LaidOutSetup& s, std::string& error);
// The volume file name for piece k (1..99) of a program file.
std::string VolumeName(const std::string& programPath, int k);

}  // namespace writer
