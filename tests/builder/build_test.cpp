// Whole setups built from projects and read back with the setup's own decoders and
// volume reader: every record decodes, every file comes back with its size and
// checksum; the same project gives the same bytes; a failed build leaves nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <random>
#include <set>

#include "archive/archive.h"
#include "archive/language.h"
#include "archive/messages.h"
#include "archive/state.h"
#include "build.h"
#include "common/checksum.h"
#include "common/file.h"
#include "common/path.h"
#include "common/state.h"
#include "compress.h"
#include "format/format.h"
#include "format/pieces.h"
#include "loader/loader.h"
#include "model.h"
#include "platform/digest.h"
#include "platform/hooks.h"
#include "streams/decode.h"
#include "streams/state.h"
#include "streams/volume.h"
#include "support/testsupport.h"

namespace fs = std::filesystem;
using mksetup::Bytes;
using testsupport::TempDir;

namespace {

void Put(const std::string& path, const Bytes& bytes) {
  fs::create_directories(fs::path(path).parent_path());
  ASSERT_TRUE(testsupport::WriteFileBytes(path, bytes));
}
Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// The VolumeDigests payload that vouches for the volume files of a program file.
Bytes DigestList(const std::string& program, uint32_t volumes) {
  Bytes list = {uint8_t(volumes), 0, 0, 0};
  for (uint32_t k = 1; k <= volumes; ++k) {
    Bytes v = testsupport::ReadFileBytes(writer::VolumeName(program, int(k)));
    Sha256 s;
    uint8_t d[Sha256Size];
    Sha256Begin(s);
    Sha256Add(s, v.data(), uint32_t(v.size()));
    EXPECT_TRUE(Sha256End(s, d));
    list.insert(list.end(), d, d + Sha256Size);
  }
  return list;
}

// A payload with subfolders: text, a larger compressible file and incompressible data.
void MakePayload(const TempDir& dir) {
  std::mt19937 rng(7);
  Bytes random(200000);
  for (uint8_t& b : random) b = uint8_t(rng());
  std::string text;
  for (int i = 0; i < 20000; ++i) text += "line " + std::to_string(i % 97) + " of the manual\n";
  Put(dir / "payload/readme.txt", Text("Hello\n"));
  Put(dir / "payload/doc/manual.txt", Text(text));
  Put(dir / "payload/data/random.bin", random);
  Put(dir / "payload/data/empty.dat", {});
  Put(dir / "LICENSE.txt", Text("The licence.\n"));
  Bytes stub(3000, 0);
  stub[0] = 'M';
  stub[1] = 'Z';
  Put(dir / "stub.exe", stub);
}

const char ProjectText[] =
    "product = \"Hello\"\n"
    "licence = \"LICENSE.txt\"\n"
    "[compression]\nrecords = \"bzip2\"\nfiles = \"zlib:6\"\n"
    "[[directory]]\npath = \"logs\"\n"
    "[[file]]\nsource = \"payload/**\"\n"
    "[[file]]\nsource = \"payload/doc/manual.txt\"\nname = \"manual-copy.txt\"\ncompression = \"bzip2\"\n"
    "run = \"finished\"\ndocument = true\nstart-menu = { name = \"Manual\", folders = \"Hello\" }\n"
    "[[file]]\nname = \"notes.txt\"\nbeside-setup = true\n";

struct Record {
  uint16_t tag;
  Bytes payload;
  uint8_t flags = 0, method = 0;  // header flags; the stream's method byte when compressed
  uint32_t length = 0;            // payload bytes as stored
  uint8_t streamFlags = 0;        // the byte after the method byte (an LZMA stream's flags)
};

// Walks the archive of a program file as the setup does: the signature inside the
// scan window, then headers, with compressed payloads decoded by the setup's decoder.
std::vector<Record> ReadRecords(const std::string& program, uint32_t& dataSizeOffset, uint32_t& dataSize) {
  Bytes file = testsupport::ReadFileBytes(program);
  size_t sig = 0;
  for (size_t at = ScanFirstOffset; at + 6 <= std::min<size_t>(file.size(), ScanEndOffset); ++at)
    if (memcmp(file.data() + at, ArchiveSignature, 6) == 0) { sig = at; break; }
  EXPECT_NE(sig, 0u) << "no signature in the scan window";
  std::vector<Record> out;
  FileOwner f(FileOpenRead(program.c_str()));
  uint32_t pos = uint32_t(sig + 6);
  for (;;) {
    RecordHeader h;
    memcpy(&h, file.data() + pos, 8);
    pos += 8;
    if (h.tag == TagEndRecord) {
      dataSizeOffset = pos;
      dataSize = LoadU32(file.data() + pos);
      break;
    }
    Record r{h.tag, {}, h.flags, 0, h.length};
    if (h.flags & RecordCompressed) {
      r.method = file[pos + 4];
      r.streamFlags = file[pos + 5];
      uint32_t size = LoadU32(file.data() + pos);
      r.payload.resize(size);
      FileSeek(f.h, int32_t(pos + 4), 0);
      FileHandle in = f.h;
      EXPECT_EQ(DecodeStreamToMemory(r.payload.data(), &in, size, h.length - 4), 0) << std::hex << h.tag;
    } else {
      r.payload.assign(file.begin() + pos, file.begin() + pos + h.length);
    }
    pos += h.length;
    out.push_back(std::move(r));
  }
  return out;
}

struct Decoded {
  std::string name;
  uint32_t dataOffset = 0;
  uint64_t size = 0;
  uint32_t checksum = 0;
  Bytes content;
};

// Decodes every item of an item table through the volume reader (program file, then
// .D01, .D02, ...) and checks size and checksum against the entry.
std::vector<Decoded> DecodeItems(const std::string& program, const Bytes& table, uint32_t dataSizeOffset,
                                 uint32_t dataSize, const TempDir& scratch) {
  std::vector<Decoded> out;
  Archive.dataSizeOffset = dataSizeOffset;
  Archive.dataStart = dataSizeOffset + 4;
  Archive.dataSize = dataSize;
  InitVolumeState(dataSize);
  VolumeNumber = 0;
  CopyText(ArchivePath, PathCapacity, program.c_str());
  DataHandle = FileOpenRead(ArchivePath);
  uint32_t count = LoadU32(table.data()), at = 4, lastOffset = 0;
  std::set<std::pair<uint32_t, uint32_t>> streams;
  // The members of each solid block: the index of its last one, and where the next starts.
  std::map<uint32_t, uint32_t> lastMember, nextStart;
  for (uint32_t i = 0, pos = 4; i < count; ++i) {
    ItemEntry e;
    memcpy(&e, table.data() + pos, sizeof e);
    if (e.extraFlags & SolidMember) lastMember[e.dataOffset] = i;
    pos += e.entrySize;
  }
  for (uint32_t i = 0; i < count; ++i) {
    ItemEntry e;
    memcpy(&e, table.data() + at, sizeof e);
    bool solid = (e.extraFlags & SolidMember) != 0;
    // Offsets never decrease, but for an item that shares an earlier item's stream
    // (the same content), and that only within one file.
    if (solid) {
      // A block's members share its stream, in one block after the other.
      EXPECT_TRUE(e.dataOffset == lastOffset || !streams.count({e.dataOffset, e.dataLength})) << i;
      EXPECT_GE(e.dataOffset, lastOffset) << "data offsets decrease at item " << i;
      lastOffset = e.dataOffset;
    } else if (e.dataLength && streams.count({e.dataOffset, e.dataLength})) {
      EXPECT_FALSE(fs::exists(writer::VolumeName(program, 1))) << "a shared stream in a setup with volumes, item " << i;
    } else {
      EXPECT_GE(e.dataOffset, lastOffset) << "data offsets decrease at item " << i;
      lastOffset = e.dataOffset;
    }
    if (e.dataLength) streams.insert({e.dataOffset, e.dataLength});
    Decoded d;
    d.name = reinterpret_cast<const char*>(table.data() + at + ItemStringsOffset(e.flags));
    d.dataOffset = e.dataOffset;
    if (e.dataLength) {
      uint32_t start = solid ? nextStart[e.dataOffset] : 0;
      if (!solid || !SolidBlockOpenAt(e.dataOffset, start)) {
        EXPECT_EQ(SeekData(e.dataOffset), 0) << d.name;
      }
      std::string tmp = scratch / ("item" + std::to_string(i));
      {
        FileOwner o(FileCreate(tmp.c_str()));
        if (solid) {
          EXPECT_EQ(DecodeSolidMember(o.h, &DataHandle, e.dataOffset, e.dataLength, start, e.fileSize,
                                      lastMember[e.dataOffset] == i, &d.size, &d.checksum), 0) << d.name;
          nextStart[e.dataOffset] = start + e.fileSize;
        } else {
          EXPECT_EQ(DecodeStreamToFile(o.h, &DataHandle, e.dataLength, &d.size, &d.checksum), 0) << d.name;
        }
      }
      d.content = testsupport::ReadFileBytes(tmp);
      // The uninstaller's size and checksum describe its whole file, which starts with
      // the inline file data.
      if (e.status != StatusUninstaller) {
        EXPECT_EQ(d.size, e.fileSize) << d.name;
        EXPECT_EQ(d.checksum, e.checksum) << d.name;
      }
    }
    out.push_back(std::move(d));
    at += e.entrySize;
  }
  CloseSolidBlock();
  FileClose(DataHandle);
  DataHandle = InvalidFile;
  return out;
}

mksetup::BuildReport Build(const TempDir& dir, const std::string& output, std::vector<std::string> overrides = {},
                           unsigned threads = 0) {
  testsupport::WriteFileText(dir / "project.toml", ProjectText);
  mksetup::Project p = mksetup::LoadProject(dir / "project.toml", overrides);
  mksetup::BuildOptions o;
  o.output = output;
  o.stub = dir / "stub.exe";
  o.threads = threads;
  return mksetup::BuildSetup(p, o);
}

}  // namespace

TEST(BuilderSetup, BuiltSetupReadsBackWithTheSetupsDecoders) {
  testsupport::WorkBuffers buffers;
  struct Case { const char* what; std::vector<std::string> overrides; uint32_t volumes, solidBlocks; };
  const Case cases[] = {
      {"one file", {}, 0, 0},
      {"volumes", {"volume-size=65536"}, 3, 0},
      {"bzip2 files, raw records", {"compression.files=\"bzip2:9\"", "compression.records=\"none\""}, 0, 0},
      // The copy in bzip2 ends the block of the payload's files; notes.txt has no data.
      {"solid", {"compression.solid=true"}, 0, 1},
      {"solid across volumes", {"compression.solid=true", "volume-size=65536"}, 3, 1},
      // Blocks of 256 KiB: the empty file and the random one; the manuals are larger.
#if defined(TARNEL_WRITER_LZMA)  // the builder compresses LZMA natively only
      {"solid LZMA", {"compression.files=\"lzma:9\"", "compression.solid=true"}, 0, 1},
#endif
      {"solid bzip2, 256 KiB blocks", {"compression.files=\"bzip2:9\"", "compression.solid=\"256K\""}, 0, 1},
  };
  for (const Case& c : cases) {
    TempDir dir;
    MakePayload(dir);
    std::string program = dir / "out/setup.exe";
    fs::create_directories(dir / "out");
    mksetup::BuildReport r = Build(dir, program, c.overrides);
    EXPECT_EQ(r.volumes, c.volumes) << c.what;
    EXPECT_EQ(r.solidBlocks, c.solidBlocks) << c.what;
    for (uint32_t k = 1; k <= c.volumes; ++k) {
      std::string v = writer::VolumeName(program, int(k));
      EXPECT_TRUE(fs::exists(v)) << v;
      EXPECT_LE(fs::file_size(v), 65536u) << v;
    }
    if (c.volumes) {
      EXPECT_LE(fs::file_size(program), 65536u);
    }

    uint32_t dso = 0, dataSize = 0;
    std::vector<Record> records = ReadRecords(program, dso, dataSize);
    std::vector<uint16_t> tags;
    for (const Record& rec : records) tags.push_back(rec.tag);
    // With volume files the program file ends its records with their digests.
    std::vector<uint16_t> expected = {TagSetupInfo, TagLanguageBlock, TagItemTable};
    if (c.volumes) expected.push_back(TagVolumeDigests);
    EXPECT_EQ(tags, expected) << c.what;
    if (c.volumes) {
      EXPECT_EQ(records.back().flags, 0) << c.what;
      EXPECT_EQ(records.back().payload, DigestList(program, c.volumes)) << c.what;
    }
    std::vector<Decoded> items = DecodeItems(program, records[2].payload, dso, dataSize, dir);
    std::vector<std::string> names;
    for (const Decoded& d : items) names.push_back(d.name);
    EXPECT_EQ(names, (std::vector<std::string>{"logs\\", "data\\empty.dat", "data\\random.bin", "doc\\manual.txt",
                                               "readme.txt", "manual-copy.txt", "notes.txt"}));
    ASSERT_EQ(items.size(), 7u);
    EXPECT_EQ(items[2].content, testsupport::ReadFileBytes(dir / "payload/data/random.bin")) << c.what;
    EXPECT_EQ(items[5].content, testsupport::ReadFileBytes(dir / "payload/doc/manual.txt")) << c.what;
    EXPECT_TRUE(items[1].content.empty());
    // The setup's own loader takes the same records and finds the archive complete.
    CopyText(SourcePath, PathCapacity, program.c_str());
    ASSERT_EQ(LoadArchive(), 1) << c.what;
    EXPECT_EQ(LanguageCount, 1);
    EXPECT_EQ(Bytes(Archive.itemTable[0], Archive.itemTable[0] + Archive.itemTableSize[0]), records[2].payload);
    EXPECT_EQ(Archive.dataSize, dataSize);
    EXPECT_STREQ(GetString(GroupMessages, 0), "Hello Setup");
    EXPECT_STREQ(GetString(GroupButtons, 1), "&Next >");
    EXPECT_EQ(CurrentItemCount, 7u);
    FreeArchive();
    // The language block carries the page sequence with the agreement page.
    const Bytes& lb = records[1].payload;
    EXPECT_EQ(Bytes(lb.begin() + language_block::PageSequence, lb.begin() + language_block::PageSequence + 7),
              (Bytes{0, 2, 3, 4, 5, 6, 0xFF}));
  }
}

TEST(BuilderSetup, SameProjectGivesTheSameBytes) {
  TempDir dir;
  MakePayload(dir);
  Build(dir, dir / "a.exe", {"volume-size=65536"}, 1);
  Build(dir, dir / "b.exe", {"volume-size=65536"}, 8);
  EXPECT_EQ(testsupport::ReadFileBytes(dir / "a.exe"), testsupport::ReadFileBytes(dir / "b.exe"));
  for (int k = 1; k <= 3; ++k)
    EXPECT_EQ(testsupport::ReadFileBytes(writer::VolumeName(dir / "a.exe", k)),
              testsupport::ReadFileBytes(writer::VolumeName(dir / "b.exe", k)));
}

TEST(BuilderSetup, FailedBuildsLeaveNoOutput) {
  TempDir dir;
  MakePayload(dir);
  std::string program = dir / "setup.exe";
  // A stub so large that the signature would fall outside the scan window.
  Put(dir / "stub.exe", Bytes(ScanEndOffset - 5, 0));
  try {
    Build(dir, program);
    ADD_FAILURE() << "a stub of 599,995 bytes was accepted";
  } catch (const mksetup::BuildError& e) {
    EXPECT_NE(std::string(e.what()).find("1020 to 599999"), std::string::npos) << e.what();
  }
  Put(dir / "stub.exe", Bytes(ScanEndOffset - 6, 0));  // the largest that fits
  Build(dir, program);
  uint32_t dso, size;
  EXPECT_EQ(ReadRecords(program, dso, size).size(), 3u);

  // A source that disappears after the project was read: the old setup stays as it was.
  Bytes before = testsupport::ReadFileBytes(program);
  testsupport::WriteFileText(dir / "project.toml", ProjectText);
  mksetup::Project p = mksetup::LoadProject(dir / "project.toml", {});
  fs::remove(dir / "payload/readme.txt");
  mksetup::BuildOptions o;
  o.output = program;
  o.stub = dir / "stub.exe";
  EXPECT_THROW(mksetup::BuildSetup(p, o), mksetup::BuildError);
  EXPECT_EQ(testsupport::ReadFileBytes(program), before);
  for (const auto& entry : fs::directory_iterator(dir.path)) {
    EXPECT_EQ(entry.path().string().find(".part"), std::string::npos) << entry.path();
    EXPECT_EQ(entry.path().string().find(".data"), std::string::npos) << entry.path();  // the spool
  }
}

TEST(BuilderSetup, UninstallerIsCarriedUnchangedOrRefused) {
  testsupport::WorkBuffers buffers;
  TempDir dir;
  MakePayload(dir);
  // As the uninstaller's build leaves it: the program, a start record and the end record.
  Bytes uninstaller = Text("MZ the uninstaller's program");
  const uint8_t chain[24] = {0x38, 0x12, 0, 0, 8, 0, 0, 0, 'U', 'L', 'O', 'G', 1, 0, 0, 0,
                             0x7F, 0x7F, 0, 0, 0, 0, 0, 0};
  uninstaller.insert(uninstaller.end(), chain, chain + 24);
  Put(dir / "uninstall.exe", uninstaller);
  Put(dir / "plain.exe", Text("MZ a program without a log"));
  std::string program = dir / "setup.exe";
  Build(dir, program, {"uninstall.program=\"uninstall.exe\""});
  uint32_t dso = 0, size = 0;
  std::vector<Record> records = ReadRecords(program, dso, size);
  // The setup writes the uninstaller as the inline file data followed by the item's own
  // stream: the whole program travels inline, the stream is empty.
  ASSERT_EQ(records.size(), 6u);  // with the uninstall entry's ProductInfo last
  EXPECT_EQ(records[5].tag, TagProductInfo);
  EXPECT_EQ(records[1].tag, TagInlineFileData);
  EXPECT_EQ(records[1].payload, uninstaller);
  EXPECT_EQ(records[3].tag, TagRegistryTable);
  std::vector<Decoded> items = DecodeItems(program, records[4].payload, dso, size, dir);
  ASSERT_FALSE(items.empty());
  EXPECT_EQ(items[0].name, "uninstall.exe");
  EXPECT_TRUE(items[0].content.empty());
  EXPECT_EQ(LoadU16(records[4].payload.data() + 4 + 4), StatusUninstaller);
  // The uninstall entry is written (LanguageFlags 0x20).
  EXPECT_TRUE(LoadU16(records[2].payload.data() + language_block::LanguageFlags) & 0x20);

  try {
    Build(dir, dir / "other.exe", {"uninstall.program=\"plain.exe\""});
    ADD_FAILURE() << "a program without a log was accepted as the uninstaller";
  } catch (const mksetup::BuildError& e) {
    EXPECT_NE(std::string(e.what()).find("uninstall.program: "), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("is not an uninstaller"), std::string::npos) << e.what();
  }
  EXPECT_FALSE(fs::exists(dir / "other.exe"));
}

#if defined(TARNEL_WRITER_LZMA)  // the builder compresses LZMA natively only
// An LZMA project's programs go through BCJ2 as files, and through the x86 filter as
// records (the uninstaller travels in one), which the setup decodes straight into
// memory; both read back with the setup's decoders.
TEST(BuilderSetup, LzmaProgramsTakeBcj2AsFilesAndTheFilterAsRecords) {
  testsupport::WorkBuffers buffers;
  TempDir dir;
  MakePayload(dir);
  const Bytes shell = testsupport::ReadFileBytes("/bin/sh");  // real x86 code
  ASSERT_TRUE(writer::LooksLikeX86Code(shell.data(), shell.size()));
  Put(dir / "payload/bin/tool.exe", shell);
  Bytes uninstaller = shell;
  const uint8_t chain[24] = {0x38, 0x12, 0, 0, 8, 0, 0, 0, 'U', 'L', 'O', 'G', 1, 0, 0, 0,
                             0x7F, 0x7F, 0, 0, 0, 0, 0, 0};
  uninstaller.insert(uninstaller.end(), chain, chain + 24);
  Put(dir / "uninstall.exe", uninstaller);
  std::string program = dir / "setup.exe";
  Build(dir, program, {"uninstall.program=\"uninstall.exe\"", "compression.files=\"lzma:9\"",
                       "compression.records=\"lzma:9e\"", "compression.smallest=false"});
  uint32_t dso = 0, size = 0;
  std::vector<Record> records = ReadRecords(program, dso, size);  // each decodes into memory
  const Record* inline_ = nullptr;
  const Record* table = nullptr;
  for (const Record& r : records) {
    if (r.tag == TagInlineFileData) inline_ = &r;
    if (r.tag == TagItemTable) table = &r;
  }
  ASSERT_TRUE(inline_ && table);
  EXPECT_EQ(inline_->payload, uninstaller);
  EXPECT_EQ(inline_->method, MethodLzma);
  EXPECT_EQ(inline_->streamFlags, LzmaX86Filter);
  std::vector<Decoded> items = DecodeItems(program, table->payload, dso, size, dir);
  Bytes file = testsupport::ReadFileBytes(program);
  bool found = false;
  for (const Decoded& d : items) {
    if (d.name != "bin\\tool.exe") continue;
    found = true;
    EXPECT_EQ(d.content, shell);
    EXPECT_EQ(file[dso + 4 + d.dataOffset], MethodLzma);
    EXPECT_EQ(file[dso + 4 + d.dataOffset + 1], LzmaBcj2);
  }
  EXPECT_TRUE(found);
}
#endif

// Many small texts (where a bzip2 stream's fixed cost outweighs its better coding), a
// large text, random data and two copies of one file: each file comes out in the
// smallest of its method, the other method and stored, the copies share one stream,
// and the setup's own loader and decoders read the mixed archive back.
TEST(BuilderSetup, EachFileTakesTheSmallestStreamAndCopiesShareOne) {
  testsupport::WorkBuffers buffers;
  TempDir dir;
  std::mt19937 rng(11);
  const char* words[] = {"template", "typename", "const", "return", "namespace", "struct", "noexcept",
                         "size_t", "operator", "value", "allocator", "iterator", "_Tp", "__x", "&&"};
  auto text = [&](size_t n) {
    std::string t;
    while (t.size() < n) t += std::string(words[rng() % 15]) + ((rng() % 7) ? " " : ";\n");
    return Text(t.substr(0, n));
  };
  std::vector<std::pair<std::string, Bytes>> files;
  for (int i = 0; i < 12; ++i) files.push_back({"small" + std::to_string(i) + ".h", text(100 + 150 * i)});
  files.push_back({"large.txt", text(400000)});
  Bytes random(150000);
  for (uint8_t& b : random) b = uint8_t(rng());
  files.push_back({"random.bin", random});
  files.push_back({"copy-a.h", files[5].second});
  files.push_back({"copy-b.h", files[5].second});
  for (auto& [name, bytes] : files) Put(dir / ("payload/" + name), bytes);
  Bytes stub(3000, 0);
  Put(dir / "stub.exe", stub);

  struct Case { const char* what; const char* extra; bool smallest, volumes; };
  const Case cases[] = {
      {"bzip2, smallest", "", true, false},
      {"zlib, smallest", "", true, false},
      {"bzip2, as given", "smallest = false\n", false, false},
      {"bzip2, smallest, volumes", "", true, true},
  };
  uint32_t smallestData = 0, asGivenData = 0;
  for (const Case& c : cases) {
    bool zlib = std::string(c.what).rfind("zlib", 0) == 0;
    writer::Compression named{zlib ? writer::Method::Zlib : writer::Method::Bzip2, 9};
    std::string project = std::string("product = \"Mixed\"\n") + (c.volumes ? "volume-size = 70000\n" : "") +
                          "[compression]\nrecords = \"zlib\"\nfiles = \"" + (zlib ? "zlib" : "bzip2") + ":9\"\n" +
                          c.extra + "[[file]]\nsource = \"payload/*\"\n";
    testsupport::WriteFileText(dir / "mixed.toml", project);
    mksetup::Project p = mksetup::LoadProject(dir / "mixed.toml", {});
    mksetup::BuildOptions o;
    o.output = dir / "mixed.exe";
    o.stub = dir / "stub.exe";
    mksetup::BuildReport report = mksetup::BuildSetup(p, o);
    EXPECT_EQ(report.sharedFiles, c.volumes ? 0u : 2u) << c.what;  // small5.h and its two copies
    if (c.what == std::string("bzip2, smallest")) smallestData = uint32_t(report.dataBytes);
    if (!c.smallest) asGivenData = uint32_t(report.dataBytes);

    uint32_t dso = 0, dataSize = 0;
    std::vector<Record> records = ReadRecords(o.output, dso, dataSize);
    ASSERT_EQ(records.size(), c.volumes ? 4u : 3u) << c.what;
    if (c.volumes) {
      EXPECT_EQ(records[3].tag, TagVolumeDigests) << c.what;
    }
    const Record& table = records[2];
    ASSERT_EQ(table.tag, TagItemTable);
    if (c.smallest) {
      // Records too: the smaller of the two methods.
      Bytes z = mksetup::CompressData(table.payload.data(), table.payload.size(), {writer::Method::Zlib, 9});
      Bytes b = mksetup::CompressData(table.payload.data(), table.payload.size(), {writer::Method::Bzip2, 9});
      EXPECT_EQ(table.flags, RecordCompressed);
      EXPECT_EQ(table.length, 4 + std::min(z.size(), b.size())) << c.what;
      EXPECT_EQ(table.method, b.size() < z.size() ? MethodBzip2 : MethodZlib) << c.what;
    }
    std::vector<Decoded> items = DecodeItems(o.output, table.payload, dso, dataSize, dir);
    ASSERT_EQ(items.size(), files.size()) << c.what;
    Bytes program = testsupport::ReadFileBytes(o.output);
    int zlibStreams = 0, bzip2Streams = 0;
    uint32_t at = 4;
    std::map<std::string, uint32_t> offsetOf;
    for (const Decoded& d : items) {
      ItemEntry e;
      memcpy(&e, table.payload.data() + at, sizeof e);
      at += e.entrySize;
      offsetOf[d.name] = e.dataOffset;
      const Bytes& source = std::find_if(files.begin(), files.end(), [&](auto& f) { return f.first == d.name; })->second;
      EXPECT_EQ(d.content, source) << c.what << ": " << d.name;
      // The stream is the smallest of the candidates (or the named method's, as given);
      // only bzip2 files try zlib, never the other way round (bzip2 installs slower).
      size_t best = mksetup::CompressData(source.data(), source.size(), named).size();
      if (c.smallest && !zlib) {
        best = std::min(best, mksetup::CompressData(source.data(), source.size(), mksetup::OtherMethod(named)).size());
      }
      best = std::min(best, mksetup::StoredSize(source.size()));
      EXPECT_EQ(e.dataLength, best) << c.what << ": " << d.name;
      if (!c.volumes) {
        uint8_t method = program[dso + 4 + e.dataOffset];
        (method == MethodZlib ? zlibStreams : bzip2Streams)++;
      }
    }
    if (!c.volumes) {
      if (c.smallest && !zlib) {
        EXPECT_GT(zlibStreams, 1) << c.what;  // the small texts (and random data, stored)
        EXPECT_GT(bzip2Streams, 0) << c.what;  // the large text
      } else if (zlib) {
        EXPECT_EQ(bzip2Streams, 0) << c.what;  // a zlib project stays in zlib
      } else {
        EXPECT_EQ(zlibStreams, 1) << c.what;  // only the random data, stored
      }
    }
    EXPECT_EQ(offsetOf["copy-a.h"] == offsetOf["copy-b.h"], !c.volumes) << c.what;
    EXPECT_EQ(offsetOf["copy-a.h"] == offsetOf["small5.h"], !c.volumes) << c.what;
    // The setup's own loader takes the mixed records.
    CopyText(SourcePath, PathCapacity, o.output.c_str());
    ASSERT_EQ(LoadArchive(), 1) << c.what;
    EXPECT_EQ(CurrentItemCount, uint32_t(files.size()));
    EXPECT_EQ(Bytes(Archive.itemTable[0], Archive.itemTable[0] + Archive.itemTableSize[0]), table.payload);
    FreeArchive();
  }
  EXPECT_LT(smallestData, asGivenData);
}

// The output does not depend on the number of workers, with shared streams too.
TEST(BuilderSetup, SameProjectGivesTheSameBytesWithoutVolumes) {
  TempDir dir;
  MakePayload(dir);
  Put(dir / "payload/doc/again.txt", testsupport::ReadFileBytes(dir / "payload/doc/manual.txt"));
  // manual.txt, the project's copy of it and this one.
  EXPECT_EQ(Build(dir, dir / "a.exe", {"compression.files=\"bzip2:9\""}, 1).sharedFiles, 2u);
  Build(dir, dir / "b.exe", {"compression.files=\"bzip2:9\""}, 8);
  EXPECT_EQ(testsupport::ReadFileBytes(dir / "a.exe"), testsupport::ReadFileBytes(dir / "b.exe"));
}

// The builder keeps the compressed data in a file beside the output until it writes the
// setup (in whatever order the workers finish it); the files it writes are byte for byte
// those laid out from the data held in memory, with volumes and their digests, shared
// copies, solid blocks and a large setup; the spool is gone afterwards. Only a large setup
// carries the destination page's gigabytes format.
TEST(BuilderSetup, SpooledDataGivesTheBytesOfHeldData) {
  struct Case { const char* what; std::vector<std::string> overrides; bool large; };
  const Case cases[] = {
      {"volumes", {"volume-size=65536"}, false},
      {"volumes, solid", {"volume-size=70000", "compression.solid=\"1M\""}, false},
      {"shared copies", {"compression.files=\"bzip2:9\""}, false},
      {"large", {"volume-size=5368709120"}, true},
      {"large, solid", {"volume-size=5368709120", "compression.solid=\"1M\""}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    MakePayload(dir);
    Put(dir / "payload/doc/again.txt", testsupport::ReadFileBytes(dir / "payload/doc/manual.txt"));
    std::string program = dir / "setup.exe";
    mksetup::BuildReport built = Build(dir, program, c.overrides, 4);
    EXPECT_EQ(built.large, c.large);

    mksetup::Project p = mksetup::LoadProject(dir / "project.toml", c.overrides);
    mksetup::BuildOptions o;
    o.stub = dir / "stub.exe";
    o.threads = 1;
    mksetup::BuildReport report;
    writer::SetupImage img = mksetup::MakeSetupImage(p, testsupport::ReadFileBytes(dir / "stub.exe"), o, report);
    writer::LaidOutSetup held;
    std::string error;
    ASSERT_TRUE(writer::LayOutSetup(img, held, error)) << error;
    EXPECT_TRUE(held.pieces.empty());
    EXPECT_EQ(testsupport::ReadFileBytes(program), held.program);
    EXPECT_EQ(built.volumes, held.volumes.size());
    for (size_t k = 0; k < held.volumes.size(); ++k)
      EXPECT_EQ(testsupport::ReadFileBytes(writer::VolumeName(program, int(k + 1))), held.volumes[k]) << k + 1;
    for (const auto& entry : fs::directory_iterator(dir.path))
      EXPECT_EQ(entry.path().string().find(".data"), std::string::npos) << entry.path();

    uint32_t dso, size;
    std::vector<Record> records = ReadRecords(program, dso, size);
    auto block = std::find_if(records.begin(), records.end(), [](const Record& r) { return r.tag == TagLanguageBlock; });
    ASSERT_NE(block, records.end());
    std::string text(block->payload.begin(), block->payload.end());
    EXPECT_EQ(text.find(std::string("%d MB\0%s GB\0", 12)) != std::string::npos, c.large);
    EXPECT_NE(text.find(std::string("%d MB\0", 6)), std::string::npos);
  }
}

// A spool in a file and one in memory read back what was appended, across extents and
// in any order; reads past the end fail and mark the spool as failed.
TEST(BuilderSetup, DataSpoolReadsAcrossExtents) {
  auto check = [](writer::DataSpool& s) {
    Bytes a = Text("first"), b = Text("second"), c = Text("third");
    writer::DataExtent ea = s.Append(a), eb = s.Append(b), ec = s.Append(c);
    EXPECT_EQ(eb.at, 5u);
    std::vector<writer::DataExtent> parts = {ec, ea, eb};  // third, first, second
    EXPECT_EQ(writer::TotalSize(parts), 16u);
    char out[17] = {};
    ASSERT_TRUE(s.Read(parts, 0, reinterpret_cast<uint8_t*>(out), 16));
    EXPECT_STREQ(out, "thirdfirstsecond");
    char mid[7] = {};
    ASSERT_TRUE(s.Read(parts, 4, reinterpret_cast<uint8_t*>(mid), 6));
    EXPECT_STREQ(mid, "dfirst");
    EXPECT_FALSE(s.failed());
    EXPECT_FALSE(s.Read(parts, 10, reinterpret_cast<uint8_t*>(out), 7));  // one past the end
    EXPECT_FALSE(s.Read({{10, 7}}, 0, reinterpret_cast<uint8_t*>(out), 7));
    EXPECT_TRUE(s.failed());
  };
  TempDir dir;
  {
    writer::DataSpool file;
    std::string error;
    ASSERT_TRUE(file.Open(dir / "spool.data", error)) << error;
    check(file);
    EXPECT_TRUE(fs::exists(dir / "spool.data"));
  }
  EXPECT_FALSE(fs::exists(dir / "spool.data"));  // removed with its owner
  writer::DataSpool memory;
  check(memory);
  writer::DataSpool nowhere;
  std::string error;
  EXPECT_FALSE(nowhere.Open(dir / "no-such-folder/spool.data", error));
  EXPECT_NE(error.find("temporary data file"), std::string::npos) << error;
}

// A large file comes in independent pieces: each piece decodes alone to its part of the
// file, the table adds up and the loader takes it; `pieces = 1` keeps one stream; a table
// that does not add up is refused at load.
TEST(BuilderSetup, LargeFilesComeInPiecesThatDecodeAlone) {
  testsupport::WorkBuffers buffers;
  std::mt19937 rng(11);
  Bytes large;
  while (large.size() < (9u << 20) + 4321) {  // text and noise: every method compresses it somewhat
    std::string line = "row " + std::to_string(rng() % 5000) + " of the table\n";
    large.insert(large.end(), line.begin(), line.end());
    if (rng() % 8 == 0) large.push_back(uint8_t(rng()));
  }
  struct Case { const char* files; uint32_t pieces; size_t expected; };
  const Case cases[] = {
      {"zlib:6", 4, 10},  // runs of 1 MiB
      {"bzip2:9", 4, 0},  // a piece per block: as many as the serial compressor's blocks
      {"zlib:6", 1, 1},
#if defined(TARNEL_WRITER_LZMA)
      {"lzma:6", 4, 2},   // 9 MiB: two pieces of at least 4 MiB
      {"lzma:6", 1, 1},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.files) + " pieces " + std::to_string(c.pieces));
    TempDir dir;
    Put(dir / "large.dat", large);
    Put(dir / "small.txt", Text("small\n"));
    Bytes stub(3000, 0);
    stub[0] = 'M';
    stub[1] = 'Z';
    Put(dir / "stub.exe", stub);
    testsupport::WriteFileText(dir / "project.toml",
                               std::string("product = \"Pieces\"\n[compression]\nrecords = \"none\"\nfiles = \"") +
                                   c.files + "\"\npieces = " + std::to_string(c.pieces) +
                                   "\n[[file]]\nsource = \"small.txt\"\n[[file]]\nsource = \"large.dat\"\n");
    mksetup::Project p = mksetup::LoadProject(dir / "project.toml", {});
    mksetup::BuildOptions o;
    o.output = dir / "setup.exe";
    o.stub = dir / "stub.exe";
    mksetup::BuildReport r = mksetup::BuildSetup(p, o);
    uint32_t dso = 0, dataSize = 0;
    std::vector<Record> records = ReadRecords(o.output, dso, dataSize);
    const Record* pieces = nullptr;
    const Record* items = nullptr;
    for (const Record& rec : records) {
      if (rec.tag == TagStreamPieces) pieces = &rec;
      if (rec.tag == TagItemTable) items = &rec;
    }
    ASSERT_NE(items, nullptr);
    EXPECT_EQ(r.piecedFiles, c.pieces == 1 ? 0u : 1u);
    EXPECT_EQ(pieces != nullptr, c.pieces != 1);
    // The large file is the second item.
    ItemEntry e;
    const uint8_t* t = items->payload.data();
    memcpy(&e, t + 4 + LoadU32(t + 4), sizeof e);
    EXPECT_EQ(e.fileSize, large.size());
    EXPECT_EQ((e.extraFlags & PiecedStream) != 0, c.pieces != 1);
    if (!pieces) continue;
    ASSERT_TRUE(CheckStreamPieces(t, uint32_t(items->payload.size()), pieces->payload.data(),
                                  uint32_t(pieces->payload.size())));
    uint32_t count = 0;
    const uint8_t* table = FindStreamPieces(pieces->payload.data(), uint32_t(pieces->payload.size()), 0, &count);
    ASSERT_NE(table, nullptr);
    if (c.expected) {
      EXPECT_EQ(count, c.expected);
    }
    EXPECT_GE(count, 2u);
    // Each piece alone, from its own offset, to its part of the file.
    Bytes file = testsupport::ReadFileBytes(o.output);
    uint32_t at = dso + 4 + e.dataOffset, from = 0;
    for (uint32_t k = 0; k < count; ++k) {
      uint32_t packed = LoadU32(table + 8 * k), unpacked = LoadU32(table + 8 * k + 4);
      FileOwner f(FileOpenRead(o.output.c_str()));
      ASSERT_EQ(FileSeek(f.h, int32_t(at), 0), at);
      Bytes back(unpacked);
      FileHandle in = f.h;
      EXPECT_EQ(DecodeStreamToMemory(back.data(), &in, unpacked, packed), 0) << "piece " << k;
      EXPECT_TRUE(std::equal(back.begin(), back.end(), large.begin() + from)) << "piece " << k;
      at += packed;
      from += unpacked;
    }
    EXPECT_EQ(from, large.size());
    CopyText(SourcePath, PathCapacity, o.output.c_str());
    EXPECT_EQ(LoadArchive(), 1);
    FreeArchive();
    // A piece's decoded length one off: the table no longer adds up to the file. The
    // damaged setup's message is taken here, not shown in a box.
    size_t record = std::search(file.begin(), file.end(), pieces->payload.begin(), pieces->payload.end()) - file.begin();
    ASSERT_LT(record, file.size());
    file[record + 8] ^= 1;
    Put(dir / "damaged.exe", file);
    CopyText(SourcePath, PathCapacity, (dir / "damaged.exe").c_str());
    static int shown;
    shown = 0;
    Hooks.showMessage = [](const char*, uint32_t) { return ++shown, 1; };
    EXPECT_EQ(LoadArchive(), 0);
    Hooks.showMessage = nullptr;
    EXPECT_LE(shown, 1);
    FreeArchive();
  }
}

// The piece table's rules, on a table of three items: one pieced file, one plain file,
// one pieced solid member (never allowed).
TEST(StreamPieces, TablesThatAddUpAndTablesThatDoNot) {
  auto item = [](uint32_t extra, uint32_t size, uint32_t length) {
    Bytes b(sizeof(ItemEntry), 0);
    ItemEntry e{};
    e.entrySize = sizeof(ItemEntry);
    e.extraFlags = extra;
    e.fileSize = size;
    e.dataLength = length;
    memcpy(b.data(), &e, sizeof e);
    return b;
  };
  auto table = [&](std::vector<Bytes> entries) {
    Bytes t(4, 0);
    StoreU32(t.data(), uint32_t(entries.size()));
    for (const Bytes& e : entries) t.insert(t.end(), e.begin(), e.end());
    return t;
  };
  Bytes items = table({item(PiecedStream, 300, 30), item(0, 5, 5)});
  struct Case { const char* what; writer::PieceSizes pieces; bool ok; };
  const Case cases[] = {
      {"adds up", {{10, 100}, {20, 200}}, true},
      {"three pieces", {{10, 100}, {10, 100}, {10, 100}}, true},
      {"compressed lengths short", {{10, 100}, {19, 200}}, false},
      {"decoded lengths long", {{10, 100}, {20, 201}}, false},
      {"one piece", {{30, 300}}, false},
      {"an empty piece", {{30, 300}, {0, 0}}, false},
      {"a piece of nothing", {{29, 300}, {1, 0}}, false},
  };
  for (const Case& c : cases) {
    Bytes record = writer::BuildStreamPieces({c.pieces});
    EXPECT_EQ(CheckStreamPieces(items.data(), uint32_t(items.size()), record.data(), uint32_t(record.size())), c.ok)
        << c.what;
  }
  Bytes good = writer::BuildStreamPieces({{{10, 100}, {20, 200}}});
  Bytes longer = good;
  longer.push_back(0);
  EXPECT_FALSE(CheckStreamPieces(items.data(), uint32_t(items.size()), longer.data(), uint32_t(longer.size())));
  EXPECT_FALSE(CheckStreamPieces(items.data(), uint32_t(items.size()), good.data(), 12));  // cut short
  EXPECT_FALSE(CheckStreamPieces(items.data(), uint32_t(items.size()), nullptr, 0));  // a pieced item, no table
  Bytes plain = table({item(0, 5, 5)});
  EXPECT_TRUE(CheckStreamPieces(plain.data(), uint32_t(plain.size()), nullptr, 0));
  EXPECT_FALSE(CheckStreamPieces(plain.data(), uint32_t(plain.size()), good.data(), uint32_t(good.size())));
  Bytes solid = table({item(PiecedStream | SolidMember, 300, 30)});
  EXPECT_FALSE(CheckStreamPieces(solid.data(), uint32_t(solid.size()), good.data(), uint32_t(good.size())));
  Bytes two = table({item(PiecedStream, 300, 30), item(PiecedStream, 300, 30)});
  Bytes both = writer::BuildStreamPieces({{{10, 100}, {20, 200}}, {{15, 150}, {15, 150}}});
  EXPECT_TRUE(CheckStreamPieces(two.data(), uint32_t(two.size()), both.data(), uint32_t(both.size())));
  uint32_t count = 0;
  const uint8_t* second = FindStreamPieces(both.data(), uint32_t(both.size()), 1, &count);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(LoadU32(second), 15u);
  EXPECT_EQ(FindStreamPieces(both.data(), uint32_t(both.size()), 2, &count), nullptr);
}

// The planner: which files come in pieces, and where they are cut.
TEST(StreamPieces, PlannerCutsLargeFilesOnly) {
  Bytes data(20u << 20, 'a');
  using writer::Method;
  EXPECT_EQ(mksetup::PlanStreams(data.data(), data.size(), {Method::Zlib, 9}, 1).size(), 1u);
  EXPECT_EQ(mksetup::PlanStreams(data.data(), (4u << 20) - 1, {Method::Zlib, 9}, 4).size(), 1u);
  EXPECT_EQ(mksetup::PlanStreams(data.data(), 4u << 20, {Method::Zlib, 9}, 4).size(), 4u);
  EXPECT_EQ(mksetup::PlanStreams(data.data(), (8u << 20) - 1, {Method::Lzma, 9}, 4).size(), 1u);
  EXPECT_EQ(mksetup::PlanStreams(data.data(), 8u << 20, {Method::Lzma, 9}, 4).size(), 2u);
  std::vector<size_t> four = mksetup::PlanStreams(data.data(), data.size(), {Method::Lzma, 9}, 4);
  EXPECT_EQ(four, (std::vector<size_t>{0, 5u << 20, 10u << 20, 15u << 20}));
  EXPECT_EQ(mksetup::PlanStreams(data.data(), data.size(), {Method::Lzma, 9}, 8).size(), 5u);  // none below 4 MiB
  // An LZMA piece is compressed in parts of LzmaPieceBytes, each within its piece.
  EXPECT_EQ(mksetup::PlanStreamTasks(four, data.size(), {Method::Lzma, 9}),
            (std::vector<size_t>{0, 4u << 20, 5u << 20, 9u << 20, 10u << 20, 14u << 20, 15u << 20, 19u << 20}));
}
