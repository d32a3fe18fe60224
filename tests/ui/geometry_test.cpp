// Gradient, placement and formatting arithmetic of the wizard.
#include <gtest/gtest.h>

#include "common/state.h"

#include <cstring>

#include "format/look.h"
#include "ui/geometry.h"
#include "ui/text.h"

namespace {

TEST(Geometry, GradientChangesSlowlyAtTheTop) {
  // Blue at the top to black at the bottom of 768 rows.
  const uint32_t blue = 0xFF0000;
  EXPECT_EQ(GradientColour(blue, 0, 0, 768), blue);
  EXPECT_EQ(GradientColour(blue, 0, 384, 768), 192u << 16);
  EXPECT_EQ(GradientColour(blue, 0, 768, 768), 0u);
  // Channels move independently, rising and falling, truncating toward zero.
  EXPECT_EQ(GradientColour(0x0000FF, 0x00FF00, 1, 2), 0x003FC0u);  // red 255-63.75, green 63.75
  EXPECT_EQ(GradientColour(0x123456, 0x123456, 77, 100), 0x123456u);
}

TEST(Geometry, GradientTileMixesRowsEightApart) {
  uint8_t pixels[192];
  FillGradientTile(pixels, 0x0000FF, 0x000000, 760, 768);  // rows 760, 768 (clamped) ...
  // Pixel 0 takes colour 0 (row 760), pixel 1 colour 3 (row 784 -> 768: black).
  EXPECT_EQ(pixels[2], GradientColour(0xFF, 0, 760, 768));
  EXPECT_EQ(pixels[0], 0);
  EXPECT_EQ(pixels[3 + 2], 0);
  // Every index of the matrix is used eight times.
  int uses[8] = {};
  for (uint8_t i : DitherMatrix) uses[i]++;
  for (int u : uses) EXPECT_EQ(u, 8);
}

TEST(Geometry, BackgroundPicturePlacement) {
  const Box c = {0, 0, 1024, 768};
  struct { uint32_t flags; int32_t w, h, x, y; } cases[] = {
      {0, 100, 50, 0, 0},
      {SetupImageCentreX | SetupImageCentreY, 100, 50, 462, 359},
      {SetupImageCentreX | SetupImageRight, 100, 50, 924, 0},          // right wins
      {SetupImageCentreY | SetupImageBottom, 100, 50, 0, 718},          // bottom wins
      {SetupImageCentreX | SetupImageCentreY, 1100, 801, -38, -16},     // larger: clipped all round
  };
  for (auto& t : cases) {
    int32_t x, y;
    PlaceImage(t.flags, c, t.w, t.h, &x, &y);
    EXPECT_EQ(x, t.x) << t.flags;
    EXPECT_EQ(y, t.y) << t.flags;
  }
}

TEST(Geometry, PanelImages) {
  // A 50-pixel image in a 60-pixel header: 5 from the top, right-aligned 5 from the edge.
  Box header = {0, 0, 400, 60};
  Box b = HeaderImageBox(LookHeaderImageCentredY | LookHeaderImageRight, header, 50, 50);
  EXPECT_EQ(b.left, 345); EXPECT_EQ(b.top, 5); EXPECT_EQ(b.right, 395); EXPECT_EQ(b.bottom, 55);
  b = HeaderImageBox(LookHeaderImageCentredY, header, 50, 50);
  EXPECT_EQ(b.left, 5);
  b = HeaderImageBox(LookHeaderImageCentredY, header, 50, 80);  // taller: no margin
  EXPECT_EQ(b.left, 0); EXPECT_EQ(b.top, -10);
  b = HeaderImageBox(LookHeaderImageRight, header, 50, 50);
  EXPECT_EQ(b.left, 350); EXPECT_EQ(b.top, 0);
  Box side = {0, 0, 164, 314};
  b = SideImageBox(0, side, 200, 100);  // cut to the panel
  EXPECT_EQ(b.right, 164); EXPECT_EQ(b.bottom, 100);
  b = SideImageBox(LookSideImageCentred, side, 100, 100);
  EXPECT_EQ(b.left, 32); EXPECT_EQ(b.top, 107); EXPECT_EQ(b.right, 132);
}

TEST(Geometry, BackgroundFrameNeverAtNegativePosition) {
  EXPECT_EQ(FrameOrigin(512, 500, 1024), 262);
  EXPECT_EQ(FrameOrigin(512, 1100, 1024), 0);   // larger than the main window
  EXPECT_EQ(FrameOrigin(512, 700, 600), 0);     // main window smaller than the centre says
  EXPECT_EQ(FrameOrigin(400, 300, 600), 250);   // the smaller of centre and fit
}

// Sizes on the destination page: megabytes rounded up, and with a gigabytes format from
// 1024 MB on gigabytes with one decimal, also rounded up; no format, no gigabytes.
TEST(Text, FormatsSpaceInMegabytesOrGigabytes) {
  constexpr uint64_t Mb = 1024, Gb = 1024 * 1024;
  struct { uint64_t kilobytes; const char* gigabytes; const char* out; } cases[] = {
      {0, "%s GB", "0 MB"},
      {1, "%s GB", "1 MB"},
      {1023 * Mb, "%s GB", "1023 MB"},
      {1023 * Mb + 1, "%s GB", "1.0 GB"},  // 1024 MB, rounded up
      {1024 * Mb, "%s GB", "1.0 GB"},
      {1024 * Mb + 1, "%s GB", "1.1 GB"},
      {5 * Gb + Gb / 2, "%s GB", "5.5 GB"},
      {0xFFFFFFFFull, "%s GB", "4096.0 GB"},  // the most free space a u32 of kilobytes says
      {(uint64_t(1) << 38) - 1, "%s Go", "262144.0 Go"},  // 256 TiB
      {5 * Gb, "", "5120 MB"},
      {5 * Gb, nullptr, "5120 MB"},
      {uint64_t(1) << 52, "", "2147483647 MB"},  // capped as before
  };
  for (auto& c : cases) {
    char out[64];
    FormatSpace(out, sizeof out, "%d MB", c.gigabytes, c.kilobytes);
    EXPECT_STREQ(out, c.out) << c.kilobytes;
  }
}

TEST(Text, FormatsWithOneArgumentOnly) {
  struct { const char* format; const char* out; } cases[] = {
      {"Target: %s", "Target: C:\\Program Files\\Product"},
      {"%s and %s", "C:\\Program Files\\Product and C:\\Program Files\\Product"},
      {"%d MB", "-7 MB"},
      {"100%% %x %", "100% %x %"},
      {"plain", "plain"},
  };
  for (auto& c : cases) {
    char out[128];
    FormatText(out, sizeof out, c.format, "C:\\Program Files\\Product", -7);
    EXPECT_STREQ(out, c.out) << c.format;
  }
  char small[6];
  EXPECT_EQ(FormatText(small, sizeof small, "%s!", "abcdefgh", 0), 5u);
  EXPECT_STREQ(small, "abcde");
  // A UTF-8 text cut at the buffer's end keeps whole characters: 日 (3 bytes) does not fit.
  Utf8Texts = true;
  EXPECT_EQ(FormatText(small, sizeof small, "%s!", "abc\xE6\x97\xA5", 0), 3u);
  EXPECT_STREQ(small, "abc");
  Utf8Texts = false;
}

}  // namespace

namespace {

TEST(Geometry, LengthsScaleByDpiOver96RoundingToTheNearestPixel) {
  struct { int32_t value; uint32_t dpi; int32_t scaled; } cases[] = {
      {496, 96, 496},  {496, 120, 620}, {496, 144, 744}, {496, 192, 992},
      {360, 144, 540}, {21, 144, 32},   {1, 144, 2},     {3, 120, 4},   // 31.5 and 1.5 round up, 3.75 to 4
      {5, 120, 6},     {7, 120, 9},     {0, 192, 0},     {-11, 144, -17},  // -16.5: away from zero
      {-13, 120, -16}, {-11, 96, -11},  {100, 0, 100},                   // 0: no scale known
  };
  for (const auto& c : cases) EXPECT_EQ(ScaleLength(c.value, c.dpi), c.scaled) << c.value << " at " << c.dpi;
  EXPECT_EQ(ScaleFontHeight(-11, 192), -22);
  EXPECT_EQ(ScaleFontHeight(0, 192), 0);
}

TEST(Geometry, NeighbouringBoxesStayJoinedAtEveryScale) {
  // The default frame: side panel 0..164, page 164..496, navigation bar from 313.
  for (uint32_t dpi : {96u, 120u, 144u, 168u, 192u, 240u}) {
    Box side = ScaleBox({0, 0, 164, 313}, dpi), page = ScaleBox({164, 0, 496, 313}, dpi);
    Box nav = ScaleBox({0, 313, 496, 360}, dpi);
    EXPECT_EQ(side.right, page.left) << dpi;
    EXPECT_EQ(page.bottom, nav.top) << dpi;
    EXPECT_EQ(nav.right, ScaleLength(496, dpi)) << dpi;
  }
}

TEST(Geometry, ControlBoxesKeepTheirRowOrFillTheFrame) {
  ControlEntry row = {};
  row.left = 10, row.top = 20, row.right = 110, row.bottom = 44;
  Box b = ControlBaseBox(row, 496, 360, 47);
  EXPECT_EQ(b.left, 10);
  EXPECT_EQ(b.right, 110);
  EXPECT_EQ(b.bottom, 44);
  row.right = ControlFullSize;
  b = ControlBaseBox(row, 496, 360, 47);
  EXPECT_EQ(b.right - b.left, 496 - FullSizeWidthMargin);
  EXPECT_EQ(b.bottom - b.top, 360 - 47 - FullSizeHeightMargin);
  Box s = ScaleBox(b, 144);
  EXPECT_EQ(s.left, 15);
  EXPECT_EQ(s.right, 15 + 720);  // (10 + 480) x 1.5
}

}  // namespace

namespace {

TEST(Geometry, LayoutsMoveBetweenScales) {
  struct { int32_t value; uint32_t from, to; int32_t moved; } cases[] = {
      {744, 144, 192, 992}, {992, 192, 96, 496}, {32, 144, 96, 21}, {17, 120, 144, 20},
      {-17, 144, 96, -11},  {50, 144, 144, 50},  {50, 0, 144, 50},
  };
  for (const auto& c : cases) EXPECT_EQ(RescaleLength(c.value, c.from, c.to), c.moved) << c.value << " " << c.from;
}

}  // namespace
