// The bounds of stored pictures: real bitmaps of every kind the wizard draws, made by
// ImageMagick at test time, pass with the pixel offset their own file header names; the
// same pictures cut short or with a damaged field fail, whatever the field.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "format/look.h"
#include "support/testsupport.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct Kind {
  const char* name;
  const char* options;  // ImageMagick's, before the output file
  uint16_t bits;
  uint32_t compression;
};
// A 37 x 5 picture: rows that need padding, colours that need a table.
const Kind Kinds[] = {
    {"1-bit", "xc:red -type bilevel BMP3:", 1, dib::Uncompressed},
    {"4-bit", "gradient: -colors 16 -type palette BMP3:", 4, dib::Uncompressed},
    {"8-bit", "xc: -sparse-color barycentric '0,0 red 36,0 blue' -type palette -compress none BMP3:", 8,
     dib::Uncompressed},
    {"8-bit run-length", "xc: -sparse-color barycentric '0,0 red 36,0 blue' -type palette -compress RLE BMP3:", 8,
     dib::RunLength8},
    {"16-bit masks", "gradient:red-blue -define bmp:subtype=RGB565 BMP:", 16, dib::BitFields},
    {"24-bit", "gradient:red-blue BMP3:", 24, dib::Uncompressed},
    {"32-bit masks", "gradient:red-blue -alpha on BMP:", 32, dib::BitFields},
};

// The bitmap file ImageMagick makes of the kind.
Bytes MakeBitmap(const testsupport::TempDir& dir, const Kind& kind) {
  std::string path = dir / "picture.bmp";
  std::string command = std::string("convert -size 37x5 ") + kind.options + "'" + path + "' 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  return testsupport::ReadFileBytes(path);
}

void PutU32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}
void PutU16(Bytes& b, size_t at, uint16_t v) {
  b[at] = uint8_t(v);
  b[at + 1] = uint8_t(v >> 8);
}

TEST(PictureFits, RealBitmapsOfEveryKindPassWithThePixelOffsetOfTheirFile) {
  testsupport::TempDir dir;
  for (const Kind& kind : Kinds) {
    SCOPED_TRACE(kind.name);
    Bytes file = MakeBitmap(dir, kind);
    ASSERT_GT(file.size(), BitmapFileHeaderSize + dib::HeaderSize);
    const uint8_t* dibHeader = file.data() + BitmapFileHeaderSize;
    uint32_t size = uint32_t(file.size() - BitmapFileHeaderSize);
    ASSERT_EQ(LoadU16(dibHeader + dib::BitCount), kind.bits);  // ImageMagick made the kind asked for
    ASSERT_EQ(LoadU32(dibHeader + dib::Compression), kind.compression);
    EXPECT_TRUE(PictureFits(dibHeader, size));
    EXPECT_EQ(BitmapFileHeaderSize + DibPixelOffset(dibHeader), LoadU32(file.data() + 10));  // bfOffBits
    // Stored top-down, the same bytes hold the same picture (not for run-length coding).
    if (kind.compression != dib::RunLength8) {
      Bytes topDown(dibHeader, dibHeader + size);
      PutU32(topDown, dib::Height, uint32_t(-LoadI32(dibHeader + dib::Height)));
      EXPECT_TRUE(PictureFits(topDown.data(), size));
    }
  }
}

TEST(PictureFits, DamagedOrCutPicturesFail) {
  struct Damage {
    const char* what;
    std::function<void(Bytes&)> apply;  // on the packed DIB
    // Run-length coded pixels are bounded by their coded bytes, not by their rows.
    enum { Every, RunLength, NotRunLength } kinds = Every;
  };
  auto setU32 = [](uint32_t at, uint32_t v) { return [=](Bytes& b) { PutU32(b, at, v); }; };
  auto setU16 = [](uint32_t at, uint16_t v) { return [=](Bytes& b) { PutU16(b, at, v); }; };
  const Damage damages[] = {
      {"one byte short", [](Bytes& b) { b.pop_back(); }},
      {"the header alone", [](Bytes& b) { b.resize(dib::HeaderSize); }},
      {"less than a header", [](Bytes& b) { b.resize(dib::HeaderSize - 1); }},
      {"a core header (12 bytes)", setU32(0, 12)},
      {"a header size of 0", setU32(0, 0)},
      {"a header larger than the record", [](Bytes& b) { PutU32(b, 0, uint32_t(b.size() + 1)); }},
      {"a header size of 2^32 - 1", setU32(0, 0xFFFFFFFF)},
      {"width 0", setU32(dib::Width, 0)},
      {"negative width", setU32(dib::Width, uint32_t(-37))},
      {"width 2^31 - 1", setU32(dib::Width, 0x7FFFFFFF), Damage::NotRunLength},
      {"width 2^30 (a row past 2^32 bits)", setU32(dib::Width, 0x40000000), Damage::NotRunLength},
      {"height 0", setU32(dib::Height, 0)},
      {"one row more", [](Bytes& b) { PutU32(b, dib::Height, LoadU32(b.data() + dib::Height) + 1); }, Damage::NotRunLength},
      {"height 2^31 - 1", setU32(dib::Height, 0x7FFFFFFF), Damage::NotRunLength},
      {"height -2^31", setU32(dib::Height, 0x80000000)},
      {"two planes", setU16(dib::Planes, 2)},
      {"no planes", setU16(dib::Planes, 0)},
      {"0 bits per pixel", setU16(dib::BitCount, 0)},
      {"7 bits per pixel", setU16(dib::BitCount, 7)},
      {"64 bits per pixel", setU16(dib::BitCount, 64)},
      {"JPEG compression", setU32(dib::Compression, 4)},
      {"PNG compression", setU32(dib::Compression, 5)},
      {"an unknown compression", setU32(dib::Compression, 0x1234)},
      {"more colours than the bits address", [](Bytes& b) {
         uint16_t bits = LoadU16(b.data() + dib::BitCount);
         PutU32(b, dib::ColoursUsed, bits <= 8 ? (1u << bits) + 1 : uint32_t(b.size() / 4 + 1));
       }},
      {"2^30 colours (their table's bytes wrap to 0)", setU32(dib::ColoursUsed, 0x40000000)},
      {"2^32 - 1 colours", setU32(dib::ColoursUsed, 0xFFFFFFFF)},
      {"run-length bytes counted as 0", setU32(dib::SizeImage, 0), Damage::RunLength},
      {"run-length bytes past the record", [](Bytes& b) {
         PutU32(b, dib::SizeImage, LoadU32(b.data() + dib::SizeImage) + 1);
       }, Damage::RunLength},
      {"run-length bytes of 2^32 - 1", setU32(dib::SizeImage, 0xFFFFFFFF), Damage::RunLength},
      {"run-length stored top-down", [](Bytes& b) {
         PutU32(b, dib::Height, uint32_t(-LoadI32(b.data() + dib::Height)));
       }, Damage::RunLength},
      {"run-length coding of another depth", setU16(dib::BitCount, 4), Damage::RunLength},
  };
  testsupport::TempDir dir;
  for (const Kind& kind : Kinds) {
    SCOPED_TRACE(kind.name);
    Bytes file = MakeBitmap(dir, kind);
    ASSERT_GT(file.size(), BitmapFileHeaderSize + dib::HeaderSize);
    const Bytes whole(file.begin() + BitmapFileHeaderSize, file.end());
    ASSERT_TRUE(PictureFits(whole.data(), uint32_t(whole.size())));
    bool runLength = kind.compression == dib::RunLength8;
    for (const Damage& d : damages) {
      if (d.kinds == (runLength ? Damage::NotRunLength : Damage::RunLength)) continue;
      SCOPED_TRACE(d.what);
      Bytes b = whole;
      d.apply(b);
      // The record is the only memory: ASan reports any read past it.
      Bytes record(b.begin(), b.end());
      EXPECT_FALSE(PictureFits(record.data(), uint32_t(record.size())));
    }
  }
  EXPECT_FALSE(PictureFits(nullptr, 100));
}

// Bitmaps with masks in a 40-byte header: the masks lie between the header and the pixels.
TEST(PictureFits, MasksAfterAShortHeaderAreCounted) {
  Bytes b(dib::HeaderSize + dib::BitFieldMasksSize + 4 * 2, 0);  // 2 x 2 pixels of 16 bits
  PutU32(b, 0, dib::HeaderSize);
  PutU32(b, dib::Width, 2);
  PutU32(b, dib::Height, 2);
  PutU16(b, dib::Planes, 1);
  PutU16(b, dib::BitCount, 16);
  PutU32(b, dib::Compression, dib::BitFields);
  EXPECT_TRUE(PictureFits(b.data(), uint32_t(b.size())));
  EXPECT_EQ(DibPixelOffset(b.data()), dib::HeaderSize + dib::BitFieldMasksSize);
  EXPECT_FALSE(PictureFits(b.data(), uint32_t(b.size() - 1)));
  PutU32(b, dib::Compression, dib::Uncompressed);  // without masks the same bytes hold more
  EXPECT_TRUE(PictureFits(b.data(), uint32_t(b.size())));
}

// The bounds in 32 bits give what exact arithmetic gives, up to sizes and dimensions near
// 2^32: the header alone, with the size it claims for the rest.
TEST(PictureFits, BoundsNearTwoToThe32AreExact) {
  auto exact = [](uint32_t header, uint32_t size, uint32_t width, uint32_t bits, int32_t height, bool masks,
                  uint32_t colours) {
    uint64_t pixels = uint64_t(header) + (masks ? dib::BitFieldMasksSize : 0) + colours;
    if (pixels > size) return false;
    uint64_t room = size - pixels, row = (uint64_t(width) * bits + 31) / 32 * 4;
    uint64_t rows = height < 0 ? uint64_t(-int64_t(height)) : uint64_t(height);
    return row <= room && rows <= room / row;
  };
  const uint32_t widths[] = {1, 31, 32, 33, 1000, 1u << 27, 0x40000000, 0x7FFFFFFF};
  const int32_t heights[] = {1, -1, 3, 65536, 0x7FFFFFFF, -0x7FFFFFFF - 1};
  const uint32_t sizes[] = {dib::HeaderSize, 4096, 0x7FFFFFFF, 0x80000000, 0xFFFFFFF0, 0xFFFFFFFF};
  int passed = 0;
  for (uint32_t bits : {1u, 4u, 8u, 16u, 24u, 32u})
    for (bool masks : {false, true}) {
      if (masks && bits != 16 && bits != 32) continue;
      for (uint32_t used : {0u, 1u, 0x3FFFFFFFu}) {
        if (used > 256 && bits <= 8) continue;
        Bytes b(dib::HeaderSize, 0);
        PutU32(b, 0, dib::HeaderSize);
        PutU16(b, dib::Planes, 1);
        PutU16(b, dib::BitCount, uint16_t(bits));
        PutU32(b, dib::Compression, masks ? dib::BitFields : dib::Uncompressed);
        PutU32(b, dib::ColoursUsed, used);
        for (uint32_t width : widths)
          for (int32_t height : heights)
            for (uint32_t size : sizes) {
              PutU32(b, dib::Width, width);
              PutU32(b, dib::Height, uint32_t(height));
              bool want = (bits <= 8 || used <= size / 4) &&
                          exact(dib::HeaderSize, size, width, bits, height, masks, DibColourTableSize(b.data()));
              EXPECT_EQ(PictureFits(b.data(), size), want)
                  << bits << " bits, masks " << masks << ", " << used << " colours, " << width << " x " << height
                  << " in " << size;
              passed += want;
            }
      }
    }
  EXPECT_GT(passed, 0);  // the table holds pictures that fit as well as ones that do not
}

}  // namespace
