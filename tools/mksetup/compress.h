// CompressedStreams for the file data: the method byte, then a zlib (RFC 1950) or a
// bzip2 stream, or an LZMA stream (the writer's, from liblzma). zlib streams of small files come from libdeflate where it is
// available (the same format, made faster); the setup inflates them with zlib.
//
// A large file is cut into pieces that are compressed on several cores and joined
// into one ordinary stream: zlib pieces are raw deflate runs primed with the 32 KiB
// before them and ended by a sync flush; bzip2 pieces are exactly the blocks a serial
// compressor would make, so the joined stream is the serial stream, bit for bit.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "writer/writer.h"

namespace mksetup {

writer::Bytes CompressData(const uint8_t* data, size_t n, writer::Compression c);

// Where the pieces of a file start (the first is 0); one piece: compress it whole.
std::vector<size_t> PlanPieces(const uint8_t* data, size_t n, writer::Compression c);
// Piece k of a plan, compressed on its own.
writer::Bytes CompressPiece(const uint8_t* data, size_t n, writer::Compression c,
                            const std::vector<size_t>& starts, size_t k);
// The CompressedStream of the whole file from its compressed pieces.
writer::Bytes JoinPieces(const std::vector<writer::Bytes>& pieces, const uint8_t* data, size_t n,
                         writer::Compression c);

// A file that does not compress: when a zlib stream of stored blocks is smaller than
// the compressed stream, that stream (the setup inflates it like any other). An LZMA
// stream stays as it is: it stores what does not compress in chunks of its own.
writer::Bytes StoreIfSmaller(writer::Bytes stream, const uint8_t* data, size_t n);
// The size of that stored stream, method byte included.
size_t StoredSize(size_t n);

// The other stream method at the same level: bzip2 for zlib and zlib for bzip2. LZMA
// has none: a setup that asks for LZMA carries no other decoder for its sake.
inline writer::Compression OtherMethod(writer::Compression c) {
  if (c.method == writer::Method::Lzma) return c;
  return {c.method == writer::Method::Bzip2 ? writer::Method::Zlib : writer::Method::Bzip2, c.level};
}

// The block starts of a serial bzip2 compressor with this block size (1..9): a block
// holds at most 100,000 x level - 19 bytes after the first run-length coding.
std::vector<size_t> Bzip2BlockStarts(const uint8_t* data, size_t n, int level);

}  // namespace mksetup
