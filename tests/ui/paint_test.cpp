// The background and panel painting on real GDI, read back pixel by pixel from a
// memory device context.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "common/state.h"
#include "ui/geometry.h"
#include "ui/wizard.h"

namespace {

// A memory device context with a 32-bit bitmap of the given size, pre-filled.
struct Canvas {
  HDC dc = nullptr;
  HBITMAP bitmap = nullptr;
  HGDIOBJ old = nullptr;
  int width, height;
  Canvas(int w, int h, COLORREF fill = 0xFF00FF) : width(w), height(h) {
    BITMAPINFO info = {};
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), w, -h, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits;
    HDC screen = GetDC(nullptr);
    dc = CreateCompatibleDC(screen);
    ReleaseDC(nullptr, screen);
    bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    old = SelectObject(dc, bitmap);
    Fill(fill);
  }
  ~Canvas() {
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
  }
  void Fill(COLORREF c) {
    RECT r = {0, 0, width, height};
    HBRUSH b = CreateSolidBrush(c);
    FillRect(dc, &r, b);
    DeleteObject(b);
  }
  COLORREF At(int x, int y) const { return GetPixel(dc, x, y); }
};

// A packed 24-bit DIB whose pixel (x, y) from the top-left has the colour f(x, y).
std::vector<uint8_t> Image(int w, int h, bool topDown, COLORREF (*f)(int, int)) {
  int stride = (w * 3 + 3) & ~3;
  std::vector<uint8_t> dib(40 + stride * h, 0);
  BITMAPINFOHEADER header = {40, w, topDown ? -h : h, 1, 24, BI_RGB, DWORD(stride * h), 0, 0, 0, 0};
  memcpy(dib.data(), &header, 40);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      int row = topDown ? y : h - 1 - y;
      uint8_t* p = &dib[40 + row * stride + 3 * x];
      COLORREF c = f(x, y);
      p[0] = GetBValue(c), p[1] = GetGValue(c), p[2] = GetRValue(c);
    }
  return dib;
}
COLORREF Corners(int x, int y) { return RGB(x * 60, y * 100, 200); }

std::vector<uint8_t> SetupOf(uint32_t flags, uint32_t top, uint32_t bottom) {
  std::vector<uint8_t> info(setup_info::FixedSize, 0);
  memcpy(&info[setup_info::Flags], &flags, 4);
  memcpy(&info[setup_info::BackColour], &top, 4);
  memcpy(&info[setup_info::GradientBottom], &bottom, 4);
  return info;
}

TEST(Paint, GradientPatternDithersRowsEightApart) {
  const int h = 768;
  Canvas c(64, h);
  auto info = SetupOf(SetupGradient, 0xFF0000, 0x000000);
  RECT client = {0, 0, 64, h}, update = {0, 0, 1, 1};
  IsWindowsNt4 = false;
  FillBackground(c.dc, info.data(), client, update);  // the whole client, whatever the update
  // The tile is stored bottom-up: its bottom row is the matrix's first row.
  for (int band : {0, 384, 760}) {
    for (int x = 0; x < 8; ++x) {
      int k = DitherMatrix[x];  // bottom row of the band
      int row = band + 8 * k < h ? band + 8 * k : h;
      EXPECT_EQ(c.At(x + 16, band + 7), GradientColour(0xFF0000, 0, row, h)) << band << " " << x;
      k = DitherMatrix[56 + x];  // top row of the band
      row = band + 8 * k < h ? band + 8 * k : h;
      EXPECT_EQ(c.At(x + 40, band), GradientColour(0xFF0000, 0, row, h)) << band << " " << x;
    }
  }
}

TEST(Paint, GradientBandsFillOnlyTheUpdatedRows) {
  Canvas c(32, 100);
  auto info = SetupOf(SetupGradient, 0x0000FF, 0x00FF00);
  RECT client = {0, 0, 32, 100}, update = {4, 10, 20, 11};
  IsWindowsNt4 = true;  // bands, as on palette displays
  FillBackground(c.dc, info.data(), client, update);
  IsWindowsNt4 = false;
  EXPECT_EQ(c.At(5, 9), 0xFF00FFu);
  EXPECT_EQ(c.At(5, 10), GradientColour(0x0000FF, 0x00FF00, 10, 100));
  EXPECT_EQ(c.At(19, 11), GradientColour(0x0000FF, 0x00FF00, 11, 100));  // and the row below
  EXPECT_EQ(c.At(5, 12), 0xFF00FFu);
  EXPECT_EQ(c.At(20, 10), 0xFF00FFu);
  // Solid mode fills the update rectangle with the background colour.
  auto solid = SetupOf(0, 0x336699, 0);
  FillBackground(c.dc, solid.data(), client, update);
  EXPECT_EQ(c.At(4, 10), 0x336699u);
  EXPECT_EQ(c.At(4, 11), GradientColour(0x0000FF, 0x00FF00, 11, 100));
}

TEST(Paint, PicturesTileStretchAndPlace) {
  for (bool topDown : {false, true}) {
    auto dib = Image(4, 2, topDown, Corners);
    RECT client = {0, 0, 20, 10};
    {
      Canvas c(20, 10);
      DrawBackgroundImage(c.dc, dib.data(), client, 0);
      EXPECT_EQ(c.At(0, 0), Corners(0, 0)) << topDown;  // the right way up either way
      EXPECT_EQ(c.At(3, 1), Corners(3, 1)) << topDown;
      EXPECT_EQ(c.At(4, 0), 0xFF00FFu);
    }
    {
      Canvas c(20, 10);
      DrawBackgroundImage(c.dc, dib.data(), client, SetupImageTile | SetupImageStretch);  // tiling wins
      EXPECT_EQ(c.At(17, 9), Corners(1, 1));
      EXPECT_EQ(c.At(8, 4), Corners(0, 0));
    }
    {
      Canvas c(20, 10);
      DrawBackgroundImage(c.dc, dib.data(), {0, 0, 8, 4}, SetupImageStretch);
      EXPECT_EQ(c.At(0, 0), Corners(0, 0));
      EXPECT_EQ(c.At(7, 3), Corners(3, 1));
      EXPECT_EQ(c.At(8, 4), 0xFF00FFu);
    }
    {
      Canvas c(20, 10);
      DrawBackgroundImage(c.dc, dib.data(), client, SetupImageCentreX | SetupImageRight | SetupImageCentreY);
      EXPECT_EQ(c.At(16, 4), Corners(0, 0));  // right wins; (10 - 2) / 2 down
      EXPECT_EQ(c.At(15, 4), 0xFF00FFu);
    }
  }
}

// Bounding box of the pixels of one colour.
RECT BoxOf(const Canvas& c, COLORREF colour) {
  RECT r = {c.width, c.height, -1, -1};
  for (int y = 0; y < c.height; y += 1)
    for (int x = 0; x < c.width; x += 1)
      if (c.At(x, y) == colour) {
        r.left = std::min<LONG>(r.left, x), r.top = std::min<LONG>(r.top, y);
        r.right = std::max<LONG>(r.right, x), r.bottom = std::max<LONG>(r.bottom, y);
      }
  return r;
}

TEST(Paint, TitleShadowFollowsTheAlignment) {
  int w = GetSystemMetrics(SM_CXSCREEN), h = 120;
  for (bool right : {false, true}) {
    Canvas c(w, h, 0xFFFFFF);
    TitleStyle style = {0x0000FF, 0xFF0000, right ? 1u : 0u, {}};
    LOGFONTA font = {};
    font.lfHeight = -40;
    font.lfWeight = FW_BOLD;
    lstrcpyA(font.lfFaceName, "Tahoma");
    memcpy(style.font, &font, sizeof font);
    DrawTitleText(c.dc, "Tarnel", &style);
    RECT text = BoxOf(c, 0xFF0000), shadow = BoxOf(c, 0x0000FF);
    ASSERT_GE(text.right, 0);
    // The text covers part of its shadow: the shadow's far edges tell its offset.
    EXPECT_EQ(shadow.bottom, text.bottom + 4) << right;
    if (right) {
      EXPECT_EQ(shadow.right, text.right);
      EXPECT_GT(text.right, w - 60);
    } else {
      EXPECT_EQ(shadow.right, text.right + 4);
      EXPECT_LT(text.left, 20);
    }
  }
  Canvas c(10, 10, 0xFFFFFF);
  DrawTitleText(c.dc, "", nullptr);  // nothing to draw
  DrawTitleText(c.dc, nullptr, nullptr);
  EXPECT_EQ(c.At(5, 5), 0xFFFFFFu);
}

TEST(Paint, PaletteOfAnEightBitImage) {
  // Three colours in the table: the rest of the palette is black.
  std::vector<uint8_t> dib(40 + 12 + 4, 0);
  BITMAPINFOHEADER header = {40, 1, 1, 1, 8, BI_RGB, 4, 0, 0, 3, 0};
  memcpy(dib.data(), &header, 40);
  const uint8_t table[12] = {1, 2, 3, 0, 40, 50, 60, 0, 255, 254, 253, 0};  // blue, green, red
  memcpy(&dib[40], table, 12);
  HDC screen = GetDC(nullptr);
  HPALETTE palette = CreateImagePalette(screen, dib.data());
  ASSERT_TRUE(palette);
  PALETTEENTRY e[256];
  ASSERT_EQ(GetPaletteEntries(palette, 0, 256, e), 256u);
  EXPECT_EQ(e[0].peRed, 3); EXPECT_EQ(e[0].peGreen, 2); EXPECT_EQ(e[0].peBlue, 1);
  EXPECT_EQ(e[2].peRed, 253); EXPECT_EQ(e[2].peBlue, 255);
  for (int i = 3; i < 256; ++i) EXPECT_EQ(e[i].peRed | e[i].peGreen | e[i].peBlue, 0) << i;
  EXPECT_EQ(e[9].peFlags, PC_NOCOLLAPSE);
  EXPECT_EQ(e[10].peFlags, 0);
  EXPECT_EQ(e[245].peFlags, 0);
  EXPECT_EQ(e[246].peFlags, PC_NOCOLLAPSE);
  DeleteObject(palette);
  header.biBitCount = 24;
  memcpy(dib.data(), &header, 40);
  EXPECT_EQ(CreateImagePalette(screen, dib.data()), nullptr);
  ReleaseDC(nullptr, screen);
}

TEST(Paint, PanelImagesFramesAndLines) {
  auto dib = Image(10, 6, false, [](int, int) { return COLORREF(0x00AA00); });
  Canvas c(40, 30);
  RECT image = {5, 5, 15, 11}, line = {0, 20, 40, 22};
  DrawPanelImage(c.dc, dib.data(), &image, &line, 0x00808080, true);
  EXPECT_EQ(c.At(5, 5), 0x404040u);    // top-left: shadow
  EXPECT_EQ(c.At(13, 5), 0x404040u);   // top edge
  EXPECT_EQ(c.At(14, 5), 0xFFFFFFu);   // right edge: highlight
  EXPECT_EQ(c.At(5, 10), 0xFFFFFFu);   // bottom edge
  EXPECT_EQ(c.At(8, 8), 0x00AA00u);    // the picture
  EXPECT_EQ(c.At(3, 20), 0x404040u);   // etched line: shadow row, then highlight row
  EXPECT_EQ(c.At(3, 21), 0xFFFFFFu);
  // A vertical line, in the system colours when no colour is set.
  RECT vertical = {30, 0, 32, 15};
  DrawPanelImage(c.dc, nullptr, nullptr, &vertical, ColourUnset, false);
  EXPECT_EQ(c.At(30, 3), GetSysColor(COLOR_BTNSHADOW));
  EXPECT_EQ(c.At(31, 3), GetSysColor(COLOR_BTNHIGHLIGHT));
  EXPECT_EQ(c.At(32, 3), 0xFF00FFu);
}

}  // namespace
