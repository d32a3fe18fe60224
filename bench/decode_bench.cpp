// DecodeStreamToFile against a plain library loop over the same stream, in one run.
//
//   decode_bench [work folder] [rounds]
//
// The work folder (default /tmp/tarnel-decode-bench) receives about 100 MB of real
// data (the C++ compiler binary, then the system headers as a tar stream), its zlib
// stream made by pigz -z and its bzip2 stream made by bzip2 -9, each preceded by the
// method byte as the archive stores it. They are made once and reused.
// Each round decodes every stream three ways, in turn, to a file in the work folder:
//   plain     - read 8,192-byte chunks, inflate / BZ2_bzDecompress into 32 KB, write
//   plain+sum - the same, also computing the RollingChecksum of the output
//   plain+cand - the same with a faster candidate for RollingChecksum (below)
//   decoder   - DecodeStreamToFile (chunks through ReadData, checksum and count)
// and the best time of each is reported with the ratios.
#include <bzlib.h>
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/checksum.h"
#include "common/file.h"
#include "streams/decode.h"

namespace {

constexpr uint32_t InChunk = 8192, OutBlock = 32768;

// A candidate for RollingChecksum that takes 16 bytes per step. Over 16 steps
// c = rotl(c, 1) + b equals rotl(c, 16) + sum(b_i * 2^(16-i)), unless adding one of the
// partial sums to a rotation of c carries into bit 31; that needs bits 8..15 of c all
// set, and those blocks (1 in 256) take the byte-wise way. The serial chain shrinks
// from two operations per byte to two per 16 bytes.
uint32_t Weigh8(const uint8_t* p) {
  uint64_t x;
  memcpy(&x, p, 8);  // b1 is the low byte
  uint64_t y = ((x & 0x00FF00FF00FF00FFull) << 1) + ((x >> 8) & 0x00FF00FF00FF00FFull);
  uint64_t z = ((y & 0x0000FFFF0000FFFFull) << 2) + ((y >> 16) & 0x0000FFFF0000FFFFull);
  return uint32_t(((z & 0xFFFFFFFFull) << 4) + (z >> 32));
}
uint32_t CandidateChecksum(uint32_t v, const uint8_t* p, size_t n) {
  for (; n >= 16; p += 16, n -= 16) {
    if (((v >> 8) & 0xFF) == 0xFF) v = RollingChecksum(v, p, 16);
    else v = ((v << 16) | (v >> 16)) + (Weigh8(p) << 8) + Weigh8(p + 8);
  }
  return RollingChecksum(v, p, n);
}

bool Run(const std::string& command) {
  std::printf("  %s\n", command.c_str());
  std::fflush(stdout);
  return std::system(command.c_str()) == 0;
}

bool Exists(const std::string& path) {
  FileHandle f = FileOpenRead(path.c_str());
  FileClose(f);
  return f != InvalidFile;
}

struct Outcome {
  double seconds = 1e9;
  uint32_t count = 0, checksum = 0;
  bool ok = true;
};

// The floor: the library's own loop with the same buffer sizes, nothing else.
bool PlainLoop(int method, FileHandle in, FileHandle out, int sum, uint32_t* count, uint32_t* checksum) {
  std::vector<uint8_t> inBuf(InChunk), outBuf(OutBlock);
  uint32_t remaining = FileSize(in) - 1, total = 0, value = 0;
  FileSeek(in, 1, SeekStart);
  z_stream z{};
  bz_stream b{};
  if (method == 1 ? inflateInit(&z) != Z_OK : BZ2_bzDecompressInit(&b, 0, 0) != BZ_OK) return false;
  bool ended = false, ok = true;
  while (!ended && ok) {
    uint32_t n = remaining < InChunk ? remaining : InChunk;
    if (n == 0 || FileRead(in, inBuf.data(), n) != 0) break;
    remaining -= n;
    if (method == 1) {
      z.next_in = inBuf.data();
      z.avail_in = n;
    } else {
      b.next_in = reinterpret_cast<char*>(inBuf.data());
      b.avail_in = n;
    }
    do {
      uint32_t produced;
      if (method == 1) {
        z.next_out = outBuf.data();
        z.avail_out = OutBlock;
        int rc = inflate(&z, Z_NO_FLUSH);
        ended = rc == Z_STREAM_END;
        ok = rc == Z_OK || ended;
        produced = OutBlock - z.avail_out;
      } else {
        b.next_out = reinterpret_cast<char*>(outBuf.data());
        b.avail_out = OutBlock;
        int rc = BZ2_bzDecompress(&b);
        ended = rc == BZ_STREAM_END;
        ok = rc == BZ_OK || ended;
        produced = OutBlock - b.avail_out;
      }
      if (produced && FileWrite(out, outBuf.data(), produced) != 0) ok = false;
      if (sum == 1) value = RollingChecksum(value, outBuf.data(), produced);
      if (sum == 2) value = CandidateChecksum(value, outBuf.data(), produced);
      total += produced;
    } while (ok && !ended && (method == 1 ? z.avail_out : b.avail_out) == 0);
  }
  if (method == 1) inflateEnd(&z);
  else BZ2_bzDecompressEnd(&b);
  *count = total;
  *checksum = value;
  return ok && ended;
}

// kind 0 = plain, 1 = plain+sum, 2 = plain+candidate sum, 3 = decoder
void Measure(int kind, int method, const std::string& stream, const std::string& outPath, Outcome& best) {
  FileHandle in = FileOpenRead(stream.c_str());
  FileHandle out = FileCreate(outPath.c_str());
  uint64_t count = 0;
  uint32_t checksum = 0;
  auto start = std::chrono::steady_clock::now();
  bool ok;
  uint32_t plainCount = 0;
  if (kind == 3) ok = DecodeStreamToFile(out, &in, 0, &count, &checksum) == 0;
  else {
    ok = PlainLoop(method, in, out, kind, &plainCount, &checksum);
    count = plainCount;
  }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  FileClose(in);
  FileClose(out);
  best.ok = best.ok && ok;
  best.count = uint32_t(count);
  best.checksum = checksum;
  if (seconds < best.seconds) best.seconds = seconds;
}

}  // namespace

int main(int argc, char** argv) {
  std::string dir = argc > 1 ? argv[1] : "/tmp/tarnel-decode-bench";
  int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
  std::string data = dir + "/data.bin", zlibStream = dir + "/data.zlib-stream", bzipStream = dir + "/data.bz2-stream";
  const char* compiler = "/usr/lib/gcc/x86_64-linux-gnu/12/cc1plus";
  if (!Exists(data) || !Exists(zlibStream) || !Exists(bzipStream)) {
    std::printf("making the data once:\n");
    if (!Run("mkdir -p '" + dir + "'") ||
        !Run("{ cat " + std::string(compiler) + "; tar cf - -C /usr include 2>/dev/null; } | head -c 104857600 > '" +
             data + "'") ||
        !Run("{ printf '\\001'; pigz -p 8 -z -c '" + data + "'; } > '" + zlibStream + "'") ||
        !Run("{ printf '\\002'; bzip2 -9 -c '" + data + "'; } > '" + bzipStream + "'")) {
      std::fprintf(stderr, "cannot make the benchmark data\n");
      return 1;
    }
  }
  // The reference checksum of the data itself.
  std::vector<uint8_t> bytes;
  {
    FileHandle f = FileOpenRead(data.c_str());
    bytes.resize(FileSize(f));
    if (FileRead(f, bytes.data(), uint32_t(bytes.size())) != 0) return 1;
    FileClose(f);
  }
  uint32_t expected = RollingChecksum(0, bytes.data(), bytes.size());
  // The candidate must agree everywhere, also from start values that force its slow way.
  bool agrees = CandidateChecksum(0, bytes.data(), bytes.size()) == expected;
  for (uint32_t i = 0, x = 1; i < 200000 && agrees; i++) {
    x = x * 1103515245 + 12345;
    uint32_t start = (i & 1) ? (x | 0xFF00) : x;
    size_t at = (x ^ (i << 11)) % (bytes.size() - 512), n = (x >> 7) % 512;
    agrees = CandidateChecksum(start, &bytes[at], n) == RollingChecksum(start, &bytes[at], n);
  }
  std::printf("candidate checksum %s RollingChecksum\n", agrees ? "agrees with" : "DIFFERS FROM");
  double megabytes = double(bytes.size()) / 1e6;
  bytes.clear();
  bytes.shrink_to_fit();

  std::string out = dir + "/out.bin";
  const char* kinds[4] = {"plain", "plain+sum", "plain+cand", "decoder"};
  int failures = agrees ? 0 : 1;
  for (int method : {1, 2}) {
    const std::string& stream = method == 1 ? zlibStream : bzipStream;
    Outcome best[4];
    for (int r = 0; r < rounds; r++)
      for (int kind = 0; kind < 4; kind++) Measure(kind, method, stream, out, best[kind]);
    std::printf("\n%s, %.1f MB out, best of %d rounds:\n", method == 1 ? "zlib (pigz -z)" : "bzip2 -9", megabytes,
                rounds);
    for (int kind = 0; kind < 4; kind++) {
      bool right = best[kind].ok && best[kind].count == uint32_t(megabytes * 1e6 + 0.5) &&
                   (kind == 0 || best[kind].checksum == expected);
      failures += !right;
      std::printf("  %-10s %7.3f s  %7.1f MB/s  %5.3f x plain  %5.3f x plain+sum%s\n", kinds[kind], best[kind].seconds,
                  megabytes / best[kind].seconds, best[kind].seconds / best[0].seconds,
                  best[kind].seconds / best[1].seconds, right ? "" : "  WRONG OUTPUT");
    }
  }
  std::remove(out.c_str());
  return failures ? 1 : 0;
}
