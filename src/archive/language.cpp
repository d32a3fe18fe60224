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

// The id of language `index` in the LanguageChoice record; 0 when it has none.
static uint16_t LanguageId(int32_t index) {
  uint32_t at = language_choice::Ids + 2 * uint32_t(index);
  return at + 2 <= Archive.languageChoiceSize ? LoadU16(Archive.languageChoice + at) : 0;
}

// A /LANG argument as a number: decimal, or hexadecimal after 0x; -1 when it is none.
static int32_t NumberOf(const char* text) {
  bool hex = text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  int32_t n = 0;
  const char* p = hex ? text + 2 : text;
  if (!*p) return -1;
  for (; *p; ++p) {
    char c = *p;
    int digit = c >= '0' && c <= '9' ? c - '0' : hex && c >= 'a' && c <= 'f' ? c - 'a' + 10
                : hex && c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    if (digit < 0 || n > 0xFFFF) return -1;
    n = n * (hex ? 16 : 10) + digit;
  }
  return n <= 0xFFFF ? n : -1;
}

bool AsksForLanguage() {
  return Archive.languageChoice && (LoadU16(Archive.languageChoice + language_choice::Flags) & ChoiceAsk);
}

int32_t ChooseLanguage(uint16_t userLanguage, const char* requested) {
  int32_t start = Archive.startLanguage;
  if (requested && *requested) {
    int32_t id = NumberOf(requested);
    for (int32_t i = 0; i < LanguageCount; ++i) {
      const char* name = Archive.languageBlock[i] ? Text(Archive.languageBlock[i], language_block::LanguageName) : nullptr;
      if ((id > 0 && LanguageId(i) == id) || (name && CompareNoCase(name, requested) == 0)) return i;
    }
  }
  if (!Archive.languageChoice) return start;
  uint16_t flags = LoadU16(Archive.languageChoice + language_choice::Flags);
  uint16_t given = LoadU16(Archive.languageChoice + language_choice::StartLanguage);
  if (given < LanguageCount) start = given;
  if ((flags & ChoiceFixed) || !userLanguage) return start;
  for (int32_t i = 0; i < LanguageCount; ++i)
    if (LanguageId(i) == userLanguage) return i;
  for (int32_t i = 0; i < LanguageCount; ++i)
    if (LanguageId(i) && (LanguageId(i) & PrimaryLanguageMask) == (userLanguage & PrimaryLanguageMask)) return i;
  return start;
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
  // A setup that asks its scope names one default folder: for the current user alone
  // the user's own programs folder takes the place of Program Files.
  static const char ProgramFiles[] = "#Program Files#";
  constexpr size_t tokenLength = sizeof ProgramFiles - 1;
  if (PerUserInstall && !parent && strlen(InstallDir) >= tokenLength) {
    char was = InstallDir[tokenLength];
    InstallDir[tokenLength] = 0;
    bool machine = CompareNoCase(InstallDir, ProgramFiles) == 0;
    InstallDir[tokenLength] = was;
    char folder[PathCapacity] = "#LocalAppData#\\Programs";
    if (machine && AppendText(folder, sizeof folder, InstallDir + tokenLength))
      CopyText(InstallDir, PathCapacity, folder);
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

void ResolveLanguageFolders() {
  for (int32_t i = 0; i < LanguageCount; ++i)
    if (Archive.languageBlock[i] && Archive.languageFolder[i]) {
      ResolveLanguageFolder(Archive.languageBlock[i]);
      CopyText(Archive.languageFolder[i], PathCapacity, InstallDir);
    }
  if (CurrentLanguage >= 0 && CurrentLanguage < LanguageCount && Archive.languageFolder[CurrentLanguage])
    CopyText(InstallDir, PathCapacity, Archive.languageFolder[CurrentLanguage]);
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
