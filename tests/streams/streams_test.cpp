// The stream decoders over streams made by python3's zlib, pigz -z and bzip2.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/checksum.h"
#include "common/file.h"
#include "format/format.h"
#include "samples.h"
#include "streams/decode.h"
#include "streams/state.h"
#include "streams/volume.h"
#include "support/testsupport.h"

using testsupport::TempDir;

namespace {

constexpr int32_t Untouched = 0x5A5A;  // DecodeErrorCode before the call, for "left as it was"

enum class Edit { None, CutHalf, ZlibHeader, ZlibCheck, BzipMagic, BzipBlockCrc };
enum class Length { Exact, Unknown, MethodOnly, BeyondFile };

// A stream file as the archive holds one: other data before and after the stream.
struct StreamFile {
  TempDir dir;
  std::string path = dir / "stream.bin";
  uint32_t length = 0;
  static constexpr uint32_t Before = 7;

  StreamFile(uint8_t method, Bytes data, Edit edit, Length mode) {
    switch (edit) {
      case Edit::None: break;
      case Edit::CutHalf: data.resize(data.size() / 2); break;
      case Edit::ZlibHeader: data[0] ^= 1; break;                       // header check fails
      case Edit::ZlibCheck: data[data.size() - 1] ^= 0x40; break;       // adler-32 trailer
      case Edit::BzipMagic: data[2] = 'x'; break;                       // "BZh" -> "BZx"
      case Edit::BzipBlockCrc: data[10] ^= 0x10; break;                 // first block's CRC
    }
    Bytes file(Before, 0xEE);
    file.push_back(method);
    file.insert(file.end(), data.begin(), data.end());
    length = uint32_t(1 + data.size());
    if (mode == Length::BeyondFile) file.resize(Before + 1 + 20000);  // the file ends early
    if (mode == Length::Unknown) length = 0;
    if (mode == Length::MethodOnly) length = 1;
    if (mode != Length::Unknown) file.insert(file.end(), 300, 0xDD);  // the next item's data
    EXPECT_TRUE(testsupport::WriteFileBytes(path, file));
  }
  FileHandle Open() const {
    FileHandle f = FileOpenRead(path.c_str());
    EXPECT_NE(f, InvalidFile);
    EXPECT_EQ(FileSeek(f, Before, SeekStart), Before);
    return f;
  }
};

struct Case {
  const char* label;
  const char* stream;
  const char* plain;  // what the stream decodes to
  uint8_t method;
  Edit edit;
  Length length;
  int result;
  int32_t fileError;    // DecodeErrorCode after the file variant
  int32_t memoryError;  // after the memory variant
};

const Case Cases[] = {
    {"zlib by python", "payload.zlib", "payload.bin", MethodZlib, Edit::None, Length::Exact, 0, 0, 0},
    {"zlib by pigz", "payload.pigz", "payload.bin", MethodZlib, Edit::None, Length::Exact, 0, 0, 0},
    {"bzip2, several blocks", "payload.bz2", "payload.bin", MethodBzip2, Edit::None, Length::Exact, 0, Untouched, Untouched},
    {"zlib, length unknown", "payload.zlib", "payload.bin", MethodZlib, Edit::None, Length::Unknown, 0, 0, 0},
    {"bzip2, length unknown", "payload.bz2", "payload.bin", MethodBzip2, Edit::None, Length::Unknown, 0, Untouched, Untouched},
    {"zlib of nothing", "empty.zlib", "empty.bin", MethodZlib, Edit::None, Length::Exact, 0, 0, 0},
    {"bzip2 of nothing", "empty.bz2", "empty.bin", MethodBzip2, Edit::None, Length::Exact, 0, Untouched, Untouched},
    {"bzip2, randomised block", "randomised.bz2", "randomised.bin", MethodBzip2, Edit::None, Length::Exact, 0, Untouched, Untouched},
    {"only the method byte", "payload.zlib", "empty.bin", MethodZlib, Edit::None, Length::MethodOnly, 0, Untouched, Untouched},
    {"method 0", "payload.zlib", nullptr, 0, Edit::None, Length::Exact, 1, Untouched, Untouched},
    {"method 3", "payload.bz2", nullptr, 3, Edit::None, Length::Exact, 1, Untouched, Untouched},
    {"zlib cut short", "payload.zlib", nullptr, MethodZlib, Edit::CutHalf, Length::Exact, 1, 0x11FB, 0x31FB},
    {"zlib header damaged", "payload.zlib", nullptr, MethodZlib, Edit::ZlibHeader, Length::Exact, 1, 0x11FD, 0x31FD},
    {"zlib check value damaged", "payload.pigz", nullptr, MethodZlib, Edit::ZlibCheck, Length::Exact, 1, 0x11FD, 0x31FD},
    {"bzip2 cut short", "payload.bz2", nullptr, MethodBzip2, Edit::CutHalf, Length::Exact, 1, Untouched, Untouched},
    {"bzip2 magic damaged", "payload.bz2", nullptr, MethodBzip2, Edit::BzipMagic, Length::Exact, 1, 0x21FB, 0x41FB},
    {"bzip2 block CRC damaged", "payload.bz2", nullptr, MethodBzip2, Edit::BzipBlockCrc, Length::Exact, 1, 0x21FC, 0x41FC},
    {"zlib file ends before the length", "payload.zlib", nullptr, MethodZlib, Edit::None, Length::BeyondFile, 3, Untouched, Untouched},
    {"bzip2 file ends before the length", "payload.bz2", nullptr, MethodBzip2, Edit::None, Length::BeyondFile, 3, Untouched, Untouched},
};

class Decode : public ::testing::Test {
 protected:
  void SetUp() override { ResetStreamState(); }
  void TearDown() override { ResetStreamState(); }
};

TEST_F(Decode, ToFileResultsErrorCodesAndOutput) {
  for (const Case& c : Cases) {
    SCOPED_TRACE(c.label);
    StreamFile stream(c.method, Sample(c.stream), c.edit, c.length);
    TempDir outDir;
    std::string outPath = outDir / "out.$$A";
    FileHandle out = FileCreate(outPath.c_str());
    ASSERT_NE(out, InvalidFile);
    FileHandle in = stream.Open();
    uint32_t count = 0xDEAD, checksum = 0xBEEF;
    DecodeErrorCode = Untouched;
    EXPECT_EQ(DecodeStreamToFile(out, &in, stream.length, &count, &checksum), c.result);
    EXPECT_EQ(DecodeErrorCode, c.fileError);
    FileClose(in);
    FileClose(out);
    Bytes written = testsupport::ReadFileBytes(outPath);
    // The counter and the checksum describe exactly what reached the file.
    EXPECT_EQ(count, written.size());
    EXPECT_EQ(checksum, RollingChecksum(0, written.data(), written.size()));
    if (c.plain) {
      EXPECT_TRUE(written == Sample(c.plain));
    }
  }
}

TEST_F(Decode, ToMemoryResultsAndErrorCodes) {
  for (const Case& c : Cases) {
    SCOPED_TRACE(c.label);
    StreamFile stream(c.method, Sample(c.stream), c.edit, c.length);
    const Bytes& expected = Sample("payload.bin");
    Bytes dest(expected.size() + 1, 0xCC);
    FileHandle in = stream.Open();
    DecodeErrorCode = Untouched;
    EXPECT_EQ(DecodeStreamToMemory(dest.data(), &in, uint32_t(expected.size()), stream.length), c.result);
    EXPECT_EQ(DecodeErrorCode, c.memoryError);
    FileClose(in);
    if (c.plain) {
      const Bytes& plain = Sample(c.plain);
      EXPECT_TRUE(std::equal(plain.begin(), plain.end(), dest.begin()));
    }
    EXPECT_EQ(dest.back(), 0xCC);  // never past the capacity
  }
}

TEST_F(Decode, ChecksumAndCountOfThreeBytes) {
  for (const char* name : {"abc.zlib", "abc.bz2"}) {
    SCOPED_TRACE(name);
    StreamFile stream(name[4] == 'z' ? MethodZlib : MethodBzip2, Sample(name), Edit::None, Length::Exact);
    TempDir outDir;
    std::string outPath = outDir / "abc.txt";
    FileHandle out = FileCreate(outPath.c_str());
    FileHandle in = stream.Open();
    uint32_t count = 7, checksum = 7;
    EXPECT_EQ(DecodeStreamToFile(out, &in, stream.length, &count, &checksum), 0);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(checksum, 0x000002ABu);
    FileClose(in);
    FileClose(out);
    EXPECT_TRUE(testsupport::ReadFileBytes(outPath) == Bytes({'a', 'b', 'c'}));
  }
}

// A record payload that decodes to more than its declared size is refused; exactly
// the declared size is fine.
TEST_F(Decode, ToMemoryHoldsToTheCapacity) {
  struct Room { const char* stream; uint8_t method; int shortBy; int result; int32_t error; };
  const Room rooms[] = {
      {"payload.zlib", MethodZlib, 0, 0, 0},
      {"payload.zlib", MethodZlib, 1, 1, 0x31FB},
      {"payload.pigz", MethodZlib, 40000, 1, 0x31FB},
      {"payload.bz2", MethodBzip2, 0, 0, Untouched},
      {"payload.bz2", MethodBzip2, 1, 1, Untouched},
      {"payload.bz2", MethodBzip2, 200000, 1, Untouched},
  };
  const Bytes& plain = Sample("payload.bin");
  for (const Room& r : rooms) {
    SCOPED_TRACE(std::string(r.stream) + " short by " + std::to_string(r.shortBy));
    StreamFile stream(r.method, Sample(r.stream), Edit::None, Length::Exact);
    uint32_t capacity = uint32_t(plain.size() - r.shortBy);
    Bytes dest(plain.size() + 16, 0xCC);
    FileHandle in = stream.Open();
    DecodeErrorCode = Untouched;
    EXPECT_EQ(DecodeStreamToMemory(dest.data(), &in, capacity, stream.length), r.result);
    EXPECT_EQ(DecodeErrorCode, r.error);
    FileClose(in);
    EXPECT_TRUE(std::equal(plain.begin(), plain.begin() + capacity, dest.begin()));
    for (size_t i = capacity; i < dest.size(); i++) ASSERT_EQ(dest[i], 0xCC) << i;
  }
}

TEST_F(Decode, FailedWritesAndReads) {
  TempDir dir;
  std::string existing = dir / "readonly.bin";
  ASSERT_TRUE(testsupport::WriteFileText(existing, "old contents"));
  for (const char* name : {"payload.zlib", "payload.bz2"}) {
    SCOPED_TRACE(name);
    StreamFile stream(name[8] == 'z' ? MethodZlib : MethodBzip2, Sample(name), Edit::None, Length::Exact);
    // An output handle that cannot be written: code 4.
    FileHandle out = FileOpenRead(existing.c_str());
    FileHandle in = stream.Open();
    uint32_t count = 1;
    EXPECT_EQ(DecodeStreamToFile(out, &in, stream.length, &count, nullptr), 4);
    EXPECT_EQ(count, 0u);
    FileClose(in);
    FileClose(out);
    // No input handle at all: the method byte cannot be read, code 1.
    FileHandle none = InvalidFile;
    EXPECT_EQ(DecodeStreamToFile(InvalidFile, &none, stream.length, nullptr, nullptr), 1);
    EXPECT_EQ(DecodeStreamToMemory(nullptr, &none, 0, stream.length), 1);
  }
  Bytes kept = testsupport::ReadFileBytes(existing);
  EXPECT_EQ(std::string(kept.begin(), kept.end()), "old contents");
}

}  // namespace
