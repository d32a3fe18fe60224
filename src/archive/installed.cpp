#include "archive/installed.h"

#include <cstring>

#include "archive/archive.h"
#include "archive/state.h"
#include "common/file.h"
#include "common/state.h"
#include "format/uninstall_log.h"
#include "platform/hooks.h"
#include "platform/scrambled.h"

// Windows lists the installed programs below this key; the entry's name follows it.
static constexpr auto UninstallKeyPrefix = Scramble("Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\");

const char* ProductId() {
  // The loader checked that the id ends inside the payload.
  return Archive.productIdentity ? reinterpret_cast<const char*>(Archive.productIdentity + product_identity::Id)
                                 : nullptr;
}

bool UninstallEntryKey(char* key, size_t capacity) {
  const char* name = ProductId();
  if (!name) name = LanguageText(language_block::ProductName);
  if (capacity) key[0] = 0;
  if (!name || !*name || capacity < sizeof UninstallKeyPrefix.bytes) return false;
  Unscramble(key, UninstallKeyPrefix);
  if (AppendText(key, capacity, name)) return true;
  key[0] = 0;
  return false;
}

static bool Query(uint32_t root, const char* key, const char* value, char* out, uint32_t capacity) {
  out[0] = 0;
  return Lookups.queryValue && Lookups.queryValue(root, key, value, RegistryView != 0, out, capacity) == QueryOk && out[0];
}

static bool FindUnder(uint32_t root, const char* key, InstalledProduct& found) {
  if (!Query(root, key, "UninstallString", found.uninstaller, PathCapacity)) return false;
  if (found.uninstaller[0] == '"') {  // a quoted path: the part inside the quotes
    char* close = strchr(found.uninstaller + 1, '"');
    if (!close) return false;
    *close = 0;
    memmove(found.uninstaller, found.uninstaller + 1, size_t(close - found.uninstaller));
  }
  if (!Query(root, key, "InstallLocation", found.folder, PathCapacity)) {
    CopyText(found.folder, PathCapacity, found.uninstaller);
    char* slash = strrchr(found.folder, '\\');
    if (!slash) return false;
    slash[1] = 0;
  }
  if (!Lookups.folderExists || !Lookups.folderExists(found.folder) || !AddTrailingBackslash(found.folder, PathCapacity))
    return false;
  // A longer text is no version by the rule anyway; cut, it still reads as none.
  char version[PathCapacity];
  Query(root, key, "DisplayVersion", version, PathCapacity);
  CopyText(found.version, sizeof found.version, version);
  found.root = root;
  if (!BesideLogPath(found.log, PathCapacity, found.uninstaller) || !FileExists(found.log))
    CopyText(found.log, PathCapacity, found.uninstaller);
  return true;
}

bool FindInstalledProduct(InstalledProduct& found) {
  memset(&found, 0, sizeof found);
  char key[2 * PathCapacity];
  if (!ProductId() || !UninstallEntryKey(key, sizeof key)) return false;
  // Where the completion writes the entry: the user's for a per-user installation, the
  // machine's on the 95 family, for all users or for everyone of an asked scope; in the
  // installation's registry view.
  bool asked = Archive.setupInfo && (LoadU32(Archive.setupInfo + setup_info::Flags2) & Setup2ScopeAsk);
  bool machine = !PerUserInstall && (!IsNT || (CurrentLanguageFlags() & LangAllUsers) || asked);
  uint32_t first = machine ? RootLocalMachine : RootCurrentUser;
  uint32_t second = machine ? RootCurrentUser : RootLocalMachine;
  if (FindUnder(first, key, found) || FindUnder(second, key, found)) return true;
  memset(&found, 0, sizeof found);
  return false;
}
