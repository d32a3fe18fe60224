#include "format/pieces.h"

#include "format/format.h"

bool CheckStreamPieces(const uint8_t* items, uint32_t itemsSize, const uint8_t* pieces, uint32_t piecesSize) {
  using namespace stream_pieces;
  if (!items || itemsSize < 4) return piecesSize == 0;
  uint32_t count = LoadU32(items), at = 4, used = 0;
  for (uint32_t i = 0; i < count; i++) {
    if (itemsSize - at < sizeof(ItemEntry)) return false;
    ItemEntry e;
    memcpy(&e, items + at, sizeof e);
    if (e.entrySize < sizeof(ItemEntry) || e.entrySize > itemsSize - at) return false;
    const ItemEntry* view = reinterpret_cast<const ItemEntry*>(items + at);
    at += e.entrySize;
    if (!(e.extraFlags & PiecedStream)) continue;
    if ((e.extraFlags & SolidMember) || HasUninstallerMark(e.status) || !pieces) return false;
    if (piecesSize - used < Pieces) return false;
    uint32_t n = LoadU32(pieces + used + Count);
    used += Pieces;
    if (n < 2 || n > StreamPiecesLimit || (piecesSize - used) / EntrySize < n) return false;
    uint64_t packed = 0, unpacked = 0;
    for (uint32_t k = 0; k < n; k++, used += EntrySize) {
      uint32_t p = LoadU32(pieces + used + Packed), u = LoadU32(pieces + used + Unpacked);
      if (p == 0 || u == 0) return false;
      packed += p;
      unpacked += u;
    }
    // The entry's 64-bit values: a LargeItem's high halves lie inside its entrySize.
    if (packed != ItemDataLength(view) || unpacked != ItemFileSize(view)) return false;
  }
  return used == piecesSize;
}

const uint8_t* FindStreamPieces(const uint8_t* pieces, uint32_t piecesSize, uint32_t ordinal, uint32_t* count) {
  using namespace stream_pieces;
  uint32_t used = 0;
  for (;;) {
    if (!pieces || piecesSize - used < Pieces) return nullptr;
    uint32_t n = LoadU32(pieces + used + Count);
    if ((piecesSize - used - Pieces) / EntrySize < n) return nullptr;
    if (ordinal-- == 0) {
      *count = n;
      return pieces + used + Pieces;
    }
    used += Pieces + n * EntrySize;
  }
}
