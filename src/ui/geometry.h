// Arithmetic of the wizard's painting and placement, portable so that it is tested
// natively.
#pragma once
#include <cstdint>

struct Box { int32_t left, top, right, bottom; };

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
