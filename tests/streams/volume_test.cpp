// The file data over the program file and its volume files: seeking, reading across
// pieces, the disk prompt of a run from the temporary copy, and the message pump.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "archive/archive.h"
#include "archive/language.h"
#include "archive/messages.h"
#include "archive/state.h"
#include "common/file.h"
#include "common/path.h"
#include "common/state.h"
#include "format/format.h"
#include "loader/loader.h"
#include "platform/digest.h"
#include "platform/hooks.h"
#include "platform/state.h"
#include "platform/switches.h"
#include "samples.h"
#include "streams/decode.h"
#include "streams/state.h"
#include "streams/volume.h"
#include "support/testsupport.h"
#include "writer/writer.h"

using testsupport::TempDir;

namespace {

constexpr uint32_t DataSizeOffset = 16;  // where the program file's DataSize field lies

void PutU32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; i++) b.push_back(uint8_t(v >> (8 * i)));
}
Bytes Text(const char* s) { return Bytes(s, s + strlen(s)); }

std::string Hex(const uint8_t* p, size_t n) {
  static const char digits[] = "0123456789abcdef";
  std::string h;
  for (size_t i = 0; i < n; i++) h += {digits[p[i] >> 4], digits[p[i] & 15]};
  return h;
}

// The provider's SHA-256 of bytes fed in pieces of `step`, as hexadecimal digits.
std::string DigestOf(const Bytes& b, size_t step = SIZE_MAX) {
  Sha256 s;
  EXPECT_TRUE(Sha256Begin(s));
  for (size_t at = 0; at < b.size(); at += step) Sha256Add(s, b.data() + at, uint32_t(std::min(step, b.size() - at)));
  uint8_t d[Sha256Size];
  EXPECT_TRUE(Sha256End(s, d));
  return Hex(d, sizeof d);
}

// A VolumeDigests payload for these volume files.
Bytes DigestList(const std::vector<std::string>& volumes) {
  Bytes list;
  PutU32(list, uint32_t(volumes.size()));
  for (const std::string& v : volumes) {
    Bytes b = testsupport::ReadFileBytes(v);
    Sha256 s;
    uint8_t d[Sha256Size];
    Sha256Begin(s);
    Sha256Add(s, b.data(), uint32_t(b.size()));
    EXPECT_TRUE(Sha256End(s, d));
    list.insert(list.end(), d, d + sizeof d);
  }
  return list;
}

// A language block whose messages group holds the title, the stop question (13) and
// the disk prompt (28).
Bytes MessagesBlock(const char* prompt) {
  Bytes block(language_block::FixedSize, 0);
  uint32_t group = uint32_t(block.size());
  memcpy(&block[language_block::StringGroups + 4 * GroupMessages], &group, 4);
  const uint16_t count = 29;
  block.push_back(uint8_t(count));
  block.push_back(uint8_t(count >> 8));
  for (uint16_t i = 0; i < count; i++) {
    const char* s = i == 0 ? "Setup" : i == 13 ? "Stop the installation?" : i == 28 ? prompt : "";
    block.insert(block.end(), s, s + strlen(s) + 1);
  }
  return block;
}

class Volumes : public ::testing::Test {
 protected:
  testsupport::WorkBuffers buffers;
  TempDir dir;
  std::string program = dir / "setup.exe";

  void SetUp() override { ResetStreamState(); }
  void TearDown() override { ResetStreamState(); }

  std::string Volume(int n) const { return dir / (std::string("setup.D0") + char('0' + n)); }

  // Piece 0 goes into the program file after a stub and the DataSize field; the
  // others into volume files. Bytes after each piece belong to no piece.
  void WritePieces(const std::vector<Bytes>& pieces) {
    Bytes file = Text("MZ stub image...");
    ASSERT_EQ(file.size(), DataSizeOffset);
    PutU32(file, uint32_t(pieces[0].size()));
    file.insert(file.end(), pieces[0].begin(), pieces[0].end());
    file.insert(file.end(), 4, 'X');
    ASSERT_TRUE(testsupport::WriteFileBytes(program, file));
    for (size_t k = 1; k < pieces.size(); k++) {
      Bytes volume;
      PutU32(volume, uint32_t(pieces[k].size()));
      volume.insert(volume.end(), pieces[k].begin(), pieces[k].end());
      volume.insert(volume.end(), 2, 'Y');
      ASSERT_TRUE(testsupport::WriteFileBytes(Volume(int(k)), volume));
    }
    Archive.dataSizeOffset = DataSizeOffset;
    Archive.dataStart = DataSizeOffset + 4;
    Archive.dataSize = uint32_t(pieces[0].size());
  }

  // What the installation does when it starts: piece 0 of the program file is open.
  void Start() {
    InitVolumeState(Archive.dataSize);
    CopyText(ArchivePath, PathCapacity, program.c_str());
    DataHandle = FileOpenRead(ArchivePath);
    ASSERT_NE(DataHandle, InvalidFile);
  }

  void StandardPieces() { WritePieces({Text("0123456789"), Text("abcdefghij"), Text("KLMNOP")}); }

  std::string Read(uint32_t n) {
    std::string got(n, '?');
    FileHandle h = DataHandle;
    EXPECT_EQ(ReadData(&h, got.data(), n), 0);
    EXPECT_EQ(h, DataHandle);  // the reference follows the current piece
    return got;
  }
};

// A large setup (format.h, large_data): a program file whose piece holds 4 GiB + 10
// bytes and a volume of 5 GiB with a u64 size header, both sparse files (no disk taken
// for their zeros), marks at their far ends. The reader's offsets and seeks reach them.
TEST_F(Volumes, LargeSetupsReadPastFourGiB) {
  const uint64_t GiB = uint64_t(1) << 30, first = 4 * GiB + 10, second = 5 * GiB;
  uint8_t info[setup_info::FixedSize] = {};
  StoreU32(info + setup_info::Flags2, Setup2LargeData);
  Archive.setupInfo = info;
  auto put = [](FileHandle f, uint64_t at, const char* text) {
    ASSERT_EQ(FileSeek64(f, at), at);
    ASSERT_EQ(FileWrite(f, text, uint32_t(strlen(text))), 0);
  };
  {
    FileOwner f(FileCreate(program.c_str()));
    ASSERT_TRUE(f.valid());
    put(f.h, 0, "MZ stub image...");
    uint8_t size[4];
    StoreU32(size, uint32_t(first));  // the low half; the LargeData record holds the high one
    ASSERT_EQ(FileWrite(f.h, size, 4), 0);
    put(f.h, DataSizeOffset + 4 + first - 4, "TAILXX");  // the piece's last 4 bytes, then 2 of no piece
    FileOwner v(FileCreate(Volume(1).c_str()));
    ASSERT_TRUE(v.valid());
    uint8_t header[8];
    StoreU32(header, uint32_t(second));
    StoreU32(header + 4, uint32_t(second >> 32));
    ASSERT_EQ(FileWrite(v.h, header, 8), 0);
    put(v.h, 8, "HEAD");
    put(v.h, 8 + 4 * GiB + 7, "FAR!");
    put(v.h, 8 + second - 3, "END");
  }
  Archive.dataSizeOffset = DataSizeOffset;
  Archive.dataStart = DataSizeOffset + 4;
  Archive.dataSize = first;
  Start();
  ASSERT_EQ(SeekData(first - 4), 0);
  EXPECT_EQ(PieceRemaining, 4u);
  EXPECT_EQ(Read(8), "TAILHEAD");  // across the two pieces
  EXPECT_EQ(VolumeNumber, 1);
  EXPECT_EQ(PieceBase, first);
  EXPECT_EQ(PieceSize, second);
  ASSERT_EQ(SeekData(first + 4 * GiB + 7), 0);
  EXPECT_EQ(Read(4), "FAR!");
  ASSERT_EQ(SeekData(first + second - 3), 0);
  EXPECT_EQ(Read(3), "END");
  EXPECT_EQ(PieceRemaining, 0u);
  // Past the volume's data there is no next volume: the data is unavailable.
  EXPECT_EQ(SeekData(first + second), MessageCorrupt);
  ResetStreamState();
  Archive.setupInfo = nullptr;
  std::remove(Volume(1).c_str());
  std::remove(program.c_str());
}

TEST_F(Volumes, ReadsAcrossPieces) {
  struct Case { uint32_t seek, count; const char* bytes; int32_t volume; uint32_t remaining; };
  const Case cases[] = {
      {6, 10, "6789abcdef", 1, 4},    // 4 bytes from the program file, 6 from .D01
      {0, 10, "0123456789", 0, 0},    // ends exactly at the end of piece 0: nothing opened
      {0, 26, "0123456789abcdefghijKLMNOP", 2, 0},
      {12, 4, "cdef", 1, 4},          // the seek opens .D01 and skips its size header
      {22, 2, "MN", 2, 2},            // .D01 is passed on the way
      {19, 2, "jK", 2, 5},
  };
  StandardPieces();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    ResetStreamState();
    Start();
    ASSERT_EQ(SeekData(c.seek), 0);
    EXPECT_EQ(Read(c.count), c.bytes);
    EXPECT_EQ(VolumeNumber, c.volume);
    EXPECT_EQ(PieceRemaining, c.remaining);
    EXPECT_EQ(ArchivePath, c.volume ? Volume(c.volume) : program);
  }
  // After a read that ends at a piece's end, the next read opens the next volume.
  ResetStreamState();
  Start();
  FileHandle first = DataHandle;
  ASSERT_EQ(SeekData(0), 0);
  EXPECT_EQ(Read(10), "0123456789");
  EXPECT_EQ(DataHandle, first);
  EXPECT_EQ(Read(1), "a");
  EXPECT_EQ(VolumeNumber, 1);
  // Within a piece a seek may go back; behind the piece's start it is refused and the
  // position is kept.
  ASSERT_EQ(SeekData(11), 0);
  EXPECT_EQ(Read(2), "bc");
  EXPECT_EQ(SeekData(3), 18);
  EXPECT_EQ(InstallResult, 18);
  EXPECT_EQ(ErrorArgument, Volume(1));
  EXPECT_EQ(Read(2), "de");
  EXPECT_EQ(SeekData(10), 0);
  EXPECT_EQ(Read(1), "a");
}

TEST_F(Volumes, NamesReplaceTheExtension) {
  struct Case { const char* program; const char* first; const char* second; };
  const Case cases[] = {
      {"C:\\Setup\\setup.exe", "C:\\Setup\\setup.D01", "C:\\Setup\\setup.D02"},
      {"C:\\Setup\\setup", "C:\\Setup\\setup.D01", "C:\\Setup\\setup.D02"},
      {"C:\\Set.up\\setup", "C:\\Set.up\\setup.D01", "C:\\Set.up\\setup.D02"},
      {"D:\\disk1\\my.setup.exe", "D:\\disk1\\my.setup.D01", "D:\\disk1\\my.setup.D02"},
  };
  for (const Case& c : cases) {
    ResetStreamState();
    CopyText(ArchivePath, PathCapacity, c.program);
    EXPECT_EQ(OpenNextVolume(), InvalidFile);  // none of them exists
    EXPECT_STREQ(ArchivePath, c.first);
    EXPECT_EQ(OpenNextVolume(), InvalidFile);
    EXPECT_STREQ(ArchivePath, c.second);
    EXPECT_EQ(VolumeNumber, 2);
  }
}

TEST_F(Volumes, MissingVolumeInANormalRun) {
  static int prompts;
  prompts = 0;
  StandardPieces();
  const Bytes shortHeader = {0x0A, 0x00};
  for (bool headerOnlyHalf : {false, true}) {
    SCOPED_TRACE(headerOnlyHalf ? "size header cut" : "volume missing");
    ResetStreamState();
    Hooks.showMessage = [](const char*, uint32_t) { ++prompts; return int(AnswerOk); };
    if (headerOnlyHalf) ASSERT_TRUE(testsupport::WriteFileBytes(Volume(1), shortHeader));
    else std::remove(Volume(1).c_str());
    Start();
    EXPECT_EQ(SeekData(12), 18);
    EXPECT_EQ(InstallResult, 18);
    EXPECT_EQ(ErrorArgument, Volume(1));
    EXPECT_EQ(DataHandle, InvalidFile);
    // A read that runs into the missing volume fails after the bytes of piece 0.
    ResetStreamState();
    Start();
    ASSERT_EQ(SeekData(6), 0);
    char buf[10];
    FileHandle h = DataHandle;
    EXPECT_EQ(ReadData(&h, buf, 10), 1);
    EXPECT_EQ(h, InvalidFile);
    EXPECT_EQ(memcmp(buf, "6789", 4), 0);
  }
  EXPECT_EQ(prompts, 0);  // only the temporary copy asks for disks
}

// A run from the temporary copy asks for the disk until the volume opens or the user
// confirms stopping.
TEST_F(Volumes, DiskPromptOfTheTemporaryCopy) {
  enum Step { OkWithDisk, OkWithoutDisk, CancelPrompt, KeepGoing, Stop };
  struct Case { const char* label; std::vector<Step> steps; int result; };
  const Case cases[] = {
      {"OK once the disk is in", {OkWithDisk}, 0},
      {"OK without the disk asks again", {OkWithoutDisk, OkWithoutDisk, OkWithDisk}, 0},
      {"Cancel, then No, asks again", {CancelPrompt, KeepGoing, OkWithDisk}, 0},
      {"Cancel, then Yes, gives up", {CancelPrompt, Stop}, 15},
      {"OK, Cancel, Yes", {OkWithoutDisk, CancelPrompt, Stop}, 15},
  };
  static struct Script {
    const Case* c;
    size_t next;
    std::vector<std::string> texts;
    std::vector<uint32_t> styles;
    std::string volume;
    Bytes volumeBytes;
    int stops;
  } script;
  const Bytes block = MessagesBlock("Insert disk %d (%s, 100%%).");
  StandardPieces();
  script.volume = Volume(1);
  script.volumeBytes = testsupport::ReadFileBytes(Volume(1));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ResetStreamState();
    std::remove(Volume(1).c_str());
    script = Script{&c, 0, {}, {}, script.volume, script.volumeBytes, 0};
    IsTemporaryCopy = true;
    CurrentLanguageBlock = const_cast<uint8_t*>(block.data());
    Hooks.showMessage = [](const char* text, uint32_t style) {
      script.texts.push_back(text);
      script.styles.push_back(style);
      // Past the script: give up, so that a wrong count cannot loop.
      if (script.next >= script.c->steps.size()) return int(style == StyleQuestion ? AnswerYes : AnswerCancel);
      switch (script.c->steps[script.next++]) {
        case OkWithDisk: testsupport::WriteFileBytes(script.volume, script.volumeBytes); return int(AnswerOk);
        case OkWithoutDisk: return int(AnswerOk);
        case CancelPrompt: return int(AnswerCancel);
        case KeepGoing: return int(AnswerNo);
        case Stop: return int(AnswerYes);
      }
      return int(AnswerCancel);
    };
    Hooks.stopInstallation = [] { script.stops++; };
    Start();
    EXPECT_EQ(SeekData(13), c.result);
    EXPECT_EQ(script.next, c.steps.size());
    ASSERT_EQ(script.texts.size(), c.steps.size());
    for (size_t i = 0; i < c.steps.size(); i++) {
      bool question = c.steps[i] == KeepGoing || c.steps[i] == Stop;
      EXPECT_EQ(script.texts[i], question ? "Stop the installation?" : "Insert disk 2 (%s, 100%).");
      EXPECT_EQ(script.styles[i], question ? uint32_t(StyleQuestion) : uint32_t(StyleInfoOkCancel));
    }
    if (c.result == 0) {
      EXPECT_EQ(Read(3), "def");
      EXPECT_EQ(InstallResult, 0);
      EXPECT_FALSE(UserCancelled);
      EXPECT_EQ(script.stops, 0);
    } else {
      EXPECT_EQ(InstallResult, 15);
      EXPECT_EQ(PageResult, 2);
      EXPECT_TRUE(UserCancelled);
      EXPECT_EQ(script.stops, 1);
      EXPECT_EQ(DataHandle, InvalidFile);
    }
  }
}

// The windows are served after every 4,096 bytes requested, whichever handle is read.
TEST_F(Volumes, PumpEvery4096Bytes) {
  static int pumps;
  static bool waited;
  pumps = 0;
  waited = false;
  Hooks.pumpMessages = [](bool wait) { pumps++; waited |= wait; };
  StandardPieces();
  struct Read { uint32_t count; int pumpsAfter; };
  const Read reads[] = {{1, 1}, {1000, 1}, {1000, 1}, {1000, 1}, {1000, 1}, {95, 1}, {1, 2}, {4096, 3}, {8192, 4}, {4095, 4}, {1, 5}};
  std::string plainPath = dir / "plain.bin";
  ASSERT_TRUE(testsupport::WriteFileBytes(plainPath, Bytes(8192, 'p')));
  FileHandle plain = FileOpenRead(plainPath.c_str());
  static char buf[8192];
  for (const Read& r : reads) {
    EXPECT_EQ(FileSeek(plain, 0, SeekStart), 0u);
    EXPECT_EQ(ReadData(&plain, buf, r.count), 0);
    EXPECT_EQ(pumps, r.pumpsAfter) << r.count;
  }
  FileClose(plain);
  // The data handle too, and a failed read as well.
  Start();
  PumpCountdown = 1;
  FileHandle h = DataHandle;
  EXPECT_EQ(ReadData(&h, buf, 1), 0);
  EXPECT_EQ(pumps, 6);
  PumpCountdown = 1;
  EXPECT_EQ(ReadData(&h, buf, 100), 1);  // runs past the last volume
  EXPECT_EQ(pumps, 7);
  EXPECT_FALSE(waited);
}

// A stream that runs over three pieces decodes as one; the caller's handle follows.
TEST_F(Volumes, StreamsAcrossVolumes) {
  struct Case { const char* stream; uint8_t method; };
  const Case cases[] = {{"payload.zlib", MethodZlib}, {"payload.pigz", MethodZlib}, {"payload.bz2", MethodBzip2}};
  const Bytes& plain = Sample("payload.bin");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stream);
    ResetStreamState();  // closes the last volume, so that it can be written anew
    const Bytes& data = Sample(c.stream);
    Bytes all = Text("other item");
    uint32_t at = uint32_t(all.size());
    all.push_back(c.method);
    all.insert(all.end(), data.begin(), data.end());
    uint32_t length = uint32_t(1 + data.size());
    all.insert(all.end(), {1, 2, 3});
    size_t cut1 = all.size() / 4 + 1, cut2 = all.size() * 2 / 3;
    Bytes p0(all.begin(), all.begin() + cut1), p1(all.begin() + cut1, all.begin() + cut2),
        p2(all.begin() + cut2, all.end());
    WritePieces({p0, p1, p2});
    for (bool toFile : {true, false}) {
      ResetStreamState();
      Start();
      ASSERT_EQ(SeekData(at), 0);
      FileHandle in = DataHandle;
      TempDir out;
      std::string outPath = out / "out.bin";
      if (toFile) {
        FileHandle o = FileCreate(outPath.c_str());
        uint64_t count;
        uint32_t checksum;
        EXPECT_EQ(DecodeStreamToFile(o, &in, length, &count, &checksum), 0);
        FileClose(o);
        EXPECT_EQ(count, plain.size());
        EXPECT_TRUE(testsupport::ReadFileBytes(outPath) == plain);
      } else {
        Bytes dest(plain.size());
        EXPECT_EQ(DecodeStreamToMemory(dest.data(), &in, uint32_t(dest.size()), length), 0);
        EXPECT_TRUE(dest == plain);
      }
      EXPECT_EQ(in, DataHandle);
      EXPECT_EQ(VolumeNumber, 2);
      EXPECT_EQ(Read(3), std::string("\1\2\3"));
    }
  }
}

// A Cancel handled by the message pump stops the installation and closes the data
// handle in the middle of a decode: the decode ends with a read failure and never
// reads the old handle again, even when the system hands its number out anew.
TEST_F(Volumes, StopDuringDecode) {
  static int pumps;
  static FileHandle reused;
  static std::string other;
  for (const char* name : {"payload.zlib", "payload.bz2"}) {
    SCOPED_TRACE(name);
    ResetStreamState();
    const Bytes& data = Sample(name);
    Bytes piece(1, name[8] == 'z' ? MethodZlib : MethodBzip2);
    piece.insert(piece.end(), data.begin(), data.end());
    WritePieces({piece});
    other = dir / "other.bin";
    ASSERT_TRUE(testsupport::WriteFileBytes(other, piece));
    pumps = 0;
    reused = InvalidFile;
    Hooks.pumpMessages = [](bool) {
      if (++pumps == 3) {
        FileClose(DataHandle);
        DataHandle = InvalidFile;
        reused = FileOpenRead(other.c_str());
      }
    };
    Start();
    ASSERT_EQ(SeekData(0), 0);
    FileHandle in = DataHandle;
    Bytes dest(Sample("payload.bin").size());
    EXPECT_EQ(DecodeStreamToMemory(dest.data(), &in, uint32_t(dest.size()), uint32_t(piece.size())), 3);
    EXPECT_EQ(pumps, 3);
    FileClose(reused);
  }
}

// A stream whose output runs far ahead of its input (4 MiB of a repeated kilobyte in a
// few kilobytes of stream) serves the windows while it is written, not only at its few
// reads; a stop handled there ends the decode as a failed read with the rest unwritten.
TEST_F(Volumes, OutputServesTheWindows) {
  static int pumps, stopAt;
  const Bytes& plain = Sample("runs.bin");
  for (const char* name : {"runs.zlib", "runs.bz2"}) {
    for (int stop : {0, 5}) {
      SCOPED_TRACE(std::string(name) + (stop ? ", stopped" : ""));
      ResetStreamState();
      const Bytes& data = Sample(name);
      Bytes piece(1, name[5] == 'z' ? MethodZlib : MethodBzip2);
      piece.insert(piece.end(), data.begin(), data.end());
      WritePieces({piece});
      pumps = 0;
      stopAt = stop;
      Hooks.pumpMessages = [](bool) {
        if (++pumps == stopAt) {
          FileClose(DataHandle);
          DataHandle = InvalidFile;
        }
      };
      Start();
      ASSERT_EQ(SeekData(0), 0);
      FileHandle in = DataHandle;
      TempDir out;
      FileOwner o(FileCreate((out / "out.bin").c_str()));
      uint64_t count = 0;
      int rc = DecodeStreamToFile(o.h, &in, uint32_t(piece.size()), &count, nullptr);
      if (!stop) {
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(count, plain.size());
        EXPECT_GE(pumps, int(plain.size() >> 17));  // one at least every 128 KiB written
      } else {
        EXPECT_EQ(rc, 3);
        EXPECT_EQ(pumps, stop);
        EXPECT_LT(count, plain.size() / 2);
      }
    }
  }
}

// ---- Volume digests ------------------------------------------------------------------

// The provider's SHA-256 (CryptoAPI under Windows, Nettle natively) gives the published
// digests, however the bytes are fed.
TEST(Sha256Digests, KnownValues) {
  struct Case { Bytes bytes; const char* digest; };
  Bytes million(1000000, 'a');
  const Case cases[] = {
      {{}, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {Text("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {Text("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {million, "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const Case& c : cases)
    for (size_t step : {size_t(SIZE_MAX), size_t(1), size_t(63), size_t(4096)}) {
      if (step == 1 && c.bytes.size() > 1000) continue;
      EXPECT_EQ(DigestOf(c.bytes, step), c.digest) << c.bytes.size() << " bytes in steps of " << step;
    }
}

// Each volume is checked against the program file's digest of it as it opens, before a
// byte of it is used. One that does not match reads as a missing one; without the list
// (an archive made before it) every volume is taken as it is.
TEST_F(Volumes, EachVolumeMatchesItsDigest) {
  StandardPieces();
  const Bytes good = DigestList({Volume(1), Volume(2)});
  const Bytes second = testsupport::ReadFileBytes(Volume(2));
  Bytes changed = second;
  changed[6] ^= 0x20;  // the data's "M" reads "m"
  enum List { NoList, FullList, FirstOnly };
  struct Case { const char* label; List list; bool changeSecond; bool reads; };
  const Case cases[] = {
      {"both match", FullList, false, true},
      {"one byte of .D02 changed", FullList, true, false},
      {".D02 beyond the list", FirstOnly, false, false},
      {"no list: today's archive", NoList, false, true},
      {"no list: nothing is checked", NoList, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ResetStreamState();
    ASSERT_TRUE(testsupport::WriteFileBytes(Volume(2), c.changeSecond ? changed : second));
    Bytes list = c.list == FirstOnly ? DigestList({Volume(1)}) : good;
    if (c.list != NoList) {
      Archive.volumeDigests = list.data();
      Archive.volumeDigestsSize = uint32_t(list.size());
    }
    Start();
    ASSERT_EQ(SeekData(6), 0);
    std::string got(26 - 6, '?');
    FileHandle h = DataHandle;
    if (c.reads) {
      EXPECT_EQ(ReadData(&h, got.data(), uint32_t(got.size())), 0);
      EXPECT_EQ(got, c.changeSecond ? "6789abcdefghijKLmNOP" : "6789abcdefghijKLMNOP");
      EXPECT_EQ(VolumeNumber, 2);
      continue;
    }
    // The read stops at the end of .D01: nothing of .D02 reaches the caller.
    EXPECT_EQ(ReadData(&h, got.data(), uint32_t(got.size())), 1);
    EXPECT_EQ(h, InvalidFile);
    EXPECT_EQ(got.substr(0, 14), "6789abcdefghij");
    EXPECT_EQ(got.substr(14), std::string(6, '?'));
    // A seek into it fails as for a missing volume, naming it.
    ResetStreamState();
    Archive.volumeDigests = list.data();
    Start();
    EXPECT_EQ(SeekData(22), 18);
    EXPECT_EQ(InstallResult, 18);
    EXPECT_EQ(ErrorArgument, Volume(2));
    EXPECT_EQ(DataHandle, InvalidFile);
  }
  ResetStreamState();  // closes .D02, so that it can be written again
  ASSERT_TRUE(testsupport::WriteFileBytes(Volume(2), second));
}

// In a run from the temporary copy a volume that does not match is the wrong disk: the
// disk prompt asks for it until the right one is in.
TEST_F(Volumes, WrongDiskPromptsForTheRightOne) {
  static struct Script {
    std::vector<std::string> texts;
    std::string volume;
    Bytes right;
  } script;
  const Bytes block = MessagesBlock("Insert disk %d.");
  StandardPieces();
  const Bytes list = DigestList({Volume(1), Volume(2)});
  script = Script{{}, Volume(2), testsupport::ReadFileBytes(Volume(2))};
  Bytes wrong = script.right;
  wrong.back() ^= 1;  // a byte after the piece: the whole file is vouched for
  ASSERT_TRUE(testsupport::WriteFileBytes(Volume(2), wrong));
  IsTemporaryCopy = true;
  CurrentLanguageBlock = const_cast<uint8_t*>(block.data());
  Archive.volumeDigests = const_cast<uint8_t*>(list.data());
  Hooks.showMessage = [](const char* text, uint32_t) {
    script.texts.push_back(text);
    // The first OK comes with the same wrong disk, the second with the right one.
    if (script.texts.size() == 2) testsupport::WriteFileBytes(script.volume, script.right);
    return int(script.texts.size() > 2 ? AnswerCancel : AnswerOk);
  };
  Start();
  EXPECT_EQ(SeekData(22), 0);
  EXPECT_EQ(script.texts, (std::vector<std::string>{"Insert disk 3.", "Insert disk 3."}));
  EXPECT_EQ(Read(4), "MNOP");
  EXPECT_EQ(InstallResult, 0);
}

// Taking a volume's digest reads it whole in large reads and serves the windows between
// them; a stop handled there leaves the volume unopened even though it matches.
TEST_F(Volumes, DigestServesTheWindows) {
  static int pumps, stopAt;
  Bytes large(1 << 20);
  for (size_t i = 0; i < large.size(); i++) large[i] = uint8_t(i * 7 + (i >> 9));
  WritePieces({Text("0123"), large});
  const Bytes list = DigestList({Volume(1)});
  for (bool stop : {false, true}) {
    SCOPED_TRACE(stop ? "stopped" : "served");
    ResetStreamState();
    Archive.volumeDigests = const_cast<uint8_t*>(list.data());
    pumps = stopAt = 0;
    Hooks.pumpMessages = [](bool) {
      if (++pumps == stopAt) {  // what a stop does
        FileClose(DataHandle);
        DataHandle = InvalidFile;
      }
    };
    Start();
    ASSERT_EQ(SeekData(0), 0);
    EXPECT_EQ(Read(4), "0123");
    int before = pumps;
    if (stop) stopAt = before + 1;
    FileHandle h = OpenNextVolume();
    if (!stop) {
      EXPECT_NE(h, InvalidFile);
      EXPECT_EQ(pumps - before, 5);  // 1 MiB and 4 bytes in reads of 256 KiB
      EXPECT_EQ(Read(3), std::string(large.begin(), large.begin() + 3));
    } else {
      EXPECT_EQ(h, InvalidFile);
      EXPECT_EQ(DataHandle, InvalidFile);
    }
  }
}

// The writer vouches for the volume files it lays out: their digests form the last
// record, the loader keeps them, and a setup without volumes has no such record.
TEST_F(Volumes, WriterListsTheDigestsOfItsVolumes) {
  writer::SetupImage image = testsupport::FixtureSetup();
  writer::LaidOutSetup plain;
  std::string error;
  ASSERT_TRUE(writer::LayOutSetup(image, plain, error)) << error;
  EXPECT_EQ(plain.volumeDigestsOffset, 0u);
  EXPECT_TRUE(plain.volumes.empty());

  const size_t base = plain.program.size();
  image.fileData.resize(image.fileData.size() + 50000, 0x5A);  // beyond the fixture's items: never read
  const uint32_t size = uint32_t(base + 12000);
  // Across the sizes around the point where the last volume is full the list, taking
  // room from the program file, pushes the data into one more volume.
  image.volumeSize = size;
  image.volumeDigests = false;
  ASSERT_TRUE(writer::LayOutSetup(image, plain, error)) << error;
  const uint32_t room = size - 4, fill = uint32_t(plain.volumes.back().size() - 4);
  const uint32_t first = room - fill > 300 ? room - fill - 300 : 0;
  image.volumeDigests = true;
  bool grew = false;
  for (uint32_t extra = first; extra < first + 400; extra += 4) {
    writer::SetupImage s = image;
    s.volumeSize = size;
    s.fileData.resize(s.fileData.size() + extra, 0x33);
    writer::LaidOutSetup without, with;
    s.volumeDigests = false;
    ASSERT_TRUE(writer::LayOutSetup(s, without, error)) << error;
    s.volumeDigests = true;
    ASSERT_TRUE(writer::LayOutSetup(s, with, error)) << error;
    EXPECT_EQ(without.volumeDigestsOffset, 0u);
    ASSERT_FALSE(with.volumes.empty());
    grew |= with.volumes.size() > without.volumes.size();
    EXPECT_LE(with.program.size(), size);
    for (const Bytes& v : with.volumes) EXPECT_LE(v.size(), size);
    // The list is the last record, uncompressed, just before the end record.
    const uint32_t count = uint32_t(with.volumes.size());
    const uint32_t at = with.volumeDigestsOffset;
    ASSERT_EQ(at + volume_digests::Digests + count * volume_digests::DigestSize + sizeof(RecordHeader),
              with.dataSizeOffset);
    EXPECT_EQ(LoadU16(&with.program[at - 8]), TagVolumeDigests);
    EXPECT_EQ(with.program[at - 6], 0);
    EXPECT_EQ(LoadU32(&with.program[at - 4]), volume_digests::Digests + count * volume_digests::DigestSize);
    EXPECT_EQ(LoadU32(&with.program[at]), count);
    for (uint32_t k = 0; k < count; k++)
      EXPECT_EQ(Hex(&with.program[at + 4 + 32 * k], 32), DigestOf(with.volumes[k])) << k;
  }
  EXPECT_TRUE(grew);

  // The setup's loader keeps the list; a count beyond its payload is damage.
  image.volumeSize = size;
  std::string path = testsupport::WriteSetup(dir, image);
  ASSERT_FALSE(path.empty());
  Bytes bytes = testsupport::ReadFileBytes(path);
  CopyText(SourcePath, PathCapacity, path.c_str());
  ASSERT_EQ(LoadArchive(), 1);
  ASSERT_NE(Archive.volumeDigests, nullptr);
  const uint32_t count = LoadU32(Archive.volumeDigests);
  EXPECT_GE(count, 3u);
  EXPECT_EQ(Archive.volumeDigestsSize, 4 + 32 * count);
  std::vector<std::string> volumes;
  for (uint32_t k = 1; k <= count; k++) volumes.push_back(writer::VolumeName(path, int(k)));
  EXPECT_EQ(Bytes(Archive.volumeDigests, Archive.volumeDigests + Archive.volumeDigestsSize), DigestList(volumes));
  FreeArchive();
  EXPECT_EQ(Archive.volumeDigests, nullptr);
  writer::LaidOutSetup laid;
  ASSERT_TRUE(writer::LayOutSetup(image, laid, error));
  StoreU32(&bytes[laid.volumeDigestsOffset], count + 1);
  ASSERT_TRUE(testsupport::WriteFileBytes(path, bytes));
  EXPECT_EQ(LoadArchive(), 0);
  EXPECT_EQ(Archive.volumeDigests, nullptr);
}

}  // namespace
