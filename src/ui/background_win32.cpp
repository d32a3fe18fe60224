// The main window: its class, creation, procedure and the painted background, and
// the drawing operations the wizard panels share.
#include <windows.h>

#include <cstring>

#include "archive/archive.h"
#include "archive/messages.h"
#include "archive/state.h"
#include "common/memory.h"
#include "common/state.h"
#include "format/features.h"
#include "platform/hooks.h"
#include "platform/instance.h"
#include "platform/state.h"
#include "ui/geometry.h"
#include "ui/state.h"
#include "ui/wizard.h"

namespace {

// Creates the wizard's main window, paints what lies behind the wizard and answers the window's
// messages. Registration comes before creation, because creation names the class that registration
// set up. On WM_PAINT in background mode the procedure picks the picture and its DPI, then
// PaintBackground layers fill, picture and title, in a memory bitmap when one can be made.
// Pictures reach GDI through DrawDib, which takes packed bitmaps: header, colour table and pixels
// in one block. WizardDpi, set at creation and used by the scaling here, and HighContrast, which
// drops gradient and picture, are the shared state that shapes the result.
Box BoxOf(const RECT& r) { return {r.left, r.top, r.right, r.bottom}; }

// Planes times bits per pixel gives the colour depth whichever way the device splits it: 4 planes
// of 1 bit make 4, which counts as a palette display, while 1 plane of 24 bits does not.
bool PaletteDisplay(HDC dc) { return GetDeviceCaps(dc, PLANES) * GetDeviceCaps(dc, BITSPIXEL) <= 8; }

int32_t DibWidth(const uint8_t* dib) { return LoadI32(dib + dib::Width); }
// Rows of the image whichever way it is stored (negative: top-down).
int32_t DibHeight(const uint8_t* dib) {
  int32_t h = LoadI32(dib + dib::Height);
  return h < 0 ? -h : h;
}
uint32_t DibBits(const uint8_t* dib) { return LoadU16(dib + dib::BitCount); }

const uint8_t* DibPixels(const uint8_t* dib) { return dib + DibPixelOffset(dib); }

// The background record (a bitmap file) as a packed DIB, when it holds one that fits.
const uint8_t* DrawableBackground() {
  // The pointer returned is still at the bitmap file header; PaintBackground steps over that
  // header to reach the packed DIB.
  const uint8_t* file = Archive.backgroundImage;
  uint32_t size = Archive.backgroundImageSize;
  // The size is compared with the file header's first, since the unsigned subtraction after it
  // would otherwise wrap to a huge length and PictureFits would be told of bytes that are not
  // there.
  if (!file || size < BitmapFileHeaderSize || !PictureFits(file + BitmapFileHeaderSize, size - BitmapFileHeaderSize))
    return nullptr;
  return file;
}

// The background's picture made for the screen's scale, when the project gave one per
// scale and it fits its record; null: the variant's own.
const uint8_t* ScaledBackground(uint32_t* pictureDpi) {
  uint32_t left = 0;
  const uint8_t* dib = BackgroundForDpi(WizardDpi, pictureDpi, &left);
  // A picture reported at LayoutDpi also gives null: PaintBackground then draws the picture of the
  // background record, which it takes as made for LayoutDpi.
  return dib && *pictureDpi != LayoutDpi && PictureFits(dib, left) ? dib : nullptr;
}

// Selects and realizes the palette an image needs on a palette display.
HPALETTE SelectImagePalette(HDC dc, const uint8_t* dib, HPALETTE* previous) {
  // The caller owns the palette returned and hands it to RestorePalette together with the one it
  // replaced. Null means that nothing was selected, and *previous is then left untouched.
  HPALETTE palette = nullptr;
  // Only an 8-bit image gets a palette from its own colour table. For other depths, for no image,
  // or when that palette cannot be made, the halftone palette serves.
  if (dib && DibBits(dib) == 8) palette = CreateImagePalette(dc, dib);
  if (!palette) palette = CreateHalftonePalette(dc);
  if (palette) {
    *previous = SelectPalette(dc, palette, FALSE);
    // Selecting alone changes nothing on the screen: realizing maps the logical colours to the
    // device's palette, so it has to come before the drawing.
    RealizePalette(dc);
  }
  return palette;
}

void RestorePalette(HDC dc, HPALETTE palette, HPALETTE previous) {
  // A null palette means SelectImagePalette was not called or failed, so there is nothing to undo
  // and previous holds nothing to select.
  if (!palette) return;
  // The old palette goes back first, because a palette must not be deleted while it is selected
  // into a device context.
  SelectPalette(dc, previous, TRUE);
  DeleteObject(palette);
}

}  // namespace

// Draws the whole packed DIB into the given rectangle, scaling when the sizes differ. The caller
// selects any palette beforehand; the stretch mode is put back afterwards.
void DrawDib(HDC dc, const uint8_t* dib, int x, int y, int width, int height) {
  // A picture drawn at another size than its own is filtered smoothly.
  int previous = 0;
  bool resized = width != DibWidth(dib) || height != DibHeight(dib);
  if (resized) {
    previous = SetStretchBltMode(dc, HALFTONE);
    // GDI asks for the brush origin to be set again after switching to HALFTONE; otherwise the
    // brushes can be misaligned.
    SetBrushOrgEx(dc, 0, 0, nullptr);
  }
  // The header is passed unchanged: GDI reads a negative height as a top-down image.
  StretchDIBits(dc, x, y, width, height, 0, 0, DibWidth(dib), DibHeight(dib), DibPixels(dib),
                reinterpret_cast<const BITMAPINFO*>(dib), DIB_RGB_COLORS, SRCCOPY);
  if (resized) {
    // Zero from the first call means the mode was not changed, so there is none to put back.
    if (previous) SetStretchBltMode(dc, previous);
    SetBrushOrgEx(dc, 0, 0, nullptr);
  }
}

// Opaque text output with an empty string paints the rectangle in the background colour, so no
// brush has to be made and deleted for each thin line. The device context keeps the new background
// colour.
void FillSolidRect(HDC dc, int x, int y, int width, int height, COLORREF colour) {
  RECT r = {x, y, x + width, y + height};
  SetBkColor(dc, colour);
  ExtTextOutA(dc, 0, 0, ETO_OPAQUE, &r, nullptr, 0, nullptr);
}

// Builds a 256-entry logical palette from an 8-bit image's colour table; null for other depths or
// without memory. The caller deletes the palette.
HPALETTE CreateImagePalette(HDC dc, const uint8_t* dib) {
  if (!dib || DibBits(dib) != 8) return nullptr;
  // LOGPALETTE already contains one entry, so 255 more make room for 256.
  HeapBlock<LOGPALETTE> block(sizeof(LOGPALETTE) + 255 * sizeof(PALETTEENTRY));
  LOGPALETTE* palette = block.get();
  if (!palette) return nullptr;
  palette->palVersion = 0x300;
  palette->palNumEntries = 256;
  // A DIB header begins with its own size, so adding that size leads to the colour table behind
  // it, whichever header version the image has.
  const uint8_t* table = dib + LoadU32(dib);
  // Each table entry takes four bytes in the order blue, green, red, reserved: a table of 64 bytes
  // holds 16 colours, and entries 16 to 255 then become black.
  uint32_t entries = DibColourTableSize(dib) / 4;
  for (uint32_t i = 0; i < 256; ++i) {
    PALETTEENTRY& e = palette->palPalEntry[i];
    // A table shorter than 256 entries leaves the rest black.
    e.peBlue = i < entries ? table[4 * i] : 0;
    e.peGreen = i < entries ? table[4 * i + 1] : 0;
    e.peRed = i < entries ? table[4 * i + 2] : 0;
    e.peFlags = (i < 10 || i >= 246) ? PC_NOCOLLAPSE : 0;
  }
  // Only a true 8-bit palette device has these reserved slots: the first ten and the last ten of
  // its 256 entries, 0 to 9 and 246 to 255.
  if (GetDeviceCaps(dc, PLANES) * GetDeviceCaps(dc, BITSPIXEL) == 8 && (GetDeviceCaps(dc, RASTERCAPS) & RC_PALETTE)) {
    // The twenty static colours stay where the system keeps them.
    GetSystemPaletteEntries(dc, 0, 10, palette->palPalEntry);
    GetSystemPaletteEntries(dc, 246, 10, palette->palPalEntry + 246);
  }
  return CreatePalette(palette);
}

// Fills with one colour or a vertical gradient. c is the client rectangle, which fixes the
// gradient's height; u is the part to be repainted. The pattern branch paints all of c, the other
// two only around u.
void FillBackground(HDC dc, const uint8_t* setupInfo, const RECT& c, const RECT& u) {
  uint32_t flags = LoadU32(setupInfo + setup_info::Flags);
  // The mask clears the top byte, which in a COLORREF would make GDI read the value as a palette
  // index or a palette-relative colour.
  uint32_t top = LoadU32(setupInfo + setup_info::BackColour) & 0xFFFFFF;
  // High contrast replaces the project's colour by the system's window colour and drops the
  // gradient flag, so the fill ends in the solid branch below.
  if (HighContrast) top = GetSysColor(COLOR_WINDOW), flags &= ~uint32_t(SetupGradient);
  if (!(flags & SetupGradient)) {
    HBRUSH brush = CreateSolidBrush(top);
    FillRect(dc, &u, brush);
    DeleteObject(brush);
    return;
  }
  uint32_t bottom = LoadU32(setupInfo + setup_info::GradientBottom) & 0xFFFFFF;
  // The gradient runs over the full client height rather than the update rectangle's, so a partial
  // repaint gives each row the same colour as a full one.
  int32_t height = c.bottom;
  if (PaletteDisplay(dc) || IsWindowsNt4) {
    // Bands: a brush only when a row's colour differs from the previous row's.
    HBRUSH brush = nullptr;
    uint32_t last = 0;
    for (int32_t y = u.top; y <= u.bottom; ++y) {
      uint32_t colour = GradientColour(top, bottom, y, height);
      // Neighbouring rows often round to the same colour, so one brush serves a run of them; the
      // missing brush is tested too, because on the first row last holds no real colour yet.
      if (!brush || colour != last) {
        if (brush) DeleteObject(brush);
        brush = CreateSolidBrush(colour);
        last = colour;
      }
      RECT row = {u.left, c.top + y, u.right, c.top + y + 1};
      FillRect(dc, &row, brush);
    }
    if (brush) DeleteObject(brush);
    return;
  }
  // Pattern: one dithered 8 x 8 brush per band of eight rows, over the whole client.
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(BITMAPINFOHEADER) + GradientTileBytes);
  if (!memory) return;
  // With a tile side of 8 and a height of 20 the bands start at 0, 8 and 16; the last reaches to
  // 24 and the surplus is clipped.
  for (int32_t band = 0; band < height; band += GradientTileSide) {
    BITMAPINFOHEADER* info = static_cast<BITMAPINFOHEADER*>(GlobalLock(memory));
    if (!info) break;
    info->biSize = sizeof(BITMAPINFOHEADER);
    info->biWidth = GradientTileSide;
    info->biHeight = GradientTileSide;
    info->biPlanes = 1;
    // At 24 bits there is no colour table, so the pixels begin directly behind the header, where
    // the tile is written below.
    info->biBitCount = 24;
    info->biSizeImage = GradientTileBytes;
    FillGradientTile(reinterpret_cast<uint8_t*>(info + 1), top, bottom, band, height);
    // The lock is released before the handle is passed on, and taken again in the next round,
    // since a moveable block has a fixed address only while locked.
    GlobalUnlock(memory);
    HBRUSH brush = CreateDIBPatternBrush(memory, DIB_RGB_COLORS);
    if (!brush) continue;
    RECT r = {c.left, c.top + band, c.right, c.top + band + GradientTileSide};
    FillRect(dc, &r, brush);
    DeleteObject(brush);
  }
  GlobalFree(memory);
}

void DrawBackgroundImage(HDC dc, const uint8_t* dib, const RECT& c, uint32_t flags, uint32_t pictureDpi) {
  // A picture without area has nothing to draw, and the tile loops below advance by sizes derived
  // from these two.
  if (DibWidth(dib) <= 0 || DibHeight(dib) <= 0) return;
  // The picture at the screen's scale, from the one made for pictureDpi.
  int32_t w = RescaleLength(DibWidth(dib), pictureDpi, WizardDpi), h = RescaleLength(DibHeight(dib), pictureDpi, WizardDpi);
  // Tiling wins when both flags are set; with neither, the picture keeps its scaled size and
  // PlaceImage works out the position from the flags.
  if (flags & SetupImageTile) {
    for (int32_t y = c.top; y < c.bottom; y += h)
      for (int32_t x = c.left; x < c.right; x += w) DrawDib(dc, dib, c.left + x, c.top + y, w, h);
  } else if (flags & SetupImageStretch) {
    DrawDib(dc, dib, c.left, c.top, c.right - c.left, c.bottom - c.top);
  } else {
    int32_t x, y;
    PlaceImage(flags, BoxOf(c), w, h, &x, &y);
    DrawDib(dc, dib, x, y, w, h);
  }
}

// Draws nothing without a text or a style. PaintBackground calls it last, so that the title lies
// over the fill and the picture.
void DrawTitleText(HDC dc, const char* text, const TitleStyle* style) {
  if (!text || !*text || !style) return;
  HFONT font = CreateScaledFont(style->font);
  // Without the font the text is drawn in the font already selected, and the clean-up at the end
  // is skipped.
  HGDIOBJ previous = font ? SelectObject(dc, font) : nullptr;
  SetBkMode(dc, TRANSPARENT);
  // DT_NOPREFIX shows an ampersand as it is instead of underlining the next letter. DT_SINGLELINE
  // is absent, so line breaks in the title are kept.
  UINT format = DT_NOPREFIX | DT_NOCLIP | (style->rightAligned ? DT_RIGHT : 0);
  // The title sits TitleMargin from the screen's top-left corner, its shadow ShadowOffset
  // further down and right.
  // Both at the screen's scale; high contrast draws the title alone, in the system's text colour.
  enum : int { TitleMargin = 10, ShadowOffset = 4 };
  int margin = Scaled(TitleMargin), offset = Scaled(ShadowOffset);
  int right = GetSystemMetrics(SM_CXSCREEN) - (margin + offset);
  int bottom = GetSystemMetrics(SM_CYSCREEN) - (margin + offset);
  RECT shadow = {margin + offset, margin + offset, right, bottom};
  SetTextColor(dc, style->shadowColour);
  // The shadow is drawn first so that the title covers it where they overlap.
  if (!HighContrast) DrawTextA(dc, text, -1, &shadow, format);
  RECT front = {margin, margin, right, bottom};
  SetTextColor(dc, HighContrast ? GetSysColor(COLOR_WINDOWTEXT) : style->textColour);
  DrawTextA(dc, text, -1, &front, format);
  if (font) {
    SelectObject(dc, previous);
    DeleteObject(font);
  }
}

// Handles one WM_PAINT from BeginPaint to EndPaint. backgroundImage still has its file header,
// while drawnDib is a packed DIB made for drawnDpi, or null to use the background's own.
void PaintBackground(HWND window, const uint8_t* setupInfo, const uint8_t* backgroundImage, const char* titleText,
                     const TitleStyle* titleStyle, const uint8_t* drawnDib, uint32_t drawnDpi) {
  RECT c;
  GetClientRect(window, &c);
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(window, &ps);
  const uint8_t* dib = backgroundImage ? backgroundImage + BitmapFileHeaderSize : nullptr;
  // Without a base picture both pointers end up null, so a scaled variant alone is not drawn.
  if (!dib || !drawnDib) drawnDib = dib, drawnDpi = LayoutDpi;
  HPALETTE palette = nullptr, previous = nullptr;
  if (PaletteDisplay(dc)) palette = SelectImagePalette(dc, dib, &previous);
  uint32_t flags = LoadU32(setupInfo + setup_info::Flags);
  HDC memory = CreateCompatibleDC(dc);
  HBITMAP bitmap = memory ? CreateCompatibleBitmap(dc, c.right - c.left, c.bottom - c.top) : nullptr;
  // Drawing goes to an off-screen bitmap and appears in one copy, which avoids flicker. If the
  // memory context or the bitmap cannot be made, the same steps draw straight to the window.
  HDC target = bitmap ? memory : dc;
  HGDIOBJ old = bitmap ? SelectObject(memory, bitmap) : nullptr;
  HPALETTE memoryPrevious = nullptr;
  if (bitmap && palette) memoryPrevious = SelectPalette(memory, palette, FALSE);
  FillBackground(target, setupInfo, c, ps.rcPaint);
  if (dib && !HighContrast) DrawBackgroundImage(target, drawnDib, c, flags, drawnDpi);
  DrawTitleText(target, titleText, titleStyle);
  if (bitmap) {
    const RECT& u = ps.rcPaint;
    // The bitmap covers the whole client area, but only the update rectangle is copied: the fill
    // may have left the rest of the bitmap unpainted.
    BitBlt(dc, u.left, u.top, u.right - u.left, u.bottom - u.top, memory, u.left, u.top, SRCCOPY);
    // The palette is taken out of the memory context here because RestorePalette deletes it below,
    // and it must not be selected anywhere by then.
    if (palette) SelectPalette(memory, memoryPrevious, TRUE);
    // A bitmap still selected into a context cannot be deleted, so the old one is put back first.
    SelectObject(memory, old);
    DeleteObject(bitmap);
  }
  if (memory) DeleteDC(memory);
  RestorePalette(dc, palette, previous);
  EndPaint(window, &ps);
}

// Draws up to two independent things: the picture at r, with a sunken frame if framed, and an
// etched separator at q. Either rectangle may be null, and the picture is also left out when dib
// is null.
void DrawPanelImage(HDC dc, const uint8_t* dib, const RECT* r, const RECT* q, uint32_t colour, bool framed,
                    uint32_t pictureDpi) {
  COLORREF shadow, highlight;
  if (colour == ColourUnset) {
    shadow = GetSysColor(COLOR_BTNSHADOW);
    highlight = GetSysColor(COLOR_BTNHIGHLIGHT);
  } else {
    // Halves each colour channel at once; the mask removes the bit that slides in from the channel
    // above. For 0x0001FF the shift gives 0x0000FF and the mask 0x00007F; unmasked, red would not
    // get darker.
    shadow = (colour >> 1) & 0x7F7F7F;
    highlight = 0xFFFFFF;
  }
  HPALETTE palette = nullptr, previous = nullptr;
  if (dib && r) {
    if (DibBits(dib) <= 8 && PaletteDisplay(dc)) palette = SelectImagePalette(dc, dib, &previous);
    DrawDib(dc, dib, r->left, r->top, RescaleLength(DibWidth(dib), pictureDpi, WizardDpi),
            RescaleLength(DibHeight(dib), pictureDpi, WizardDpi));
    if (framed) {
      // Dark lines at the top and left, light ones at the bottom and right make the picture look
      // sunken. The dark lines stop one pixel short, leaving the corners to the light ones.
      FillSolidRect(dc, r->left, r->top, r->right - r->left - 1, 1, shadow);
      FillSolidRect(dc, r->left, r->top, 1, r->bottom - r->top - 1, shadow);
      FillSolidRect(dc, r->left, r->bottom - 1, r->right - r->left, 1, highlight);
      FillSolidRect(dc, r->right - 1, r->top, 1, r->bottom - r->top, highlight);
    }
  }
  if (q) {
    // A rectangle exactly two pixels wide is a vertical separator, one dark and one light column;
    // any other width is drawn as a horizontal one, with its lines at the top and bottom edges.
    if (q->right == q->left + 2) {
      FillSolidRect(dc, q->left, q->top, 1, q->bottom - q->top, shadow);
      FillSolidRect(dc, q->right - 1, q->top, 1, q->bottom - q->top, highlight);
    } else {
      FillSolidRect(dc, q->left, q->top, q->right - q->left, 1, shadow);
      FillSolidRect(dc, q->left, q->bottom - 1, q->right - q->left, 1, highlight);
    }
  }
  RestorePalette(dc, palette, previous);
}

LRESULT CALLBACK MainWindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  HWND frame = HWND(FrameDialog);
  switch (message) {
    case WM_PAINT:
      // Outside background mode, or while minimised, the default procedure handles the message,
      // which also validates the update region.
      if ((HeldLookFlags(SetupU32(setup_info::Flags)) & SetupBackgroundMode) && !IsIconic(window)) {
        uint32_t pictureDpi = LayoutDpi;
        const uint8_t* scaled = ScaledBackground(&pictureDpi);
        PaintBackground(window, CurrentSetupInfo(), DrawableBackground(),
                        reinterpret_cast<const char*>(Archive.titleText),
                        Archive.titleStyleSize >= sizeof(TitleStyle)
                            ? reinterpret_cast<const TitleStyle*>(Archive.titleStyle) : nullptr,
                        scaled, pictureDpi);
        if (frame) RedrawWindow(frame, nullptr, nullptr, RDW_FRAME);
        return 0;
      }
      break;
    case DpiChangedMessage: {
      // Moved to a screen of another scale: the suggested place, then the wizard laid
      // out again at the new DPI.
      const RECT* r = reinterpret_cast<const RECT*>(lParam);
      SetWindowPos(window, nullptr, r->left, r->top, r->right - r->left, r->bottom - r->top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
      ApplyDpi(LOWORD(wParam));
      return 0;
    }
    case WM_SETTINGCHANGE:
      // The change of high contrast is recognised by the wParam code or by the name in lParam,
      // which can be null; other settings go to the default procedure.
      if (wParam != SPI_SETHIGHCONTRAST && !(lParam && lstrcmpiA(LPCSTR(lParam), "HighContrast") == 0)) break;
      FollowSystemColours();
      return 0;
    case WM_SYSCOLORCHANGE:
      FollowSystemColours();
      return 0;
    case WM_ACTIVATEAPP:
      // The frame is a window of its own in background mode, so its title bar is told to look
      // active or inactive along with the whole application.
      if (frame) PostMessageA(frame, WM_NCACTIVATE, wParam, 0);
      break;
    case WM_SYSCOMMAND:
      // Windows uses the low four bits of a system command internally, so they are masked off
      // before comparing.
      switch (wParam & 0xFFF0) {
        case SC_MAXIMIZE: case SC_RESTORE:
          if (frame) ShowWindow(frame, SW_SHOWNORMAL);
          break;
        case SC_CLOSE:
          // Closing is treated as a press of Cancel on the navigation bar, or as leaving the page
          // when there is no bar. Returning 0 keeps the default procedure from destroying the
          // window at once.
          if (NavigationBar) PostMessageA(NavigationBar, WM_COMMAND, IDCANCEL, 0);
          else PageResult = ResultLeave;
          return 0;
      }
      break;
    case IdentityQueryMessage: {
      intptr_t answer;
      if (AnswerIdentityQuery(wParam, lParam, &answer)) return LRESULT(answer);
      break;
    }
    case WM_NCDESTROY:
      // The last message a window receives, so the message loop is told to end only once the
      // window and its children are gone.
      PostQuitMessage(0);
      break;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

int RegisterMainWindowClass() {
  WNDCLASSA wc;
  memset(&wc, 0, sizeof wc);
  // A change of size repaints the whole client area, because the gradient and the picture's place
  // depend on its full width and height.
  wc.style = CS_VREDRAW | CS_HREDRAW;
  wc.lpfnWndProc = MainWindowProcedure;
  wc.hInstance = HINSTANCE(ProgramInstance);
  wc.hIcon = LoadIconA(wc.hInstance, MAKEINTRESOURCEA(IconMain));
  wc.hCursor = LoadCursorA(nullptr, MAKEINTRESOURCEA(32512));  // IDC_ARROW
  // With an empty brush nothing is erased before painting, so the old content does not flash away
  // ahead of the buffered copy.
  wc.hbrBackground = HBRUSH(GetStockObject(NULL_BRUSH));
  wc.lpszClassName = MainWindowClass;
  return RegisterClassA(&wc) != 0;
}

// Returns 1 with window and frame dialog made, 0 when either fails. Background mode gives a window
// of screen size with a popup frame; otherwise the window itself is a captioned frame around a
// child dialog.
int CreateMainWindow() {
  // Scaled needs a DPI before there is a window to ask, so this first value is provisional and is
  // checked again after creation.
  WizardDpi = WindowDpi(nullptr);
  uint32_t flags = HeldLookFlags(SetupU32(setup_info::Flags));
  DWORD style;
  RECT r;
  WORD frameTemplate;
  if (flags & SetupBackgroundMode) {
    style = (flags & SetupFramedBackground) ? WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN : WS_POPUP | WS_CLIPCHILDREN;
    if (flags & SetupMaximised) style |= WS_MAXIMIZE;
    r = {0, 0, ScreenWidth, ScreenHeight};
    frameTemplate = TemplatePopupFrame;
  } else {
    style = WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
    r = {0, 0, Scaled(SetupI32(setup_info::FrameWidth)), Scaled(SetupI32(setup_info::FrameHeight))};
    // The frame sizes describe the client area; this enlarges the rectangle by the caption and
    // borders, which can make its left and top negative. Only its width and height matter to the
    // centring.
    AdjustWindowRectEx(&r, style, FALSE, 0);
    int32_t dx = (ScreenWidth - (r.right - r.left)) / 2, dy = (ScreenHeight - (r.bottom - r.top)) / 2;
    // Negative offsets become 0: a window 900 wide on a screen of 800 gives -50 and would
    // otherwise lose its left edge, or its caption when too tall.
    OffsetRect(&r, dx > 0 ? dx : 0, dy > 0 ? dy : 0);
    frameTemplate = TemplateChild;
  }
  HWND window = CreateWindowExA(0, MainWindowClass, GetString(GroupMessages, MessageSetupTitle), style, r.left, r.top,
                                r.right - r.left, r.bottom - r.top, nullptr, nullptr, HINSTANCE(ProgramInstance), nullptr);
  if (!window) return 0;
  MainWindow = window;
  if (uint32_t dpi = WindowDpi(window); dpi != WizardDpi && !(flags & SetupBackgroundMode)) {
    // Made on a screen of another scale than the system's: sized for that screen.
    WizardDpi = dpi;
    RECT client = {0, 0, Scaled(SetupI32(setup_info::FrameWidth)), Scaled(SetupI32(setup_info::FrameHeight))};
    AdjustWindowRectEx(&client, style, FALSE, 0);
    // Only the size is corrected; the position stays as centred for the first DPI.
    SetWindowPos(window, nullptr, 0, 0, client.right - client.left, client.bottom - client.top,
                 SWP_NOMOVE | SWP_NOZORDER);
  } else {
    WizardDpi = dpi;
  }
  ScreenCentreX = ScreenWidth / 2;
  ScreenCentreY = ScreenHeight / 2;
  if (!CreateDialogParamA(HINSTANCE(ProgramInstance), MAKEINTRESOURCEA(frameTemplate), window, FrameDialogProcedure, 0)) {
    // Destroying the window also destroys whatever it owns, so both globals are cleared to keep no
    // handle to a dead window.
    DestroyWindow(window);
    MainWindow = nullptr;
    FrameDialog = nullptr;
    return 0;
  }
  ShowWindow(window, SW_SHOWNORMAL);
  UpdateWindow(window);
  return 1;
}
