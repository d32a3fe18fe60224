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
#include "engine/state.h"
#include "platform/hooks.h"
#include "platform/state.h"
#include "streams/state.h"
#include "ui/engine_calls.h"
#include "ui/markup.h"
#include "ui/state.h"
#include "ui/text.h"
#include "ui/wizard.h"

namespace {

HWND Item(HWND page, int id) { return GetDlgItem(page, id); }

// Every item entry of the current table, in order.
template <class Visit>
void ForEachItem(Visit visit) {
  uint8_t* p = reinterpret_cast<uint8_t*>(FirstItem);
  for (uint32_t i = 0; p && i < CurrentItemCount; ++i) {
    ItemEntry* entry = reinterpret_cast<ItemEntry*>(p);
    uint32_t size = LoadU32(&entry->entrySize);
    if (size < sizeof(ItemEntry)) return;
    visit(entry);
    p += size;
  }
}

uint32_t RoundUp(uint32_t size, uint32_t unit) { return unit ? (size + unit - 1) / unit * unit : size; }

INT_PTR InitPage(HWND page, UINT message, WPARAM wParam, LPARAM lParam, uint32_t mask) {
  PageBaseProcedure(page, message, wParam, lParam);
  BeginPage(page, mask);
  return TRUE;
}

}  // namespace

// ---- Welcome, information, agreement ------------------------------------------------

INT_PTR CALLBACK WelcomePageProcedure(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message != WM_INITDIALOG) return PageBaseProcedure(page, message, wParam, lParam);
  InitPage(page, message, wParam, lParam, ButtonBack | ButtonNext | ButtonCancel);
  SetFocus(NextButton);
  return FALSE;
}

INT_PTR CALLBACK InformationPageProcedure(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message != WM_INITDIALOG) return PageBaseProcedure(page, message, wParam, lParam);
  InitPage(page, message, wParam, lParam, ButtonBack | ButtonNext | ButtonCancel);
  const char* next = GetString(PageInformation, 3);
  if (*next && NextButton) SetWindowTextA(NextButton, next);
  SetFocus(NextButton);
  return FALSE;
}

INT_PTR CALLBACK AgreementPageProcedure(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    InitPage(page, message, wParam, lParam, ButtonBack | ButtonCancel);
    CheckRadioButton(page, IdAccept, IdDecline, IdDecline);
    SetFocus(CancelButton);
    return FALSE;
  }
  if (message == WM_COMMAND && (LOWORD(wParam) == IdAccept || LOWORD(wParam) == IdDecline)) {
    if (NextButton) EnableWindow(NextButton, LOWORD(wParam) == IdAccept);
    return FALSE;
  }
  return PageBaseProcedure(page, message, wParam, lParam);
}

INT_PTR CALLBACK RebootPromptProcedure(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    SetChildrenFont(dialog, DialogFont);
    SetWindowTextA(dialog, GetString(GroupMessages, 0));
    SetDlgItemTextA(dialog, 1, GetString(GroupButtons, 6));
    SetDlgItemTextA(dialog, 2, GetString(GroupButtons, 2));
    SetMarkupText(GetDlgItem(dialog, 1000), GetString(PageFinished, 8));
    return TRUE;
  }
  if (message == WM_COMMAND && (LOWORD(wParam) == 1 || LOWORD(wParam) == 2)) {
    EndDialog(dialog, LOWORD(wParam));
    return TRUE;
  }
  return CommonDialogHandler(dialog, message, wParam, lParam);
}

// ---- Destination --------------------------------------------------------------------

void ShowDiskSpace(HWND page) {
  uint32_t cluster = 1;
  uint32_t free = QueryFreeSpace(InstallDir, &cluster);
  if (free == 0xFFFFFFFF) free = 0;
  const char* format = GetString(PageDestination, 8);
  char text[1024];
  FormatText(text, sizeof text, format, "", int32_t((free + 1023) / 1024));
  SetMarkupText(Item(page, IdSpaceFree), text);
  uint32_t unit = cluster * 1024, sum = 0;
  ForEachItem([&](ItemEntry* e) { sum += RoundUp(LoadU32(&e->fileSize), unit); });
  FormatText(text, sizeof text, format, "", int32_t((sum + 1048575u) / 1048576u));
  SetMarkupText(Item(page, IdSpaceRequired), text);
}

namespace {
void ReadFolderEdit(HWND page) { GetDlgItemTextA(page, IdFolderEdit, InstallDir, int(PathCapacity)); }

void SetDestinationTexts(HWND page) {
  for (int i = 0; i < 3; ++i) SetMarkupText(Item(page, IdText1 + i), GetString(PageDestination, uint32_t(3 + i)));
}
}  // namespace

INT_PTR CALLBACK DestinationPageProcedure(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    InitPage(page, message, wParam, lParam, ButtonBack | ButtonNext | ButtonCancel);
    RemoveTrailingBackslash(InstallDir);
    SetDlgItemTextA(page, IdFolderEdit, InstallDir);
    AddTrailingBackslash(InstallDir, PathCapacity);
    DestinationChecked = false;
    SetMarkupText(Item(page, IdSpaceRequiredLabel), GetString(PageDestination, 6));
    SetMarkupText(Item(page, IdSpaceFreeLabel), GetString(PageDestination, 7));
    ShowDiskSpace(page);
    SetDlgItemTextA(page, IdBrowse, "...");
    if (CurrentLanguageFlags() & LangFlag2) {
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
      if ((CurrentLanguageFlags() & LangFlag2000) && product && *product) {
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
      if (r != -1) ShowMessage(GetString(GroupMessages, uint32_t(r)), StyleInfo);
      return MarkPageHandled(page);
    }
    SetMarkupText(Item(page, IdText1), GetString(GroupMessages, 4));
    SetMarkupText(Item(page, IdText2), "");
    SetMarkupText(Item(page, IdText3), "");
    uint32_t space = CheckDiskSpace();
    SetDestinationTexts(page);
    if (space & 1) {
      const char* question = GetString(GroupMessages, 11);
      if (*question && ShowMessage(question, StyleQuestion) != AnswerYes) return MarkPageHandled(page);
    }
    DestinationChecked = true;
  }
  return PageBaseProcedure(page, message, wParam, lParam);
}

// ---- Ready, installing, finished --------------------------------------------------------

INT_PTR CALLBACK ReadyPageProcedure(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    InitPage(page, message, wParam, lParam, ButtonBack | ButtonNext | ButtonCancel);
    HeapBlock<char> text(1024);
    if (text) {
      RemoveTrailingBackslash(InstallDir);
      FormatText(text.get(), 1024, GetString(PageReady, 3), InstallDir, 0);
      AddTrailingBackslash(InstallDir, PathCapacity);
      SetMarkupText(Item(page, IdText1), text.get());
    }
    SetButtonText(ButtonNext, 3);
    SetFocus(NextButton);
    return FALSE;
  }
  if (message == WM_COMMAND && LOWORD(wParam) == IdNext && ReadOnlyTargetSeen) {
    const char* question = GetString(GroupMessages, 7);
    if (*question && ShowMessage(question, StyleQuestion) == AnswerNo) return MarkPageHandled(page);
  }
  return PageBaseProcedure(page, message, wParam, lParam);
}

INT_PTR CALLBACK InstallingPageProcedure(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  bool fixed = Archive.fixedPage != NoFixedPage;
  if (message == WM_INITDIALOG) {
    InitPage(page, message, wParam, lParam, ButtonCancel);
    BindProgressPage(page);
    SetButtonText(ButtonCancel, 5);
    SetFocus(CancelButton);
    if (fixed) return FALSE;  // shown without installing
    if (!PrepareInstallation()) PageResult = ResultNext;  // the finished page reports why
    return TRUE;
  }
  if (message == WM_COMMAND && LOWORD(wParam) == IdCancel && !fixed) {
    if (AskThenNotify(13, 15)) {
      PageResult = ResultLeave;
      StopInstallation();
      UserCancelled = true;
    }
    return MarkPageHandled(page);
  }
  return PageBaseProcedure(page, message, wParam, lParam);
}

namespace {
void FinishedFailure(HWND page) {
  HWND result = Item(page, IdText0), last = Item(page, IdText2);
  if (result && last) {
    RECT a, b;
    GetWindowRect(result, &a);
    GetWindowRect(last, &b);
    SetWindowPos(result, nullptr, 0, 0, a.right - a.left, b.bottom - a.top, SWP_NOMOVE | SWP_NOZORDER);
  }
  ShowWindow(Item(page, IdText1), SW_HIDE);
  ShowWindow(last, SW_HIDE);
  if (InstallResult == 15) {
    SetMarkupText(result, GetString(GroupMessages, 15));
  } else if (HeapBlock<char> buffer(2048); buffer) {
    memset(buffer.get(), 0, 2048);
    char* reason = buffer.get() + 1024;
    if (InstallResult == 31) {
      CopyText(reason, 1024, ErrorArgument);
      if (ErrorArgument[0]) AppendText(reason, 1024, ": ");
      size_t used = strlen(reason);
      FormatMessageInto(reason + used, 1024 - used, 31);
      if (DecodeErrorCode != 0) {
        char code[24];
        wsprintfA(code, " (error %4.4X)", DecodeErrorCode);
        AppendText(reason, 1024, code);
      }
    } else {
      FormatMessageInto(reason, 1024, uint32_t(InstallResult));
    }
    FormatText(buffer.get(), 1024, GetString(PageFinished, 5), reason, 0);
    SetMarkupText(result, buffer.get());
  }
  UserCancelled = true;  // the end of the run treats the installation as not completed
}
}  // namespace

INT_PTR CALLBACK FinishedPageProcedure(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    if (*GetString(PageFinished, 9)) RebootMode = 1;
    if (InstallResult != 0) RebootMode = 0;
    InitPage(page, message, wParam, lParam, ButtonNext | CancelWithoutAsking);
    HWND run = Item(page, IdRunButton), box = Item(page, IdRunAtEnd);
    SetDlgItemTextA(page, IdText3, "");
    ShowWindow(run, SW_HIDE);
    CheckDlgButton(page, IdRunAtEnd, RunAtEnd ? BST_CHECKED : BST_UNCHECKED);
    ShowWindow(box, SW_HIDE);
    if (InstallResult == 0) {
      bool held = false;
      ForEachItem([&](ItemEntry* e) { held |= LoadU16(&e->status) == StatusAccessDenied; });
      // A file left out turns the run into a failure, which needs no restart either.
      if (held) InstallResult = 22, RebootMode = 0;
    }
    if (InstallResult != 0) {
      FinishedFailure(page);
    } else {
      uint16_t flags = CurrentLanguageFlags();
      bool runShown = false;
      const char* runCaption = GetString(PageFinished, 6);
      if ((flags & LangFlag40) && *runCaption && run) {
        SetWindowTextA(run, runCaption);
        ShowWindow(run, SW_SHOW);
        runShown = true;
      }
      const char* boxCaption = GetString(PageFinished, 7);
      if (RebootMode == 0 && (flags & LangFlag80) && *boxCaption && box) {
        SetWindowTextA(box, boxCaption);
        ShowWindow(box, SW_SHOW);
        if (!runShown && !*GetString(PageFinished, 3)) {
          if (run) {
            RECT r, b;
            GetWindowRect(run, &r);
            GetWindowRect(box, &b);
            POINT p = {b.left, r.top};
            ScreenToClient(page, &p);
            SetWindowPos(box, nullptr, p.x, p.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
          }
          SetMarkupText(Item(page, IdText1), GetString(PageFinished, 4));
          SetDlgItemTextA(page, IdText2, "");
        }
      }
      SetDlgItemTextA(page, IdText3, "");
      RunItems(2, FilterAll, PassNormal);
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
        RunItems(4, FilterDocuments, PassNormal);
        return MarkPageHandled(page);
      case IdRunAtEnd:
        RunAtEnd = IsDlgButtonChecked(page, IdRunAtEnd) == BST_CHECKED;
        return MarkPageHandled(page);
    }
  }
  return PageBaseProcedure(page, message, wParam, lParam);
}
