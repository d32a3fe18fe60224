// The picture bounds on arbitrary bytes: a packed DIB that PictureFits passes has every
// byte the wizard and GDI read from it inside the record, which is a heap block of the
// input's exact size (ASan reports any read past it): the header, the masks, the colour
// table that the palette is made of, and the pixels, by rows or by their coded bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "format/look.h"

namespace {

void Check(bool holds) {
  if (!holds) abort();
}

volatile uint8_t Sink;

void Touch(const uint8_t* p, uint64_t n) {
  uint8_t sum = 0;
  for (uint64_t i = 0; i < n; ++i) sum = uint8_t(sum + p[i]);
  Sink = sum;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  std::vector<uint8_t> record(data, data + size);
  const uint8_t* dibHeader = record.data();
  if (!PictureFits(size ? dibHeader : nullptr, uint32_t(size))) return 0;
  Check(size >= dib::HeaderSize && LoadU32(dibHeader) >= dib::HeaderSize);
  uint32_t pixels = DibPixelOffset(dibHeader);
  Check(pixels <= size);
  Touch(dibHeader, pixels);  // the header, the masks and the colour table
  int32_t height = LoadI32(dibHeader + dib::Height);
  uint64_t rows = height < 0 ? uint64_t(-int64_t(height)) : uint64_t(height);
  uint32_t compression = LoadU32(dibHeader + dib::Compression);
  uint64_t bytes;
  if (compression == dib::RunLength8 || compression == dib::RunLength4) {
    bytes = LoadU32(dibHeader + dib::SizeImage);
  } else {
    uint64_t row = (uint64_t(LoadU32(dibHeader + dib::Width)) * LoadU16(dibHeader + dib::BitCount) + 31) / 32 * 4;
    bytes = row * rows;
  }
  Check(pixels + bytes <= size);
  Touch(dibHeader + pixels, bytes);
  return 0;
}
