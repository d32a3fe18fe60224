// The product's uninstall entry and the installation of the product that it lists, as a
// setup with a product id (ProductIdentity, format/format.h) finds it before installing.
// The upgrade decision (integration/upgrade.h) and every later rule that depends on what
// is installed (the components chosen before, say) start from FindInstalledProduct.
#pragma once
#include <cstddef>
#include <cstdint>

#include "common/path.h"
#include "format/version.h"

// The product id, or null when the archive has none.
const char* ProductId();

// The uninstall entry's key below its root: Windows' list of installed programs, then the
// product id, else the current language's product name. False (key empty) without either,
// or when it does not fit.
bool UninstallEntryKey(char* key, size_t capacity);

// What the system lists of an installation of the product.
struct InstalledProduct {
  uint32_t root;                          // RootLocalMachine or RootCurrentUser (platform/hooks.h)
  char folder[PathCapacity];              // InstallLocation (else the uninstaller's folder), with a trailing backslash
  char version[VersionTextLimit + 24];    // DisplayVersion as written, cut to fit; empty when missing
  char uninstaller[PathCapacity];         // UninstallString, unquoted
  char log[PathCapacity];                 // its uninstall log: the file beside it when present, else itself
};

// Looks for the entry of the product id under the root this setup writes its entry to,
// then under the other one; an entry counts when it names an uninstaller and its folder
// exists. False without a product id or such an entry (found is cleared then).
bool FindInstalledProduct(InstalledProduct& found);
