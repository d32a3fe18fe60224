#include "compress.h"

#ifdef _WIN32
#include "writer/bz2_rename.h"  // the writer's copy of libbzip2
#endif
#include <bzlib.h>
#include <zlib.h>

#include <algorithm>
#include <stdexcept>
#include <string>

#if defined(MKSETUP_LIBDEFLATE)
#include <libdeflate.h>
#endif

namespace mksetup {

namespace {

using writer::Bytes;

constexpr size_t ZlibPiece = 1 << 20;        // input bytes per zlib piece
constexpr size_t ZlibSplitFrom = 4 << 20;    // files below this are compressed whole
constexpr size_t Window = 32768;             // the deflate window a piece is primed with

#if defined(MKSETUP_LIBDEFLATE)
// zlib level 9 asks for the smallest stream: for a file compressed whole (below
// ZlibSplitFrom), libdeflate's strongest level (12), 2 to 3 % smaller than its level 9
// at about eight times the time. The pieces of large files stay at 9: they are most of
// a large setup's work, and level 12 would take 2.5 times as long for 3 %.
int LibdeflateLevel(int level) { return level >= 9 ? 12 : level; }
#endif

Bytes Bzip2Whole(const uint8_t* data, size_t n, int level) {
  // bzip2 may grow incompressible data by 1 % plus 600 bytes.
  unsigned cap = static_cast<unsigned>(n + n / 100 + 601);
  Bytes out(cap);
  int r = BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(out.data()), &cap,
                                   const_cast<char*>(reinterpret_cast<const char*>(data)),
                                   static_cast<unsigned>(n), level, 0, 0);
  if (r != BZ_OK) throw std::runtime_error("bzip2 compression failed (" + std::to_string(r) + ")");
  out.resize(cap);
  return out;
}

// Appends bits, most significant first, as bzip2 writes them.
struct BitWriter {
  Bytes out;
  uint64_t acc = 0;
  int bits = 0;
  void Put(uint32_t v, int n) {  // n <= 32
    acc = (acc << n) | (v & ((n == 32) ? 0xFFFFFFFFu : ((1u << n) - 1)));
    bits += n;
    while (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<uint8_t>(acc >> bits));
    }
  }
  void Flush() {
    if (bits) Put(0, 8 - bits);
  }
};

uint32_t Bits(const Bytes& b, size_t bit, int n) {  // n <= 32, from bit position `bit`
  uint32_t v = 0;
  for (int i = 0; i < n; ++i, ++bit) v = (v << 1) | ((b[bit >> 3] >> (7 - (bit & 7))) & 1);
  return v;
}

Bytes Bzip2Join(const std::vector<Bytes>& pieces, int level) {
  BitWriter w;
  w.out.reserve(pieces.size() * 800000);
  for (char ch : {'B', 'Z', 'h'}) w.Put(static_cast<uint8_t>(ch), 8);
  w.Put(static_cast<uint32_t>('0' + level), 8);
  uint32_t combined = 0;
  for (const Bytes& s : pieces) {
    // One block: its CRC follows the block magic at byte 10; the end-of-stream magic
    // and the stream CRC (the block's own) close the stream, then up to 7 zero bits.
    if (s.size() < 14 + 10) throw std::runtime_error("bzip2 piece too short");
    uint32_t crc = (uint32_t(s[10]) << 24) | (uint32_t(s[11]) << 16) | (uint32_t(s[12]) << 8) | s[13];
    size_t end = 0;
    for (int pad = 0; pad < 8 && !end; ++pad) {
      size_t at = s.size() * 8 - pad - 80;
      if (Bits(s, at, 24) == 0x177245 && Bits(s, at + 24, 24) == 0x385090 && Bits(s, at + 48, 32) == crc) end = at;
    }
    if (!end) throw std::runtime_error("bzip2 piece holds more than one block");
    // Bits 32 .. end: the block, byte-aligned at its start.
    size_t full = (end - 32) / 8;
    for (size_t i = 0; i < full; ++i) w.Put(s[4 + i], 8);
    int rest = static_cast<int>((end - 32) % 8);
    if (rest) w.Put(s[4 + full] >> (8 - rest), rest);
    combined = ((combined << 1) | (combined >> 31)) ^ crc;
  }
  w.Put(0x177245, 24);
  w.Put(0x385090, 24);
  w.Put(combined, 32);
  w.Flush();
  return std::move(w.out);
}

#if defined(MKSETUP_LIBDEFLATE)
// Makes a complete raw deflate stream continuable: finds the header of its last block
// by inflating it block by block, clears that block's final bit, and appends an empty
// stored block so that the next run starts on a byte boundary.
void MakeContinuable(Bytes& raw) {
  z_stream z{};
  if (inflateInit2(&z, -15) != Z_OK) throw std::runtime_error("out of memory for zlib");
  Bytes scratch(1 << 16);
  z.next_in = raw.data();
  z.avail_in = static_cast<uInt>(raw.size());
  // data_type holds the bits inflate has taken in but not used (below 64), plus 64
  // and 128 for its flags.
  size_t lastAt = 0;  // byte and bit of the current block's final bit
  uint8_t lastMask = 1;
  int unused = -1;
  for (;;) {
    z.next_out = scratch.data();
    z.avail_out = static_cast<uInt>(scratch.size());
    int r = inflate(&z, Z_BLOCK);
    if (r == Z_STREAM_END) { unused = z.data_type & 63; break; }
    if (r != Z_OK) break;
    if ((z.data_type & 128) && (z.data_type & 64)) {  // after the last block
      unused = z.data_type & 63;
      break;
    }
    if (z.data_type & 128) {  // at a block boundary: the next header starts here
      size_t bit = static_cast<size_t>(z.next_in - raw.data()) * 8 - (z.data_type & 63);
      lastAt = bit / 8;
      lastMask = static_cast<uint8_t>(1u << (bit % 8));
    }
  }
  inflateEnd(&z);
  if (unused < 0 || unused > 7 || lastAt >= raw.size()) throw std::runtime_error("zlib piece does not inflate");
  raw[lastAt] &= static_cast<uint8_t>(~lastMask);
  // Stored block header (final 0, type 00) in the spare bits, or in one more byte.
  if (unused < 3) raw.push_back(0);
  for (uint8_t b : {0x00, 0x00, 0xFF, 0xFF}) raw.push_back(b);
}

Bytes DeflatePiece(const uint8_t* data, size_t n, int level, const std::vector<size_t>& starts, size_t k) {
  size_t from = starts[k], to = k + 1 < starts.size() ? starts[k + 1] : n;
  libdeflate_compressor* c = libdeflate_alloc_compressor(level);
  if (!c) throw std::runtime_error("out of memory for the zlib compressor");
  size_t bound = libdeflate_deflate_compress_bound(c, to - from);
  Bytes out(bound);
  size_t got = libdeflate_deflate_compress(c, data + from, to - from, out.data(), bound);
  libdeflate_free_compressor(c);
  if (!got) throw std::runtime_error("zlib compression failed");
  out.resize(got);
  if (k + 1 < starts.size()) MakeContinuable(out);
  return out;
}
#else
// A raw deflate run of one piece, primed with the window before it; every piece but
// the last ends with a sync flush (byte-aligned, not final).
Bytes DeflatePiece(const uint8_t* data, size_t n, int level, const std::vector<size_t>& starts, size_t k) {
  size_t from = starts[k], to = k + 1 < starts.size() ? starts[k + 1] : n;
  bool last = k + 1 == starts.size();
  z_stream z{};
  if (deflateInit2(&z, level, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("out of memory for the zlib compressor");
  if (from > 0) {
    size_t d = from < Window ? from : Window;
    deflateSetDictionary(&z, data + from - d, static_cast<uInt>(d));
  }
  Bytes out(deflateBound(&z, static_cast<uLong>(to - from)) + 16);
  z.next_in = const_cast<Bytef*>(data + from);
  z.avail_in = static_cast<uInt>(to - from);
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  int r = deflate(&z, last ? Z_FINISH : Z_SYNC_FLUSH);
  bool ok = last ? r == Z_STREAM_END : (r == Z_OK && z.avail_in == 0);
  out.resize(out.size() - z.avail_out);
  deflateEnd(&z);
  if (!ok) throw std::runtime_error("zlib compression failed");
  return out;
}
#endif

}  // namespace

Bytes CompressData(const uint8_t* data, size_t n, writer::Compression c) {
  // An empty file is the method byte alone: the setup decodes that to nothing.
  if (n == 0) return Bytes(1, c.method == writer::Method::Stored ? uint8_t(MethodZlib) : uint8_t(c.method));
  if (c.method == writer::Method::Lzma) {
    Bytes s = writer::CompressStream(data, n, c);
    if (s.empty()) throw std::runtime_error("LZMA compression failed (out of memory?)");
    return s;
  }
  if (c.method == writer::Method::Bzip2) {
    Bytes s = Bzip2Whole(data, n, c.level);
    s.insert(s.begin(), MethodBzip2);
    return s;
  }
#if defined(MKSETUP_LIBDEFLATE)
  // One compressor per thread: allocating it costs more than compressing a small file.
  struct Owner {
    libdeflate_compressor* c = nullptr;
    int level = 0;
    ~Owner() { if (c) libdeflate_free_compressor(c); }
  };
  thread_local Owner owner;
  if (!owner.c || owner.level != c.level) {
    if (owner.c) libdeflate_free_compressor(owner.c);
    owner.c = libdeflate_alloc_compressor(LibdeflateLevel(c.level));
    owner.level = c.level;
    if (!owner.c) throw std::runtime_error("out of memory for the zlib compressor");
  }
  size_t bound = libdeflate_zlib_compress_bound(owner.c, n);
  Bytes out(1 + bound);
  out[0] = MethodZlib;
  size_t got = libdeflate_zlib_compress(owner.c, data, n, out.data() + 1, bound);
  if (!got) throw std::runtime_error("zlib compression failed");
  out.resize(1 + got);
  return out;
#else
  Bytes out = writer::CompressStream(data, n, c);
  if (out.empty()) throw std::runtime_error("zlib compression failed (out of memory?)");
  return out;
#endif
}

std::vector<size_t> Bzip2BlockStarts(const uint8_t* data, size_t n, int level) {
  // The serial compressor's first run-length coding: runs of 4 to 255 equal bytes take
  // 5 block bytes, shorter runs their length; a block is cut when it is full before
  // the next byte is added, and the run still open then belongs to the next block.
  const size_t max = 100000 * size_t(level) - 19;
  std::vector<size_t> starts{0};
  size_t block = 0;  // bytes in the current block
  int ch = 256, len = 0;
  for (size_t i = 0; i < n; ++i) {
    if (block >= max) {
      starts.push_back(i - (ch < 256 ? len : 0));
      block = 0;
    }
    int b = data[i];
    if (b != ch || len == 255) {
      if (ch < 256) block += len < 4 ? len : 5;
      ch = b;
      len = 1;
    } else {
      ++len;
    }
  }
  return starts;
}

std::vector<size_t> PlanPieces(const uint8_t* data, size_t n, writer::Compression c) {
  if (c.method == writer::Method::Lzma) {
    std::vector<size_t> starts;
    for (size_t at = 0; at < n || at == 0; at += writer::LzmaPieceBytes) starts.push_back(at);
    return starts;
  }
  if (c.method == writer::Method::Bzip2) {
    if (n < 2 * 100000 * size_t(c.level)) return {0};
    return Bzip2BlockStarts(data, n, c.level);
  }
  if (n < ZlibSplitFrom) return {0};
  std::vector<size_t> starts;
  for (size_t at = 0; at < n; at += ZlibPiece) starts.push_back(at);
  return starts;
}

Bytes CompressPiece(const uint8_t* data, size_t n, writer::Compression c, const std::vector<size_t>& starts,
                    size_t k) {
  if (starts.size() == 1) return CompressData(data, n, c);
  if (c.method == writer::Method::Lzma) {
    Bytes p = writer::LzmaPiece(data, n, c, k);
    if (p.empty()) throw std::runtime_error("LZMA compression failed (out of memory?)");
    return p;
  }
  if (c.method == writer::Method::Bzip2) {
    size_t from = starts[k], to = k + 1 < starts.size() ? starts[k + 1] : n;
    return Bzip2Whole(data + from, to - from, c.level);
  }
  return DeflatePiece(data, n, c.level, starts, k);
}

Bytes JoinPieces(const std::vector<Bytes>& pieces, const uint8_t* data, size_t n, writer::Compression c) {
  if (pieces.size() == 1) return pieces[0];
  Bytes out;
  if (c.method == writer::Method::Lzma) {
    out = writer::LzmaJoin(writer::LzmaHeader(data, n, c), pieces);
    if (out.empty()) throw std::runtime_error("LZMA compression failed");
    return out;
  }
  if (c.method == writer::Method::Bzip2) {
    out = Bzip2Join(pieces, c.level);
    out.insert(out.begin(), MethodBzip2);
    return out;
  }
  // zlib: header (deflate, 32 KiB window, level hint), the runs, Adler-32 of the data.
  size_t total = 0;
  for (const Bytes& p : pieces) total += p.size();
  out.reserve(total + 7);
  int hint = c.level >= 7 ? 3 : c.level >= 6 ? 2 : c.level >= 2 ? 1 : 0;
  uint16_t header = static_cast<uint16_t>(0x7800 | (hint << 6));
  header = static_cast<uint16_t>(header + (31 - header % 31) % 31);
  out.push_back(MethodZlib);
  out.push_back(static_cast<uint8_t>(header >> 8));
  out.push_back(static_cast<uint8_t>(header));
  for (const Bytes& p : pieces) out.insert(out.end(), p.begin(), p.end());
  uLong a = adler32(0L, Z_NULL, 0);
  for (size_t at = 0; at < n;) {
    size_t step = n - at < (1u << 30) ? n - at : (1u << 30);
    a = adler32(a, data + at, static_cast<uInt>(step));
    at += step;
  }
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<uint8_t>(a >> s));
  return out;
}

std::vector<size_t> PlanStreams(const uint8_t* data, size_t n, writer::Compression c, uint32_t pieces) {
  if (pieces <= 1) return {0};
  if (c.method == writer::Method::Lzma) {
    if (n < LzmaPiecesFrom) return {0};
    size_t k = n / LzmaPieceMinimum < pieces ? n / LzmaPieceMinimum : pieces;
    const size_t align = 64 << 10;
    size_t step = ((n + k - 1) / k + align - 1) / align * align;
    std::vector<size_t> starts;
    for (size_t at = 0; at < n; at += step) starts.push_back(at);
    return starts;
  }
  return PlanPieces(data, n, c);  // zlib's runs, bzip2's blocks: each a stream of its own
}

std::vector<size_t> PlanStreamTasks(const std::vector<size_t>& streams, size_t n, writer::Compression c) {
  if (c.method != writer::Method::Lzma) return streams;
  std::vector<size_t> tasks;
  for (size_t j = 0; j < streams.size(); ++j) {
    size_t end = j + 1 < streams.size() ? streams[j + 1] : n;
    for (size_t at = streams[j]; at < end; at += writer::LzmaPieceBytes) tasks.push_back(at);
  }
  return tasks;
}

namespace {

// The piece of the file that holds byte `at`: its start and length.
std::pair<size_t, size_t> StreamAround(const std::vector<size_t>& streams, size_t n, size_t at) {
  size_t j = size_t(std::upper_bound(streams.begin(), streams.end(), at) - streams.begin()) - 1;
  size_t end = j + 1 < streams.size() ? streams[j + 1] : n;
  return {streams[j], end - streams[j]};
}

// An LZMA piece's streams filter code as the whole file would: the file's header decides.
writer::Compression ForPieces(const uint8_t* data, size_t n, writer::Compression c) {
  if (c.method == writer::Method::Lzma && c.code < 0) c.code = c.branchFilter && writer::LooksLikeX86Code(data, n);
  return c;
}

// A zlib piece: a stream of its own at the file's level (libdeflate's 9 for the pieces of
// large files, as their runs were before).
Bytes ZlibPieceStream(const uint8_t* data, size_t n, int level) {
#if defined(MKSETUP_LIBDEFLATE)
  libdeflate_compressor* c = libdeflate_alloc_compressor(level);
  if (!c) throw std::runtime_error("out of memory for the zlib compressor");
  size_t bound = libdeflate_zlib_compress_bound(c, n);
  Bytes out(1 + bound);
  out[0] = MethodZlib;
  size_t got = libdeflate_zlib_compress(c, data, n, out.data() + 1, bound);
  libdeflate_free_compressor(c);
  if (!got) throw std::runtime_error("zlib compression failed");
  out.resize(1 + got);
  return out;
#else
  Bytes out = writer::CompressStream(data, n, writer::Compression{writer::Method::Zlib, level});
  if (out.empty()) throw std::runtime_error("zlib compression failed (out of memory?)");
  return out;
#endif
}

}  // namespace

Bytes CompressStreamTask(const uint8_t* data, size_t n, writer::Compression c, const std::vector<size_t>& streams,
                         const std::vector<size_t>& tasks, size_t k) {
  auto [from, len] = StreamAround(streams, n, tasks[k]);
  if (c.method == writer::Method::Lzma) {
    Bytes p = writer::LzmaPiece(data + from, len, ForPieces(data, n, c), (tasks[k] - from) / writer::LzmaPieceBytes);
    if (p.empty()) throw std::runtime_error("LZMA compression failed (out of memory?)");
    return p;
  }
  if (c.method == writer::Method::Bzip2) {
    Bytes s = Bzip2Whole(data + from, len, c.level);
    s.insert(s.begin(), MethodBzip2);
    return s;
  }
  return ZlibPieceStream(data + from, len, c.level);
}

Bytes JoinStreams(const std::vector<Bytes>& parts, const uint8_t* data, size_t n, writer::Compression c,
                  const std::vector<size_t>& streams, const std::vector<size_t>& tasks, writer::PieceSizes* table) {
  Bytes out;
  table->clear();
  writer::Compression lzma = ForPieces(data, n, c);
  for (size_t j = 0, k = 0; j < streams.size(); ++j) {
    auto [from, len] = StreamAround(streams, n, streams[j]);
    Bytes piece;
    if (c.method == writer::Method::Lzma) {
      std::vector<Bytes> own;
      for (; k < tasks.size() && tasks[k] < from + len; ++k) own.push_back(parts[k]);
      piece = writer::LzmaJoin(writer::LzmaHeader(data + from, len, lzma), own);
      if (piece.empty()) throw std::runtime_error("LZMA compression failed");
    } else {
      piece = parts[k++];
    }
    if (piece.size() > 0xFFFFFFFFu) throw std::runtime_error("a piece of a file compresses to 4 GiB or more");
    table->push_back({uint32_t(piece.size()), uint32_t(len)});
    out.insert(out.end(), piece.begin(), piece.end());
  }
  return out;
}

size_t StoredSize(size_t n) {
  const size_t block = 65535;
  size_t blocks = n ? (n + block - 1) / block : 1;
  return 1 + 2 + blocks * 5 + n + 4;
}

Bytes StoreIfSmaller(Bytes stream, const uint8_t* data, size_t n) {
  if (!stream.empty() && stream[0] == MethodLzma) return stream;
  const size_t block = 65535;
  size_t blocks = n ? (n + block - 1) / block : 1;
  size_t stored = StoredSize(n);
  if (stored >= stream.size()) return stream;
  Bytes out;
  out.reserve(stored);
  out.push_back(MethodZlib);
  out.push_back(0x78);  // deflate, 32 KiB window, fastest: 0x7801 is a multiple of 31
  out.push_back(0x01);
  for (size_t k = 0, at = 0; k < blocks; ++k) {
    size_t len = n - at < block ? n - at : block;
    out.push_back(k + 1 == blocks ? 1 : 0);  // final bit, type 00 (stored), byte-aligned
    out.push_back(static_cast<uint8_t>(len));
    out.push_back(static_cast<uint8_t>(len >> 8));
    out.push_back(static_cast<uint8_t>(~len));
    out.push_back(static_cast<uint8_t>(~len >> 8));
    out.insert(out.end(), data + at, data + at + len);
    at += len;
  }
  uLong a = adler32(0L, Z_NULL, 0);
  for (size_t at = 0; at < n;) {
    size_t step = n - at < (1u << 30) ? n - at : (1u << 30);
    a = adler32(a, data + at, static_cast<uInt>(step));
    at += step;
  }
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<uint8_t>(a >> s));
  return out;
}

}  // namespace mksetup
