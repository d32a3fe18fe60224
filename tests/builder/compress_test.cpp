// Large files compressed in pieces: the joined bzip2 stream is the serial stream bit
// for bit, and the joined zlib stream inflates with zlib to the input.
#include <gtest/gtest.h>
#include <zlib.h>

#include <random>

#if defined(MKSETUP_LIBDEFLATE)
#include <libdeflate.h>
#endif

#include "compress.h"
#include "writer/writer.h"

using writer::Bytes;

namespace {

// Text, runs of exactly four equal bytes (the worst case of bzip2's run coding), long
// runs and noise, so that block boundaries fall inside and between runs.
Bytes Mixed(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  Bytes b;
  b.reserve(n);
  while (b.size() < n) {
    switch (rng() % 4) {
      case 0: for (int i = 0; i < 2000; ++i) b.push_back(uint8_t('a' + rng() % 26)); break;
      case 1: for (int i = 0; i < 3000; ++i) b.insert(b.end(), 4, uint8_t(rng())); break;
      case 2: b.insert(b.end(), 600 + rng() % 2000, uint8_t(rng())); break;
      default: for (int i = 0; i < 5000; ++i) b.push_back(uint8_t(rng())); break;
    }
  }
  b.resize(n);
  return b;
}

Bytes InPieces(const Bytes& data, writer::Compression c) {
  std::vector<size_t> starts = mksetup::PlanPieces(data.data(), data.size(), c);
  EXPECT_GT(starts.size(), 1u) << data.size() << " bytes, level " << c.level;
  std::vector<Bytes> pieces;
  for (size_t k = 0; k < starts.size(); ++k)
    pieces.push_back(mksetup::CompressPiece(data.data(), data.size(), c, starts, k));
  return mksetup::JoinPieces(pieces, data.data(), data.size(), c);
}

}  // namespace

TEST(BuilderCompress, Bzip2PiecesJoinToTheSerialStream) {
  struct Case { size_t size; unsigned seed; int level; };
  const Case cases[] = {{2500000, 1, 9}, {1300000, 2, 1}, {900001, 3, 1}};
  for (const Case& c : cases) {
    Bytes data = Mixed(c.size, c.seed);
    writer::Compression bz{writer::Method::Bzip2, c.level};
    Bytes serial = writer::CompressStream(data.data(), data.size(), bz);
    ASSERT_FALSE(serial.empty());
    EXPECT_EQ(InPieces(data, bz), serial) << "size " << c.size << " level " << c.level;
  }
  // A file of one repeated byte: runs of 255 fill blocks with very many input bytes.
  Bytes runs(12000000, 'x');
  writer::Compression bz{writer::Method::Bzip2, 1};
  EXPECT_EQ(InPieces(runs, bz), writer::CompressStream(runs.data(), runs.size(), bz));
}

TEST(BuilderCompress, ZlibPiecesInflateToTheInput) {
  for (int level : {1, 6, 9}) {
    Bytes data = Mixed(4500000 + 12345, 10 + level);
    Bytes s = InPieces(data, writer::Compression{writer::Method::Zlib, level});
    ASSERT_EQ(s[0], MethodZlib);
    Bytes back(data.size() + 1);
    uLongf n = uLongf(back.size());
    ASSERT_EQ(uncompress(back.data(), &n, s.data() + 1, uLong(s.size() - 1)), Z_OK) << level;
    back.resize(n);
    EXPECT_EQ(back, data) << level;
    // Pieces cost little against the file compressed whole at the same level (zlib's
    // own deflate, the fallback without libdeflate, loses more at its sync flushes).
#if defined(MKSETUP_LIBDEFLATE)
    libdeflate_compressor* c = libdeflate_alloc_compressor(level);
    ASSERT_NE(c, nullptr);
    Bytes whole(libdeflate_zlib_compress_bound(c, data.size()) + 1);
    whole.resize(libdeflate_zlib_compress(c, data.data(), data.size(), whole.data() + 1, whole.size() - 1) + 1);
    libdeflate_free_compressor(c);
    const double allowed = 1.005;
#else
    Bytes whole = mksetup::CompressData(data.data(), data.size(), writer::Compression{writer::Method::Zlib, level});
    const double allowed = 1.02;
#endif
    EXPECT_LT(double(s.size()), double(whole.size()) * allowed + 64) << level;
  }
}

TEST(BuilderCompress, DataThatDoesNotCompressIsStored) {
  std::mt19937 rng(5);
  for (size_t n : {size_t(1), size_t(65535), size_t(65536), size_t(300000)}) {
    Bytes data(n);
    for (uint8_t& b : data) b = uint8_t(rng());
    writer::Compression bz{writer::Method::Bzip2, 9};
    Bytes s = mksetup::StoreIfSmaller(mksetup::CompressData(data.data(), n, bz), data.data(), n);
    ASSERT_EQ(s[0], MethodZlib) << n;
    EXPECT_LE(s.size(), n + 5 * (n / 65535 + 1) + 8) << n;
    Bytes back(n);
    uLongf got = uLongf(n);
    ASSERT_EQ(uncompress(back.data(), &got, s.data() + 1, uLong(s.size() - 1)), Z_OK) << n;
    EXPECT_EQ(got, n);
    EXPECT_EQ(back, data) << n;
  }
  // A file that compresses keeps its stream.
  Bytes text(100000, 'a');
  Bytes z = mksetup::CompressData(text.data(), text.size(), writer::Compression{writer::Method::Bzip2, 9});
  EXPECT_EQ(mksetup::StoreIfSmaller(z, text.data(), text.size()), z);
}
