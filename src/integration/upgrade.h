// What a setup with a product id does about the installation of its product that the
// system lists (archive/installed.h), before it installs: docs/upgrades.md.
#pragma once
#include <cstdint>

// How this setup's version compares with the installed one (format/version.h).
enum UpgradeKind : int32_t {
  UpgradeFresh = 0,      // no product id, or nothing installed: an installation as ever
  UpgradeNewer = 1,      // an older version is installed: upgraded in place
  UpgradeSame = 2,       // the same version: installed again in place
  UpgradeDowngrade = 3,  // a newer version is installed: replaced only when the user agrees
};
// The kind for this setup's own version against an installed one.
UpgradeKind UpgradeKindOf(const char* ownVersion, const char* installedVersion);

// Looks for the installed product and decides. In place (a newer or the same version, or
// a downgrade agreed to: the question MessageDowngrade, which the unattended run answers
// No unless /DOWNGRADE) the installation folder becomes the installed one (unless the
// project lets it be changed and /T gave another), fixed unless the project lets it be
// changed, and the installed uninstall log is extended. True to go on; false when the
// downgrade was declined, with InstallResult MessageDowngradeRefused and the installed
// version as ErrorArgument. The run log names what was found and the decision.
bool MeetInstalledProduct();
