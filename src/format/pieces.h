// Streams in pieces: a large file's data made of independent pieces, each a complete
// CompressedStream of its own (method byte first) that decodes alone, back to back, so
// that several threads decode one file at once. Met only in archives whose builder made
// such pieces; every other item reads as before.
//
// An item whose data is in pieces has the ExtraFlags bit PiecedStream: its dataOffset and
// dataLength cover all its pieces, and the StreamPieces record (tag 0x1451) after its
// language's item table (and item components) holds the table of each such item, in the
// item table's order:
//   per pieced item: u32 count (2 to StreamPiecesLimit), then count x {u32 compressed
//   length (method byte included, at least 1), u32 decoded length (at least 1)}.
// The payload ends after the last item's table. The compressed lengths add up to the
// item's dataLength and the decoded lengths to its fileSize; a pieced item is never a
// solid member nor the uninstaller. A table that does not add up, an item with the bit
// and no table, or a table without its item is a damaged archive (refused at load).
#pragma once
#include <cstdint>

inline constexpr uint32_t StreamPiecesLimit = 65536;

namespace stream_pieces {
inline constexpr uint32_t Count = 0;         // u32, per pieced item
inline constexpr uint32_t Pieces = 4;        // then count entries
inline constexpr uint32_t EntrySize = 8;     // u32 compressed length, u32 decoded length
inline constexpr uint32_t Packed = 0, Unpacked = 4;
}  // namespace stream_pieces

// Whether the record (null or size 0: none) fits the item table (its payload as the loader
// keeps it, the entries' sizes already checked).
bool CheckStreamPieces(const uint8_t* items, uint32_t itemsSize, const uint8_t* pieces, uint32_t piecesSize);

// The table of the ordinal-th pieced item (from 0) of a checked record: its first entry,
// and its count in *count; null when there is none.
const uint8_t* FindStreamPieces(const uint8_t* pieces, uint32_t piecesSize, uint32_t ordinal, uint32_t* count);
