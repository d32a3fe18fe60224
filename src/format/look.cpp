// The bounds of a stored picture, checked before anything draws it.
#include "format/look.h"

bool PictureFits(const uint8_t* dib, uint32_t size) {
  if (!dib || size < dib::HeaderSize) return false;
  uint32_t header = LoadU32(dib);
  int32_t width = LoadI32(dib + dib::Width), height = LoadI32(dib + dib::Height);
  uint32_t bits = LoadU16(dib + dib::BitCount), compression = LoadU32(dib + dib::Compression);
  uint32_t used = LoadU32(dib + dib::ColoursUsed);
  if (header < dib::HeaderSize || header > size || width <= 0 || height == 0) return false;
  if (LoadU16(dib + dib::Planes) != 1) return false;
  if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return false;
  bool runLength = (compression == dib::RunLength8 && bits == 8) || (compression == dib::RunLength4 && bits == 4);
  if (runLength && height < 0) return false;  // run-length pictures are stored bottom-up only
  if (!runLength && compression != dib::Uncompressed && !(compression == dib::BitFields && (bits == 16 || bits == 32)))
    return false;
  if (bits <= 8 ? used > (1u << bits) : used > size / 4) return false;
  // Each part is taken from what is left of size, so nothing wraps in 32 bits.
  bool masks = header == dib::HeaderSize && compression == dib::BitFields;
  uint32_t room = size - header, colours = DibColourTableSize(dib);
  if (colours > room) return false;
  room -= colours;
  if (masks && room < dib::BitFieldMasksSize) return false;
  if (masks) room -= dib::BitFieldMasksSize;
  if (runLength) {
    uint32_t coded = LoadU32(dib + dib::SizeImage);
    return coded > 0 && coded <= room;
  }
  // Rows are padded to 4 bytes: a row's 32-bit words, counted by whole 32 pixels and the
  // rest, so that no product passes 32 bits.
  uint32_t w = uint32_t(width), words = w / 32 * bits + (w % 32 * bits + 31) / 32;
  uint32_t rows = height < 0 ? 0u - uint32_t(height) : uint32_t(height);
  return words <= room / 4 && rows <= room / (words * 4);
}
