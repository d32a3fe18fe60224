// Language selection and each language's default installation folder.
#include "archive/language.h"

#include <cstring>

#include "archive/archive.h"
#include "archive/state.h"
#include "common/path.h"
#include "common/state.h"
#include "platform/hooks.h"
#include "platform/macros.h"

void SelectLanguage(int32_t index) {
  // A language the archive does not have is not selected; the current one stays.
  if (index < 0 || index >= LanguageCount || !Archive.languageBlock[index]) return;
  if (CurrentLanguage != -1 && Archive.languageFolder[CurrentLanguage])
    CopyText(Archive.languageFolder[CurrentLanguage], PathCapacity, InstallDir);
  CurrentLanguage = index;
  CurrentItemCount = 0;
  FirstItem = nullptr;
  if (uint8_t* table = Archive.itemTable[index]) {
    CurrentItemCount = LoadU32(table);
    FirstItem = reinterpret_cast<ItemEntry*>(table + 4);
  }
  CurrentLanguageBlock = Archive.languageBlock[index];
  CopyText(InstallDir, PathCapacity, Archive.languageFolder[index] ? Archive.languageFolder[index] : "");
}

static const char* Text(const uint8_t* block, uint32_t field) {
  uint32_t at = LoadU32(block + field);
  return at ? reinterpret_cast<const char*>(block + at) : nullptr;
}

// Reads value under key into WorkPath; false when the key or the value is missing.
static bool Query(uint32_t root, const char* key, const char* value) {
  WorkPath[0] = 0;
  if (!Lookups.queryValue) return false;
  if (Lookups.queryValue(root, key, value, false, WorkPath, PathCapacity) == QueryOk) return true;
  WorkPath[0] = 0;
  return false;
}

void ResolveLanguageFolder(const uint8_t* block) {
  namespace lb = language_block;
  WorkPath[0] = 0;
  bool parent = false;
  if (const char* folder = Text(block, lb::DefaultFolder)) {
    if (CompareNoCase(folder, "#parent#") == 0) parent = true;
    else CopyText(InstallDir, PathCapacity, folder);
  }

  if (const char* key = Text(block, lb::FolderRegistryKey)) {
    const char* value = Text(block, lb::FolderRegistryValue);
    uint32_t root = LoadU32(block + lb::FolderRegistryRoot);
    if (root == RootMachineThenUser) {
      // "machine\user": the part before the first backslash names the value under
      // HKEY_LOCAL_MACHINE, the part after it the value under HKEY_CURRENT_USER.
      char machine[PathCapacity];
      const char* user = value;
      const char* valueName = value;
      if (value && strchr(value, '\\')) {
        const char* slash = strchr(value, '\\');
        size_t n = size_t(slash - value) < sizeof machine - 1 ? size_t(slash - value) : sizeof machine - 1;
        memcpy(machine, value, n);
        machine[n] = 0;
        valueName = machine;
        user = slash + 1;
      }
      if (!Query(RootLocalMachine, key, valueName)) Query(RootCurrentUser, key, user);
    } else {
      Query(root <= RootUsers ? root : RootCurrentUser, key, value);
    }
  }

  const char* iniFile = Text(block, lb::FolderIniFile);
  const char* section = Text(block, lb::FolderIniSection);
  const char* iniKey = Text(block, lb::FolderIniKey);
  if (!WorkPath[0] && iniFile && section && iniKey && Lookups.readIni) {
    char file[PathCapacity];
    ExpandMacros(file, iniFile, PathCapacity);
    if (Lookups.readIni(file, section, iniKey, WorkPath, PathCapacity) == 0) WorkPath[0] = 0;
  }

  if (WorkPath[0]) {
    // A quoted program path (perhaps with arguments): only the quoted part counts.
    if (WorkPath[0] == '"') {
      if (char* close = strchr(WorkPath + 1, '"')) {
        *close = 0;
        memmove(WorkPath, WorkPath + 1, size_t(close - WorkPath));
      }
    }
    bool found = Lookups.folderExists && Lookups.folderExists(WorkPath);
    if (!found) {
      // The value may name a file: try the folder that holds it.
      char* slash = strrchr(WorkPath, '\\');
      if (slash && strchr(slash + 1, '.')) {
        *slash = 0;
        found = Lookups.folderExists && Lookups.folderExists(WorkPath);
      }
    }
    if (found) {
      if (parent) {
        if (char* slash = strrchr(WorkPath, '\\')) *slash = 0;
      }
      CopyText(InstallDir, PathCapacity, WorkPath);
      if (InstallDir[0]) NormalizePathCase(InstallDir);
    }
  }
  // A folder whose expansion does not fit is no folder: cut, it would name another one
  // (or, in UTF-8, end inside a character). The empty folder is refused as invalid.
  if (ExpandMacros(InstallDir, InstallDir, PathCapacity) >= PathCapacity) InstallDir[0] = 0;
}

// Looks the rebuilt path up and replaces its last component, which starts at
// `component`, by the name the file system reports. False when it is not found or
// the name does not fit.
static bool Respell(char* rebuilt, size_t component) {
  char name[PathCapacity];
  if (!Lookups.foundName || !Lookups.foundName(rebuilt, name)) return false;
  return CopyText(rebuilt + component, PathCapacity - component, name);
}

void NormalizePathCase(char* path) {
  char rebuilt[PathCapacity];
  size_t n = 0;
  const char* p = path;
  if (path[0] && path[1] == ':') {
    rebuilt[0] = path[0];
    rebuilt[1] = ':';
    n = 2;
    p += 2;
  }
  rebuilt[n] = 0;
  while (*p == '\\') p++;
  for (;;) {
    const char* slash = strchr(p, '\\');
    size_t len = slash ? size_t(slash - p) : strlen(p);
    if (n + 1 + len >= PathCapacity) return;
    size_t component = n + 1;
    rebuilt[n] = '\\';
    memcpy(rebuilt + component, p, len);
    rebuilt[component + len] = 0;
    if (!slash) {
      if (len == 0) {
        // A trailing backslash: the folders before it were found already; a bare
        // root has no name of its own to respell.
        if (component <= 3) return;
        rebuilt[n] = 0;
        break;
      }
      if (!Respell(rebuilt, component)) return;
      break;
    }
    if (!Respell(rebuilt, component)) return;
    n = strlen(rebuilt);
    p = slash + 1;
  }
  CopyText(path, PathCapacity, rebuilt);
}
