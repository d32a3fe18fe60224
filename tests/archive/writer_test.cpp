// The archive writer: record framing, the layouts it builds, and the whole-setup layout
// with volume files. Compressed streams are checked with the standard tools.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "format/format.h"
#include "support/testsupport.h"
#include "writer/writer.h"

using namespace writer;

namespace {

// The tests build records, tables and whole setups in memory, then read fields back at fixed
// offsets to pin the byte layout. Sample supplies repeatable data that still compresses: the low
// byte of i * 7 repeats every 256 bytes, and i >> 5 alters the pattern every 32. For i = 40, 280 ^
// 1 is 281, which is cut to 25.
Bytes Sample(size_t n) {
  Bytes b(n);
  for (size_t i = 0; i < n; i++) b[i] = uint8_t((i * 7) ^ (i >> 5));
  return b;
}

#ifndef _WIN32
// Runs a shell command and returns its standard output.
Bytes RunTool(const std::string& command) {
  Bytes out;
  FILE* p = popen(command.c_str(), "r");
  // A failed start gives empty output, which the caller's comparison with the payload then reports
  // as a mismatch.
  if (!p) return out;
  uint8_t buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.insert(out.end(), buf, buf + n);
  pclose(p);
  return out;
}
#endif

}  // namespace

TEST(Writer, RecordsRawAndCompressedDecodeWithTheStandardTools) {
  Bytes payload = Sample(50000);
  struct Case { Method method; const char* decoder; } cases[] = {
      {Method::Stored, nullptr},
      {Method::Zlib, "python3 -c 'import sys,zlib; sys.stdout.buffer.write(zlib.decompress(open(sys.argv[1],\"rb\").read()))' "},
      {Method::Bzip2, "bzip2 -dc "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.method));
    Bytes r = EncodeRecord(MakeRecord(TagImageTable, payload, {c.method, 9}));
    ASSERT_GE(r.size(), 8u);
    EXPECT_EQ(LoadU16(r.data()), TagImageTable);
    EXPECT_EQ(r[3], 0);
    // The length counts everything after the 8-byte header, so for a compressed record it includes
    // the 4-byte unpacked size and the method byte.
    EXPECT_EQ(LoadU32(r.data() + 4), r.size() - 8);
    if (c.method == Method::Stored) {
      EXPECT_EQ(r[2], 0);
      EXPECT_EQ(Bytes(r.begin() + 8, r.end()), payload);
      // A stored record has neither an unpacked size nor a method byte, so the checks below don't
      // apply to it.
      continue;
    }
    EXPECT_EQ(r[2], RecordCompressed);
    EXPECT_EQ(LoadU32(r.data() + 8), payload.size());
    EXPECT_EQ(r[12], uint8_t(c.method));
    EXPECT_LT(r.size(), payload.size());
#ifndef _WIN32
    testsupport::TempDir dir;
    std::string file = dir / "stream";
    // The bare stream starts at 13: 8 header bytes, 4 for the unpacked size and 1 for the method.
    ASSERT_TRUE(testsupport::WriteFileBytes(file, Bytes(r.begin() + 13, r.end())));
    EXPECT_EQ(RunTool(std::string(c.decoder) + file), payload);
#endif
  }
  // The same description gives the same bytes.
  EXPECT_EQ(EncodeRecord(MakeRecord(1, payload, {Method::Bzip2, 5})), EncodeRecord(MakeRecord(1, payload, {Method::Bzip2, 5})));
}

TEST(Writer, ItemEntriesPlaceTheirOptionalParts) {
  // The strings start at 40 when no optional part is present. File times add 24 bytes and a
  // version or language comparison adds 20, so times with a language comparison give 40 + 24 + 20
  // = 84. A custom folder moves nothing but adds a tenth string.
  struct Case { uint32_t flags; bool times; uint32_t folderKind; uint32_t stringsAt; int strings; } cases[] = {
      {OsBits, false, 0, 40, 9},
      {OsBits | HasFileTimes, false, 0, 40, 9},  // the flag follows `times`
      {OsBits, true, 0, 64, 9},
      {OsBits | CompareVersion, false, 0, 60, 9},
      {OsBits | CompareLanguage, true, 0, 84, 9},
      {OsBits, false, FolderCustom, 40, 10},
  };
  for (const Case& c : cases) {
    ItemFields item;
    item.flags = c.flags;
    item.folderKind = c.folderKind;
    if (c.times) item.times = FileTimes{1, 2, 3, 4, 5, 6};
    // All ten strings are filled in every case, so a tenth one written without a custom folder
    // would show up in the size check below.
    for (int i = 0; i < 10; i++) item.strings[i] = "s" + std::to_string(i);
    item.padding = 3;
    Bytes e = EncodeItem(item);
    ASSERT_EQ(ItemStringsOffset(LoadU32(e.data() + 8)), c.stringsAt);
    EXPECT_EQ(LoadU32(e.data()), e.size());
    const char* s = reinterpret_cast<const char*>(e.data() + c.stringsAt);
    for (int i = 0; i < c.strings; i++, s += strlen(s) + 1) EXPECT_EQ(std::string(s), "s" + std::to_string(i));
    // After the last string only the 3 padding bytes may remain. In the first case nine strings of
    // 3 bytes each, terminator included, give 40 + 27 + 3 = 70.
    EXPECT_EQ(size_t(reinterpret_cast<const uint8_t*>(s) - e.data()) + 3, e.size());
  }
  ItemFields a, b;
  Bytes data;
  const uint8_t abc[] = {'a', 'b', 'c'};
  // Each call appends a stream to data and records its place in the item, so the second item must
  // start exactly where the first one's stream ends.
  AppendFileData(data, a, abc, 3, {Method::Zlib, 9});
  AppendFileData(data, b, abc, 3, {Method::Bzip2, 9});
  EXPECT_EQ(a.checksum, 0x2ABu);
  EXPECT_EQ(a.dataOffset, 0u);
  EXPECT_EQ(b.dataOffset, a.dataLength);
  EXPECT_EQ(data.size(), size_t(a.dataLength) + b.dataLength);
  Bytes table = BuildItemTable({a, b});
  EXPECT_EQ(LoadU32(table.data()), 2u);
  // Entries follow the 4-byte count, and each begins with its own size. Adding the first entry's
  // size therefore reaches the second entry, whose data offset is at byte 28.
  EXPECT_EQ(LoadU32(table.data() + 4 + LoadU32(table.data() + 4) + 28), b.dataOffset);
}

TEST(Writer, LanguageBlockAndSetupInfoOffsetsPointAtTheirParts) {
  LanguageFields l;
  l.productName = "Tool";
  l.defaultFolder = "C:\\Tool";
  l.pageSequence = {0, 3, 5, 6};
  l.groups[7] = std::vector<std::string>{"Title", "", "x"};
  Bytes b = BuildLanguageBlock(l);
  namespace lb = language_block;
  EXPECT_STREQ(reinterpret_cast<const char*>(b.data() + LoadU32(b.data() + lb::ProductName)), "Tool");
  EXPECT_STREQ(reinterpret_cast<const char*>(b.data() + LoadU32(b.data() + lb::DefaultFolder)), "C:\\Tool");
  // An offset of 0 marks a part that was not given, as with the unset group 0 below.
  EXPECT_EQ(LoadU32(b.data() + lb::FolderIniFile), 0u);
  EXPECT_EQ(b[lb::PageSequence + 4], PageSequenceEnd);
  uint32_t g = LoadU32(b.data() + lb::StringGroups + 4 * 7);
  // The count includes the empty middle string; dropping it would shift the index of every later
  // text.
  EXPECT_EQ(LoadU16(b.data() + g), 3);
  EXPECT_EQ(LoadU32(b.data() + lb::StringGroups), 0u);

  SetupInfoFields s;
  PageLookFields look;
  look.pageControls = {{1, 1000}, {15, 1001}};
  s.pageLooks[PageWelcome] = BuildPageLook(look);
  s.navControls = EncodeControls({{3, 1}, {3, 2}, {3, 1045}});
  Bytes info = BuildSetupInfo(s);
  uint32_t at = LoadU32(info.data() + setup_info::PageLooks);
  EXPECT_EQ(at, setup_info::FixedSize);
  EXPECT_EQ(LoadU32(info.data() + setup_info::PageLooks + 4), 0u);
  EXPECT_EQ(LoadU16(info.data() + at + 0x2C), 2);
  // The look's control table offset is relative to the look, not to the whole block. Controls take
  // 32 bytes each, so + 32 reaches the second one and + 2 its id.
  EXPECT_EQ(LoadU16(info.data() + at + LoadU32(info.data() + at + 0x30) + 32 + 2), 1001);
  EXPECT_EQ(LoadU32(info.data() + setup_info::NavControlCount), 3u);
  // Three controls of 32 bytes make 96, so the navigation table must be the last part of the
  // block.
  EXPECT_EQ(LoadU32(info.data() + setup_info::NavControlTable) + 96, info.size());
}

TEST(Writer, RegistryTableFramesOneKeyRecord) {
  Bytes t = BuildRegistryTable({.keys = {{0x80000001u, "Software\\Tool"}, {0x80000002u, ""}}});
  // The length 29 is 4 for the key count, 4 + 2 + 13 for the first key and 4 + 2 for the second.
  // Paths carry a 16-bit length and no terminator, so an empty path is just a length of 0.
  const uint8_t expected[] = {0x37, 0x12, 0, 0, 29, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0x80, 13, 0,
                              'S', 'o', 'f', 't', 'w', 'a', 'r', 'e', '\\', 'T', 'o', 'o', 'l', 2, 0, 0, 0x80, 0, 0};
  EXPECT_EQ(t, Bytes(expected, expected + sizeof expected));
}

TEST(Writer, LaysOutTheProgramFileAndItsVolumes) {
  SetupImage s;
  s.stub = Bytes(100, 'M');
  s.records.push_back(MakeRecord(TagTitleText, TitleTextPayload("Hello")));
  s.fileData = Sample(10000);
  // At 4000 bytes a volume holds 3996 data bytes after its size field, so two volumes take up to
  // 7992 of the 10000 and the program file holds the rest. At 20000 everything fits in the program
  // file.
  struct Case { uint32_t volumeSize; size_t volumes; } cases[] = {{0, 0}, {4000, 2}, {20000, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.volumeSize);
    s.volumeSize = c.volumeSize;
    LaidOutSetup out;
    std::string error;
    ASSERT_TRUE(LayOutSetup(s, out, error)) << error;
    EXPECT_EQ(out.signatureOffset, ScanFirstOffset);
    EXPECT_EQ(memcmp(out.program.data() + out.signatureOffset, ArchiveSignature, 6), 0);
    uint32_t first = LoadU32(out.program.data() + out.dataSizeOffset);
    EXPECT_EQ(LoadU16(out.program.data() + out.dataSizeOffset - 8), TagEndRecord);
    EXPECT_EQ(out.program.size(), out.dataSizeOffset + 4 + first);
    ASSERT_EQ(out.volumes.size(), c.volumes);
    // Joining the program's data and each volume's data, without the 4-byte size in front, must
    // give back the file data in order with no gap or overlap.
    Bytes all(out.program.begin() + out.dataSizeOffset + 4, out.program.end());
    for (const Bytes& v : out.volumes) {
      EXPECT_LE(v.size(), c.volumeSize);
      EXPECT_EQ(LoadU32(v.data()) + 4, v.size());
      all.insert(all.end(), v.begin() + 4, v.end());
    }
    if (c.volumeSize) {
      EXPECT_LE(out.program.size(), c.volumeSize);
    }
    EXPECT_EQ(all, s.fileData);
  }
  // The loop leaves a limit of 20000, which would be too small for the large stubs below.
  s.volumeSize = 0;
  s.stub = Bytes(ScanEndOffset - 5, 0);  // the signature would cross the window's end
  LaidOutSetup out;
  std::string error;
  EXPECT_FALSE(LayOutSetup(s, out, error));
  // The signature is 6 bytes long, so here it ends exactly at the window's end and still fits.
  s.stub = Bytes(ScanEndOffset - 6, 0);
  EXPECT_TRUE(LayOutSetup(s, out, error));
}

TEST(Writer, VolumeNamesReplaceTheExtension) {
  // Only a dot after the last slash or backslash starts an extension, so the one in Set.up stays
  // and the suffix is appended. With setup.x.exe only the last part is replaced.
  struct Case { const char* program; int k; const char* volume; } cases[] = {
      {"C:\\Setup\\setup.exe", 1, "C:\\Setup\\setup.D01"},
      {"C:\\Setup\\setup.exe", 12, "C:\\Setup\\setup.D12"},
      {"C:\\Set.up\\setup", 2, "C:\\Set.up\\setup.D02"},
      {"/tmp/a.b/setup.x.exe", 3, "/tmp/a.b/setup.x.D03"},
      {"setup", 1, "setup.D01"},
  };
  for (const Case& c : cases) EXPECT_EQ(VolumeName(c.program, c.k), c.volume);
}
