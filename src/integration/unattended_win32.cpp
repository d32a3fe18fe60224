// The unattended run: the installation without pages, then what the finished page
// decides on its own.
#include <windows.h>

#include "archive/language.h"
#include "archive/messages.h"
#include "calls_out.h"
#include "common/path.h"
#include "common/state.h"
#include "integration.h"
#include "quiet.h"
#include "run_setup.h"

void FinishUnattended() {
  // The archive's restart text asks for a restart after a successful installation.
  if (*GetString(PageFinished, 9)) RebootMode = 1;
  if (InstallResult != 0) RebootMode = 0;
  if (InstallResult == 0) {
    ItemEntry* e = FirstItem;
    for (uint32_t i = 0; i < CurrentItemCount; i++) {
      if (i) e = NextItem(e);
      if (e->status == StatusAccessDenied) {
        // A file that could not be put in place fails the installation; a failed one
        // needs no restart.
        InstallResult = 22;
        ResolveTarget(e);
        CopyText(ErrorArgument, PathCapacity, TargetPath);
        RebootMode = 0;
        break;
      }
    }
  }
  if (InstallResult == 0 && !UserCancelled)
    RunItems(RunKind2, FilterAll, PassNormal);
  else
    UserCancelled = true;
}
