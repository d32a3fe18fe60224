#include <windows.h>

#include <cstring>

#include "archive/messages.h"
#include "common/memory.h"
#include "common/path.h"
#include "common/state.h"
#include "engine/items.h"
#include "engine/replace.h"
#include "engine/target.h"
#include "format/messages.h"
#include "platform/macros.h"
#include "platform/syslib.h"
#include "platform/wow64.h"

typedef DWORD(WINAPI* VerFindFileProc)(DWORD, LPCSTR, LPCSTR, LPCSTR, LPSTR, PUINT, LPSTR, PUINT);
typedef DWORD(WINAPI* VersionSizeProc)(LPCSTR, LPDWORD);
typedef BOOL(WINAPI* VersionInfoProc)(LPCSTR, DWORD, DWORD, LPVOID);
typedef BOOL(WINAPI* VersionQueryProc)(LPCVOID, LPCSTR, LPVOID*, PUINT);

// The folder VerFindFileA proposes for a shared file, else the System folder.
// TargetPath holds the installation folder on entry. 1 when the file is in use.
static int32_t SharedFileFolder(const char* name) {
  int32_t inUse = 0;
  char* block;
  // VerFindFileA knows this program's System folder only: a 64-bit product's is the native one.
  HMODULE version = RegistryView ? nullptr : LoadSystemLibrary("version.dll");
  auto find = version ? LookUpProc<VerFindFileProc>(version, "VerFindFileA") : nullptr;
  if (find && AllocateZero(block, 3 * MAX_PATH)) {
    char* dest = block;
    char* current = block + MAX_PATH;
    char* windows = block + 2 * MAX_PATH;
    RemoveTrailingBackslash(TargetPath);
    GetWindowsDirectoryA(windows, MAX_PATH);
    UINT currentLength = MAX_PATH, destLength = MAX_PATH;
    DWORD r = find(VFFF_ISSHAREDFILE, name, windows, TargetPath, current, &currentLength, dest, &destLength);
    if (r & VFF_FILEINUSE) inUse = 1;
    if (dest[0]) CopyText(TargetPath, LongPathCapacity, dest);
    else ProductSystemFolder(TargetPath, MAX_PATH);
    Release(block);
  } else {
    ProductSystemFolder(TargetPath, MAX_PATH);
  }
  if (version) FreeLibrary(version);
  return inUse;
}

int32_t ResolveTarget(const ItemEntry* entry) {
  CopyText(TargetPath, LongPathCapacity, InstallDir);
  const char* path = ItemString(entry, ItemPath);
  // A name that would leave its folder has no target (PrepareInstallation fails on it).
  if (!ItemPathStays(entry)) {
    TargetPath[0] = 0;
    return 0;
  }
  if (entry->flags & BesideSetup) {
    CopyText(TargetPath, LongPathCapacity, SourcePath);
    char* slash = strrchr(TargetPath, '\\');
    char* name = slash ? slash + 1 : TargetPath;
    if (!CopyText(name, LongPathCapacity - size_t(name - TargetPath), path)) TargetPath[0] = 0;
    return 0;
  }
  const char* name = BaseName(path);
  if (const char* slash = strrchr(name, '/')) name = slash + 1;  // either slash ends a folder
  bool whole = false, checkLock = false;
  int32_t inUse = 0;
  switch (entry->folderKind) {
    case FolderInstall: whole = true; break;
    case FolderWindows: GetWindowsDirectoryA(TargetPath, MAX_PATH); break;
    case FolderShared:
      inUse = SharedFileFolder(name);
      checkLock = !inUse;
      break;
    case FolderFonts:
      GetSpecialFolderPath(TargetPath, CsidlFonts);
      checkLock = true;
      break;
    case FolderDesktop: GetSpecialFolderPath(TargetPath, CsidlDesktop); break;
    case FolderCustom:
      // A folder cut to fit would be another folder: no target, as for one that expands too long.
      if (!CopyText(TargetPath, MAX_PATH, ItemString(entry, ItemFolderPath)) ||
          ExpandMacros(TargetPath, TargetPath, MAX_PATH) >= MAX_PATH) {
        TargetPath[0] = 0;
        return 0;
      }
      break;
    case FolderDocuments: GetSpecialFolderPath(TargetPath, CsidlPersonal); whole = true; break;
    case FolderAppData: GetSpecialFolderPath(TargetPath, CsidlAppData); whole = true; break;
    default: break;  // FolderInstallFlat, and 6, 7 and above 10: the installation folder
  }
  // A path that does not fit would name another file: such an item has no target.
  if (!AddTrailingBackslash(TargetPath, LongPathCapacity) ||
      !AppendText(TargetPath, LongPathCapacity, whole ? path : name)) {
    TargetPath[0] = 0;
    return 0;
  }
  return checkLock ? IsFileLocked(TargetPath) : inUse;
}

// Asks a version question (0x124: Yes/No, No by default) about TargetPath. 1 = Yes.
static bool Agrees(char* buffer, int message) {
  // The capacity is fixed here, so the caller's buffer must hold 2048 bytes.
  FormatWithPath(buffer, 2048, GetString(GroupMessages, uint32_t(message)), TargetPath);
  return ShowMessage(buffer, StyleQuestionNoDefault) == AnswerYes;
}

int32_t CheckVersion(const ItemEntry* entry) {
  const VersionBlock* packaged = ItemVersion(entry);
  if (!packaged) return 1;
  HeapBlock<char> text(2048);
  if (!text) return 1;
  memset(text.get(), 0, 2048);
  // VerFindFileA knows this program's System folder only: a 64-bit product's is the native one.
  HMODULE version = RegistryView ? nullptr : LoadSystemLibrary("version.dll");
  if (!version) return 1;
  auto size = LookUpProc<VersionSizeProc>(version, "GetFileVersionInfoSizeA");
  auto info = LookUpProc<VersionInfoProc>(version, "GetFileVersionInfoA");
  auto query = LookUpProc<VersionQueryProc>(version, "VerQueryValueA");
  int32_t result = 1;
  DWORD handle = 0, n = (size && info && query) ? size(TargetPath, &handle) : 0;
  HeapBlock<uint8_t> block(n ? n : 1);
  if (n && block && info(TargetPath, 0, n, block.get())) {
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    bool ask = true;
    if ((entry->flags & CompareVersion) && query(block.get(), "\\", reinterpret_cast<void**>(&fixed), &length) &&
        fixed && length >= sizeof(VS_FIXEDFILEINFO)) {
      bool newer = fixed->dwFileVersionMS > packaged->fileVersionHigh ||
                   (fixed->dwFileVersionMS == packaged->fileVersionHigh &&
                    fixed->dwFileVersionLS > packaged->fileVersionLow);
      if (newer) {
        // An empty question keeps the newer file without asking.
        if (!*GetString(GroupMessages, MessageNewerExists) || !Agrees(text.get(), MessageNewerExists)) {
          result = 0;
          ask = false;
        }
      }
    }
    WORD* translation = nullptr;
    if (ask && (entry->flags & CompareLanguage) &&
        query(block.get(), "\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation), &length) &&
        translation && length >= 2 && uint32_t(translation[0]) != packaged->languageId) {
      // An empty question keeps the file of the other language, as an empty version
      // question keeps a newer file: replacing a file silently is never the default.
      if (!*GetString(GroupMessages, MessageOtherLanguage) || !Agrees(text.get(), MessageOtherLanguage)) result = 0;
    }
  }
  FreeLibrary(version);
  return result;
}
