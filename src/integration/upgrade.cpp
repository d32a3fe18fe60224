#include "integration/upgrade.h"

#include "archive/archive.h"
#include "archive/installed.h"
#include "archive/messages.h"
#include "archive/state.h"
#include "common/memory.h"
#include "common/path.h"
#include "common/state.h"
#include "engine/state.h"
#include "engine/target.h"
#include "format/features.h"
#include "format/messages.h"
#include "integration/quiet.h"
#include "loader/state.h"
#include "platform/state.h"

UpgradeKind UpgradeKindOf(const char* ownVersion, const char* installedVersion) {
  int c = CompareProductVersions(ownVersion, installedVersion);
  return c > 0 ? UpgradeNewer : c == 0 ? UpgradeSame : UpgradeDowngrade;
}

// The downgrade question with the installed version in it; an empty one counts as Yes.
static bool DowngradeAgreed(const char* installed) {
  if (AllowDowngrade) return true;
  const char* question = GetString(GroupMessages, MessageDowngrade);
  if (!*question) return true;
  HeapBlock<char> text(FormattedTextCapacity);
  if (!text) return false;
  FormatWithPath(text.get(), FormattedTextCapacity, question, installed);
  return ShowMessage(text.get(), StyleQuestion) == AnswerYes;
}

bool MeetInstalledProduct() {
  KeepInstalledLog = InstallFolderFixed = false;
  if (!WithUpgrades || PreviewMode || !Archive.productIdentity) return true;
  HeapBlock<InstalledProduct> block(sizeof(InstalledProduct));
  if (!block) return true;
  InstalledProduct& found = *block.get();
  if (!FindInstalledProduct(found)) {
    RunLogLine("product ", ProductId(), ": not installed");
    return true;
  }
  const char* own = ProductInfoTextOf(ProductVersionText);
  UpgradeKind kind = UpgradeKindOf(own, found.version);
  static const char* const Words[] = {"", "upgrade", "the same version again", "downgrade"};
  RunLogLine("product ", ProductId(), ": version ", *found.version ? found.version : "(none)", " installed in ",
             found.folder);
  RunLogLine("installing ", own ? own : "(no version)", ": ", Words[kind]);
  if (kind == UpgradeDowngrade && !DowngradeAgreed(found.version)) {
    InstallResult = MessageDowngradeRefused;
    CopyText(ErrorArgument, PathCapacity, found.version);
    return false;
  }
  bool changeable = LoadU32(Archive.productIdentity + product_identity::Flags) & IdentityFolderChangeable;
  if (QuietMode && *QuietFolder && changeable) {
    RunLogLine("folder: as /T gives it, not the installed one");
  } else {
    if (QuietMode && *QuietFolder) RunLogLine("folder: the installed one; /T is left aside");
    CopyText(InstallDir, PathCapacity, found.folder);
  }
  InstallFolderFixed = !changeable;
  KeepInstalledLog = true;
  return true;
}
