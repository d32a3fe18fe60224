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
  // Each part is at most size here, so their sum does not wrap in 64 bits.
  bool masks = header == dib::HeaderSize && compression == dib::BitFields;
  uint64_t pixels = uint64_t(header) + (masks ? dib::BitFieldMasksSize : 0) + DibColourTableSize(dib);
  if (pixels > size) return false;
  uint64_t room = size - pixels;
  if (runLength) {
    uint32_t coded = LoadU32(dib + dib::SizeImage);
    return coded > 0 && coded <= room;
  }
  // Rows are padded to 4 bytes; a row of up to 2^31 pixels of 32 bits is below 2^37.
  uint64_t row = (uint64_t(uint32_t(width)) * bits + 31) / 32 * 4;
  uint64_t rows = height < 0 ? uint64_t(-int64_t(height)) : uint64_t(height);
  // room is below 2^32 (so is row once it fits room): a 32-bit division.
  return row <= room && rows <= uint32_t(room) / uint32_t(row);
}
