// Reads arbitrary input as a solid block and splits it into members whose sizes the input
// gives. The first byte picks how the rest becomes the block's stream (as it stands, method
// byte first, or as damage applied to a real zlib, bzip2 or LZMA block of known text, or
// with bit 3 an LZMA block of x86 code through BCJ2) and whether
// its length is known; then come the member count, a byte of members passed over (decoded
// and discarded, as kept files are), and each member's size. The sizes need not add up to
// the block: the reader must end every member with one of its result codes, write exactly
// what it counted, and read nothing past the block's length.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/file.h"
#include "format/format.h"
#include "block_input.h"
#include "streams/decode.h"

namespace {

char InPath[] = "/tmp/solid_fuzz_in_XXXXXX";
char OutPath[] = "/tmp/solid_fuzz_out_XXXXXX";
int InFd = -1;
RealStreams Real;
constexpr uint32_t TextSize = 40000;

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
  bool lengthKnown = (data[0] & 4) != 0 && n > 0;
  if (ftruncate(InFd, 0) != 0 || (n && pwrite(InFd, stream.data(), n, 0) != ssize_t(n))) abort();
  if (lengthKnown && pwrite(InFd, "\xEE\xEE\xEE\xEE", 4, n) != 4) abort();

  FileHandle in = FileOpenRead(InPath);
  if (in == InvalidFile) abort();
  uint32_t start = 0;
  for (uint32_t k = 0; k < members; start += sizes[k], k++) {
    if (passed & (1u << k)) continue;
    FileHandle out = FileCreate(OutPath);
    if (out == InvalidFile) abort();
    uint64_t count = 0;
    uint32_t sum = 0;
    bool last = k + 1 == members;
    int rc = DecodeSolidMember(out, &in, 0, lengthKnown ? n : 0, start, sizes[k], last, &count, &sum);
    uint32_t written = FileSize(out);
    FileClose(out);
    if (rc < 0 || rc > 4) abort();
    if (written != count || count > sizes[k] || (rc == DecodeOk && count != sizes[k])) abort();
    if (lengthKnown && FileTell(in) > n) abort();  // read past the block
    if (rc != DecodeOk) break;
  }
  CloseSolidBlock();
  FileClose(in);
  return 0;
}
