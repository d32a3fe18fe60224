// Arithmetic of the wizard's painting and placement, portable so that it is tested
// natively.
#pragma once
#include <cstdint>

#include "format/look.h"

struct Box { int32_t left, top, right, bottom; };

// ---- Scaling to the screen's DPI -------------------------------------------------
// The layout is in pixels at 96 DPI; at another DPI every length is value x dpi / 96,
// rounded to the nearest pixel (halves away from zero). Boxes scale each edge on its
// own, so that edges shared by neighbours stay shared.
inline constexpr uint32_t BaseDpi = LayoutDpi;
int32_t ScaleLength(int32_t value, uint32_t dpi);
// A length laid out at one DPI, at another (the same rounding; 0 DPI: unchanged).
int32_t RescaleLength(int32_t value, uint32_t from, uint32_t to);
Box ScaleBox(const Box& box, uint32_t dpi);
// The box of a control row at 96 DPI in its parent's client area: a right edge of
// ControlFullSize means full size (format/look.h) in a frame of w x h with a
// navigation bar of height n.
Box ControlBaseBox(const ControlEntry& row, int32_t w, int32_t h, int32_t n);
// A LOGFONT height (pixels; negative: character height) at the DPI; 0 stays the
// default height.
int32_t ScaleFontHeight(int32_t height, uint32_t dpi);

// Colour of row y of a gradient from top to bottom over height rows: each channel
// c0 + (y^2 (c1 - c0)) / height^2, truncated toward zero.
uint32_t GradientColour(uint32_t top, uint32_t bottom, int32_t y, int32_t height);

// The 8 x 8 pattern tile of a gradient band starting at row b: 24-bit pixels (blue,
// green, red), 192 bytes in storage order, mixing the colours of rows b, b + 8, ...
inline constexpr int32_t GradientTileSide = 8;
inline constexpr uint32_t GradientTileBytes = GradientTileSide * GradientTileSide * 3;
extern const uint8_t DitherMatrix[GradientTileSide * GradientTileSide];
void FillGradientTile(uint8_t* pixels, uint32_t top, uint32_t bottom, int32_t band, int32_t height);

// Top-left corner of a background picture placed at its own size in the client box.
void PlaceImage(uint32_t setupFlags, const Box& client, int32_t width, int32_t height, int32_t* x, int32_t* y);

// Image rectangles of the header and side panels (PageLook flags), client box given.
Box HeaderImageBox(uint32_t lookFlags, const Box& client, int32_t width, int32_t height);
Box SideImageBox(uint32_t lookFlags, const Box& client, int32_t width, int32_t height);

// Position of the background-mode frame of outer size w x h over a main window of
// Mw x Mh, centred on (cx, cy) but never at a negative coordinate.
int32_t FrameOrigin(int32_t centre, int32_t outer, int32_t mainSize);
