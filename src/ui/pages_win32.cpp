// The page procedures of the wizard and the restart prompt.
#include <windows.h>

#include <cstring>

#include "archive/archive.h"
#include "archive/language.h"
#include "archive/messages.h"
#include "archive/state.h"
#include "common/memory.h"
#include "common/path.h"
#include "common/state.h"
#include "engine/components.h"
#include "engine/state.h"
#include "integration/quiet.h"
#include "format/look.h"
#include "format/messages.h"
#include "platform/hooks.h"
#include "platform/state.h"
#include "streams/state.h"
#include "ui/engine_calls.h"
#include "ui/markup.h"
#include "ui/state.h"
#include "ui/text.h"
#include "ui/wizard.h"

namespace {

// Turns the dialog messages of the wizard's pages into decisions about the installation. Every
// page opens through InitPage, which builds its controls and fills in its texts, and then picks
// its own focus; messages a page does not settle itself go on to PageBaseProcedure. A page refuses
// a step by returning MarkPageHandled without passing the command on, and ends itself by setting
// PageResult, which ShowPage polls. InstallDir is shared: the destination page edits it and the
// ready page shows it. The restart prompt stands apart as a modal dialog closed by EndDialog.
HWND Item(HWND page, int id) { return GetDlgItem(page, id); }

// Every item entry of the current table, in order.
template <class Visit>
void ForEachItem(Visit visit) {
  // The walk advances by the size stored in each entry, so an entry may be longer than ItemEntry.
  // Without a table p is null and nothing is visited.
  uint8_t* p = reinterpret_cast<uint8_t*>(FirstItem);
  for (uint32_t i = 0; p && i < CurrentItemCount; ++i) {
    ItemEntry* entry = reinterpret_cast<ItemEntry*>(p);
    uint32_t size = LoadU32(&entry->entrySize);
    // A size below the structure's own ends the walk; a zero would otherwise hand the same entry
    // to visit until the count ran out.
    if (size < sizeof(ItemEntry)) return;
    visit(entry);
    p += size;
  }
}

// The base procedure must run first: it creates the page's controls from the look, and BeginPage
// then looks those controls up to set their texts.
INT_PTR InitPage(HWND page, UINT message, WPARAM wParam, LPARAM lParam, uint32_t mask) {
  PageBaseProcedure(page, message, wParam, lParam);
  BeginPage(page, mask);
  return TRUE;
}

}  // namespace

// ---- Welcome, information, agreement ------------------------------------------------

INT_PTR CALLBACK WelcomePageProcedure(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message != WM_INITDIALOG) return PageBaseProcedure(page, message, wParam, lParam);
  // Back is asked for here as on other pages; BeginPage takes it out again when the page stands
  // first in the sequence.
  InitPage(page, message, wParam, lParam, ButtonBack | ButtonNext | ButtonCancel);
  SetFocus(NextButton);
  // FALSE tells the dialog manager that the focus is already set. With TRUE it would move the
  // focus to a control of the page, away from the navigation bar.
  return FALSE;
}

INT_PTR CALLBACK InformationPageProcedure(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message != WM_INITDIALOG) return PageBaseProcedure(page, message, wParam, lParam);
  InitPage(page, message, wParam, lParam, ButtonBack | ButtonNext | ButtonCancel);
  const char* next = GetString(PageInformation, InformationNextCaption);
  // InitPage has just given the button its usual caption, so this replacement has to follow it. An
  // empty string keeps the usual one.
  if (*next && NextButton) SetWindowTextA(NextButton, next);
  SetFocus(NextButton);
  return FALSE;
}

INT_PTR CALLBACK AgreementPageProcedure(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    // Next is left out of the mask, so it starts disabled, in step with the Decline button checked
    // below.
    InitPage(page, message, wParam, lParam, ButtonBack | ButtonCancel);
    CheckRadioButton(page, IdAccept, IdDecline, IdDecline);
    SetFocus(CancelButton);
    return FALSE;
  }
  if (message == WM_COMMAND && (LOWORD(wParam) == IdAccept || LOWORD(wParam) == IdDecline)) {
    // Next follows the choice directly, without SetButtonMask, so ButtonMask keeps the value it
    // got when the page opened.
    if (NextButton) EnableWindow(NextButton, LOWORD(wParam) == IdAccept);
    return FALSE;
  }
  return PageBaseProcedure(page, message, wParam, lParam);
}

INT_PTR CALLBACK RebootPromptProcedure(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    SetChildrenFont(dialog, DialogFont);
    SetWindowTextA(dialog, GetString(GroupMessages, MessageSetupTitle));
    SetDlgItemTextA(dialog, IdRestartNow, GetString(GroupButtons, CaptionRestartNow));
    SetDlgItemTextA(dialog, IdRestartLater, GetString(GroupButtons, CaptionCancel));
    SetMarkupText(GetDlgItem(dialog, IdRestartQuestion), GetString(PageFinished, FinishedRestartQuestion));
    return TRUE;
  }
  if (message == WM_COMMAND && (LOWORD(wParam) == IdRestartNow || LOWORD(wParam) == IdRestartLater)) {
    // The id of the pressed button becomes the result of the modal dialog, which is how the caller
    // tells the two answers apart.
    EndDialog(dialog, LOWORD(wParam));
    return TRUE;
  }
  return CommonDialogHandler(dialog, message, wParam, lParam);
}

// ---- The language dialog ----------------------------------------------------------

// The dialog comes before the wizard's frame and its font: it makes the look's own, so
// that every language's name shows in the face the project chose for its texts.
static HFONT LanguageDialogFont;

static INT_PTR CALLBACK LanguageDialogProcedure(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    LOGFONTA font;
    memcpy(&font, CurrentSetupInfo() + setup_info::DialogFont, sizeof font);
    LanguageDialogFont = CreateFontIndirectA(&font);
    if (LanguageDialogFont) SetChildrenFont(dialog, LanguageDialogFont);
    SetWindowTextA(dialog, GetString(GroupMessages, MessageSetupTitle));
    HWND list = GetDlgItem(dialog, IdLanguageList);
    // Each language by its own name, in the archive's order.
    for (int32_t i = 0; i < LanguageCount; ++i) {
      uint32_t at = Archive.languageBlock[i] ? LoadU32(Archive.languageBlock[i] + language_block::LanguageName) : 0;
      SendMessageA(list, CB_ADDSTRING, 0, LPARAM(at ? reinterpret_cast<const char*>(Archive.languageBlock[i] + at) : ""));
    }
    SendMessageA(list, CB_SETCURSEL, WPARAM(lParam), 0);
    return TRUE;
  }
  if (message == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
    LRESULT chosen = SendDlgItemMessageA(dialog, IdLanguageList, CB_GETCURSEL, 0, 0);
    EndDialog(dialog, LOWORD(wParam) == IDOK && chosen >= 0 ? chosen : -1);
    return TRUE;
  }
  return FALSE;
}

int32_t AskForLanguage(int32_t preselected) {
  INT_PTR r = DialogBoxParamA(HINSTANCE(ProgramInstance), MAKEINTRESOURCEA(TemplateLanguage), nullptr,
                              LanguageDialogProcedure, LPARAM(preselected));
  if (LanguageDialogFont) DeleteObject(LanguageDialogFont);
  LanguageDialogFont = nullptr;
  return r >= 0 && r < LanguageCount ? int32_t(r) : preselected;
}

// ---- Destination --------------------------------------------------------------------

void ShowDiskSpace(HWND page) {
  uint32_t cluster = 1;
  uint32_t free = QueryFreeSpace(InstallDir, &cluster);
  if (free == 0xFFFFFFFF) free = 0;
  const char* format = GetString(PageDestination, DestinationMegabytes);
  const char* gigabytes = GetString(PageDestination, DestinationGigabytes);
  char text[FormattedTextCapacity];
  FormatSpace(text, sizeof text, format, gigabytes, free);
  SetMarkupText(Item(page, IdSpaceFree), text);
  uint32_t unit = cluster * 1024;
  uint64_t sum = 0;
  ForEachItem([&](ItemEntry* e) {
    if (!(LoadU32(&e->extraFlags) & NotChosen)) sum += RoundToCluster(ItemFileSize(e), unit);
  });
  FormatSpace(text, sizeof text, format, gigabytes, (sum + 1023) >> 10);
  SetMarkupText(Item(page, IdSpaceRequired), text);
}

namespace {
void ReadFolderEdit(HWND page) { GetDlgItemTextA(page, IdFolderEdit, InstallDir, int(PathCapacity)); }

void SetDestinationTexts(HWND page) {
  for (int i = 0; i < 3; ++i) SetMarkupText(Item(page, IdText1 + i), GetString(PageDestination, PageText1 + uint32_t(i)));
}
}  // namespace

INT_PTR CALLBACK DestinationPageProcedure(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    InitPage(page, message, wParam, lParam, ButtonBack | ButtonNext | ButtonCancel);
    RemoveTrailingBackslash(InstallDir);
    SetDlgItemTextA(page, IdFolderEdit, InstallDir);
    AddTrailingBackslash(InstallDir, PathCapacity);
    DestinationChecked = false;
    SetMarkupText(Item(page, IdSpaceRequiredLabel), GetString(PageDestination, DestinationRequiredLabel));
    SetMarkupText(Item(page, IdSpaceFreeLabel), GetString(PageDestination, DestinationFreeLabel));
    ShowDiskSpace(page);
    SetDlgItemTextA(page, IdBrowse, "...");
    if ((CurrentLanguageFlags() & LangFolderChangeable) && !InstallFolderFixed) {
      if (!InstallDir[0]) {
        SetFocus(Item(page, IdFolderEdit));
        return FALSE;
      }
    } else {
      SendMessageA(Item(page, IdFolderEdit), EM_SETREADONLY, TRUE, 0);
      EnableWindow(Item(page, IdBrowse), FALSE);
    }
    SetFocus(NextButton);
    return FALSE;
  }
  if (message != WM_COMMAND) return PageBaseProcedure(page, message, wParam, lParam);
  UINT id = LOWORD(wParam);
  if (id == IdFolderEdit) {
    if (HIWORD(wParam) == EN_CHANGE) {
      char text[PathCapacity];
      GetDlgItemTextA(page, IdFolderEdit, text, sizeof text);
      if (lstrcmpiA(text, InstallDir) != 0) {
        CopyText(InstallDir, PathCapacity, text);
        ShowDiskSpace(page);
      }
    }
  } else if (id == IdBrowse) {
    ReadFolderEdit(page);
    CopyText(WorkPath, PathCapacity, InstallDir);
    if (BrowseForFolder(page, WorkPath) == 1) {
      CopyText(InstallDir, PathCapacity, WorkPath);
      RemoveTrailingBackslash(InstallDir);
      const char* product = LanguageText(language_block::ProductName);
      if ((CurrentLanguageFlags() & LangAppendProduct) && product && *product) {
        size_t have = strlen(InstallDir), name = strlen(product);
        if (have < name || lstrcmpiA(InstallDir + have - name, product) != 0) {
          AddTrailingBackslash(InstallDir, PathCapacity);
          AppendText(InstallDir, PathCapacity, product);
        }
      }
      SetDlgItemTextA(page, IdFolderEdit, InstallDir);
      ShowDiskSpace(page);
    }
  } else if (id == IdNext && Archive.fixedPage == NoFixedPage) {
    ReadFolderEdit(page);
    int32_t r = PrepareInstallDir();
    if (r != 0) {
      if (r != MessageNone) ShowMessage(GetString(GroupMessages, uint32_t(r)), StyleInfo);
      return MarkPageHandled(page);
    }
    SetMarkupText(Item(page, IdText1), GetString(GroupMessages, MessageCheckingFolder));
    SetMarkupText(Item(page, IdText2), "");
    SetMarkupText(Item(page, IdText3), "");
    uint32_t space = CheckDiskSpace();
    SetDestinationTexts(page);
    if (space & 1) {
      const char* question = GetString(GroupMessages, MessageDiskSpace);
      if (*question && ShowMessage(question, StyleQuestion) != AnswerYes) return MarkPageHandled(page);
    }
    DestinationChecked = true;
  }
  return PageBaseProcedure(page, message, wParam, lParam);
}

// ---- Ready, installing, finished --------------------------------------------------------

namespace {
// The ready page's list of the chosen components, after a blank line, by their names.
void AppendChosenComponents(char* text, size_t capacity) {
  const ComponentView* v = CurrentComponents();
  if (!v) return;
  HeapBlock<char> names(FormattedTextCapacity), line(FormattedTextCapacity);
  if (!names || !line) return;
  names.get()[0] = 0;
  for (uint32_t i = 0; i < v->count; i++)
    if (ChosenComponents >> i & 1) {
      if (names.get()[0]) AppendText(names.get(), FormattedTextCapacity, "\n    ");
      AppendText(names.get(), FormattedTextCapacity, v->text[i][ComponentNameText]);
    }
  FormatText(line.get(), FormattedTextCapacity, GetString(GroupComponents, ComponentsReadyList), names.get(), 0);
  AppendText(text, capacity, "\n\n");
  AppendText(text, capacity, line.get());
}
}  // namespace

INT_PTR CALLBACK ReadyPageProcedure(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    InitPage(page, message, wParam, lParam, ButtonBack | ButtonNext | ButtonCancel);
    HeapBlock<char> text(FormattedTextCapacity);
    if (text) {
      RemoveTrailingBackslash(InstallDir);
      FormatText(text.get(), FormattedTextCapacity, GetString(PageReady, ReadyDestination), InstallDir, 0);
      AddTrailingBackslash(InstallDir, PathCapacity);
      AppendChosenComponents(text.get(), FormattedTextCapacity);
      SetMarkupText(Item(page, IdText1), text.get());
    }
    SetButtonText(ButtonNext, CaptionInstall);
    SetFocus(NextButton);
    return FALSE;
  }
  if (message == WM_COMMAND && LOWORD(wParam) == IdNext && ReadOnlyTargetSeen) {
    const char* question = GetString(GroupMessages, MessageReplaceReadOnly);
    if (*question && ShowMessage(question, StyleQuestion) == AnswerNo) return MarkPageHandled(page);
  }
  return PageBaseProcedure(page, message, wParam, lParam);
}

INT_PTR CALLBACK InstallingPageProcedure(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  bool fixed = Archive.fixedPage != NoFixedPage;
  if (message == WM_INITDIALOG) {
    InitPage(page, message, wParam, lParam, ButtonCancel);
    BindProgressPage(page);
    SetButtonText(ButtonCancel, CaptionCancelInstalling);
    SetFocus(CancelButton);
    if (fixed) return FALSE;  // shown without installing
    LogChosenComponents();
    if (!PrepareInstallation()) PageResult = ResultNext;  // the finished page reports why
    return TRUE;
  }
  if (message == WM_COMMAND && LOWORD(wParam) == IdCancel && !fixed) {
    if (AskThenNotify(MessageStopInstalling, MessageNotFinished)) {
      PageResult = ResultLeave;
      StopInstallation();
      UserCancelled = true;
    }
    return MarkPageHandled(page);
  }
  return PageBaseProcedure(page, message, wParam, lParam);
}

namespace {
// Turns the finished page into a failure report: one text field takes the room of the page's
// others and shows the reason.
void FinishedFailure(HWND page) {
  HWND result = Item(page, IdText0), last = Item(page, IdText2);
  if (result && last) {
    RECT a, b;
    GetWindowRect(result, &a);
    GetWindowRect(last, &b);
    // The first text is stretched down to the bottom edge of the last one. With its top at 100 and
    // the other's bottom at 220 it becomes 120 high; only differences are used, so screen
    // coordinates will do.
    SetWindowPos(result, nullptr, 0, 0, a.right - a.left, b.bottom - a.top, SWP_NOMOVE | SWP_NOZORDER);
  }
  ShowWindow(Item(page, IdText1), SW_HIDE);
  ShowWindow(last, SW_HIDE);
  if (InstallResult == MessageNotFinished) {
    SetMarkupText(result, GetString(GroupMessages, MessageNotFinished));
  } else if (HeapBlock<char> buffer(2 * FormattedTextCapacity); buffer) {
    memset(buffer.get(), 0, 2 * FormattedTextCapacity);
    char* reason = buffer.get() + FormattedTextCapacity;
    if (InstallResult == MessageInvalidData) {
      CopyText(reason, FormattedTextCapacity, ErrorArgument);
      if (ErrorArgument[0]) AppendText(reason, FormattedTextCapacity, ": ");
      size_t used = strlen(reason);
      // The reason is put together in order: the argument and a colon if there is one, the
      // message, then the code. Each part gets only the room left. A code of 0x1F ends the text
      // with (error 001F).
      FormatMessageInto(reason + used, FormattedTextCapacity - used, MessageInvalidData);
      if (DecodeErrorCode != 0) {
        char code[24];
        wsprintfA(code, " (error %4.4X)", DecodeErrorCode);
        AppendText(reason, FormattedTextCapacity, code);
      }
    } else {
      FormatMessageInto(reason, FormattedTextCapacity, uint32_t(InstallResult));
    }
    FormatText(buffer.get(), FormattedTextCapacity, GetString(PageFinished, FinishedFailureText), reason, 0);
    SetMarkupText(result, buffer.get());
  }
  UserCancelled = true;  // the end of the run treats the installation as not completed
}
}  // namespace

INT_PTR CALLBACK FinishedPageProcedure(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    // A non-empty restart text asks for a restart by itself, but the next line lets a failed
    // installation override it. Both come before the choices below, which depend on RebootMode.
    if (*GetString(PageFinished, FinishedRestart)) RebootMode = RebootNeeded;
    if (InstallResult != 0) RebootMode = RebootNone;
    InitPage(page, message, wParam, lParam, ButtonNext | CancelWithoutAsking);
    HWND run = Item(page, IdRunButton), box = Item(page, IdRunAtEnd);
    SetDlgItemTextA(page, IdText3, "");
    ShowWindow(run, SW_HIDE);
    // The box starts from RunAtEnd even while hidden, so its state is right if it is shown further
    // down.
    CheckDlgButton(page, IdRunAtEnd, RunAtEnd ? BST_CHECKED : BST_UNCHECKED);
    ShowWindow(box, SW_HIDE);
    if (InstallResult == 0) {
      bool held = false;
      ForEachItem([&](ItemEntry* e) { held |= LoadU16(&e->status) == StatusAccessDenied; });
      // A file left out turns the run into a failure, which needs no restart either.
      if (held) InstallResult = MessageReplaceDenied, RebootMode = RebootNone;
    }
    if (InstallResult != 0) {
      FinishedFailure(page);
    } else {
      uint16_t flags = CurrentLanguageFlags();
      bool runShown = false;
      const char* runCaption = GetString(PageFinished, FinishedRunButton);
      if ((flags & LangRunButton) && *runCaption && run) {
        SetWindowTextA(run, runCaption);
        ShowWindow(run, SW_SHOW);
        runShown = true;
      }
      const char* boxCaption = GetString(PageFinished, FinishedRunCheck);
      // Offering to run the program at the end makes sense only when no restart is coming, so the
      // box needs RebootNone as well as its flag and caption.
      if (RebootMode == RebootNone && (flags & LangRunCheck) && *boxCaption && box) {
        SetWindowTextA(box, boxCaption);
        ShowWindow(box, SW_SHOW);
        // Without a run button and a first text there would be a gap, so the box moves up to the
        // button's row, keeping its own left edge, and the second text takes the first one's
        // place.
        if (!runShown && !*GetString(PageFinished, PageText1)) {
          if (run) {
            RECT r, b;
            GetWindowRect(run, &r);
            GetWindowRect(box, &b);
            POINT p = {b.left, r.top};
            // Window rectangles are in screen coordinates, but a child window is placed in its
            // parent's client coordinates.
            ScreenToClient(page, &p);
            SetWindowPos(box, nullptr, p.x, p.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
          }
          SetMarkupText(Item(page, IdText1), GetString(PageFinished, PageText2));
          SetDlgItemTextA(page, IdText2, "");
        }
      }
      SetDlgItemTextA(page, IdText3, "");
      // Runs only in the success branch, after the check for denied files has settled
      // InstallResult.
      RunItems(RunOnFinished, FilterAll, PassNormal);
    }
    SetFocus(NextButton);
    return FALSE;
  }
  if (message == WM_COMMAND) {
    switch (LOWORD(wParam)) {
      case IdNext: case IdCancel:
        PageResult = ResultLeave;
        return MarkPageHandled(page);
      case IdRunButton:
        // PageResult stays untouched, so the page remains open and the button can be pressed
        // again.
        RunItems(RunOnExitIfChecked, FilterDocuments, PassNormal);
        return MarkPageHandled(page);
      case IdRunAtEnd:
        // The choice is stored at each click, because the box itself is gone once the page is
        // destroyed.
        RunAtEnd = IsDlgButtonChecked(page, IdRunAtEnd) == BST_CHECKED;
        return MarkPageHandled(page);
    }
  }
  return PageBaseProcedure(page, message, wParam, lParam);
}
