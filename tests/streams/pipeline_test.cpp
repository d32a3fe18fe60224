// The decode-ahead pipeline against the sequential decoders: one file of many streams
// (made by the standard tools, and solid blocks by the archive writer), good and damaged,
// taken in table order with some passed over. Every request gives the same result, bytes,
// count, checksum and error code as the one-thread loop, with one to eight workers and a
// memory budget from ample down to one chunk. The tsan preset runs these under the
// thread sanitizer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/checksum.h"
#include "common/file.h"
#include "format/format.h"
#include "platform/hooks.h"
#include "samples.h"
#include "streams/decode.h"
#include "streams/pipeline.h"
#include "streams/state.h"
#include "support/testsupport.h"
#include "writer/writer.h"

using testsupport::TempDir;

namespace {

constexpr int32_t Untouched = 0x5A5A;
constexpr uint32_t Lead = 11;  // bytes before the first stream, as the records lie before the data

// One request of the installation loop: a file's stream whole, or a block's member.
struct Request {
  uint32_t unit;
  uint32_t start, size;  // a member's place in its block
  bool last;
};

struct Result {
  int rc;
  Bytes bytes;
  uint32_t count, checksum;
  int32_t error;
  bool operator==(const Result&) const = default;
};

struct ArchiveFile {
  TempDir dir;
  std::string path = dir / "setup.bin";
  std::vector<PipelineUnit> units;
  std::vector<Request> requests;
  Bytes file = Bytes(Lead, 0xEE);

  // A stream of a file of its own: bound is the item's size.
  void AddFile(const Bytes& stream, uint32_t bound, bool requested = true) {
    units.push_back({uint32_t(file.size()), uint32_t(stream.size()), bound, false});
    file.insert(file.end(), stream.begin(), stream.end());
    if (requested) requests.push_back({uint32_t(units.size() - 1), 0, 0, false});
  }
  void AddFile(uint8_t method, const Bytes& data, uint32_t bound, bool requested = true) {
    Bytes s{method};
    s.insert(s.end(), data.begin(), data.end());
    AddFile(s, bound, requested);
  }
  // A solid block of these members (their sizes as the item table gives them); member
  // `passed` is not requested.
  void AddBlock(const Bytes& stream, const std::vector<uint32_t>& sizes, size_t passed) {
    uint32_t total = 0;
    for (uint32_t n : sizes) total += n;
    units.push_back({uint32_t(file.size()), uint32_t(stream.size()), total, true});
    file.insert(file.end(), stream.begin(), stream.end());
    uint32_t start = 0;
    for (size_t i = 0; i < sizes.size(); start += sizes[i], i++)
      if (i != passed) requests.push_back({uint32_t(units.size() - 1), start, sizes[i], i + 1 == sizes.size()});
  }
  void Write() { ASSERT_TRUE(testsupport::WriteFileBytes(path, file)); }
};

Bytes Damaged(Bytes s, size_t at, uint8_t flip) {
  s[at] ^= flip;
  return s;
}
Bytes Cut(Bytes s, size_t n) {
  s.resize(n);
  return s;
}

// Good and damaged streams of every method, files and blocks, some passed over.
void Fill(ArchiveFile& a) {
  const Bytes& payload = Sample("payload.bin");
  uint32_t size = uint32_t(payload.size());
  a.AddFile(MethodZlib, Sample("payload.zlib"), size);
  a.AddFile(MethodBzip2, Sample("payload.bz2"), size);
  a.AddFile(MethodZlib, Sample("runs.zlib"), 4u << 20);  // megabytes out of a few kilobytes in
  a.AddFile(MethodLzma, Sample("payload.lzma"), size, false);
  a.AddFile(MethodLzma, Sample("payload.lzma"), size);
  a.AddFile(MethodLzma, Sample("x86.lzma"), uint32_t(Sample("x86.bin").size()));
  a.AddFile(MethodZlib, Sample("empty.zlib"), 0);
  a.AddFile(MethodZlib, Cut(Sample("payload.zlib"), Sample("payload.zlib").size() / 2), size);
  a.AddFile(MethodBzip2, Damaged(Sample("payload.bz2"), 10, 0x10), size);  // the first block's CRC
  a.AddFile(MethodLzma, Cut(Sample("payload.lzma"), Sample("payload.lzma").size() / 2), size);
  a.AddFile(MethodZlib, Sample("payload.zlib"), size - 1000);  // decodes to more than its item
  a.AddFile(MethodBzip2, Sample("runs.bz2"), 4u << 20);
  a.AddFile(0x09, Sample("payload.zlib"), size);  // an unknown method
#if defined(TARNEL_WRITER_LZMA)
  std::vector<Bytes> members = {Sample("x86.bin"), payload, Bytes(), Sample("abc.bin"), Bytes(70000, 'x')};
  Bytes joined;
  std::vector<uint32_t> sizes;
  for (const Bytes& m : members) {
    joined.insert(joined.end(), m.begin(), m.end());
    sizes.push_back(uint32_t(m.size()));
  }
  for (writer::Compression c : {writer::Compression{writer::Method::Zlib, 9}, writer::Compression{writer::Method::Bzip2, 1},
                                writer::Compression{writer::Method::Lzma, 1, false, true}}) {
    Bytes s = writer::CompressStream(joined.data(), joined.size(), c);
    a.AddBlock(s, sizes, 1);
    Bytes more = joined;
    more.insert(more.end(), {1, 2, 3});
    a.AddBlock(writer::CompressStream(more.data(), more.size(), c), sizes, 9);  // holds more than its members
    Bytes less(joined.begin(), joined.end() - 3);
    a.AddBlock(writer::CompressStream(less.data(), less.size(), c), sizes, 9);  // holds less
    a.AddBlock(Cut(s, s.size() / 3), sizes, 0);                                // cut short
  }
  // Blocks whose header fails (an LZMA dictionary beyond the bound, an unknown method),
  // their first member empty: each fails at that member, as the sequential reader opens
  // the block there, whether a worker has already met the failure or not.
  const Bytes& abc = Sample("abc.bin");
  Bytes lzma = writer::CompressStream(abc.data(), abc.size(), {writer::Method::Lzma, 1, false, true});
  Bytes huge = lzma, unknown = lzma;
  huge[1 + lzma_header::DictionaryByte] = 40;
  unknown[0] = 0x09;
  for (int i = 0; i < 4; i++) {
    a.AddBlock(huge, {0, uint32_t(abc.size())}, 9);
    a.AddBlock(unknown, {0, uint32_t(abc.size())}, 9);
  }
#endif
  a.Write();
}

// What the one-thread loop gives for each request.
Result Sequential(const ArchiveFile& a, const Request& r, FileHandle* in, FileHandle out) {
  const PipelineUnit& u = a.units[r.unit];
  Result res{};
  uint64_t count = 0;
  DecodeErrorCode = Untouched;
  if (u.block) {
    if (!SolidBlockOpenAt(u.position, r.start)) FileSeek(*in, int32_t(u.position), SeekStart);
    res.rc = DecodeSolidMember(out, in, u.position, u.length, r.start, r.size, r.last, &count, &res.checksum);
  } else {
    FileSeek(*in, int32_t(u.position), SeekStart);
    res.rc = DecodeStreamToFile(out, in, u.length, &count, &res.checksum, u.limit);
  }
  res.count = uint32_t(count);
  res.error = DecodeErrorCode;
  return res;
}

// Every request of the file, by the pipeline where it has the unit, else as Sequential.
std::vector<Result> RunAll(const ArchiveFile& a, bool parallel, uint32_t threads, uint32_t budget) {
  TempDir outDir;
  FileHandle in = FileOpenRead(a.path.c_str());
  EXPECT_NE(in, InvalidFile);
  if (parallel) {
    EXPECT_TRUE(PipelineStart(a.path.c_str(), a.units.data(), uint32_t(a.units.size()), threads, budget));
  }
  std::vector<Result> results;
  for (size_t i = 0; i < a.requests.size(); i++) {
    const Request& r = a.requests[i];
    std::string outPath = outDir / ("out" + std::to_string(i));
    FileHandle out = FileCreate(outPath.c_str());
    Result res{};
    DecodeErrorCode = Untouched;
    res.rc = parallel ? PipelineWrite(r.unit, out, r.start, r.size, r.last, &res.count, &res.checksum) : PipelineNotHere;
    if (res.rc == PipelineNotHere) res = Sequential(a, r, &in, out);
    else res.error = DecodeErrorCode;
    FileClose(out);
    res.bytes = testsupport::ReadFileBytes(outPath);
    EXPECT_EQ(res.count, res.bytes.size()) << i;
    EXPECT_EQ(res.checksum, RollingChecksum(0, res.bytes.data(), res.bytes.size())) << i;
    results.push_back(std::move(res));
  }
  if (parallel) PipelineStop();
  CloseSolidBlock();
  FileClose(in);
  EXPECT_FALSE(PipelineRunning());
  return results;
}

class Pipeline : public ::testing::Test {
 protected:
  void SetUp() override { ResetStreamState(); }
  void TearDown() override {
    PipelineStop();
    CloseSolidBlock();
    ResetStreamState();
  }
};

TEST_F(Pipeline, SameResultsAsTheSequentialLoop) {
  ArchiveFile a;
  Fill(a);
  std::vector<Result> expected = RunAll(a, false, 0, 0);
  // The table holds failures of every kind, and good files around them.
  int failures = 0;
  for (const Result& r : expected) failures += r.rc != DecodeOk;
  EXPECT_GE(failures, 5);  // and nine more where the writer makes LZMA (natively)
  struct Setting { uint32_t threads, budget; };
  for (Setting s : {Setting{1, PipelineBudget}, Setting{2, PipelineBudget}, Setting{4, PipelineBudget},
                    Setting{8, PipelineBudget}, Setting{1, PipelineChunk}, Setting{3, PipelineChunk},
                    Setting{8, 2 * PipelineChunk}}) {
    SCOPED_TRACE(std::to_string(s.threads) + " threads, budget " + std::to_string(s.budget));
    std::vector<Result> got = RunAll(a, true, s.threads, s.budget);
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); i++) {
      EXPECT_EQ(got[i].rc, expected[i].rc) << "request " << i;
      EXPECT_EQ(got[i].error, expected[i].error) << "request " << i;
      EXPECT_TRUE(got[i].bytes == expected[i].bytes) << "request " << i;
    }
    PipelineFigures f = PipelineLastFigures();
    EXPECT_GT(f.byWorkers, 0u);
    // The chunks in flight stay within the budget and the head's run ahead.
    EXPECT_LE(f.peakHeld, s.budget + PipelineHeadAhead);
  }
}

// A unit no worker has started when the installing thread reaches it is the installing
// thread's: one worker with a budget of one chunk, held by the first unit's 300 KB that
// nobody takes out, cannot start another, so the fifth comes back to be decoded the
// sequential way.
TEST_F(Pipeline, TheInstallingThreadTakesAUnitNobodyStarted) {
  ArchiveFile a;
  Fill(a);
  ASSERT_TRUE(PipelineStart(a.path.c_str(), a.units.data(), uint32_t(a.units.size()), 1, PipelineChunk));
  TempDir outDir;
  FileHandle out = FileCreate((outDir / "out").c_str());
  uint32_t count, sum;
  EXPECT_EQ(PipelineWrite(4, out, 0, 0, false, &count, &sum), PipelineNotHere);
  FileClose(out);
  // Units passed over stay passed: asking for one again is the sequential way too.
  out = FileCreate((outDir / "again").c_str());
  EXPECT_EQ(PipelineWrite(2, out, 0, 0, false, &count, &sum), PipelineNotHere);
  FileClose(out);
  PipelineStop();
  EXPECT_EQ(PipelineLastFigures().taken, 1u);
}

// A stop while the installing thread waits or writes (the window's Cancel, served from
// inside the write) ends every worker and the write as a failed read, with nothing left
// running or held.
int StopsAfter;
void StopFromTheWindow(bool) {
  if (--StopsAfter == 0) PipelineStop();
}

TEST_F(Pipeline, AStopFromTheWindowEndsEveryThread) {
  ArchiveFile a;
  Fill(a);
  for (int after : {1, 2, 5}) {
    SCOPED_TRACE(after);
    ASSERT_TRUE(PipelineStart(a.path.c_str(), a.units.data(), uint32_t(a.units.size()), 4, PipelineChunk));
    StopsAfter = after;
    Hooks.pumpMessages = StopFromTheWindow;
    TempDir outDir;
    FileHandle in = FileOpenRead(a.path.c_str());
    // The requests in table order as the loop makes them, until the stop: the pipeline's
    // writes serve the window every 128 KiB, the sequential decodes (units nobody had
    // started) every few kilobytes read.
    for (size_t i = 0; i < a.requests.size() && PipelineRunning(); i++) {
      const Request& r = a.requests[i];
      FileHandle out = FileCreate((outDir / ("out" + std::to_string(i))).c_str());
      uint32_t count, sum;
      int rc = PipelineWrite(r.unit, out, r.start, r.size, r.last, &count, &sum);
      if (rc == PipelineNotHere) {
        Sequential(a, r, &in, out);
      } else if (!PipelineRunning()) {
        EXPECT_EQ(rc, DecodeReadFailed);  // stopped inside the write
      }
      FileClose(out);
    }
    EXPECT_FALSE(PipelineRunning());
    Hooks.pumpMessages = nullptr;
    CloseSolidBlock();
    FileClose(in);
  }
}

}  // namespace

// A file in independent pieces (format/pieces.h): each piece a unit of its own, written
// one after the other into one file with count and checksum going on across them, by the
// workers where they have a piece and the installing thread where they do not; with any
// number of workers and any budget the file is the whole payload.
TEST_F(Pipeline, PiecesOfOneFileWriteTheWholeFile) {
  const Bytes& payload = Sample("payload.bin");
  const uint32_t pieces = 6;
  ArchiveFile a;
  std::vector<uint32_t> sizes;
  for (uint32_t k = 0, from = 0; k < pieces; k++) {
    uint32_t to = k + 1 == pieces ? uint32_t(payload.size()) : uint32_t(payload.size() / pieces * (k + 1));
    writer::Compression c{k % 2 ? writer::Method::Bzip2 : writer::Method::Zlib, 9};
    a.AddFile(writer::CompressStream(payload.data() + from, to - from, c), to - from);
    sizes.push_back(to - from);
    from = to;
  }
  a.Write();
  struct Setting { uint32_t threads, budget; };
  for (Setting s : {Setting{1, PipelineChunk}, Setting{2, PipelineBudget}, Setting{8, PipelineBudget},
                    Setting{3, PipelineChunk}}) {
    SCOPED_TRACE(std::to_string(s.threads) + " threads, budget " + std::to_string(s.budget));
    ResetStreamState();
    ASSERT_TRUE(PipelineStart(a.path.c_str(), a.units.data(), uint32_t(a.units.size()), s.threads, s.budget));
    TempDir outDir;
    std::string outPath = outDir / "file";
    FileHandle out = FileCreate(outPath.c_str());
    FileHandle in = FileOpenRead(a.path.c_str());
    uint64_t count = 0;
    uint32_t checksum = 0;
    for (uint32_t k = 0; k < pieces; k++) {
      uint32_t written = 0;
      int rc = PipelineWritePiece(k, out, &written, &checksum);
      if (rc == PipelineNotHere) {
        FileSeek(in, int32_t(a.units[k].position), SeekStart);
        rc = DecodePieceToFile(out, &in, a.units[k].length, sizes[k], &count, &checksum);
      } else {
        EXPECT_EQ(written, sizes[k]) << "piece " << k;
        count += written;
      }
      EXPECT_EQ(rc, DecodeOk) << "piece " << k;
    }
    PipelineStop();
    FileClose(in);
    FileClose(out);
    EXPECT_EQ(count, payload.size());
    EXPECT_EQ(checksum, RollingChecksum(0, payload.data(), payload.size()));
    EXPECT_TRUE(testsupport::ReadFileBytes(outPath) == payload);
  }
}
