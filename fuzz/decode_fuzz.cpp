// Decodes arbitrary input as a compressed stream into a bounded memory block.
// The first input byte picks the destination capacity, whether the stream length is
// given or unknown, and how the rest becomes the stream: as it stands (method byte
// first), or as damage applied to a real zlib, bzip2 or LZMA stream of known text, so
// that the libraries' inner paths are reached too (bit 6 of the first byte picks LZMA:
// the builder's stream of the text behind a PE header, so with the x86 filter, or an
// LZMA header before the input as the LZMA2 data). The decoder must end with one of its
// result codes, write nothing past the capacity and read nothing past the length.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "common/file.h"
#include "format/format.h"
#include "sample_text.h"
#include "streams/decode.h"
#include "writer/writer.h"

namespace {

char TempPath[] = "/tmp/decode_fuzz_XXXXXX";
int TempFd = -1;
std::vector<uint8_t> RealZlib, RealBzip2, RealLzma;
constexpr uint32_t Guard = 64;

void RemoveTemp() { unlink(TempPath); }

void Prepare() {
  TempFd = mkstemp(TempPath);
  if (TempFd < 0) abort();
  atexit(RemoveTemp);
  const std::vector<uint8_t> text = SampleText(40000);
  RealZlib = writer::CompressStream(text, {writer::Method::Zlib, 9});
  RealBzip2 = writer::CompressStream(text, {writer::Method::Bzip2, 1});
  if (RealZlib.empty() || RealBzip2.empty()) abort();
  // The same text as an x86 program by its header: the stream goes through the filter.
  std::vector<uint8_t> program(text.begin(), text.end());
  const uint8_t pe[] = {'M', 'Z', 0x40, 0, 'P', 'E', 0, 0, 0x4C, 0x01};
  memcpy(program.data(), pe, 2);
  memcpy(program.data() + 0x3C, pe + 2, 2);
  memcpy(program.data() + 0x3E, "\0\0", 2);
  memcpy(program.data() + 0x40, pe + 4, 6);
  RealLzma = writer::CompressStream(program.data(), program.size(), {writer::Method::Lzma, 6});
  if (RealLzma.size() < 4 || RealLzma[1] != LzmaX86Filter) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 20)) return 0;
  if (TempFd < 0) Prepare();
  static const uint32_t Capacities[8] = {0, 1, 64, 4096, 32768, 40000, 65536, 300000};
  uint32_t capacity = Capacities[data[0] & 7];
  std::vector<uint8_t> stream;
  switch ((data[0] >> 4) & 3) {
    case 0: stream.assign(data + 1, data + size); break;
    case 1:
    case 2: {
      // Pairs of (position, xor value) damage the real stream; a trailing odd byte cuts it.
      stream = (data[0] & 0x40) ? RealLzma : ((data[0] >> 4) & 3) == 1 ? RealZlib : RealBzip2;
      size_t i = 1;
      for (; i + 2 < size; i += 3) stream[(data[i] | data[i + 1] << 8) % stream.size()] ^= data[i + 2];
      if (i < size) stream.resize(stream.size() * data[i] / 256);
      break;
    }
    case 3:  // a valid zlib header (or LZMA header, any flags), then the input as the data
      if (data[0] & 0x40) stream = {MethodLzma, uint8_t(data[0] >> 7), 16, 0};
      else stream = {1, 0x78, 0x9C};
      stream.insert(stream.end(), data + 1, data + size);
      break;
  }
  uint32_t n = uint32_t(stream.size());
  bool lengthKnown = (data[0] & 8) != 0 && n > 0;  // length 0 would mean unknown

  // The stream, then bytes that belong to no stream: a known length must stop before them.
  if (ftruncate(TempFd, 0) != 0 || (n && pwrite(TempFd, stream.data(), n, 0) != ssize_t(n))) abort();
  if (lengthKnown && pwrite(TempFd, "\xEE\xEE\xEE\xEE", 4, n) != 4) abort();

  FileHandle in = FileOpenRead(TempPath);
  if (in == InvalidFile) abort();
  // The libraries are not instrumented, so a guard area after the capacity shows
  // any byte they would write past it.
  std::vector<uint8_t> dest(capacity + Guard, 0xA5);
  int rc = DecodeStreamToMemory(dest.data(), &in, capacity, lengthKnown ? n : 0);
  if (rc < 0 || rc > 4) abort();
  if (lengthKnown && FileTell(in) > n) abort();  // read past the stream
  for (uint32_t i = capacity; i < capacity + Guard; i++)
    if (dest[i] != 0xA5) abort();
  FileClose(in);
  return 0;
}
