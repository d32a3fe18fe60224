// The wizard frame and its three permanent panels: header, side panel, navigation bar.
#include <windows.h>

#include <cstring>

#include "archive/archive.h"
#include "archive/messages.h"
#include "common/state.h"
#include "format/features.h"
#include "platform/hooks.h"
#include "platform/state.h"
#include "ui/geometry.h"
#include "ui/state.h"
#include "ui/wizard.h"

// Each window handle is set while its dialog is being initialised and goes back to null on
// WM_NCDESTROY, so a null test tells whether the window exists.
HWND HeaderPanel, SidePanel, NavigationBar, NextButton, CancelButton;
// The panel procedures use these brushes for colouring and delete them when the panel goes, but do
// not create them.
HBRUSH HeaderBrush, SideBrush;
HFONT DialogFont;

namespace {

HBRUSH NavigationBrush;

// The picture of a panel, when the image table holds one that fits in the record.
const uint8_t* PanelImage(int32_t number) {
  if (number == 0 || HighContrast) return nullptr;
  uint32_t left = 0;
  const uint8_t* image = ImageTableEntry(uint32_t(number), &left);
  return image && PictureFits(image, left) ? image : nullptr;
}

RECT RectOf(const Box& b) { return {b.left, b.top, b.right, b.bottom}; }

// The colouring of a panel's controls. Returns the brush, or null for default handling.
INT_PTR PanelColours(HDC dc, uint32_t background, uint32_t text, HBRUSH brush) {
  if (background == ColourUnset && text == ColourUnset) return 0;
  if (text != ColourUnset) SetTextColor(dc, text);
  if (background != ColourUnset) SetBkColor(dc, background);
  return INT_PTR(brush);
}

// The messages for edit fields and list boxes are left out, so those controls keep their own
// colours on a coloured panel.
bool IsColourMessage(UINT message) {
  return message == WM_CTLCOLORMSGBOX || message == WM_CTLCOLORBTN || message == WM_CTLCOLORDLG ||
         message == WM_CTLCOLORSTATIC;
}

// The caller owns the brush. A new one is made even for the system colour, so the owner can delete
// it the same way in both cases.
HBRUSH BrushOf(uint32_t colour) {
  return colour == ColourUnset ? CreateSolidBrush(GetSysColor(COLOR_BTNFACE)) : CreateSolidBrush(colour);
}

}  // namespace

INT_PTR CALLBACK FrameDialogProcedure(HWND frame, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG: {
      FrameDialog = frame;
      int32_t w = Scaled(SetupI32(setup_info::FrameWidth)), h = Scaled(SetupI32(setup_info::FrameHeight));
      if (HeldLookFlags(SetupU32(setup_info::Flags)) & SetupBackgroundMode) {
        KeepDialogLayout(frame);
        RECT r = {0, 0, w, h};
        AdjustWindowRectEx(&r, WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME, FALSE, 0);
        int32_t ow = r.right - r.left, oh = r.bottom - r.top;
        RECT main = {};
        GetWindowRect(HWND(MainWindow), &main);
        int32_t x = FrameOrigin(ScreenCentreX, ow, main.right - main.left);
        int32_t y = FrameOrigin(ScreenCentreY, oh, main.bottom - main.top);
        SetWindowPos(frame, nullptr, x, y, ow, oh, SWP_NOZORDER);
      } else {
        SetWindowPos(frame, nullptr, 0, 0, w, h, SWP_NOZORDER);
      }
      DialogFont = CreateScaledFont(CurrentSetupInfo() + setup_info::DialogFont);
      HINSTANCE instance = HINSTANCE(ProgramInstance);
      CreateDialogParamA(instance, MAKEINTRESOURCEA(TemplatePanel), frame, HeaderPanelProcedure, 0);
      CreateDialogParamA(instance, MAKEINTRESOURCEA(TemplatePanel), frame, SidePanelProcedure, 0);
      CreateDialogParamA(instance, MAKEINTRESOURCEA(TemplateChild), frame, NavigationBarProcedure, 0);
      PostMessageA(frame, WM_NCACTIVATE, TRUE, 0);
      return TRUE;
    }
    case WM_COMMAND:
      // Enter and Escape reach the frame as IDOK and IDCANCEL: they act as Next and Cancel.
      if (NavigationBar) PostMessageA(NavigationBar, WM_COMMAND, wParam, lParam);
      break;
    case WM_SYSCOMMAND:
      if ((wParam & 0xFFF0) == SC_MINIMIZE) {
        ShowWindow(HWND(MainWindow), SW_MINIMIZE);
      } else if ((wParam & 0xFFF0) == SC_CLOSE) {
        if (NavigationBar) {
          PostMessageA(NavigationBar, WM_COMMAND, IDCANCEL, 0);
          SetWindowLongPtrA(frame, DWLP_MSGRESULT, 0);
          return TRUE;
        }
        PageResult = ResultLeave;
      }
      break;
    case DpiChangedMessage:
      // The background-mode frame is a window of its own: it moves to the new screen's
      // scale with the rest of the wizard, the page's dialog manager left out.
      ApplyDpi(LOWORD(wParam));
      return TRUE;
    case WM_NCDESTROY:
      if (DialogFont) DeleteObject(DialogFont);
      DialogFont = nullptr;
      FrameDialog = nullptr;
      break;
  }
  return CommonDialogHandler(frame, message, wParam, lParam);
}

// This disables the bar as a whole; the buttons keep their own enabled state and show it again
// once the bar is enabled.
static void EnableNavigation(bool enable) { EnableWindow(NavigationBar, enable); }

INT_PTR CALLBACK NavigationBarProcedure(HWND bar, UINT message, WPARAM wParam, LPARAM lParam) {
  uint32_t colour = ShownColour(SetupU32(setup_info::NavColour));
  switch (message) {
    case WM_INITDIALOG: {
      NavigationBar = bar;
      Hooks.enableNavigation = EnableNavigation;
      NavigationBrush = BrushOf(colour);
      const uint8_t* info = CurrentSetupInfo();
      CreateControls(bar, SetupU32(setup_info::NavControlCount),
                     reinterpret_cast<const ControlEntry*>(info + SetupU32(setup_info::NavControlTable)), colour,
                     ColourUnset);
      NextButton = GetDlgItem(bar, IdNext);
      CancelButton = GetDlgItem(bar, IdCancel);
      SetDlgItemTextA(bar, IdBack, GetString(GroupButtons, CaptionBack));
      SetDlgItemTextA(bar, IdNext, GetString(GroupButtons, CaptionNext));
      SetDlgItemTextA(bar, IdCancel, GetString(GroupButtons, CaptionCancel));
      int32_t w = SetupI32(setup_info::FrameWidth), h = SetupI32(setup_info::FrameHeight);
      int32_t n = SetupI32(setup_info::NavHeight);
      MoveScaled(bar, 0, h - n, w, n, FALSE);
      return TRUE;
    }
    case WM_COMMAND: {
      // Enter reaches the bar as IDOK even while Next is disabled: a disabled button
      // does nothing (the agreement page relies on it).
      if (LOWORD(wParam) == IdNext || LOWORD(wParam) == IdBack) {
        HWND button = GetDlgItem(bar, LOWORD(wParam));
        if (button && !IsWindowEnabled(button)) return TRUE;
      }
      if (PageDialog && SendMessageA(PageDialog, WM_COMMAND, wParam, lParam)) return TRUE;  // the page took it
      UINT id = LOWORD(wParam);
      if (id == IdNext || id == IdBack) {
        PageResult = int32_t(id);
      } else if (id == IdCancel) {
        if (ButtonMask & CancelWithoutAsking) {
          PageResult = ResultLeave;
        } else if (AskThenNotify(MessageCancelSetup, MessageNotFinished)) {
          PageResult = ResultLeave;
          UserCancelled = true;
        }
      }
      break;
    }
    case WM_PAINT:
      if (SetupU32(setup_info::Flags2) & Setup2EtchedLine) {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(bar, &ps);
        RECT c;
        GetClientRect(bar, &c);
        RECT line = {c.left, c.top, c.right, c.top + 2};
        DrawPanelImage(dc, nullptr, nullptr, &line, colour, false);
        EndPaint(bar, &ps);
        return TRUE;
      }
      break;
    case WM_SYSCOLORCHANGE:  // FollowSystemColours
      if (NavigationBrush) DeleteObject(NavigationBrush);
      NavigationBrush = BrushOf(colour);
      return TRUE;
    case WM_NCDESTROY:
      if (NavigationBrush) DeleteObject(NavigationBrush);
      NavigationBrush = nullptr;
      NavigationBar = NextButton = CancelButton = nullptr;
      Hooks.enableNavigation = nullptr;
      break;
    default:
      if (IsColourMessage(message) && colour != ColourUnset) {
        SetBkColor(HDC(wParam), colour);
        return INT_PTR(NavigationBrush);
      }
  }
  return CommonDialogHandler(bar, message, wParam, lParam);
}

// The header and the side panel: alike but for the PageLook fields that draw them and
// the edge their separator runs along (the one facing the page). The side panel's text
// keeps its controls' colours.
static INT_PTR PanelProcedure(bool header, HWND panel, UINT message, WPARAM wParam, LPARAM lParam) {
  const PageLook* look = CurrentPageLook();
  HWND& window = header ? HeaderPanel : SidePanel;
  HBRUSH& brush = header ? HeaderBrush : SideBrush;
  switch (message) {
    case WM_INITDIALOG:
      window = panel;
      ShowWindow(panel, SW_HIDE);
      return TRUE;
    case WM_PAINT: {
      if (!look) break;
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(panel, &ps);
      RECT c;
      GetClientRect(panel, &c);
      RECT line = header ? RECT{c.left, c.bottom - 2, c.right, c.bottom} : RECT{c.right - 2, c.top, c.right, c.bottom};
      uint32_t colour = ShownColour(header ? look->headerColour : look->sideColour);
      bool separator = look->flags & (header ? LookHeaderLine : LookSideLine);
      int32_t number = header ? look->headerImage : look->sideImage;
      const uint8_t* image = PanelImage(number);
      if (image) {
        // Placed by its own size at the screen's scale, drawn from the project's picture
        // for the nearest scale when it gives a set.
        uint32_t pictureDpi = LayoutDpi;
        uint32_t drawnLeft = 0;
        const uint8_t* drawn = ImageTableEntryForDpi(uint32_t(number), WizardDpi, &pictureDpi, &drawnLeft);
        if (drawn && !PictureFits(drawn, drawnLeft)) drawn = nullptr;
        int32_t h = LoadI32(image + dib::Height);
        Box client = {c.left, c.top, c.right, c.bottom};
        RECT r = RectOf((header ? HeaderImageBox : SideImageBox)(look->flags, client,
                                                                 Scaled(LoadI32(image + dib::Width)),
                                                                 Scaled(h < 0 ? -h : h)));
        DrawPanelImage(dc, drawn ? drawn : image, &r, separator ? &line : nullptr, colour,
                       look->flags & (header ? LookHeaderImageFramed : LookSideImageFramed), drawn ? pictureDpi : LayoutDpi);
      } else if (separator) {
        DrawPanelImage(dc, nullptr, nullptr, &line, colour, false);
      }
      EndPaint(panel, &ps);
      return TRUE;
    }
    case WM_SYSCOLORCHANGE:  // FollowSystemColours: the shown page's panel brush again
      if (brush && look) {
        DeleteObject(brush);
        brush = BrushOf(ShownColour(header ? look->headerColour : look->sideColour));
      }
      return TRUE;
    case WM_NCDESTROY:
      if (brush) DeleteObject(brush);
      brush = nullptr;
      window = nullptr;
      break;
    default:
      if (IsColourMessage(message) && look) {
        if (INT_PTR b = PanelColours(HDC(wParam), ShownColour(header ? look->headerColour : look->sideColour),
                                     ShownColour(header ? look->headerTextColour : ColourUnset), brush))
          return b;
      }
  }
  return CommonDialogHandler(panel, message, wParam, lParam);
}

INT_PTR CALLBACK HeaderPanelProcedure(HWND panel, UINT message, WPARAM wParam, LPARAM lParam) {
  return PanelProcedure(true, panel, message, wParam, lParam);
}

INT_PTR CALLBACK SidePanelProcedure(HWND panel, UINT message, WPARAM wParam, LPARAM lParam) {
  return PanelProcedure(false, panel, message, wParam, lParam);
}
