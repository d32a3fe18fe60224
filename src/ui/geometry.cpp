#include "ui/geometry.h"

#include "format/look.h"

uint32_t GradientColour(uint32_t top, uint32_t bottom, int32_t y, int32_t height) {
  if (height <= 0) return top & 0xFFFFFF;
  // In doubles, not 64-bit integers (whose division is a library routine in 32-bit code):
  // below 2^22 rows every product is exact and a quotient that is not whole stays more than
  // a rounding step from the next whole number, so the truncation is the integers' one.
  double yy = double(y) * y, hh = double(height) * height;
  uint32_t result = 0;
  for (int shift = 0; shift < 24; shift += 8) {
    int32_t c0 = (top >> shift) & 0xFF, c1 = (bottom >> shift) & 0xFF;
    int32_t c = c0 + int32_t(yy * (c1 - c0) / hh);  // the conversion truncates toward zero
    result |= uint32_t(c & 0xFF) << shift;
  }
  return result;
}

const uint8_t DitherMatrix[GradientTileSide * GradientTileSide] = {
    0, 3, 1, 4, 2, 5, 3, 6,  7, 4, 6, 3, 5, 2, 4, 1,  2, 5, 3, 6, 4, 7, 5, 0,  1, 6, 0, 5, 7, 4, 6, 3,
    4, 7, 5, 0, 6, 1, 7, 2,  3, 0, 2, 7, 1, 6, 0, 5,  6, 1, 7, 2, 0, 3, 1, 4,  5, 2, 4, 1, 3, 0, 2, 7,
};

void FillGradientTile(uint8_t* pixels, uint32_t top, uint32_t bottom, int32_t band, int32_t height) {
  uint32_t colours[GradientTileSide];
  for (int k = 0; k < GradientTileSide; ++k) {
    int32_t row = band + GradientTileSide * k;
    // Rows beyond the end are held at the bottom colour.
    colours[k] = GradientColour(top, bottom, row < height ? row : height, height);
  }
  for (int i = 0; i < GradientTileSide * GradientTileSide; ++i) {
    uint32_t c = colours[DitherMatrix[i]];
    // A colour value has red in its low byte, while the pixels are stored blue first.
    pixels[3 * i] = uint8_t(c >> 16);
    pixels[3 * i + 1] = uint8_t(c >> 8);
    pixels[3 * i + 2] = uint8_t(c);
  }
}

void PlaceImage(uint32_t flags, const Box& c, int32_t w, int32_t h, int32_t* x, int32_t* y) {
  *x = c.left;
  *y = c.top;
  // If both flags of an axis are set, the edge flag wins because it is tested after the centre
  // flag.
  if (flags & SetupImageCentreX) *x = (c.right - w - c.left) / 2;
  if (flags & SetupImageRight) *x = c.right - w;
  if (flags & SetupImageCentreY) *y = (c.bottom - c.top - h) / 2;
  if (flags & SetupImageBottom) *y = c.bottom - h;
}

Box HeaderImageBox(uint32_t flags, const Box& c, int32_t w, int32_t h) {
  int32_t dy = 0, margin = 0;
  if (flags & LookHeaderImageCentredY) {
    dy = (c.bottom - h - c.top) / 2;
    // The gap above a centred image is reused as its side margin: height 60 and image height 40
    // give 10 for both. A taller image gets a negative dy but no margin.
    if (dy > 0) margin = dy;
  }
  int32_t x = (flags & LookHeaderImageRight) ? c.right - w - margin - c.left : margin;
  return {x, dy, x + w, dy + h};
}

Box SideImageBox(uint32_t flags, const Box& c, int32_t w, int32_t h) {
  if (flags & LookSideImageCentred) {
    int32_t dx = (c.right - w - c.left) / 2, dy = (c.bottom - h - c.top) / 2;
    return {dx, dy, dx + w, dy + h};
  }
  int32_t cw = c.right - c.left, ch = c.bottom - c.top;
  return {0, 0, w < cw ? w : cw, h < ch ? h : ch};
}

int32_t FrameOrigin(int32_t centre, int32_t outer, int32_t mainSize) {
  int32_t a = centre - outer / 2, b = mainSize - outer;
  // The frame is centred unless that would push it past the main window's far edge: centre 512,
  // outer size 500 and main size 600 give min(262, 100) = 100.
  int32_t smaller = a < b ? a : b;
  return smaller < 0 ? 0 : smaller;
}

int32_t RescaleLength(int32_t value, uint32_t from, uint32_t to) {
  if (from == to || from == 0 || to == 0) return value;
  // The magnitude's whole parts and remainder apart, in 32 bits: exact for any two scales
  // below 65536, with halves rounded away from zero.
  uint32_t magnitude = value < 0 ? 0u - uint32_t(value) : uint32_t(value);
  uint32_t moved = magnitude / from * to + (magnitude % from * to + from / 2) / from;
  return value < 0 ? int32_t(0u - moved) : int32_t(moved);
}

int32_t ScaleLength(int32_t value, uint32_t dpi) { return RescaleLength(value, BaseDpi, dpi); }

Box ScaleBox(const Box& b, uint32_t dpi) {
  return {ScaleLength(b.left, dpi), ScaleLength(b.top, dpi), ScaleLength(b.right, dpi), ScaleLength(b.bottom, dpi)};
}

Box ControlBaseBox(const ControlEntry& row, int32_t w, int32_t h, int32_t n) {
  if (row.right != ControlFullSize) return {row.left, row.top, row.right, row.bottom};
  return {row.left, row.top, row.left + w - FullSizeWidthMargin, row.top + h - n - FullSizeHeightMargin};
}

int32_t ScaleFontHeight(int32_t height, uint32_t dpi) { return ScaleLength(height, dpi); }
