// The page framework: the walk through the page sequence, one page with its modal
// loop (which also runs the installation step by step), and the page protocol.
#include <windows.h>

#include <cstring>

#include "archive/archive.h"
#include "archive/language.h"
#include "archive/messages.h"
#include "archive/state.h"
#include "common/memory.h"
#include "common/state.h"
#include "engine/components.h"
#include "engine/state.h"
#include "format/features.h"
#include "format/look.h"
#include "format/messages.h"
#include "integration/integration.h"
#include "integration/state.h"
#include "loader/state.h"
#include "platform/hooks.h"
#include "platform/state.h"
#include "ui/engine_calls.h"
#include "ui/markup.h"
#include "ui/state.h"
#include "ui/text.h"
#include "ui/wizard.h"

// The walk takes a byte of the page sequence, finds its dialog procedure and has the page shown,
// then moves on by the result that comes back. CurrentPageType must be set before a page is shown,
// because its look, header texts and page texts are all found through it. A page ends when
// PageResult stops being ResultRunning, and the handlers set that variable instead of returning a
// value through the dialog. While an installation is in progress, the same loop alternates between
// draining messages and doing one installation step.
int32_t CurrentPageType;
// The walk starts from whatever position this holds and does not reset it. It is also zero-based:
// position 0 is where Back is taken away.
int32_t PageSequenceIndex;
uint32_t ButtonMask;
HWND PageDialog;
bool ScopeRelaunchWanted;

// A program built without components has no components page (format/features.h).
DLGPROC PageProcedureTable[PageTypeCount] = {
    WelcomePageProcedure, InformationPageProcedure, AgreementPageProcedure, DestinationPageProcedure,
    ReadyPageProcedure,   InstallingPageProcedure,  FinishedPageProcedure,  nullptr, nullptr,
    WithComponents ? ComponentsPageProcedure : nullptr,
};

namespace {
// One pair is enough because a page is destroyed before the next is created. The pair is made at
// WM_INITDIALOG, lent to controls by the WM_CTLCOLOR messages and freed at WM_NCDESTROY.
HBRUSH PageBrush, EditBrush;

// A setup without components has no components page: its byte is passed over, as the
// bytes that name no page are.
DLGPROC ProcedureOf(uint32_t pageType) {
  if (pageType == PageComponents && !CurrentComponents()) return nullptr;
  // Null covers both a type outside the table and an empty slot. The parameter is unsigned, so a
  // negative type cast to it becomes a huge number and fails the same test.
  return pageType < PageTypeCount ? PageProcedureTable[pageType] : nullptr;
}

// A missing sequence or a position outside it reads as the end mark, so a sequence without its own
// end mark still stops after its last byte.
uint8_t SequenceByte(const uint8_t* sequence, int32_t index) {
  if (!sequence || index < 0 || index >= int32_t(language_block::PageSequenceSize)) return PageSequenceEnd;
  return sequence[index];
}

bool FixedPageInForce() { return Archive.fixedPage != NoFixedPage; }

// Each call makes a new brush that the caller owns. For an unset colour, the system colour is
// copied at that moment, which is why the brushes have to be made again when the system's colours
// change.
HBRUSH ColourBrush(uint32_t colour, int system) {
  return CreateSolidBrush(colour == ColourUnset ? GetSysColor(system) : colour);
}

// Setting the handle to null makes a second call harmless and keeps a colour handler from
// returning a deleted brush.
void DeleteBrush(HBRUSH& brush) {
  if (brush) DeleteObject(brush);
  brush = nullptr;
}
// True when the page look of `pageType` has a page control with this id.
bool LookHasControl(uint32_t pageType, uint16_t id) {
  const PageLook* look = reinterpret_cast<const PageLook*>(PageLookOf(pageType));
  if (!look) return false;
  // pageControlTable is a distance in bytes from the start of the look, so it is added to a byte
  // pointer before the cast to rows.
  const auto* rows = reinterpret_cast<const ControlEntry*>(reinterpret_cast<const uint8_t*>(look) + look->pageControlTable);
  for (uint32_t i = 0; i < look->pageControlCount; ++i)
    if (rows[i].kind == ControlRadioButton && rows[i].id == id) return true;
  return false;
}

// The scope choice on a page that has it: the run's scope checked; fixed by /ALLUSERS,
// /CURRENTUSER or the elevated copy's run.
void ShowScopeChoice(HWND page) {
  HWND everyone = GetDlgItem(page, IdScopeEveryone), me = GetDlgItem(page, IdScopeMe);
  // Called for every page that begins; one without both radio buttons, or a setup that does not
  // ask its scope, is left as it is.
  if (!everyone || !me || !(HeldFlags2(SetupU32(setup_info::Flags2)) & Setup2ScopeAsk)) return;
  SetWindowTextA(everyone, GetString(GroupMessages, MessageScopeEveryone));
  SetWindowTextA(me, GetString(GroupMessages, MessageScopeMe));
  // The check mark comes from PerUserInstall, so a user who comes back to this page finds the
  // choice made earlier.
  CheckRadioButton(page, IdScopeEveryone, IdScopeMe, PerUserInstall ? IdScopeMe : IdScopeEveryone);
  // Disabling the buttons also makes the choice binding: TakeScopeChoice does nothing when the
  // "me" button is disabled.
  if (ScopeSwitch != ScopeNotGiven || RelaunchedElevated) {
    EnableWindow(everyone, FALSE);
    EnableWindow(me, FALSE);
  }
}

// Next on a page with the scope choice: the user's folder or everyone's as the default,
// or, for everyone without the rights, the end of this run's wizard. True when the
// wizard ends here.
bool TakeScopeChoice(HWND page) {
  HWND me = GetDlgItem(page, IdScopeMe);
  if (!me || !IsWindowEnabled(me) || PreviewMode || !(HeldFlags2(SetupU32(setup_info::Flags2)) & Setup2ScopeAsk)) return false;
  bool perUser = IsDlgButtonChecked(page, IdScopeMe) == BST_CHECKED;
  // PerUserInstall stays as it was here, since this run will not install. ResultLeave ends the
  // page loop and then the walk.
  if (!perUser && ScopeNeedsElevation) {
    ScopeRelaunchWanted = true;
    PageResult = ResultLeave;
    return true;
  }
  // Folders are resolved again only when the scope really changes, so pressing Next with the same
  // choice does not repeat that work.
  if (perUser != PerUserInstall) {
    PerUserInstall = perUser;
    ResolveLanguageFolders();  // the default folder of the chosen scope
  }
  if (Hooks.logLine) Hooks.logLine(PerUserInstall ? "scope: current user" : "scope: everyone");
  return false;
}
}  // namespace

// Answers from the sequence and the stored look alone, without needing a window. Both radio
// buttons must be there, as ShowScopeChoice also requires.
bool FirstPageAsksScope() {
  if (FixedPageInForce()) return false;
  uint8_t first = SequenceByte(CurrentPageSequence(), 0);
  return ProcedureOf(first) && LookHasControl(first, IdScopeEveryone) && LookHasControl(first, IdScopeMe);
}

const uint8_t* CurrentSetupInfo() { return Archive.setupInfo; }

const PageLook* CurrentPageLook() {
  return reinterpret_cast<const PageLook*>(PageLookOf(uint32_t(CurrentPageType)));
}

// Asks for the first child anew each time, because a destroyed window can no longer lead to its
// sibling.
void DestroyChildren(HWND window) {
  if (!window) return;
  while (HWND child = GetWindow(window, GW_CHILD)) DestroyWindow(child);
}

void RunWizard() {
  Hooks.pumpMessages = PumpWizardMessages;
  if (FixedPageInForce()) {
    CurrentPageType = Archive.fixedPage;
    if (DLGPROC procedure = ProcedureOf(uint32_t(CurrentPageType))) ShowPage(procedure);
    return;
  }
  const uint8_t* sequence = CurrentPageSequence();
  bool backwards = false;
  for (;;) {
    uint8_t type = SequenceByte(sequence, PageSequenceIndex);
    if (type == PageSequenceEnd) return;  // also an empty sequence: the wizard ends at once
    DLGPROC procedure = ProcedureOf(type);
    // With the types 0, 7, 2, where 7 has no procedure, Next on the first page goes from position
    // 0 over 1 to 2, and Back from 2 goes over 1 to 0. If the byte at position 0 itself names no
    // page, going back turns forward again, so the loop cannot get stuck there.
    if (!procedure) {
      // A byte that names no page is passed over in the direction of travel.
      if (backwards && PageSequenceIndex > 0) --PageSequenceIndex;
      else ++PageSequenceIndex, backwards = false;
      continue;
    }
    CurrentPageType = type;
    int32_t result = ShowPage(procedure);
    backwards = false;
    if (result == ResultNext) {
      ++PageSequenceIndex;
      uint8_t next = SequenceByte(sequence, PageSequenceIndex);
      if (next == PageSequenceEnd) return;
      // This is the case of a sequence that reaches the finished page without coming from the
      // installing page: the installation runs here, between two pages, while no page dialog
      // exists.
      if (next == PageFinished && type != PageInstalling && (CurrentWizardFlags() & WizardUnattendedInstall) &&
          InstallResult == 0) {
        // The completion step moves the walk to the finished page as if it were leaving a
        // page before it; the walk is already there, so it stays on this position.
        int32_t finished = PageSequenceIndex;
        InstallUnattended();
        PageSequenceIndex = finished;
      }
    } else if (result == ResultLeave) {
      return;
    } else if (result == ResultBack) {
      // Back at position 0 shows the same page again. So does a result other than the three
      // handled here, because the position does not change.
      if (PageSequenceIndex > 0) --PageSequenceIndex;
      backwards = true;
    }
  }
}

int32_t ShowPage(DLGPROC procedure) {
  const PageLook* look = CurrentPageLook();
  int32_t w = SetupI32(setup_info::FrameWidth), h = SetupI32(setup_info::FrameHeight);
  int32_t n = SetupI32(setup_info::NavHeight);
  // A page type without a look gets zero sizes, which hides both panels and leaves the page
  // everything above the navigation bar.
  int32_t side = look ? look->sideWidth : 0, header = look ? look->headerHeight : 0;

  // The brush and the old controls go first, whether or not the new page has a header; without
  // one, HeaderBrush stays null.
  DeleteBrush(HeaderBrush);
  DestroyChildren(HeaderPanel);
  if (header && HeaderPanel) {
    HeaderBrush = ColourBrush(ShownColour(look->headerColour), COLOR_BTNFACE);
    CreateControls(HeaderPanel, look->headerControlCount,
                   reinterpret_cast<const ControlEntry*>(reinterpret_cast<const uint8_t*>(look) + look->headerControlTable),
                   ShownColour(look->headerColour), ColourUnset);
    const char* title = GetString(CurrentPageType, PageTitle);
    // A title that starts with '<' is taken to bring its own markup; any other is made bold.
    if (*title != '<') {
      // The 8 extra bytes are 3 for the opening tag, 4 for the closing one and 1 for the
      // terminator.
      HeapBlock<char> bold(lstrlenA(title) + 8);
      if (bold) {
        lstrcpyA(bold.get(), "<b>");
        lstrcatA(bold.get(), title);
        lstrcatA(bold.get(), "</b>");
        SetMarkupText(GetDlgItem(HeaderPanel, IdHeaderTitle), bold.get());
      }
    } else {
      SetMarkupText(GetDlgItem(HeaderPanel, IdHeaderTitle), title);
    }
    SetMarkupText(GetDlgItem(HeaderPanel, IdHeaderSubtitle), GetString(CurrentPageType, PageSubtitle));
    // The header starts at the right edge of the side panel, which itself runs from the top down
    // to the navigation bar. These are layout lengths, scaled to the DPI by MoveScaled.
    MoveScaled(HeaderPanel, side, 0, w - side, header, TRUE);
    ShowWindow(HeaderPanel, SW_SHOW);
    UpdateWindow(HeaderPanel);
  } else if (HeaderPanel) {
    ShowWindow(HeaderPanel, SW_HIDE);
  }
  DeleteBrush(SideBrush);
  if (side && SidePanel) {
    SideBrush = ColourBrush(ShownColour(look->sideColour), COLOR_BTNFACE);
    MoveScaled(SidePanel, 0, 0, side, h - n, TRUE);
    ShowWindow(SidePanel, SW_SHOW);
    UpdateWindow(SidePanel);
  } else if (SidePanel) {
    ShowWindow(SidePanel, SW_HIDE);
  }
  if (HeaderPanel && IsWindowVisible(HeaderPanel)) InvalidateRect(HeaderPanel, nullptr, TRUE);
  if (SidePanel && IsWindowVisible(SidePanel)) InvalidateRect(SidePanel, nullptr, TRUE);

  // Must come before the dialog is created: a result set while the page handles WM_INITDIALOG is
  // then kept, and the loop below is skipped.
  PageResult = ResultRunning;
  HWND page = CreateDialogParamA(HINSTANCE(ProgramInstance), MAKEINTRESOURCEA(TemplateChild), HWND(FrameDialog),
                                 procedure, 0);
  if (!page) return ResultLeave;
  FitLabels(page);  // the page has set its texts
  bool first = true;
  while (PageResult == ResultRunning) {
    // Blocks for a message only while nothing is being installed; otherwise it returns as soon as
    // the queue is empty, so that the next step gets its turn.
    PumpWizardMessages(!InstallInProgress);
    if (PageResult != ResultRunning) break;
    // Read again after the pump, since a message just handled may have started or stopped the
    // installation.
    if (!InstallInProgress) continue;
    // Paints the page and its controls before the first step, which could otherwise keep them
    // blank while it works.
    if (first) {
      RedrawWindow(page, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
      first = false;
    }
    // A Cancel confirmed inside the step has stopped the installation: its last step
    // must not complete it (no log, no entries, no programs, no finished page).
    if (!InstallStep() && InstallInProgress && !UserCancelled) CompleteInstallation();
  }
  DestroyWindow(page);
  return PageResult ? PageResult : ResultLeave;
}

// With wait set, blocks until one message arrives, then handles all that are queued and returns.
// Without it, returns at once on an empty queue. A page result does not cut this short: messages
// already queued are still dispatched.
void PumpWizardMessages(bool wait) {
  MSG msg;
  for (;;) {
    if (!wait && !PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE)) return;
    // Zero means WM_QUIT. The message is used up here, so the callers learn of it only through
    // PageResult.
    if (!GetMessageA(&msg, nullptr, 0, 0)) {
      PageResult = ResultLeave;
      wait = false;
    } else {
      // Filled again for every message, because the one before may have destroyed the page or a
      // panel. IsDialogMessageA provides Tab, Enter and Escape in these modeless dialogs and
      // dispatches what it takes, so a taken message must not be dispatched a second time.
      HWND dialogs[5] = {HWND(FrameDialog), PageDialog, NavigationBar, HeaderPanel, SidePanel};
      bool taken = false;
      for (HWND d : dialogs)
        if (d && IsDialogMessageA(d, &msg)) {
          taken = true;
          break;
        }
      if (!taken) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
      }
      if (PageResult != ResultRunning) wait = false;
    }
    if (!PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE)) return;
  }
}

void SetButtonMask(uint32_t mask) {
  // The whole mask is kept, even without a navigation bar, because it also carries bits that
  // belong to no button, such as CancelWithoutAsking.
  ButtonMask = mask;
  if (!NavigationBar) return;
  EnableWindow(GetDlgItem(NavigationBar, IdBack), (mask & ButtonBack) != 0);
  EnableWindow(GetDlgItem(NavigationBar, IdNext), (mask & ButtonNext) != 0);
  EnableWindow(GetDlgItem(NavigationBar, IdCancel), (mask & ButtonCancel) != 0);
}

void SetButtonText(uint32_t button, uint32_t string) {
  // Compares for equality, so it takes one button at a time; a combination of buttons gives id 0
  // and changes nothing.
  int id = button == ButtonBack ? IdBack : button == ButtonNext ? IdNext : button == ButtonCancel ? IdCancel : 0;
  if (id && NavigationBar) SetDlgItemTextA(NavigationBar, id, GetString(GroupButtons, string));
}

// A dialog procedure's own return value says only whether it handled the message; the result the
// sender sees has to be stored in DWLP_MSGRESULT.
BOOL MarkPageHandled(HWND page) {
  SetWindowLongPtrA(page, DWLP_MSGRESULT, 1);
  return TRUE;
}

void BeginPage(HWND page, uint32_t mask) {
  PageDialog = page;
  ClearLinkRegistry();
  const char* title = GetString(CurrentPageType, PageTitle);
  const char* setupTitle = GetString(GroupMessages, MessageSetupTitle);
  HWND main = HWND(MainWindow);
  SetWindowTextA(main, setupTitle);
  if (*title) {
    bool titled = CurrentWizardFlags() & WizardTitleInCaption;
    // In background mode the page title goes to the frame's caption. Otherwise the main window's
    // caption takes both, so "Setup" and "Welcome" become "Setup - Welcome".
    if (HeldLookFlags(SetupU32(setup_info::Flags)) & SetupBackgroundMode) {
      SetWindowTextA(HWND(FrameDialog), titled ? title : setupTitle);
    } else if (titled) {
      HeapBlock<char> caption(FormattedTextCapacity);
      if (caption) {
        lstrcpynA(caption.get(), setupTitle, FormattedTextCapacity);
        int used = lstrlenA(caption.get());
        // lstrcpynA counts the terminator in its limit, so at least one byte of room remains after
        // each copy and a long caption is cut but still terminated.
        lstrcpynA(caption.get() + used, " - ", FormattedTextCapacity - used);
        used = lstrlenA(caption.get());
        lstrcpynA(caption.get() + used, title, FormattedTextCapacity - used);
        SetWindowTextA(main, caption.get());
      }
    }
  }
  // Text number i belongs to the control with id IdText0 + i; a page simply leaves out the
  // controls it does not need.
  for (uint32_t i = 0; i < PageTextCount; ++i)
    if (HWND control = GetDlgItem(page, IdText0 + int(i))) SetMarkupText(control, GetString(CurrentPageType, PageText0 + i));
  SetButtonText(ButtonBack, CaptionBack);
  SetButtonText(ButtonNext, CaptionNext);
  SetButtonText(ButtonCancel, CaptionCancel);
  // Both changes to the mask must be made before SetButtonMask, which stores it and enables the
  // buttons from it.
  if (FixedPageInForce()) mask |= CancelWithoutAsking;
  if (PageSequenceIndex == 0) mask &= ~uint32_t(ButtonBack);
  SetButtonMask(mask);
  ShowScopeChoice(page);
}

INT_PTR CALLBACK PageBaseProcedure(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  const PageLook* look = CurrentPageLook();
  switch (message) {
    case WM_INITDIALOG: {
      uint32_t pageColour = look ? ShownColour(look->pageColour) : ColourUnset;
      uint32_t editColour = look ? ShownColour(look->editColour) : ColourUnset;
      DeleteBrush(PageBrush);
      DeleteBrush(EditBrush);
      PageBrush = ColourBrush(pageColour, COLOR_BTNFACE);
      EditBrush = ColourBrush(editColour, COLOR_WINDOW);
      PageDialog = page;
      int32_t side = look ? look->sideWidth : 0, header = look ? look->headerHeight : 0;
      if (look)
        CreateControls(page, look->pageControlCount,
                       reinterpret_cast<const ControlEntry*>(reinterpret_cast<const uint8_t*>(look) + look->pageControlTable),
                       pageColour, editColour);
      int32_t w = SetupI32(setup_info::FrameWidth), h = SetupI32(setup_info::FrameHeight);
      // The page fills what the panels leave: in a frame of 500 by 360 with a navigation bar of
      // 40, a header of 60 and no side panel, it is 500 by 260.
      MoveScaled(page, side, header, w - side, h - SetupI32(setup_info::NavHeight) - header, FALSE);
      return TRUE;
    }
    case WM_CTLCOLOREDIT: {
      uint32_t text = look ? ShownColour(look->textColour) : ColourUnset;
      uint32_t back = look ? ShownColour(look->editColour) : ColourUnset;
      // One set colour is enough to return the brush: EditBrush was made with the system's window
      // colour if the edit colour is unset. With neither set, FALSE leaves the drawing to the
      // system.
      if (back != ColourUnset || text != ColourUnset) {
        if (text != ColourUnset) SetTextColor(HDC(wParam), text);
        if (back != ColourUnset) SetBkColor(HDC(wParam), back);
        return INT_PTR(EditBrush);
      }
      return FALSE;
    }
    // Read-only and disabled edit controls also ask through WM_CTLCOLORSTATIC, so they take the
    // page's colours, not the edit colours.
    case WM_CTLCOLORMSGBOX: case WM_CTLCOLORBTN: case WM_CTLCOLORDLG: case WM_CTLCOLORSTATIC: {
      uint32_t text = look ? ShownColour(look->textColour) : ColourUnset;
      uint32_t back = look ? ShownColour(look->pageColour) : ColourUnset;
      if (back != ColourUnset || text != ColourUnset) {
        if (text != ColourUnset) SetTextColor(HDC(wParam), text);
        if (back != ColourUnset) SetBkColor(HDC(wParam), back);
        return INT_PTR(PageBrush);
      }
      return FALSE;
    }
    case WM_SYSCOLORCHANGE:
      // The system's colours or its high-contrast setting changed (FollowSystemColours):
      // the brushes again from the look's colours as now shown.
      DeleteBrush(PageBrush);
      DeleteBrush(EditBrush);
      PageBrush = ColourBrush(look ? ShownColour(look->pageColour) : ColourUnset, COLOR_BTNFACE);
      EditBrush = ColourBrush(look ? ShownColour(look->editColour) : ColourUnset, COLOR_WINDOW);
      return TRUE;
    case WM_COMMAND:
      // A page's own Next checks have passed by now (each calls this last).
      if (LOWORD(wParam) == IdNext && TakeScopeChoice(page)) return MarkPageHandled(page);
      break;
    case WM_NCDESTROY:
      DeleteBrush(PageBrush);
      DeleteBrush(EditBrush);
      // Cleared only if they still refer to this window, so the late end of one page cannot wipe
      // out the registration of another.
      if (PageDialog == page) PageDialog = nullptr;
      if (ProgressPage.page == page) ProgressPage = {};
      break;
  }
  return CommonDialogHandler(page, message, wParam, lParam);
}

void FormatMessageWithArgument(char* dest, uint32_t message) { FormatMessageInto(dest, FormattedTextCapacity, message); }

void FormatMessageInto(char* dest, size_t capacity, uint32_t message) {
  const char* text = GetString(GroupMessages, message);
  // Only a text with "%s" is formatted, and then a "%d" in it becomes 0 and "%%" a single percent
  // sign. Any other text is copied as written, "%%" included. Both ways cut the text to the
  // capacity.
  if (ContainsText(text, "%s")) FormatText(dest, capacity, text, ErrorArgument, 0);
  else lstrcpynA(dest, text, int(capacity));
}
