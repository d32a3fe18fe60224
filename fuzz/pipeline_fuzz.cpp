// Reads arbitrary input as a file's stream and as a solid block (the first byte picks the
// stream as it stands or damage to a real zlib, bzip2 or LZMA stream of known text, or of
// x86 code through BCJ2, as solid_fuzz does; then the member count, a byte of members
// passed over and the sizes) and
// takes it twice: by the sequential decoders and through the decode-ahead pipeline with
// two workers. Every request must give the same result, bytes and error code both ways.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/file.h"
#include "format/format.h"
#include "block_input.h"
#include "streams/decode.h"
#include "streams/pipeline.h"
#include "streams/state.h"

namespace {

char InPath[] = "/tmp/pipeline_fuzz_in_XXXXXX";
char OutPath[] = "/tmp/pipeline_fuzz_out_XXXXXX";
int InFd = -1;
RealStreams Real;
constexpr uint32_t TextSize = 40000;
constexpr uint32_t Lead = 5;  // bytes before the first stream

void RemoveTemps() {
  unlink(InPath);
  unlink(OutPath);
}

void Prepare() {
  InFd = mkstemp(InPath);
  int outFd = mkstemp(OutPath);
  if (InFd < 0 || outFd < 0) abort();
  close(outFd);
  atexit(RemoveTemps);
  Real = MakeRealStreams(TextSize);
}

struct Request {
  uint32_t unit, start, size;
  bool last;
};
struct Outcome {
  int rc;
  int32_t error;
  std::vector<uint8_t> bytes;
};

std::vector<uint8_t> ReadOut() {
  FileHandle f = FileOpenRead(OutPath);
  std::vector<uint8_t> b(FileSize(f));
  if (!b.empty() && FileRead(f, b.data(), uint32_t(b.size())) != 0) abort();
  FileClose(f);
  return b;
}

Outcome Take(const PipelineUnit* units, const Request& r, FileHandle* in, bool parallel) {
  FileHandle out = FileCreate(OutPath);
  if (out == InvalidFile) abort();
  const PipelineUnit& u = units[r.unit];
  uint32_t taken = 0, sum = 0;
  uint64_t count = 0;
  DecodeErrorCode = 0x5A5A;
  int rc = parallel ? PipelineWrite(r.unit, out, r.start, r.size, r.last, &taken, &sum) : PipelineNotHere;
  count = taken;
  if (rc == PipelineNotHere) {
    if (!u.block || !SolidBlockOpenAt(u.position, r.start)) FileSeek(*in, int32_t(u.position), SeekStart);
    rc = u.block ? DecodeSolidMember(out, in, u.position, u.length, r.start, r.size, r.last, &count, &sum)
                 : DecodeStreamToFile(out, in, u.length, &count, &sum, u.limit);
  }
  FileClose(out);
  Outcome o{rc, DecodeErrorCode, ReadOut()};
  if (o.bytes.size() != count) abort();
  return o;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3 || size > (1u << 20)) return 0;
  if (InFd < 0) Prepare();
  BlockInput input = ReadBlockInput(data, size, Real, TextSize);
  const uint32_t members = input.members;
  const uint8_t passed = input.passed;
  const std::vector<uint32_t>& sizes = input.sizes;
  const std::vector<uint8_t>& stream = input.stream;
  uint32_t n = uint32_t(stream.size());
  if (n == 0) return 0;
  // The stream twice: a file of its own (bound: the text's size) and a block.
  if (ftruncate(InFd, 0) != 0 || pwrite(InFd, "\xEE\xEE\xEE\xEE\xEE", Lead, 0) != ssize_t(Lead) ||
      pwrite(InFd, stream.data(), n, Lead) != ssize_t(n) || pwrite(InFd, stream.data(), n, Lead + n) != ssize_t(n))
    abort();
  uint32_t total = 0;
  for (uint32_t s : sizes) total += s;
  PipelineUnit units[2] = {{Lead, n, TextSize, false}, {Lead + n, n, total, true}};
  std::vector<Request> requests = {{0, 0, 0, false}};
  uint32_t start = 0;
  for (uint32_t k = 0; k < members; start += sizes[k], k++)
    if (!(passed & (1u << k))) requests.push_back({1, start, sizes[k], k + 1 == members});

  std::vector<Outcome> one, two;
  for (bool parallel : {false, true}) {
    FileHandle in = FileOpenRead(InPath);
    if (in == InvalidFile) abort();
    if (parallel && !PipelineStart(InPath, units, 2, 2)) abort();
    std::vector<Outcome>& got = parallel ? two : one;
    for (const Request& r : requests) {
      got.push_back(Take(units, r, &in, parallel));
      if (got.back().rc != DecodeOk && r.unit == 1) break;
    }
    PipelineStop();
    CloseSolidBlock();
    FileClose(in);
  }
  if (one.size() != two.size()) abort();
  for (size_t i = 0; i < one.size(); i++)
    if (one[i].rc != two[i].rc || one[i].error != two[i].error || one[i].bytes != two[i].bytes) abort();
  return 0;
}
