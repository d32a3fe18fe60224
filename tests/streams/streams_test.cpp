// The stream decoders over streams made by python3's zlib, pigz -z, bzip2 and xz.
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
#include "support/oversized.h"
#include "support/testsupport.h"
#include "writer/writer.h"

#if defined(TARNEL_WRITER_LZMA)
extern "C" {
#include <Bcj2.h>  // the LZMA SDK's BCJ2 encoder, to split code as another tool would
}
#endif
#include <cstdlib>
#include <functional>

using testsupport::TempDir;

namespace {

// Differs from 0 and from each error code in the tables below, so a decoder that stores 0 on
// success can be told from one that stores nothing.
constexpr int32_t Untouched = 0x5A5A;  // DecodeErrorCode before the call, for "left as it was"

// Damage done to the stream bytes before the method byte is put in front of them, so index 0 in an
// edit is the byte right after the method.
enum class Edit { None, CutHalf, ZlibHeader, ZlibCheck, BzipMagic, BzipBlockCrc, LzmaDictionary4K, LzmaDictionary128M,
                  LzmaDictionaryUnknown, LzmaFlagUnknown, LzmaPieceUnknown, DataPastEnd };
// How the length handed to the decoder relates to the file: the true length, 0 for a stream that
// runs to the end of the file, 1 for the method byte alone, or the true length of a stream whose
// file was cut.
enum class Length { Exact, Unknown, MethodOnly, BeyondFile };

// A stream file as the archive holds one: other data before and after the stream.
struct StreamFile {
  TempDir dir;
  // Built from dir, so it has to stay declared after it: members are initialised in the order of
  // declaration.
  std::string path = dir / "stream.bin";
  uint32_t length = 0;
  static constexpr uint32_t Before = 7;

  StreamFile(uint8_t method, Bytes data, Edit edit, Length mode) {
    switch (edit) {
      case Edit::None: break;
      // The length is taken from the halved data further down, so the decoder runs out of stream
      // within a correct length. That gives result 1, not the 3 of a file that ends early.
      case Edit::CutHalf: data.resize(data.size() / 2); break;
      case Edit::ZlibHeader: data[0] ^= 1; break;                       // header check fails
      case Edit::ZlibCheck: data[data.size() - 1] ^= 0x40; break;       // adler-32 trailer
      case Edit::BzipMagic: data[2] = 'x'; break;                       // "BZh" -> "BZx"
      case Edit::BzipBlockCrc: data[10] ^= 0x10; break;                 // first block's CRC
      // For LZMA, data[0] holds the flags, data[1] the dictionary byte and data[2] the piece
      // shift. An LZMA2 dictionary byte b up to 39 means (2 | (b & 1)) << (b / 2 + 11) bytes: 0
      // gives 4 KiB and 30 gives 2 << 26, which is 128 MiB. 40 is the last one defined, so 41 has
      // no size.
      case Edit::LzmaDictionary4K: data[1] = 0; break;                  // smaller than the distances used
      case Edit::LzmaDictionary128M: data[1] = 30; break;               // beyond LzmaDictionaryLimit
      case Edit::LzmaDictionaryUnknown: data[1] = 41; break;            // no LZMA2 dictionary size
      case Edit::LzmaFlagUnknown: data[0] = 0x80; break;
      case Edit::LzmaPieceUnknown: data[2] = 15; break;                 // pieces below 64 KiB
      // Added before the length is computed, so these three bytes count as part of the stream,
      // unlike the 0xDD bytes appended later.
      case Edit::DataPastEnd: data.insert(data.end(), {1, 2, 3}); break;  // inside the length
    }
    Bytes file(Before, 0xEE);
    file.push_back(method);
    file.insert(file.end(), data.begin(), data.end());
    // The method byte counts towards the length, the bytes in front of it do not: 100 data bytes
    // give a length of 101, starting at offset 7.
    length = uint32_t(1 + data.size());
    // Keeps 20000 data bytes while length still tells the full size. The 300 bytes below are
    // appended here too, so a sample needs more than 20300 bytes for its file to end before the
    // length.
    if (mode == Length::BeyondFile) file.resize(Before + 1 + 20000);  // the file ends early
    if (mode == Length::Unknown) length = 0;
    if (mode == Length::MethodOnly) length = 1;
    // With the length unknown nothing may follow, because the end of the file is then the only end
    // the stream has.
    if (mode != Length::Unknown) file.insert(file.end(), 300, 0xDD);  // the next item's data
    // EXPECT and not ASSERT: a fatal assertion returns from its function, which a constructor does
    // not allow.
    EXPECT_TRUE(testsupport::WriteFileBytes(path, file));
  }
  // Gives a new handle standing on the method byte, at offset 7, where the decoders start reading.
  // The caller closes it.
  FileHandle Open() const {
    FileHandle f = FileOpenRead(path.c_str());
    EXPECT_NE(f, InvalidFile);
    EXPECT_EQ(FileSeek(f, Before, SeekStart), Before);
    return f;
  }
};

// One row drives both the file test and the memory test. The result has to be the same for both;
// only the error code may differ.
struct Case {
  const char* label;
  const char* stream;
  // Null where decoding fails; the tests then skip the comparison with a plain file.
  const char* plain;  // what the stream decodes to
  uint8_t method;
  Edit edit;
  Length length;
  // In these tests 0 is success, 1 an unknown method, a damaged stream or a method byte that
  // cannot be read, 2 a dictionary beyond the bound, 3 a read that fails later on, and 4 a failed
  // write.
  int result;
  int32_t fileError;    // DecodeErrorCode after the file variant
  int32_t memoryError;  // after the memory variant
};

// Where a row expects two error codes, they differ only in the top hexadecimal digit, as 0x11FB
// for a file and 0x31FB for memory. Success stores 0 for zlib and LZMA but leaves the code alone
// for bzip2. Unknown methods, a lone method byte and files that end early leave it alone for every
// method.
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
    {"method 4", "payload.bz2", nullptr, 4, Edit::None, Length::Exact, 1, Untouched, Untouched},
    {"lzma by xz", "payload.lzma", "payload.bin", MethodLzma, Edit::None, Length::Exact, 0, 0, 0},
    {"lzma, length unknown", "payload.lzma", "payload.bin", MethodLzma, Edit::None, Length::Unknown, 0, 0, 0},
    {"lzma of nothing", "empty.lzma", "empty.bin", MethodLzma, Edit::None, Length::Exact, 0, 0, 0},
    {"lzma with the x86 filter", "x86.lzma", "x86.bin", MethodLzma, Edit::None, Length::Exact, 0, 0, 0},
    {"lzma cut short", "payload.lzma", nullptr, MethodLzma, Edit::CutHalf, Length::Exact, 1, 0x5106, 0x6106},
    {"lzma dictionary too small", "payload.lzma", nullptr, MethodLzma, Edit::LzmaDictionary4K, Length::Exact, 1, 0x5101, 0x6101},
    {"lzma dictionary beyond the bound", "payload.lzma", nullptr, MethodLzma, Edit::LzmaDictionary128M, Length::Exact, 2, 0x5002, 0x6002},
    {"lzma dictionary byte unknown", "payload.lzma", nullptr, MethodLzma, Edit::LzmaDictionaryUnknown, Length::Exact, 1, 0x5004, 0x6004},
    {"lzma flag unknown", "payload.lzma", nullptr, MethodLzma, Edit::LzmaFlagUnknown, Length::Exact, 1, 0x5004, 0x6004},
    {"lzma piece size unknown", "payload.lzma", nullptr, MethodLzma, Edit::LzmaPieceUnknown, Length::Exact, 1, 0x5004, 0x6004},
    {"lzma end marker before the chunk's size", "endmark.lzma", nullptr, MethodLzma, Edit::None, Length::Exact, 1, 0x5101, 0x6101},
    {"lzma data past the end", "payload.lzma", nullptr, MethodLzma, Edit::DataPastEnd, Length::Exact, 1, 0x5101, 0x6101},
    {"lzma file ends before the length", "payload.lzma", nullptr, MethodLzma, Edit::None, Length::BeyondFile, 3, Untouched, Untouched},
    {"zlib cut short", "payload.zlib", nullptr, MethodZlib, Edit::CutHalf, Length::Exact, 1, 0x11FB, 0x31FB},
    {"zlib header damaged", "payload.zlib", nullptr, MethodZlib, Edit::ZlibHeader, Length::Exact, 1, 0x11FD, 0x31FD},
    {"zlib check value damaged", "payload.pigz", nullptr, MethodZlib, Edit::ZlibCheck, Length::Exact, 1, 0x11FD, 0x31FD},
    {"bzip2 cut short", "payload.bz2", nullptr, MethodBzip2, Edit::CutHalf, Length::Exact, 1, Untouched, Untouched},
    {"bzip2 magic damaged", "payload.bz2", nullptr, MethodBzip2, Edit::BzipMagic, Length::Exact, 1, 0x21FB, 0x41FB},
    {"bzip2 block CRC damaged", "payload.bz2", nullptr, MethodBzip2, Edit::BzipBlockCrc, Length::Exact, 1, 0x21FC, 0x41FC},
    {"zlib file ends before the length", "payload.zlib", nullptr, MethodZlib, Edit::None, Length::BeyondFile, 3, Untouched, Untouched},
    {"bzip2 file ends before the length", "payload.bz2", nullptr, MethodBzip2, Edit::None, Length::BeyondFile, 3, Untouched, Untouched},
};

// The decoders work on process-wide state, so it is reset on both sides of a test: nothing leaks
// in from an earlier test or out to a later one.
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
    uint64_t count = 0xDEAD;
    uint32_t checksum = 0xBEEF;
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
    // One byte more than the capacity passed below, as a guard. Every case gets the size of
    // payload.bin as its capacity, so the other plain samples must not be larger than that.
    Bytes dest(expected.size() + 1, 0xCC);
    FileHandle in = stream.Open();
    DecodeErrorCode = Untouched;
    EXPECT_EQ(DecodeStreamToMemory(dest.data(), &in, uint32_t(expected.size()), stream.length), c.result);
    EXPECT_EQ(DecodeErrorCode, c.memoryError);
    FileClose(in);
    if (c.plain) {
      const Bytes& plain = Sample(c.plain);
      // Compares only as many bytes as the plain sample has; for empty.bin that is none.
      EXPECT_TRUE(std::equal(plain.begin(), plain.end(), dest.begin()));
    }
    EXPECT_EQ(dest.back(), 0xCC);  // never past the capacity
  }
}

// The method of a sample by its name's extension.
uint8_t MethodOf(const std::string& name) {
  // Without a dot rfind gives npos, and npos + 1 wraps to 0, so the whole name is taken. Anything
  // but bz2 and lzma, such as pigz, falls through to zlib.
  std::string ext = name.substr(name.rfind('.') + 1);
  return ext == "bz2" ? MethodBzip2 : ext == "lzma" ? MethodLzma : MethodZlib;
}

// The file variant writes at most its bound: a stream that holds more fails before the
// first byte past it, whatever the 32-bit count would have wrapped to.
TEST_F(Decode, ToFileStopsAtItsBound) {
  const Bytes& payload = Sample("payload.bin");
  const uint32_t size = uint32_t(payload.size());
  const Bytes bomb = oversized::Bzip2OfZeros(16u << 20);  // 16 MiB of zeros in a few dozen bytes
  const Bytes wrap = oversized::ZlibOfZerosThen(4096, "ten bytes!");  // 4 GiB + 10 bytes
  ASSERT_LT(bomb.size(), 200u);
  struct BoundCase {
    const char* label;
    Bytes stream;
    uint32_t bound;
    int result;
  };
  auto sample = [](const char* name) {
    Bytes b{MethodOf(name)};
    const Bytes& s = Sample(name);
    b.insert(b.end(), s.begin(), s.end());
    return b;
  };
  const BoundCase cases[] = {
      {"zlib, bound the size", sample("payload.zlib"), size, DecodeOk},
      {"bzip2, bound the size", sample("payload.bz2"), size, DecodeOk},
      {"lzma, bound the size", sample("payload.lzma"), size, DecodeOk},
      {"zlib, one byte more", sample("payload.zlib"), size - 1, DecodeTooLong},
      {"bzip2, one byte more", sample("payload.bz2"), size - 1, DecodeTooLong},
      {"lzma, one byte more", sample("payload.lzma"), size - 1, DecodeTooLong},
      {"bzip2 of 16 MiB for 5,000 bytes", bomb, 5000, DecodeTooLong},
      {"zlib of 4 GiB and 10 bytes for 10 bytes", wrap, 10, DecodeTooLong},
  };
  for (const BoundCase& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    const std::string in = dir / "stream.bin", outPath = dir / "out.$$A";
    ASSERT_TRUE(testsupport::WriteFileBytes(in, c.stream));
    FileHandle input = FileOpenRead(in.c_str());
    FileHandle out = FileCreate(outPath.c_str());
    uint64_t count = 0;
    uint32_t checksum = 0;
    EXPECT_EQ(DecodeStreamToFile(out, &input, uint32_t(c.stream.size()), &count, &checksum, c.bound), c.result);
    FileClose(input);
    FileClose(out);
    Bytes written = testsupport::ReadFileBytes(outPath);
    EXPECT_LE(written.size(), c.bound);
    EXPECT_EQ(count, written.size());
    if (c.result == DecodeOk) {
      EXPECT_TRUE(written == payload);
    }
  }
}

// The crafted zlib stream is a real one: zlib itself inflates it to 4 GiB and 10 bytes and
// finds its check value right; the count of 32 bits would read 10. (Natively only: the
// stream is the same under Wine, its inflation a long way slower.)
#ifndef _WIN32
TEST(OversizedStreams, TheWrappingZlibStreamIsWhole) {
  const Bytes wrap = oversized::ZlibOfZerosThen(4096, "ten bytes!");
  z_stream s{};
  ASSERT_EQ(inflateInit(&s), Z_OK);
  s.next_in = const_cast<uint8_t*>(wrap.data() + 1);
  s.avail_in = uInt(wrap.size() - 1);
  std::vector<uint8_t> out(1 << 20);
  uint64_t total = 0;
  int rc;
  std::string last;
  do {
    s.next_out = out.data();
    s.avail_out = uInt(out.size());
    rc = inflate(&s, Z_NO_FLUSH);
    uint32_t n = uint32_t(out.size() - s.avail_out);
    total += n;
    if (n) last.assign(reinterpret_cast<char*>(out.data()) + (n >= 10 ? n - 10 : 0), n >= 10 ? 10 : n);
  } while (rc == Z_OK);
  inflateEnd(&s);
  EXPECT_EQ(rc, Z_STREAM_END);
  EXPECT_EQ(total, (uint64_t(4096) << 20) + 10);
  EXPECT_EQ(uint32_t(total), 10u);
  EXPECT_EQ(last, "ten bytes!");
}

#endif

TEST_F(Decode, ChecksumAndCountOfThreeBytes) {
  for (const char* name : {"abc.zlib", "abc.bz2", "abc.lzma"}) {
    SCOPED_TRACE(name);
    StreamFile stream(MethodOf(name), Sample(name), Edit::None, Length::Exact);
    TempDir outDir;
    std::string outPath = outDir / "abc.txt";
    FileHandle out = FileCreate(outPath.c_str());
    FileHandle in = stream.Open();
    uint64_t count = 7;
    uint32_t checksum = 7;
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
  // shortBy is how many bytes the capacity lacks for the whole output; payload.bin has to be
  // larger than the greatest value used, 200000.
  struct Room { const char* stream; uint8_t method; int shortBy; int result; int32_t error; };
  const Room rooms[] = {
      {"payload.zlib", MethodZlib, 0, 0, 0},
      {"payload.zlib", MethodZlib, 1, 1, 0x31FB},
      {"payload.pigz", MethodZlib, 40000, 1, 0x31FB},
      {"payload.bz2", MethodBzip2, 0, 0, Untouched},
      {"payload.bz2", MethodBzip2, 1, 1, Untouched},
      {"payload.bz2", MethodBzip2, 200000, 1, Untouched},
      {"payload.lzma", MethodLzma, 0, 0, 0},
      {"payload.lzma", MethodLzma, 1, 1, 0x6101},
      {"payload.lzma", MethodLzma, 200000, 1, 0x6101},
  };
  const Bytes& plain = Sample("payload.bin");
  for (const Room& r : rooms) {
    SCOPED_TRACE(std::string(r.stream) + " short by " + std::to_string(r.shortBy));
    StreamFile stream(r.method, Sample(r.stream), Edit::None, Length::Exact);
    uint32_t capacity = uint32_t(plain.size() - r.shortBy);
    // The buffer is larger than the capacity told to the decoder, so an overrun lands in guard
    // bytes: 16 of them when nothing is short, 17 when one byte is.
    Bytes dest(plain.size() + 16, 0xCC);
    FileHandle in = stream.Open();
    DecodeErrorCode = Untouched;
    EXPECT_EQ(DecodeStreamToMemory(dest.data(), &in, capacity, stream.length), r.result);
    EXPECT_EQ(DecodeErrorCode, r.error);
    FileClose(in);
    // Holds for refused streams as well: the output is filled up to the capacity with correct
    // bytes before the decoder gives up.
    EXPECT_TRUE(std::equal(plain.begin(), plain.begin() + capacity, dest.begin()));
    // ASSERT ends the test at the first overwritten byte instead of reporting each of what may be
    // thousands.
    for (size_t i = capacity; i < dest.size(); i++) ASSERT_EQ(dest[i], 0xCC) << i;
  }
}

// A dictionary much smaller than the file: the decoder's circular dictionary wraps many
// times, and what it writes out is still the whole file, in order.
TEST_F(Decode, LzmaDictionaryWraps) {
  StreamFile stream(MethodLzma, Sample("runs.lzma"), Edit::None, Length::Exact);
  TempDir outDir;
  std::string outPath = outDir / "runs.$$A";
  FileHandle out = FileCreate(outPath.c_str());
  FileHandle in = stream.Open();
  uint64_t count = 0;
  uint32_t checksum = 0;
  EXPECT_EQ(DecodeStreamToFile(out, &in, stream.length, &count, &checksum), 0);
  FileClose(in);
  FileClose(out);
  const Bytes& plain = Sample("runs.bin");
  EXPECT_EQ(count, plain.size());
  EXPECT_EQ(checksum, RollingChecksum(0, plain.data(), plain.size()));
  EXPECT_TRUE(testsupport::ReadFileBytes(outPath) == plain);
}

#if defined(TARNEL_WRITER_LZMA)
// The LZMA2 chunks of a stream whose chunks start at `from`: where each one's data starts
// in the decoded bytes, and its control byte (1 = stored with a dictionary reset, 2 =
// stored, 0x80 and up LZMA: 0xE0 and up with a dictionary reset).
std::vector<std::pair<size_t, uint8_t>> Lzma2Chunks(const Bytes& s, size_t from) {
  std::vector<std::pair<size_t, uint8_t>> chunks;
  size_t out = 0;
  for (size_t at = from; at < s.size() && s[at] != 0;) {
    uint8_t control = s[at];
    chunks.push_back({out, control});
    if (control <= 2) {
      size_t n = (size_t(s[at + 1]) << 8 | s[at + 2]) + 1;
      out += n;
      at += 3 + n;
    } else {
      out += (size_t(control & 0x1F) << 16 | size_t(s[at + 1]) << 8 | s[at + 2]) + 1;
      at += 5 + (control >= 0xC0) + (size_t(s[at + 3]) << 8 | s[at + 4]) + 1;
    }
  }
  return chunks;
}

// The builder's LZMA streams (liblzma through the writer) decode with the setup's
// decoder; x86 code, and only x86 code, goes through the branch filter, and the
// dictionary is no larger than the file needs.
TEST_F(Decode, WriterLzmaStreamsDecode) {
  struct Made { const char* plain; bool x86; writer::Compression c; };
  // Programs over three pieces: the filter starts afresh at each.
  Bytes programs;
  while (programs.size() < 2 * writer::LzmaPieceBytes + 100000)
    programs.insert(programs.end(), Sample("x86.bin").begin(), Sample("x86.bin").end());
  // A call across each piece boundary, which a filter over the whole file would convert.
  for (size_t at : {writer::LzmaPieceBytes - 2, 2 * writer::LzmaPieceBytes - 3})
    for (uint8_t b : {0xE8, 0x10, 0x20, 0x00, 0x00}) programs[at++] = b;
  const Made made[] = {
      {"programs", true, {writer::Method::Lzma, 1, false, true}},
      {"programs", true, {writer::Method::Lzma, 6, false, true}},  // a dictionary that reaches the piece before
      {"x86.bin", true, {writer::Method::Lzma, 9, true, true}},
      {"x86.bin", false, {writer::Method::Lzma, 6, false, false}},
      {"payload.bin", false, {writer::Method::Lzma, 9, false, true}},
      {"abc.bin", false, {writer::Method::Lzma, 0, false, true}},
  };
  for (const Made& m : made) {
    SCOPED_TRACE(std::string(m.plain) + (m.c.branchFilter ? "" : ", no filter"));
    const Bytes& plain = std::string(m.plain) == "programs" ? programs : Sample(m.plain);
    EXPECT_EQ(writer::LooksLikeX86Code(plain.data(), plain.size()), std::string(m.plain) != "payload.bin" &&
                                                                        std::string(m.plain) != "abc.bin");
    Bytes s = writer::CompressStream(plain.data(), plain.size(), m.c);
    ASSERT_GT(s.size(), 1 + lzma_header::HeaderSize);
    EXPECT_EQ(s[0], MethodLzma);
    EXPECT_EQ(s[1 + lzma_header::Flags], m.x86 ? LzmaX86Filter : 0);
    EXPECT_EQ(s[1 + lzma_header::PieceShift], plain.size() > writer::LzmaPieceBytes ? writer::LzmaPieceBits : 0);
    uint32_t dictionary = LzmaDictionarySize(s[1 + lzma_header::DictionaryByte]);
    uint32_t needed = std::min<uint32_t>(uint32_t(plain.size()), writer::LzmaReachBytes);
    EXPECT_GE(dictionary, std::min<uint32_t>(needed, 4096));
    EXPECT_LT(dictionary / 2, std::max<uint32_t>(needed, 4096));
    // Only the stream's first chunk resets the dictionary; each piece starts a chunk of
    // its own and goes on with the dictionary of the pieces before it.
    std::vector<std::pair<size_t, uint8_t>> chunks = Lzma2Chunks(s, 1 + lzma_header::HeaderSize);
    ASSERT_FALSE(chunks.empty());
    size_t resets = 0, pieceStarts = 0;
    for (auto [at, control] : chunks) {
      resets += control == 1 || control >= 0xE0;
      pieceStarts += at % writer::LzmaPieceBytes == 0;
    }
    EXPECT_EQ(resets, 1u);
    EXPECT_TRUE(chunks[0].second == 1 || chunks[0].second >= 0xE0);
    EXPECT_EQ(pieceStarts, (plain.size() + writer::LzmaPieceBytes - 1) / writer::LzmaPieceBytes);
    StreamFile stream(MethodLzma, Bytes(s.begin() + 1, s.end()), Edit::None, Length::Exact);
    TempDir outDir;
    std::string outPath = outDir / "out.$$A";
    FileHandle out = FileCreate(outPath.c_str());
    FileHandle in = stream.Open();
    EXPECT_EQ(DecodeStreamToFile(out, &in, stream.length, nullptr, nullptr), 0);
    FileClose(in);
    FileClose(out);
    EXPECT_TRUE(testsupport::ReadFileBytes(outPath) == plain);
    Bytes dest(plain.size());
    in = stream.Open();
    EXPECT_EQ(DecodeStreamToMemory(dest.data(), &in, uint32_t(dest.size()), stream.length), 0);
    FileClose(in);
    EXPECT_TRUE(dest == plain);
  }
}

// Each piece codes its literals by its own content, named in its first chunk's
// properties (lc, lp, pb as LZMA packs them): text with lc 4, pb 0; x86 code with lc 4;
// other data with the preset's lc 3, pb 2. A stream whose pieces change between them
// decodes whole.
TEST_F(Decode, LzmaPiecesCodeLiteralsByTheirContent) {
  auto props = [](int lc, int lp, int pb) { return uint8_t((pb * 5 + lp) * 9 + lc); };
  Bytes text, table, programs;
  for (uint32_t i = 0; text.size() < writer::LzmaPieceBytes; ++i) {
    std::string line = "  inline constexpr size_t Value" + std::to_string(i * 7919 % 100003) + " = " +
                       std::to_string(i) + ";  // the " + std::to_string(i % 97) + "th entry\n";
    text.insert(text.end(), line.begin(), line.end());
  }
  text.resize(writer::LzmaPieceBytes);
  for (uint32_t i = 0; table.size() < writer::LzmaPieceBytes; ++i)  // binary: counters and zeros
    for (int b = 0; b < 4; ++b) table.push_back(uint8_t((i * 2654435761u >> (b * 8)) & (b < 2 ? 0xFF : 0x03)));
  while (programs.size() < writer::LzmaPieceBytes + 100000)
    programs.insert(programs.end(), Sample("x86.bin").begin(), Sample("x86.bin").end());
  Bytes mixed = text;  // text, binary, text
  mixed.insert(mixed.end(), table.begin(), table.end());
  mixed.insert(mixed.end(), text.begin(), text.begin() + 100000);
  struct PieceCase { const char* what; const Bytes& plain; std::vector<uint8_t> pieces; };
  const PieceCase cases[] = {
      {"text, binary, text", mixed, {props(4, 0, 0), props(3, 0, 2), props(4, 0, 0)}},
      {"programs", programs, {props(4, 0, 2), props(4, 0, 2)}},
  };
  for (const PieceCase& k : cases) {
    SCOPED_TRACE(k.what);
    writer::Compression c{writer::Method::Lzma, 6, false, true};
    Bytes s = writer::CompressStream(k.plain.data(), k.plain.size(), c);
    ASSERT_GT(s.size(), 1 + lzma_header::HeaderSize);
    std::vector<uint8_t> seen;  // the properties of each chunk that starts a piece
    size_t out = 0;
    for (size_t at = 1 + lzma_header::HeaderSize; at < s.size() && s[at] != 0;) {
      uint8_t control = s[at];
      if (control <= 2) {
        size_t n = (size_t(s[at + 1]) << 8 | s[at + 2]) + 1;
        out += n;
        at += 3 + n;
        continue;
      }
      if (out % writer::LzmaPieceBytes == 0) {
        ASSERT_GE(control, 0xC0);  // a piece starts with new properties
        seen.push_back(s[at + 5]);
      }
      out += (size_t(control & 0x1F) << 16 | size_t(s[at + 1]) << 8 | s[at + 2]) + 1;
      at += 5 + (control >= 0xC0) + (size_t(s[at + 3]) << 8 | s[at + 4]) + 1;
    }
    EXPECT_EQ(seen, k.pieces);
    StreamFile stream(MethodLzma, Bytes(s.begin() + 1, s.end()), Edit::None, Length::Exact);
    Bytes dest(k.plain.size());
    FileHandle in = stream.Open();
    EXPECT_EQ(DecodeStreamToMemory(dest.data(), &in, uint32_t(dest.size()), stream.length), 0);
    FileClose(in);
    EXPECT_TRUE(dest == k.plain);
  }
}

// Streams made from their content fed in parts (the builder's way with files of 4 GiB and
// more) decode to that content, whatever the parts, in every method.
TEST_F(Decode, StreamsFedInPartsDecode) {
  Bytes plain;
  for (uint32_t k = 0; plain.size() < 3 * writer::LzmaPieceBytes / 2; ++k) {
    const Bytes& sample = Sample(k % 3 ? "payload.bin" : "x86.bin");
    plain.insert(plain.end(), sample.begin(), sample.end());
    plain.insert(plain.end(), 5000 + k % 7, uint8_t(k));  // runs, and a byte that changes
  }
  const size_t cuts[] = {1, 7, 65536, 1 << 20, 3 << 20};  // then the rest
  const writer::Compression methods[] = {{writer::Method::Zlib, 1}, {writer::Method::Zlib, 9},
                                         {writer::Method::Bzip2, 1}, {writer::Method::Lzma, 1},
                                         {writer::Method::Lzma, 6}};
  for (const writer::Compression& c : methods) {
    SCOPED_TRACE(int(c.method) * 100 + c.level);
    if (writer::CompressStream(Sample("abc.bin"), c).empty()) continue;  // LZMA without liblzma
    writer::StreamCompressor compressor(c);
    size_t at = 0;
    for (size_t n : cuts) {
      ASSERT_TRUE(compressor.Add(plain.data() + at, n));
      at += n;
    }
    ASSERT_TRUE(compressor.Add(plain.data() + at, plain.size() - at));
    ASSERT_TRUE(compressor.Finish());
    const Bytes& made = compressor.stream();
    ASSERT_GT(made.size(), 1u);
    EXPECT_EQ(made[0], uint8_t(c.method));
    if (c.method == writer::Method::Lzma) {
      EXPECT_EQ(made[1 + lzma_header::Flags], 0);       // no branch filter
      EXPECT_EQ(made[1 + lzma_header::PieceShift], 0);  // one piece
      EXPECT_LE(LzmaDictionarySize(made[1 + lzma_header::DictionaryByte]), writer::LzmaReachBytes);
    }
    StreamFile stream(made[0], Bytes(made.begin() + 1, made.end()), Edit::None, Length::Exact);
    TempDir outDir;
    std::string outPath = outDir / "out.$$A";
    FileHandle out = FileCreate(outPath.c_str());
    FileHandle in = stream.Open();
    uint64_t count = 0;
    uint32_t checksum = 0;
    EXPECT_EQ(DecodeStreamToFile(out, &in, stream.length, &count, &checksum), 0);
    FileClose(in);
    FileClose(out);
    EXPECT_EQ(count, plain.size());
    EXPECT_EQ(checksum, writer::Checksum(plain.data(), plain.size()));
    EXPECT_TRUE(testsupport::ReadFileBytes(outPath) == plain);
  }
}

// A piece after the first goes on with the dictionary of the one before it: alone, as a
// stream of its own, it refers to bytes the decoder never had and fails as bad data.
TEST_F(Decode, LzmaPieceWithoutTheOneBeforeIt) {
  Bytes plain;
  while (plain.size() < writer::LzmaPieceBytes + 100000)
    plain.insert(plain.end(), Sample("payload.bin").begin(), Sample("payload.bin").end());
  writer::Compression c{writer::Method::Lzma, 6, false, false};
  Bytes s = writer::LzmaJoin(writer::LzmaHeader(plain.data(), plain.size(), c),
                             {writer::LzmaPiece(plain.data(), plain.size(), c, 1)});
  ASSERT_GT(s.size(), 1 + lzma_header::HeaderSize + 1);
  ASSERT_LT(s[1 + lzma_header::HeaderSize], 0xE0);  // no dictionary reset
  StreamFile stream(MethodLzma, Bytes(s.begin() + 1, s.end()), Edit::None, Length::Exact);
  TempDir outDir;
  std::string outPath = outDir / "out.$$A";
  FileHandle out = FileCreate(outPath.c_str());
  FileHandle in = stream.Open();
  EXPECT_EQ(DecodeStreamToFile(out, &in, stream.length, nullptr, nullptr), DecodeBadData);
  EXPECT_EQ(DecodeErrorCode, 0x5101);
  FileClose(in);
  FileClose(out);
  Bytes dest(plain.size());
  in = stream.Open();
  EXPECT_EQ(DecodeStreamToMemory(dest.data(), &in, uint32_t(dest.size()), stream.length), DecodeBadData);
  EXPECT_EQ(DecodeErrorCode, 0x6101);
  FileClose(in);
}

// Solid blocks of every method, LZMA with the branch filter over pieces among them, split
// into their members with one passed over (decoded and discarded); a block that holds
// more or less than its members, or is cut short, fails as bad data at the member where
// that shows, having written that member's bytes only as far as they are good.
TEST_F(Decode, SolidBlocksOfEveryMethodSplitIntoTheirMembers) {
  Bytes programs;
  while (programs.size() < writer::LzmaPieceBytes + 100000)
    programs.insert(programs.end(), Sample("x86.bin").begin(), Sample("x86.bin").end());
  std::vector<Bytes> members = {programs, Sample("payload.bin"), Bytes(), Sample("abc.bin"), Bytes(5000, 'x')};
  enum class Fault { None, ExtraData, MissingData, CutShort };
  struct BlockCase { writer::Compression c; Fault fault; int result; size_t failsAt; };
  std::vector<BlockCase> cases;
  for (writer::Compression c : {writer::Compression{writer::Method::Zlib, 9}, writer::Compression{writer::Method::Bzip2, 9},
                                writer::Compression{writer::Method::Lzma, 1, false, true},
                                writer::Compression{writer::Method::Lzma, 1, false, true, true},
                                writer::Compression{writer::Method::Lzma, 1, false, false}}) {
    cases.push_back({c, Fault::None, DecodeOk, members.size()});
    cases.push_back({c, Fault::ExtraData, DecodeBadData, members.size() - 1});
    cases.push_back({c, Fault::MissingData, DecodeBadData, members.size() - 1});
    cases.push_back({c, Fault::CutShort, DecodeBadData, 0});
  }
  for (const BlockCase& k : cases) {
    SCOPED_TRACE(std::to_string(int(k.c.method)) + (k.c.branchFilter ? "" : ", no filter") + (k.c.bcj2 ? ", BCJ2" : "") + ", fault " +
                 std::to_string(int(k.fault)));
    // The filter's pieces only matter to LZMA: the other methods take one program.
    members[0] = k.c.method == writer::Method::Lzma ? programs : Sample("x86.bin");
    Bytes joined;
    for (const Bytes& m : members) joined.insert(joined.end(), m.begin(), m.end());
    if (k.fault == Fault::ExtraData) joined.insert(joined.end(), {1, 2, 3});
    if (k.fault == Fault::MissingData) joined.resize(joined.size() - 3);
    Bytes s = writer::CompressStream(joined.data(), joined.size(), k.c);
    if (k.c.method == writer::Method::Lzma) {
      EXPECT_EQ(s[1 + lzma_header::Flags], !k.c.branchFilter ? 0 : k.c.bcj2 ? LzmaBcj2 : LzmaX86Filter);  // by the first member
    }
    if (k.fault == Fault::CutShort) s.resize(s.size() / 4);  // within the programs
    StreamFile stream(s[0], Bytes(s.begin() + 1, s.end()), Edit::None, Length::Exact);
    FileHandle in = stream.Open();
    TempDir outDir;
    uint32_t start = 0;
    for (size_t i = 0; i < members.size(); start += uint32_t(members[i].size()), ++i) {
      if (i == 1) continue;  // passed over
      std::string outPath = outDir / ("member" + std::to_string(i));
      FileHandle out = FileCreate(outPath.c_str());
      uint64_t count = 0;
      uint32_t sum = 0;
      int rc = DecodeSolidMember(out, &in, StreamFile::Before, stream.length, start, uint32_t(members[i].size()),
                                 i + 1 == members.size(), &count, &sum);
      FileClose(out);
      Bytes got = testsupport::ReadFileBytes(outPath);
      EXPECT_EQ(got.size(), count) << i;
      EXPECT_TRUE(std::equal(got.begin(), got.end(), members[i].begin())) << i;  // what was written is good
      if (i != k.failsAt) {
        EXPECT_EQ(rc, DecodeOk) << i;
        EXPECT_TRUE(got == members[i]) << i;
        EXPECT_EQ(sum, RollingChecksum(0, members[i].data(), members[i].size())) << i;
        continue;
      }
      EXPECT_EQ(rc, k.result) << i;
      break;
    }
    CloseSolidBlock();
    FileClose(in);
  }
}

// ---- BCJ2 ----

// BCJ2's four streams of x86 code, split by the LZMA SDK's encoder.
struct Bcj2Parts {
  Bytes main, call, jump, coder;
};
Bcj2Parts SplitBcj2(const Bytes& plain) {
  Bcj2Parts p;
  Bytes* streams[4] = {&p.main, &p.call, &p.jump, &p.coder};
  CBcj2Enc e;
  Bcj2Enc_Init(&e);
  for (int i = 0; i < 4; ++i) {
    streams[i]->resize((plain.size() + 64) & ~size_t(3));
    e.bufs[i] = streams[i]->data();
    e.lims[i] = streams[i]->data() + streams[i]->size();
  }
  e.src = plain.data();
  e.srcLim = plain.data() + plain.size();
  e.finishMode = BCJ2_ENC_FINISH_MODE_END_STREAM;
  Bcj2Enc_Encode(&e);
  EXPECT_EQ(e.state, unsigned(BCJ2_ENC_STATE_FINISHED));
  for (int i = 0; i < 4; ++i) streams[i]->resize(size_t(e.bufs[i] - streams[i]->data()));
  return p;
}

// Raw LZMA2 made by the xz command.
Bytes XzRaw(const Bytes& data, const std::string& options) {
  TempDir dir;
  std::string in = dir / "in", out = dir / "out";
  EXPECT_TRUE(testsupport::WriteFileBytes(in, data));
  std::string command = "xz --format=raw --lzma2=" + options + " -c < " + in + " > " + out;
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  return testsupport::ReadFileBytes(out);
}

// A BCJ2 stream after its method byte, from its parts.
struct Bcj2Stream {
  uint8_t flags = LzmaBcj2, dictionary = 16, piece = 0;  // 1 MiB
  uint32_t callSize, jumpSize, coderSize;
  Bytes call, jump, coder, main;  // call, jump and main compressed
  Bytes Bytes_() const {
    Bytes b = {flags, dictionary, piece};
    b.resize(3 + lzma_bcj2::HeaderSize);
    StoreU32(&b[3 + lzma_bcj2::CallSize], callSize);
    StoreU32(&b[3 + lzma_bcj2::JumpSize], jumpSize);
    StoreU32(&b[3 + lzma_bcj2::CoderSize], coderSize);
    for (const Bytes* part : {&call, &jump, &coder, &main}) b.insert(b.end(), part->begin(), part->end());
    return b;
  }
};
Bcj2Stream XzBcj2(const Bcj2Parts& p) {
  Bcj2Stream s;
  s.callSize = uint32_t(p.call.size());
  s.jumpSize = uint32_t(p.jump.size());
  s.coderSize = uint32_t(p.coder.size());
  s.call = XzRaw(p.call, "preset=6,dict=1MiB,lc=0,lp=2");
  s.jump = XzRaw(p.jump, "preset=6,dict=1MiB,lc=0,lp=2");
  s.coder = p.coder;
  s.main = XzRaw(p.main, "preset=6,dict=1MiB");
  return s;
}

// Decodes a stream (after its method byte) to a file: the result and what was written.
std::pair<int, Bytes> DecodeToFileBytes(const Bytes& stream, Length length = Length::Exact) {
  StreamFile file(MethodLzma, stream, Edit::None, length);
  TempDir outDir;
  std::string outPath = outDir / "out.$$A";
  FileHandle out = FileCreate(outPath.c_str());
  FileHandle in = file.Open();
  int rc = DecodeStreamToFile(out, &in, file.length, nullptr, nullptr);
  FileClose(in);
  FileClose(out);
  return {rc, testsupport::ReadFileBytes(outPath)};
}

// Programs of several pieces: the shell over and over, with calls across the pieces'
// boundaries.
Bytes ProgramsOverPieces(size_t pieces) {
  Bytes programs;
  while (programs.size() < (pieces - 1) * writer::LzmaPieceBytes + 100000)
    programs.insert(programs.end(), Sample("x86.bin").begin(), Sample("x86.bin").end());
  for (size_t k = 1; k < pieces; ++k) {
    size_t at = k * writer::LzmaPieceBytes - 2;
    for (uint8_t b : {0xE8, 0x10, 0x20, 0x00, 0x00}) programs[at++] = b;
  }
  return programs;
}

// A BCJ2 stream whose side streams and main stream xz made (the split by the LZMA SDK's
// encoder) decodes with the setup's decoder, with its length known or not.
TEST_F(Decode, Bcj2StreamOfXzDecodes) {
  const Bytes& plain = Sample("x86.bin");
  Bcj2Parts parts = SplitBcj2(plain);
  ASSERT_GT(parts.call.size(), 100u);  // the shell has calls and jumps to take out
  ASSERT_GT(parts.jump.size(), 100u);
  Bytes stream = XzBcj2(parts).Bytes_();
  for (Length length : {Length::Exact, Length::Unknown}) {
    auto [rc, got] = DecodeToFileBytes(stream, length);
    EXPECT_EQ(rc, DecodeOk);
    EXPECT_TRUE(got == plain);
  }
  // Records are never x86 code: the memory variant takes no BCJ2 stream.
  StreamFile file(MethodLzma, stream, Edit::None, Length::Exact);
  Bytes dest(plain.size());
  FileHandle in = file.Open();
  EXPECT_EQ(DecodeStreamToMemory(dest.data(), &in, uint32_t(dest.size()), file.length), DecodeBadData);
  FileClose(in);
}

// Damaged BCJ2 streams fail as bad data (sizes beyond the bound: out of memory, before
// anything is allocated), having written only good bytes.
TEST_F(Decode, DamagedBcj2StreamsFail) {
  const Bytes& plain = Sample("x86.bin");
  Bcj2Parts parts = SplitBcj2(plain);
  const Bcj2Stream good = XzBcj2(parts);
  Bcj2Parts extra = parts;  // a call stream with a target more than the code uses
  extra.call.insert(extra.call.end(), {0, 0, 1, 0});
  const Bytes extraCall = XzRaw(extra.call, "preset=6,dict=1MiB,lc=0,lp=2");
  const size_t callAt = 3 + lzma_bcj2::HeaderSize, coderAt = callAt + good.call.size() + good.jump.size(),
               mainAt = coderAt + good.coder.size();
  struct Damage {
    const char* label;
    std::function<void(Bcj2Stream&)> edit;
    size_t keep;  // bytes of the stream kept (0: all)
    int result;
  };
  auto none = [](Bcj2Stream&) {};
  const Damage damages[] = {
      {"cut short in the side sizes", none, 3 + 6, DecodeBadData},
      {"cut short in the call stream", none, callAt + good.call.size() / 2, DecodeBadData},
      {"cut short in the range coder", none, coderAt + 3, DecodeBadData},
      {"cut short in the main stream", none, mainAt + good.main.size() / 2, DecodeBadData},
      {"call size not a multiple of 4", [](Bcj2Stream& s) { s.callSize += 2; }, 0, DecodeBadData},
      {"call size beyond its stream", [](Bcj2Stream& s) { s.callSize += 4; }, 0, DecodeBadData},
      {"jump size short of its stream", [](Bcj2Stream& s) { s.jumpSize -= 4; }, 0, DecodeBadData},
      {"range coder size beyond its bytes", [](Bcj2Stream& s) { s.coderSize += 1; }, 0, DecodeBadData},
      {"range coder under five bytes", [](Bcj2Stream& s) { s.coderSize = 4; }, 0, DecodeBadData},
      {"a call target left over", [&](Bcj2Stream& s) { s.call = extraCall; s.callSize += 4; }, 0, DecodeBadData},
      {"side streams beyond the bound",
       [](Bcj2Stream& s) { s.callSize = LzmaBcj2SideLimit - 4; s.jumpSize = 8; }, 0, DecodeNoMemory},
      {"both branch filters", [](Bcj2Stream& s) { s.flags |= LzmaX86Filter; }, 0, DecodeBadData},
      {"BCJ2 with a piece size", [](Bcj2Stream& s) { s.piece = 22; }, 0, DecodeBadData},
  };
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.label);
    Bcj2Stream s = good;
    d.edit(s);
    Bytes bytes = s.Bytes_();
    if (d.keep) bytes.resize(d.keep);
    for (Length length : {Length::Exact, Length::Unknown}) {
      auto [rc, got] = DecodeToFileBytes(bytes, length);
      EXPECT_EQ(rc, d.result);
      // Only bytes of the code come out (a damaged range coder or target may turn some
      // bytes wrong before the damage shows; the file's checksum is what catches those).
      EXPECT_LE(got.size(), plain.size());
      if (d.keep) {
        EXPECT_TRUE(std::equal(got.begin(), got.end(), plain.begin()));
      }
    }
  }
}

// The builder's BCJ2 streams: x86 code over several pieces (each piece a share of the
// main stream, primed with the main stream before it) decodes to file, and as a solid
// block's members; other data, code the writer is not asked to split and code whose side
// streams would be too large keep the x86 filter or none.
TEST_F(Decode, WriterBcj2StreamsDecode) {
  Bytes programs = ProgramsOverPieces(3);
  struct Made { const Bytes* plain; writer::Compression c; uint8_t flags; };
  const Made made[] = {
      {&programs, {writer::Method::Lzma, 1, false, true, true}, LzmaBcj2},
      {&Sample("x86.bin"), {writer::Method::Lzma, 9, true, true, true}, LzmaBcj2},
      {&Sample("x86.bin"), {writer::Method::Lzma, 6, false, true, false}, LzmaX86Filter},
      {&Sample("x86.bin"), {writer::Method::Lzma, 6, false, false, true}, 0},  // no filter asked
      {&Sample("payload.bin"), {writer::Method::Lzma, 6, false, true, true}, 0},
  };
  for (const Made& m : made) {
    SCOPED_TRACE(std::to_string(m.plain->size()) + " bytes, preset " + std::to_string(m.c.level));
    Bytes s = writer::CompressStream(m.plain->data(), m.plain->size(), m.c);
    ASSERT_GT(s.size(), 1 + lzma_header::HeaderSize);
    EXPECT_EQ(s[1 + lzma_header::Flags], m.flags);
    if (m.flags == LzmaBcj2) {
      EXPECT_EQ(s[1 + lzma_header::PieceShift], 0);
    }
    auto [rc, got] = DecodeToFileBytes(Bytes(s.begin() + 1, s.end()));
    EXPECT_EQ(rc, DecodeOk);
    EXPECT_TRUE(got == *m.plain);
  }
  // Code whose side streams the setup would not hold (a call every five bytes: the call
  // targets alone beyond LzmaBcj2SideLimit) keeps the x86 filter.
  Bytes calls = Sample("x86.bin");
  calls.resize(LzmaBcj2SideLimit / 4 * 5 + 500000);
  for (size_t at = Sample("x86.bin").size(); at + 5 <= calls.size(); at += 5) {
    uint32_t target = uint32_t(at * 2654435761u) >> 12;
    const uint8_t call[] = {0xE8, uint8_t(target), uint8_t(target >> 8), uint8_t(target >> 16), 0};
    memcpy(&calls[at], call, 5);
  }
  Bytes s = writer::CompressStream(calls.data(), calls.size(), {writer::Method::Lzma, 0, false, true, true});
  ASSERT_GT(s.size(), 1 + lzma_header::HeaderSize);
  EXPECT_EQ(s[1 + lzma_header::Flags], LzmaX86Filter);
  auto [rc, got] = DecodeToFileBytes(Bytes(s.begin() + 1, s.end()));
  EXPECT_EQ(rc, DecodeOk);
  EXPECT_TRUE(got == calls);
  // Smaller than the x86 filter's stream of the same code.
  Bytes filtered = writer::CompressStream(programs.data(), programs.size(), {writer::Method::Lzma, 1, false, true});
  Bytes split = writer::CompressStream(programs.data(), programs.size(), {writer::Method::Lzma, 1, false, true, true});
  EXPECT_LT(split.size(), filtered.size());
}
#endif

TEST_F(Decode, FailedWritesAndReads) {
  TempDir dir;
  std::string existing = dir / "readonly.bin";
  ASSERT_TRUE(testsupport::WriteFileText(existing, "old contents"));
  for (const char* name : {"payload.zlib", "payload.bz2", "payload.lzma"}) {
    SCOPED_TRACE(name);
    StreamFile stream(MethodOf(name), Sample(name), Edit::None, Length::Exact);
    // An output handle that cannot be written: code 4.
    FileHandle out = FileOpenRead(existing.c_str());
    FileHandle in = stream.Open();
    uint64_t count = 1;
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

// A file in independent pieces (format/pieces.h): each piece a stream of its own, of any
// method, decoded after the one before with count and checksum going on across them; a
// piece that holds more or fewer bytes than its table says is damaged data, and nothing
// past its size is written.
TEST(DecodePieces, CountAndChecksumGoOnAcrossPieces) {
  std::string text;
  for (int i = 0; i < 3000; ++i) text += "piece line " + std::to_string(i) + "\n";
  Bytes whole(text.begin(), text.end());
  const size_t cut[] = {0, 20000, 41000, whole.size()};
  std::vector<writer::Compression> methods = {{writer::Method::Zlib, 9}, {writer::Method::Bzip2, 9}};
#if defined(TARNEL_WRITER_LZMA)
  methods.push_back({writer::Method::Lzma, 6});
#else
  methods.push_back({writer::Method::Zlib, 1});
#endif
  Bytes file;
  std::vector<uint32_t> lengths;
  for (size_t k = 0; k < 3; ++k) {
    Bytes s = writer::CompressStream(whole.data() + cut[k], cut[k + 1] - cut[k], methods[k]);
    ASSERT_FALSE(s.empty());
    lengths.push_back(uint32_t(s.size()));
    file.insert(file.end(), s.begin(), s.end());
  }
  TempDir dir;
  std::string inPath = dir / "pieces.bin";
  ASSERT_TRUE(testsupport::WriteFileBytes(inPath, file));
  struct Case { const char* what; int delta; int rc; };  // the second piece's size as the table says
  const Case cases[] = {{"as made", 0, 0}, {"one byte more", 1, DecodeBadData}, {"one byte fewer", -1, DecodeBadData}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string outPath = dir / "out.txt";
    FileHandle out = FileCreate(outPath.c_str());
    FileHandle in = FileOpenRead(inPath.c_str());
    uint64_t count = 0;
    uint32_t checksum = 0;
    int rc = 0;
    for (size_t k = 0; k < 3 && rc == 0; ++k) {
      uint32_t size = uint32_t(cut[k + 1] - cut[k]) + (k == 1 ? c.delta : 0);
      uint64_t before = count;
      rc = DecodePieceToFile(out, &in, lengths[k], size, &count, &checksum);
      EXPECT_LE(count - before, size);
    }
    FileClose(in);
    FileClose(out);
    EXPECT_EQ(rc, c.rc);
    if (c.rc == 0) {
      EXPECT_EQ(count, whole.size());
      EXPECT_EQ(checksum, RollingChecksum(0, whole.data(), whole.size()));
      EXPECT_TRUE(testsupport::ReadFileBytes(outPath) == whole);
    } else {
      EXPECT_LE(count, cut[2]);
    }
  }
}
