// Reads arbitrary input as an item table and its StreamPieces record (format/pieces.h):
// a u16 gives the item table's bytes, the rest is the record. The check must never read
// outside either, and a record it passes must give every pieced item a table whose
// entries lie inside the record and add up to the item's lengths.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "format/format.h"
#include "format/pieces.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  size_t n = LoadU16(data);
  data += 2;
  size -= 2;
  if (n > size) n = size;
  // Copies of their own, so that a read past either end is caught.
  std::vector<uint8_t> items(data, data + n), record(data + n, data + size);
  const uint8_t* r = record.empty() ? nullptr : record.data();
  if (!CheckStreamPieces(items.empty() ? nullptr : items.data(), uint32_t(items.size()), r, uint32_t(record.size())))
    return 0;
  if (items.size() < 4) return 0;
  uint32_t count = LoadU32(items.data()), at = 4, ordinal = 0;
  for (uint32_t i = 0; i < count; i++) {
    const ItemEntry* e = reinterpret_cast<const ItemEntry*>(items.data() + at);
    uint32_t entrySize = LoadU32(items.data() + at);
    if (LoadU32(items.data() + at + offsetof(ItemEntry, extraFlags)) & PiecedStream) {
      uint32_t pieces = 0;
      const uint8_t* table = FindStreamPieces(r, uint32_t(record.size()), ordinal++, &pieces);
      if (!table || pieces < 2) abort();
      uint64_t packed = 0, unpacked = 0;
      for (uint32_t k = 0; k < pieces; k++) {
        packed += LoadU32(table + k * stream_pieces::EntrySize + stream_pieces::Packed);
        unpacked += LoadU32(table + k * stream_pieces::EntrySize + stream_pieces::Unpacked);
      }
      if (packed != ItemDataLength(e) || unpacked != ItemFileSize(e)) abort();
    }
    at += entrySize;
  }
  uint32_t none = 0;
  if (FindStreamPieces(r, uint32_t(record.size()), ordinal, &none)) abort();  // nothing past the last
  return 0;
}
