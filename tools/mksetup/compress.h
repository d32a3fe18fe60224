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

// Files in independent pieces (format/pieces.h): each piece a complete stream of its own
// that decodes alone, so that the setup decodes one large file on several cores.
// `pieces` is compression.pieces: 1 = every file one stream; otherwise zlib files from
// 4 MiB come in pieces of 1 MiB, bzip2 files of two blocks or more a piece per block (as
// the serial compressor cuts them), and LZMA files of at least LzmaPiecesFrom in at most
// `pieces` pieces of equal size, none below LzmaPieceMinimum. The plan: where each piece
// starts in the file (the first is 0; one = one ordinary stream).
inline constexpr uint32_t DefaultPieces = 4;  // a 4-core machine's cores
inline constexpr uint32_t MaxPieces = 64;
inline constexpr size_t LzmaPiecesFrom = size_t(8) << 20;
inline constexpr size_t LzmaPieceMinimum = size_t(4) << 20;
std::vector<size_t> PlanStreams(const uint8_t* data, size_t n, writer::Compression c, uint32_t pieces);
// The compressing tasks of a file in pieces: where each starts; each lies in one piece
// (an LZMA piece is compressed as a large file is, in parts of LzmaPieceBytes).
std::vector<size_t> PlanStreamTasks(const std::vector<size_t>& streams, size_t n, writer::Compression c);
// Task k, compressed on its own; data is the whole file.
writer::Bytes CompressStreamTask(const uint8_t* data, size_t n, writer::Compression c,
                                 const std::vector<size_t>& streams, const std::vector<size_t>& tasks, size_t k);
// The file's data (its pieces back to back) and their table from the compressed tasks.
writer::Bytes JoinStreams(const std::vector<writer::Bytes>& parts, const uint8_t* data, size_t n,
                          writer::Compression c, const std::vector<size_t>& streams,
                          const std::vector<size_t>& tasks, writer::PieceSizes* table);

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
