// The wizard's scale and colour policy: the DPI it is laid out for, the high-contrast
// setting, moving a laid-out wizard to another DPI and growing labels whose text does
// not fit. The DPI functions of newer systems are looked up at run time: the program
// also runs where user32 lacks them.
#include <windows.h>
#include <richedit.h>

#include <cstring>

#include "common/memory.h"
#include "common/state.h"
#include "format/features.h"
#include "platform/syslib.h"
#include "ui/geometry.h"
#include "ui/state.h"
#include "ui/wizard.h"

uint32_t WizardDpi = BaseDpi;

namespace {

HMODULE User32() { return GetModuleHandleA("USER32.DLL"); }

using GetDpiForWindowProc = UINT(WINAPI*)(HWND);

// Gives a top-level window a client area of width x height, keeping its place and its
// frame as the system draws it now (at the new DPI once the system has moved it there).
void SizeClient(HWND window, int32_t width, int32_t height) {
  RECT outer, client;
  GetWindowRect(window, &outer);
  GetClientRect(window, &client);
  SetWindowPos(window, nullptr, 0, 0, width + (outer.right - outer.left) - client.right,
               height + (outer.bottom - outer.top) - client.bottom, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

bool HasClass(HWND window, const char* name) {
  char cls[16];
  return GetClassNameA(window, cls, sizeof cls) && lstrcmpiA(cls, name) == 0;
}

// Every descendant of parent moved and sized from one DPI to another, in place; the
// dialog font replaced where it was set (rich text keeps its own: its sizes are points).
void RescaleChildren(HWND parent, uint32_t from, uint32_t to, HFONT oldFont, HFONT newFont) {
  for (HWND child = GetWindow(parent, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
    RECT r;
    GetWindowRect(child, &r);
    MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
    int32_t left = RescaleLength(r.left, from, to), top = RescaleLength(r.top, from, to);
    MoveWindow(child, left, top, RescaleLength(r.right, from, to) - left, RescaleLength(r.bottom, from, to) - top,
               FALSE);
    if (newFont && HFONT(SendMessageA(child, WM_GETFONT, 0, 0)) == oldFont)
      SendMessageA(child, WM_SETFONT, WPARAM(newFont), FALSE);
    RescaleChildren(child, from, to, oldFont, newFont);
  }
}

// The free room of a control's box in its parent: how far right it may grow before a
// visible sibling beside it (or the parent's edge), or how far down within its width.
int32_t FreeEdge(HWND parent, HWND control, const RECT& box, bool right) {
  RECT area;
  GetClientRect(parent, &area);
  int32_t limit = right ? area.right : area.bottom;
  for (HWND s = GetWindow(parent, GW_CHILD); s; s = GetWindow(s, GW_HWNDNEXT)) {
    if (s == control || !IsWindowVisible(s)) continue;
    RECT r;
    GetWindowRect(s, &r);
    MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
    bool beside = right ? r.top < box.bottom && r.bottom > box.top && r.left >= box.right
                        : r.left < box.right && r.right > box.left && r.top >= box.bottom;
    int32_t edge = right ? r.left : r.top;
    if (beside && edge < limit) limit = edge;
  }
  return limit;
}

}  // namespace

uint32_t WindowDpi(HWND window) {
  if (window) {
    if (auto get = LookUpProc<GetDpiForWindowProc>(User32(), "GetDpiForWindow")) {
      if (UINT dpi = get(window)) return dpi;
    }
  }
  HDC dc = GetDC(nullptr);
  int dpi = dc ? GetDeviceCaps(dc, LOGPIXELSX) : 0;
  if (dc) ReleaseDC(nullptr, dc);
  return dpi > 0 ? uint32_t(dpi) : BaseDpi;
}

bool ReadHighContrast() {
  HIGHCONTRASTA contrast;
  memset(&contrast, 0, sizeof contrast);
  contrast.cbSize = sizeof contrast;
  return SystemParametersInfoA(SPI_GETHIGHCONTRAST, sizeof contrast, &contrast, 0) &&
         (contrast.dwFlags & HCF_HIGHCONTRASTON);
}

int32_t Scaled(int32_t length) { return ScaleLength(length, WizardDpi); }

void MoveScaled(HWND window, int32_t x, int32_t y, int32_t width, int32_t height, BOOL repaint) {
  Box b = ScaleBox({x, y, x + width, y + height}, WizardDpi);
  MoveWindow(window, b.left, b.top, b.right - b.left, b.bottom - b.top, repaint);
}

HFONT CreateScaledFont(const uint8_t* logFont) {
  LOGFONTA font;
  memcpy(&font, logFont, sizeof font);
  font.lfHeight = ScaleFontHeight(font.lfHeight, WizardDpi);
  font.lfWidth = ScaleFontHeight(font.lfWidth, WizardDpi);
  return CreateFontIndirectA(&font);
}

uint32_t ShownColour(uint32_t colour) { return HighContrast ? ColourUnset : colour; }

namespace {
// WM_SYSCOLORCHANGE to every window below parent: the wizard's dialogs make their
// brushes again, the system's controls take the new colours.
void TellColourChange(HWND parent) {
  for (HWND child = parent ? GetWindow(parent, GW_CHILD) : nullptr; child; child = GetWindow(child, GW_HWNDNEXT)) {
    SendMessageA(child, WM_SYSCOLORCHANGE, 0, 0);
    TellColourChange(child);
  }
}
}  // namespace

void FollowSystemColours() {
  HighContrast = ReadHighContrast();
  HWND frame = HWND(FrameDialog), main = HWND(MainWindow);
  if (!frame) return;
  TellColourChange(frame);
  RecolourRichTexts(frame);
  // The background-mode frame is a window of its own: drawn again beside the main window.
  UINT redraw = RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN;
  if (main) RedrawWindow(main, nullptr, nullptr, redraw);
  RedrawWindow(frame, nullptr, nullptr, redraw);
}

void ApplyDpi(uint32_t dpi) {
  HWND frame = HWND(FrameDialog), main = HWND(MainWindow);
  if (!dpi || dpi == WizardDpi || !frame) return;
  uint32_t from = WizardDpi;
  WizardDpi = dpi;
  HFONT font = CreateScaledFont(CurrentSetupInfo() + setup_info::DialogFont);
  RescaleChildren(frame, from, dpi, DialogFont, font);
  if (font) {
    if (DialogFont) DeleteObject(DialogFont);
    DialogFont = font;
  }
  int32_t w = Scaled(SetupI32(setup_info::FrameWidth)), h = Scaled(SetupI32(setup_info::FrameHeight));
  if (HeldLookFlags(SetupU32(setup_info::Flags)) & SetupBackgroundMode) {
    SizeClient(frame, w, h);
  } else {
    SetWindowPos(frame, nullptr, 0, 0, w, h, SWP_NOZORDER);
    if (main) SizeClient(main, w, h);
  }
  // Rich text was fitted when its page was made: its sizes are points and follow the
  // scale by themselves (its lines are laid out again only as it is drawn).
  FitLabels(PageDialog, false);
  FitLabels(NavigationBar, false);
  RedrawWindow(main ? main : frame, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN);
}

void KeepDialogLayout(HWND dialog) {
  using SetBehaviourProc = BOOL(WINAPI*)(HWND, DWORD, DWORD);
  enum : DWORD { DialogDpiChangeDisableAll = 1 };  // DDC_DISABLE_ALL
  if (auto set = LookUpProc<SetBehaviourProc>(User32(), "SetDialogDpiChangeBehavior"))
    set(dialog, DialogDpiChangeDisableAll, DialogDpiChangeDisableAll);
}

namespace {

// Where a rich text's lines end, in its client coordinates, as the control has laid them
// out at its width: its last line's top and the height of the line before it. 0 for a
// text of one line.
int32_t RichTextBottom(HWND control) {
  LRESULT lines = SendMessageA(control, EM_GETLINECOUNT, 0, 0);
  if (lines < 2) return 0;
  auto top = [control](LRESULT line) {
    POINTL at = {0, 0};
    SendMessageA(control, EM_POSFROMCHAR, WPARAM(&at), SendMessageA(control, EM_LINEINDEX, WPARAM(line), 0));
    return int32_t(at.y);
  };
  int32_t last = top(lines - 1);
  return last + (last - top(lines - 2));
}

void FitRichText(HWND control) {
  if (GetWindowTextLengthA(control) <= 0) return;
  RECT format;
  SendMessageA(control, EM_GETRECT, 0, LPARAM(&format));
  int32_t grow = RichTextBottom(control) - format.bottom;
  if (grow <= 0) return;
  HWND parent = GetParent(control);
  RECT box, area;
  GetWindowRect(control, &box);
  MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&box), 2);
  GetClientRect(parent, &area);
  int32_t room = FreeEdge(parent, control, box, false) - box.bottom;
  if (grow > room) {
    // The controls below (beside it in width) move down together, when the lowest of
    // them still fits on the page; else the text keeps its room and scrolls.
    int32_t move = grow - (room > 0 ? room : 0), lowest = box.bottom;
    for (HWND s = GetWindow(parent, GW_CHILD); s; s = GetWindow(s, GW_HWNDNEXT)) {
      RECT r;
      GetWindowRect(s, &r);
      MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
      if (s != control && IsWindowVisible(s) && r.left < box.right && r.right > box.left && r.top >= box.bottom &&
          r.bottom > lowest)
        lowest = r.bottom;
    }
    if (lowest + move <= area.bottom) {
      for (HWND s = GetWindow(parent, GW_CHILD); s; s = GetWindow(s, GW_HWNDNEXT)) {
        RECT r;
        GetWindowRect(s, &r);
        MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
        if (s != control && IsWindowVisible(s) && r.left < box.right && r.right > box.left && r.top >= box.bottom)
          SetWindowPos(s, nullptr, r.left, r.top + move, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
      }
    } else {
      grow = room > 0 ? room : 0;
      SetWindowLongA(control, GWL_STYLE, GetWindowLongA(control, GWL_STYLE) | WS_VSCROLL);
      SendMessageA(control, EM_SHOWSCROLLBAR, SB_VERT, TRUE);
      EnableWindow(control, TRUE);  // a label that scrolls takes the wheel and the keys
    }
  }
  SetWindowPos(control, nullptr, 0, 0, box.right - box.left, box.bottom - box.top + grow, SWP_NOMOVE | SWP_NOZORDER);
  InvalidateRect(control, nullptr, TRUE);
}

}  // namespace

void FitLabel(HWND control, bool richText) {
  if (!control || !IsWindowVisible(control)) return;
  if (IsRichTextLabel(control)) {
    if (richText) FitRichText(control);
    return;
  }
  LONG style = GetWindowLongA(control, GWL_STYLE);
  bool button = HasClass(control, "BUTTON");
  UINT format = DT_CALCRECT | DT_EXPANDTABS;
  int32_t mark = 0;  // the check mark or radio circle and its gap
  if (button) {
    LONG type = style & BS_TYPEMASK;
    if (type != BS_CHECKBOX && type != BS_AUTOCHECKBOX && type != BS_RADIOBUTTON && type != BS_AUTORADIOBUTTON &&
        type != BS_3STATE && type != BS_AUTO3STATE)
      return;
    mark = GetSystemMetrics(SM_CXMENUCHECK) + Scaled(6);
  } else if (HasClass(control, "STATIC")) {
    LONG type = style & SS_TYPEMASK;
    if (type != SS_LEFT && type != SS_CENTER && type != SS_RIGHT && type != SS_SIMPLE && type != SS_LEFTNOWORDWRAP)
      return;
    if (style & SS_NOPREFIX) format |= DT_NOPREFIX;
  } else {
    return;
  }
  int length = GetWindowTextLengthA(control);
  if (length <= 0) return;
  HeapBlock<char> text(uint32_t(length) + 1);
  if (!text) return;
  GetWindowTextA(control, text.get(), length + 1);
  HWND parent = GetParent(control);
  RECT box;
  GetWindowRect(control, &box);
  MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&box), 2);
  int32_t width = box.right - box.left, height = box.bottom - box.top;
  int32_t widest = FreeEdge(parent, control, box, true) - box.left;  // up to the next control or the edge
  if (widest < width) widest = width;
  // Static text of the left, centre and right kinds wraps by itself: it only needs
  // room for its lines. The others draw one line: wider, else made to wrap.
  LONG staticType = style & SS_TYPEMASK;
  bool wraps = !button && (staticType == SS_LEFT || staticType == SS_CENTER || staticType == SS_RIGHT);
  HDC dc = GetDC(control);
  if (!dc) return;
  HGDIOBJ previous = SelectObject(dc, HGDIOBJ(SendMessageA(control, WM_GETFONT, 0, 0)));
  RECT line = {0, 0, width - mark, 0};
  DrawTextA(dc, text.get(), -1, &line, format | (wraps ? DT_WORDBREAK : 0));
  bool fits = wraps ? line.bottom <= height : line.right + mark <= width;
  int32_t newWidth = wraps ? widest : line.right + mark, newHeight = height;
  if (!fits && newWidth >= widest) {
    newWidth = widest;
    RECT wrapped = {0, 0, widest - mark, 0};
    DrawTextA(dc, text.get(), -1, &wrapped, format | DT_WORDBREAK);
    RECT wider = {box.left, box.top, box.left + widest, box.bottom};
    int32_t tallest = FreeEdge(parent, control, wider, false) - box.top;
    if (wrapped.bottom > newHeight) newHeight = wrapped.bottom < tallest ? wrapped.bottom : tallest;
    if (button) SetWindowLongA(control, GWL_STYLE, style | BS_MULTILINE);
    else if (!wraps) SetWindowLongA(control, GWL_STYLE, (style & ~LONG(SS_TYPEMASK)) | SS_LEFT);
  }
  SelectObject(dc, previous);
  ReleaseDC(control, dc);
  if (fits) return;
  SetWindowPos(control, nullptr, 0, 0, newWidth, newHeight, SWP_NOMOVE | SWP_NOZORDER);
  InvalidateRect(control, nullptr, TRUE);
}

void FitLabels(HWND parent, bool richText) {
  if (!parent) return;
  for (HWND child = GetWindow(parent, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) FitLabel(child, richText);
}
