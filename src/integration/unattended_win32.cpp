// The unattended run: the installation without pages, then what the finished page
// decides on its own.
#include <windows.h>

#include "archive/language.h"
#include "archive/messages.h"
#include "archive/state.h"
#include "common/path.h"
#include "common/state.h"
#include "engine/install.h"
#include "engine/prepare.h"
#include "engine/state.h"
#include "format/messages.h"
#include "integration/calls_out.h"
#include "integration/integration.h"
#include "integration/quiet.h"

void InstallUnattended() {
  if (!PrepareInstallation()) return;
  while (InstallStep()) {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE)) {
      if (GetMessageA(&msg, nullptr, 0, 0) <= 0) break;
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
  }
  CompleteInstallation();
}

void FinishUnattended() {
  // The archive's restart text asks for a restart after a successful installation.
  if (*GetString(PageFinished, FinishedRestart)) RebootMode = RebootNeeded;
  if (InstallResult != 0) RebootMode = RebootNone;
  if (InstallResult == 0) {
    ItemEntry* e = FirstItem;
    for (uint32_t i = 0; i < CurrentItemCount; i++) {
      if (i) e = NextItem(e);
      if (e->status == StatusAccessDenied) {
        // A file that could not be put in place fails the installation; a failed one
        // needs no restart.
        InstallResult = MessageReplaceDenied;
        ResolveTarget(e);
        CopyText(ErrorArgument, PathCapacity, TargetPath);
        RebootMode = RebootNone;
        break;
      }
    }
  }
  if (InstallResult == 0 && !UserCancelled)
    RunItems(RunOnFinished, FilterAll, PassNormal);
  else
    UserCancelled = true;
}

static const char* StatusWord(const ItemEntry* e) {
  if (e->status == StatusNone) {
    // The loop leaves 0 on folders it made and on the uninstaller it wrote.
    if (e->flags & FolderItem) return "folder";
    if (*UninstallerPath && CompareNoCase(TargetPath, UninstallerPath) == 0) return "uninstaller";
  }
  switch (e->status) {
    case StatusReplaced: return "replaced";
    case StatusInstalled: return "installed";
    case StatusAccessDenied: return "access denied";
    case StatusAtRestart: return "replaced at the next restart";
    case StatusNotCopied: return "kept";
    case StatusKeptShared: return "kept, shared count raised";
    case StatusHeld: return "held";
    case StatusNameRefused: return "refused: its name leaves its folder";
    default: return "not copied";
  }
}

void LogItemResults() {
  ItemEntry* e = FirstItem;
  char number[12], status[12];
  for (uint32_t i = 0; i < CurrentItemCount; i++) {
    if (i) e = NextItem(e);
    ResolveTarget(e);
    RunLogLine("item ", DecimalText(number, int32_t(i)), ": ", *TargetPath ? TargetPath : "(no target)",
               " status ", DecimalText(status, e->status), " ", StatusWord(e));
  }
}
