// The uninstaller: removes what the setup logged at the end of this very file (or in the
// log file beside it, docs/uninstall-log.md), newest installation first. The whole log is
// read and checked before anything is touched: a log whose framing is damaged removes
// nothing; an entry whose texts break the log's rules is skipped and reported, the rest
// is removed. Nothing the log does not name is removed, nothing through a junction or
// symbolic link below a logged folder, folders only when empty and never a shell or
// system folder (compared as the system resolves folders), registry keys only when they
// have no subkeys.
#include <windows.h>
#include <objbase.h>

#include "common/checksum.h"
#include "common/file.h"
#include "common/memory.h"
#include "common/path.h"
#include "common/state.h"
#include "format/journal.h"
#include "format/uninstall_log.h"
#include "platform/journal.h"
#include "platform/process.h"
#include "platform/restart.h"
#include "platform/switches.h"
#include "platform/syslib.h"
#include "platform/wow64.h"
#include "uninstaller/shell.h"

// Exit codes (docs/uninstaller.md); ExitStartFailed and ExitRestartNeeded as the setup's.
enum : int { ExitRemoved = 0, ExitDeclined = 1, ExitNoLog = 2, ExitIncomplete = 3 };

static const char* const DefaultTexts[UninstallTextCount] = {
    "Uninstall",
    "Do you want to remove this program and all of its components?",
    "The program was removed from your computer.",
    "The program was removed. Some files are in use; they will be removed when Windows restarts.",
    "Some parts of the program could not be removed.",
};
static const char DamagedText[] =
    "The uninstall information of this program is missing or damaged. Nothing was removed.";

static const char SharedKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs";
static const char UninstallKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
static const char FontsKeyNt[] = "Software\\Microsoft\\Windows NT\\CurrentVersion\\Fonts";
static const char FontsKey95[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Fonts";

// ---- State of the run -------------------------------------------------------------

static bool Quiet;
static bool IsVista;
static FileHandle Report;  // the /L file once opened (zero before: no initialised data in the program)
static char OwnPath[MAX_PATH];
static char BaseFolder[MAX_PATH];        // the uninstaller's folder, trailing backslash
static char BaseNormal[MAX_PATH];        // the same as NormaliseFolder makes it
static char Caption[MAX_PATH];
static int Failures;
static bool RestartNeeded;
static bool FontsChanged;

// Folders to remove when they have become empty, each kept once.
static char (*Folders)[MAX_PATH];
static uint32_t FolderCount, FolderCapacity;

// Folders that are never removed, empty or not (the system's own). A heap block taken
// when the removal begins; a static array would cost no file space either (zeroed
// statics are in .bss).
static constexpr uint32_t MaxProtected = 64;
static char (*Protected)[MAX_PATH];      // each as NormaliseFolder makes it
static uint32_t ProtectedCount;

// GetLongPathNameA: kernel32 has it from Windows 98 and NT 5 on; null before.
typedef DWORD(WINAPI* LongPathProc)(LPCSTR, LPSTR, DWORD);
static LongPathProc LongPath;

// ---- Small helpers -----------------------------------------------------------------

static void Note(const char* what, const char* path) {
  if (!Report || Report == InvalidFile) return;
  char line[MAX_PATH + 64];
  int n = wsprintfA(line, "%s: %s\r\n", what, path);
  FileWrite(Report, line, uint32_t(n));
}

static bool TextOf(LogText t, char* out) {
  if (t.length >= MAX_PATH) return false;
  memcpy(out, t.text, t.length);
  out[t.length] = 0;
  return true;
}

static int CountBackslashes(const char* p) {
  int n = 0;
  for (; *p; p++) n += *p == '\\';
  return n;
}

// Cuts the last component off; false when nothing is left above it.
static bool CutToParent(char* path) {
  char* slash = strrchr(path, '\\');
  if (!slash || slash - path < 2 || strlen(path) <= 3) return false;
  if (slash - path == 2 && path[1] == ':') slash[1] = 0;  // keep "C:\"
  else *slash = 0;
  return true;
}

// A folder as the system resolves it, for comparing folders: either slash as a
// backslash, trailing dots and blanks off every component, "." and ".." steps resolved
// (GetFullPathNameA), short names long (GetLongPathNameA, for the part that exists), no
// trailing backslash, upper case. False when it does not fit.
static bool NormaliseFolder(const char* path, char* out) {
  char trimmed[MAX_PATH], full[MAX_PATH];
  size_t n = 0;
  for (const char* p = path;;) {
    const char* end = p;
    while (*end && *end != '\\' && *end != '/') end++;
    size_t length = size_t(end - p);
    bool step = (length == 1 && p[0] == '.') || (length == 2 && p[0] == '.' && p[1] == '.');
    if (!step)
      while (length && (p[length - 1] == '.' || p[length - 1] == ' ')) length--;
    if (n + length + 2 > MAX_PATH) return false;
    memcpy(trimmed + n, p, length);
    n += length;
    if (!*end) break;
    trimmed[n++] = '\\';
    p = end + 1;
  }
  trimmed[n] = 0;
  DWORD f = GetFullPathNameA(trimmed, MAX_PATH, full, nullptr);
  if (!f || f >= MAX_PATH) return false;
  RemoveTrailingBackslash(full);
  CopyText(trimmed, MAX_PATH, full);
  // The longest head that exists is made long; the rest stays as it is.
  for (char* head = trimmed; LongPath;) {
    char longHead[MAX_PATH];
    DWORD r = LongPath(head, longHead, MAX_PATH);
    if (r && r < MAX_PATH) {
      if (AppendText(longHead, MAX_PATH, full + strlen(head))) CopyText(full, MAX_PATH, longHead);
      break;
    }
    if (!CutToParent(head)) break;
  }
  RemoveTrailingBackslash(full);
  int length = int(strlen(full));
  if (!length) return false;
  return LCMapStringA(LOCALE_SYSTEM_DEFAULT, LCMAP_UPPERCASE, full, length, out, MAX_PATH - 1) == length &&
         ((out[length] = 0), true);
}

static void AddProtected(const char* path) {
  if (!path[0] || !Protected || ProtectedCount == MaxProtected) return;
  if (NormaliseFolder(path, Protected[ProtectedCount])) ProtectedCount++;
}

static bool CollectProtectedFolders() {
  static const uint8_t Csidls[] = {
      CsidlDesktop, CsidlPrograms, CsidlStartMenu, CsidlStartup, CsidlFonts, CsidlCommonDesktop,
      CsidlCommonPrograms, CsidlCommonStartMenu, CsidlCommonStartup, CsidlPersonal, CsidlAppData,
      CsidlLocalAppData, CsidlCommonAppData, CsidlProgramFiles, CsidlProgramFilesCommon,
      CsidlProfile, CsidlTemplates, CsidlSendTo, CsidlFavorites, CsidlRecent, CsidlMyMusic,
      CsidlMyVideo, CsidlNetHood, CsidlPrintHood, CsidlCommonFavorites, CsidlInternetCache,
      CsidlCookies, CsidlHistory, CsidlWindows, CsidlSystem, CsidlMyPictures, CsidlSystemX86,
      CsidlProgramFilesX86, CsidlProgramFilesCommonX86, CsidlCommonTemplates, CsidlCommonDocuments,
      CsidlCommonAdminTools, CsidlAdminTools, CsidlCommonMusic, CsidlCommonPictures,
      CsidlCommonVideo, CsidlResources, CsidlCdBurnArea};
  static_assert(sizeof Csidls / sizeof Csidls[0] + 5 <= MaxProtected);
  char path[MAX_PATH];
  if (!Allocate(Protected, MaxProtected * MAX_PATH)) return false;
  for (int csidl : Csidls)
    if (GetShellFolder(csidl, path)) AddProtected(path);
  if (GetWindowsDirectoryA(path, MAX_PATH)) AddProtected(path);
  if (GetSystemDirectoryA(path, MAX_PATH)) AddProtected(path);
  if (RegistryView && ProductSystemFolder(path, MAX_PATH)) AddProtected(path);
  // The user's own programs folder, where per-user products install side by side.
  if (GetShellFolder(CsidlLocalAppData, path) && AppendText(path, MAX_PATH, "\\Programs")) AddProtected(path);
  if (GetTempPathA(MAX_PATH, path)) AddProtected(path);
  // The 64-bit program files folder, which a 32-bit program is not told about otherwise.
  DWORD n = GetEnvironmentVariableA("ProgramW6432", path, MAX_PATH);
  if (n && n < MAX_PATH) AddProtected(path);
  return true;
}

// For a normalised folder: a drive's root, a network share, a protected folder, or a
// folder above one.
static bool IsProtectedNormal(const char* folder) {
  size_t n = strlen(folder);
  if (n <= 3) return true;
  if (folder[0] == '\\' && folder[1] == '\\' && CountBackslashes(folder) <= 3) return true;
  for (uint32_t i = 0; i < ProtectedCount; i++) {
    const char* p = Protected[i];
    if (strncmp(p, folder, n) == 0 && (p[n] == 0 || p[n] == '\\')) return true;
  }
  return false;
}

// A folder that cannot be normalised is protected too.
static bool IsProtected(const char* folder) {
  char normal[MAX_PATH];
  return !NormaliseFolder(folder, normal) || IsProtectedNormal(normal);
}

// True when the path, or a folder on the way to it below the uninstaller's folder or a
// protected folder, is a reparse point (a junction or a symbolic link): what lies behind
// it is not what the installation made there, so nothing is removed through it.
static bool ThroughLink(const char* path) {
  char p[MAX_PATH], normal[MAX_PATH];
  CopyText(p, MAX_PATH, path);
  RemoveTrailingBackslash(p);
  for (bool first = true;; first = false) {
    if (!first) {
      if (!NormaliseFolder(p, normal)) return true;
      if (strcmp(normal, BaseNormal) == 0 || IsProtectedNormal(normal)) return false;
    }
    DWORD attributes = GetFileAttributesA(p);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return true;
    if (!CutToParent(p)) return false;
  }
}

static bool LeftAsLink(const char* path) {
  if (!ThroughLink(path)) return false;
  Note("Kept, reached through a junction or link", path);
  Failures++;
  return true;
}

// An entry the log's rules refuse (format/uninstall_log.h): nothing is done with it.
// The report shows its texts ("folder|name"), control characters as '?'.
static void NoteRefused(LogText a, LogText b) {
  char text[MAX_PATH];
  size_t n = 0;
  auto put = [&](LogText t) {
    for (uint32_t i = 0; i < t.length && n + 1 < sizeof text; i++) {
      unsigned char c = (unsigned char)t.text[i];
      text[n++] = c < 0x20 ? '?' : char(c);
    }
  };
  put(a);
  if (b.length && n + 1 < sizeof text) text[n++] = '|';
  put(b);
  text[n] = 0;
  Note("Skipped, the log entry names no safe place", text);
  Failures++;
}

static void AddFolder(const char* folder) {
  for (uint32_t i = 0; i < FolderCount; i++)
    if (CompareNoCase(Folders[i], folder) == 0) return;
  if (FolderCount == FolderCapacity) {
    uint32_t capacity = FolderCapacity ? FolderCapacity * 2 : 64;
    char (*grown)[MAX_PATH] = nullptr;
    if (!Allocate(grown, size_t(capacity) * MAX_PATH)) return;  // the folder simply stays
    if (FolderCount) memcpy(grown, Folders, size_t(FolderCount) * MAX_PATH);
    Release(Folders);
    Folders = grown;
    FolderCapacity = capacity;
  }
  CopyText(Folders[FolderCount++], MAX_PATH, folder);
}

// Adds a folder and up to levels - 1 of the folders above it.
static void AddFolderChain(const char* folder, int levels) {
  char path[MAX_PATH];
  CopyText(path, MAX_PATH, folder);
  RemoveTrailingBackslash(path);
  for (; levels > 0; levels--) {
    AddFolder(path);
    if (!CutToParent(path)) break;
  }
}

// ---- Files ---------------------------------------------------------------------------

// MoveFileExA on the NT family, a NUL line in WININIT.INI on the 95 family.
static bool ScheduleDeletion(const char* path) { return ScheduleOnRestart(nullptr, path) != 0; }

// Deletes one file; a file in use goes at the next restart.
enum RemoveResult : int { FileRemoved = 0, FileRemovedAtRestart = 1, FileKept = 2 };
static int RemoveFile(const char* path) {
  DWORD attributes = GetFileAttributesA(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) return FileRemoved;
  if (attributes & FILE_ATTRIBUTE_READONLY) SetFileAttributesA(path, attributes & ~FILE_ATTRIBUTE_READONLY);
  if (DeleteFileA(path)) {
    Note("Deleted", path);
    return FileRemoved;
  }
  DWORD error = GetLastError();
  if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return FileRemoved;
  if (ScheduleDeletion(path)) {
    Note("In use, deleted at the next restart", path);
    RestartNeeded = true;
    return FileRemovedAtRestart;
  }
  if (attributes & FILE_ATTRIBUTE_READONLY) SetFileAttributesA(path, attributes);
  Note("Could not be deleted", path);
  Failures++;
  return FileKept;
}

// Lowers the shared-file count. True when the file is no longer shared and may go.
static bool ReleaseSharedFile(const char* logged) {
  // A 64-bit product counts the file by the name 64-bit programs know it by.
  char path[MAX_PATH];
  if (!CopyText(path, sizeof path, logged)) return false;
  NativeSystemName(path, sizeof path);
  HKEY key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, SharedKey, 0, KEY_QUERY_VALUE | KEY_SET_VALUE | RegistryView, &key)) {
    Note("Kept, no shared-file count", path);
    return false;
  }
  DWORD type = 0, count = 0, size = sizeof count;
  bool release = false;
  if (RegQueryValueExA(key, path, nullptr, &type, reinterpret_cast<BYTE*>(&count), &size) ||
      size != sizeof count) {
    Note("Kept, no shared-file count", path);  // another product may still use it
  } else if (count > 1) {
    count--;
    RegSetValueExA(key, path, 0, type, reinterpret_cast<BYTE*>(&count), sizeof count);
    Note("Kept, still shared", path);
  } else {
    RegDeleteValueA(key, path);
    release = true;
  }
  RegCloseKey(key);
  return release;
}

// Calls an entry point of a component; an exception it raises ends only the call.
struct GuardFrame {
  GuardFrame* previous;
  void* handler;
  void* jump[5];
};

static EXCEPTION_DISPOSITION __cdecl GuardHandler(EXCEPTION_RECORD* record, void* frame, CONTEXT*, void*) {
  if (record->ExceptionFlags & (EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND)) return ExceptionContinueSearch;
  RtlUnwind(frame, nullptr, record, nullptr);
  GuardFrame* guard = static_cast<GuardFrame*>(frame);
  __writefsdword(0, DWORD(uintptr_t(guard->previous)));
  __builtin_longjmp(guard->jump, 1);
}

static void __attribute__((noinline)) CallContained(FARPROC entry) {
  GuardFrame guard;
  guard.previous = reinterpret_cast<GuardFrame*>(uintptr_t(__readfsdword(0)));
  guard.handler = reinterpret_cast<void*>(GuardHandler);
  if (__builtin_setjmp(guard.jump) == 0) {
    __writefsdword(0, DWORD(uintptr_t(&guard)));
    entry();
  }
  __writefsdword(0, DWORD(uintptr_t(guard.previous)));
}

// Unregisters a self-registered component the way the setup registered it: regsvr32
// from the System folder on NT 6 and later, else its entry point in this process. again:
// registers it instead (the old copy an interrupted installation's rollback put back).
static void UnregisterComponent(const char* path, bool again = false) {
  UINT mode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  if (IsVista) {
    // A 64-bit product's: the native regsvr32, with the name 64-bit programs know the file by.
    char line[2 * MAX_PATH + 32] = "\"", native[MAX_PATH];
    ProductSystemFolder(line + 1, MAX_PATH);
    AddTrailingBackslash(line, sizeof line);
    AppendText(line, sizeof line, again ? "regsvr32\" /s \"" : "regsvr32\" /u /s \"");
    CopyText(native, sizeof native, path);
    NativeSystemName(native, sizeof native);
    AppendText(line, sizeof line, native);
    AppendText(line, sizeof line, "\"");
    STARTUPINFOA start = {};
    start.cb = sizeof start;
    PROCESS_INFORMATION process;
    if (CreateProcessA(nullptr, line, nullptr, nullptr, FALSE, NORMAL_PRIORITY_CLASS, nullptr, nullptr,
                       &start, &process)) {
      // A component that hangs its host must not hang the uninstaller: after a minute the
      // file is treated as in use (deleted at the next restart if still held).
      constexpr DWORD ComponentTimeout = 60000;  // milliseconds
      WaitForSingleObject(process.hProcess, ComponentTimeout);
      CloseHandle(process.hThread);
      CloseHandle(process.hProcess);
      Note(again ? "Registered again" : "Unregistered", path);
      SetErrorMode(mode);
      return;
    }
  }
  char folder[MAX_PATH];
  CopyText(folder, MAX_PATH, path);
  if (CutToParent(folder)) SetCurrentDirectoryA(folder);
  HMODULE module = LoadComponentLibrary(path);  // its own libraries beside it, never ours
  if (module) {
    FARPROC entry = GetProcAddress(module, again ? "DllRegisterServer" : "DllUnregisterServer");
    if (entry) CallContained(entry);
    FreeLibrary(module);
    Note(again ? "Registered again" : "Unregistered", path);
  }
  if (GetSystemDirectoryA(folder, MAX_PATH)) SetCurrentDirectoryA(folder);
  SetErrorMode(mode);
}

// Deletes the font-list values that name the file (by its base name in the Fonts
// folder, or by its full path).
static void RemoveFontValues(const char* path) {
  HKEY key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, IsNT ? FontsKeyNt : FontsKey95, 0,
                    KEY_QUERY_VALUE | KEY_SET_VALUE, &key))
    return;
  char fonts[MAX_PATH], folder[MAX_PATH];
  GetShellFolder(CsidlFonts, fonts);
  RemoveTrailingBackslash(fonts);
  CopyText(folder, MAX_PATH, path);
  CutToParent(folder);
  bool inFonts = fonts[0] && CompareNoCase(fonts, folder) == 0;
  const char* base = BaseName(path);
  for (DWORD i = 0;;) {
    char name[MAX_PATH], data[MAX_PATH];
    DWORD nameSize = sizeof name, dataSize = sizeof data - 1, type;
    LONG r = RegEnumValueA(key, i, name, &nameSize, nullptr, &type, reinterpret_cast<BYTE*>(data), &dataSize);
    if (r == ERROR_NO_MORE_ITEMS) break;
    if (r == ERROR_SUCCESS && type == REG_SZ) {
      data[dataSize] = 0;
      if ((inFonts && CompareNoCase(data, base) == 0) || CompareNoCase(data, path) == 0) {
        if (RegDeleteValueA(key, name) == ERROR_SUCCESS) {
          Note("Font entry deleted", name);
          continue;  // the values after it moved down by one
        }
      }
    }
    i++;
  }
  RegCloseKey(key);
}

static void RemoveLoggedFile(const LogFileView& e) {
  char path[MAX_PATH];
  if (ComposeLogPath(path, MAX_PATH, BaseFolder, e.folder, e.name)) {
    Failures++;
    return;
  }
  // The folder of the file goes when empty; for a folder below the uninstaller's,
  // also the folders between it and the uninstaller's folder, that one included.
  char folder[MAX_PATH];
  LogText none = {"", 0};
  if (!ComposeLogPath(folder, MAX_PATH, BaseFolder, e.folder, none))
    AddFolderChain(folder, e.folder.text[0] == '.' ? CountBackslashes(folder) - CountBackslashes(BaseFolder) + 2 : 1);

  if (CompareNoCase(path, OwnPath) == 0) return;  // this program: it goes last, see RemoveOwnFile
  if (LeftAsLink(path)) return;
  // The installation raised the count, so it is lowered even when the file is gone.
  if ((e.attributes & LogShared) && !ReleaseSharedFile(path)) return;
  DWORD attributes = GetFileAttributesA(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) return;  // already gone
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) {      // a folder item: removed when empty
    AddFolder(path);
    return;
  }
  if (e.attributes & LogSelfRegistered) UnregisterComponent(path);
  if (e.attributes & LogFont) {
    if (RemoveFontResourceA(path)) FontsChanged = true;
  }
  if (RemoveFile(path) != FileKept && (e.attributes & LogFont)) {
    RemoveFontValues(path);
    FontsChanged = true;
  }
}

// ---- Shortcuts -------------------------------------------------------------------------

static void RemoveShortcut(const LogShortcutView& e) {
  // Depth counts the backslashes of the subfolder the shortcut was made in, so that
  // subfolder had Depth + 1 levels; the shell folder above it is protected.
  LogText folders[2] = {e.folder, e.actualFolder};
  for (const LogText& f : folders) {
    if (!f.length) continue;
    char path[MAX_PATH];
    LogText none = {"", 0};
    if (ComposeLogPath(path, MAX_PATH, BaseFolder, f, e.name)) {
      Failures++;
      continue;
    }
    if (LeftAsLink(path)) continue;
    RemoveFile(path);
    if (!ComposeLogPath(path, MAX_PATH, BaseFolder, f, none)) AddFolderChain(path, e.depth + 1);
  }
}

// ---- Registry --------------------------------------------------------------------------

static HKEY RootOf(uint32_t root) { return reinterpret_cast<HKEY>(uintptr_t(root)); }

// A per-user installation wrote nothing of the machine's: what a table lists there is
// another installation's (or the machine's own), and this run has no rights to it.
static bool KeptAsMachines(uint32_t root, const char* path) {
  if (!PerUserInstall || root != LogRootLocalMachine) return false;
  Note("Registry key kept, a per-user installation leaves the machine's", path);
  return true;
}

static void RemoveValue(const LogValueView& e) {
  char key[MAX_PATH], name[MAX_PATH];
  if (!TextOf(e.key, key) || !TextOf(e.name, name)) return;
  if (KeptAsMachines(e.root, key)) return;
  HKEY h;
  if (RegOpenKeyExA(RootOf(e.root), key, 0, KEY_SET_VALUE | RegistryView, &h)) return;
  if (RegDeleteValueA(h, name) == ERROR_SUCCESS) Note("Registry value deleted", name);
  RegCloseKey(h);
}

// 1 when the key's "UninstallString" names this file, 0 when it names another
// uninstaller, -1 when it has none.
static int NamesThisUninstaller(HKEY key) {
  char data[MAX_PATH + 2];
  DWORD type, size = sizeof data - 1;
  if (RegQueryValueExA(key, "UninstallString", nullptr, &type, reinterpret_cast<BYTE*>(data), &size) ||
      type != REG_SZ)
    return -1;
  data[size] = 0;  // a value stored without its terminator still reads as a text
  char* text = data;
  size_t n = strlen(text);
  if (n >= 2 && text[0] == '"' && text[n - 1] == '"') {
    text[n - 1] = 0;
    text++;
  }
  return CompareNoCase(text, OwnPath) == 0;
}

// A listed key goes with its values, but only when it has no subkeys (what lies below
// it was not listed), and not when it is an uninstall entry that a later installation
// pointed at another uninstaller.
static void RemoveKey(const LogKeyView& e) {
  char path[MAX_PATH], sub[MAX_PATH];
  if (!TextOf(e.path, path)) return;
  if (KeptAsMachines(e.root, path)) return;
  HKEY h;
  if (RegOpenKeyExA(RootOf(e.root), path, 0, KEY_READ | RegistryView, &h)) return;
  bool empty = RegEnumKeyA(h, 0, sub, sizeof sub) == ERROR_NO_MORE_ITEMS;
  bool foreign = NamesThisUninstaller(h) == 0;
  RegCloseKey(h);
  if (!empty || foreign) {
    Note(foreign ? "Registry key kept, it names another uninstaller" : "Registry key kept, it has subkeys", path);
    return;
  }
  if (DeleteKeyInView(RootOf(e.root), path) == ERROR_SUCCESS) Note("Registry key deleted", path);
}

static int KeyDepth(LogText path) {
  int d = 0;
  for (uint32_t k = 0; k < path.length; k++) d += path.text[k] == '\\';
  return d;
}

// Deepest keys first, over all installations, so that a listed parent follows its
// listed children. pass -1 finds the deepest level.
static int VisitRegistryKeys(const UninstallLog& log, int depth) {
  int deepest = 0;
  for (uint32_t i = log.installations; i-- > 0;) {
    LogRecordWalk walk;
    LogRecord r;
    if (!OpenInstallation(log, i, &walk)) continue;
    while (NextLogRecord(&walk, &r)) {
      LogEntryWalk w;
      LogKeyView e;
      if (r.tag != TagRegistryKeys || !BeginLogEntries(r, &w)) continue;
      while (NextRegistryKey(&w, &e)) {
        if (!IsUsableKeyEntry(e)) continue;  // reported with the other entries
        int d = KeyDepth(e.path);
        if (d > deepest) deepest = d;
        if (d == depth) RemoveKey(e);
      }
    }
  }
  return deepest;
}

static void RemoveRegistryKeys(const UninstallLog& log) {
  for (int depth = VisitRegistryKeys(log, -1); depth >= 0; depth--) VisitRegistryKeys(log, depth);
}

// The uninstall entries that name this file as their uninstaller, under both roots.
// `remove` false: only the first one's display name is read into Caption.
// ---- An interrupted installation ---------------------------------------------------------

static bool UndoFont(const char* path, const char*) {
  if (RemoveFontResourceA(path)) FontsChanged = true;
  return true;
}
static bool UndoRegistration(const char* path) {
  UnregisterComponent(path);
  return true;
}
static bool RegisterAgain(const char* path) {
  UnregisterComponent(path, true);
  return true;
}
static bool FontAgain(const char* path) {
  if (AddFontResourceA(path)) FontsChanged = true;
  return true;
}

// This program may be the file the interrupted run put in place of the old uninstaller:
// running, it cannot be deleted or replaced, but it moves out of the way (and goes at the
// restart), and the old one with the whole log comes back to the name that is read next.
static void RemoveOwnFile();
static UndoActions SystemUndo;
static bool IsOwnFile(const char* path) {
  return CompareNoCase(path, OwnPath) == 0 && GetFileAttributesA(OwnPath) != INVALID_FILE_ATTRIBUTES;
}
static bool UndoDelete(const char* path) {
  if (!IsOwnFile(path)) return SystemUndo.deleteFile(path);
  RemoveOwnFile();
  return true;
}
static bool UndoRenameBack(const char* target, const char* aside) {
  if (IsOwnFile(target)) RemoveOwnFile();
  return SystemUndo.renameBack(target, aside);
}

// A setup of this product that was killed or lost its power left its journal (docs/
// journal.md) where the product's name places it: its rollback is completed before the
// log is read, since it may cut that log back.
static void CompleteRollback(const char* product, bool machine) {
  char path[MAX_PATH];
  if (!JournalPathFor(path, product, machine)) return;
  FileOwner f(FileOpenRead(path));
  uint32_t size = f.valid() ? FileSize(f.h) : 0xFFFFFFFFu;
  if (size == 0xFFFFFFFFu || size > (64u << 20)) return;
  HeapBlock<uint8_t> bytes(size ? size : 1);
  uint32_t slots = size / (JournalRecordHeaderSize + JournalFixedPayload) + 1;
  HeapBlock<uint32_t> offsets(slots * sizeof(uint32_t));
  if (!bytes || !offsets || FileRead(f.h, bytes.get(), size)) return;
  f.reset();
  Note("Completing the rollback of an interrupted installation", path);
  SystemUndoActions(&SystemUndo);
  UndoActions actions = SystemUndo;
  actions.deleteFile = UndoDelete;
  actions.renameBack = UndoRenameBack;
  actions.removeFont = UndoFont;
  actions.unregisterComponent = UndoRegistration;
  actions.registerComponent = RegisterAgain;
  actions.addFont = FontAgain;
  actions.note = Note;
  UndoJournal(bytes.get(), size, actions, offsets.get(), slots);
  DeleteFileA(path);
}

enum : int { VisitRead = 0, VisitRemove = 1, VisitRecover = 2 };
static void VisitUninstallEntries(int mode) {
  bool remove = mode == VisitRemove;
  static const HKEY Roots[2] = {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER};
  for (HKEY root : Roots) {
    HKEY list;
    if (root == HKEY_LOCAL_MACHINE && PerUserInstall) continue;
    if (RegOpenKeyExA(root, UninstallKey, 0, KEY_READ | RegistryView, &list)) continue;
    char name[MAX_PATH];
    for (DWORD i = 0; RegEnumKeyA(list, i, name, sizeof name) == ERROR_SUCCESS;) {
      HKEY entry;
      if (!RegOpenKeyExA(list, name, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, &entry)) {
        bool ours = NamesThisUninstaller(entry) == 1;
        DWORD type;
        if (ours && mode == VisitRecover) CompleteRollback(name, root == HKEY_LOCAL_MACHINE);
        if (ours && mode == VisitRead && !Caption[0]) {
          DWORD size2 = sizeof Caption - 1;
          if (RegQueryValueExA(entry, "DisplayName", nullptr, &type, reinterpret_cast<BYTE*>(Caption), &size2) ||
              type != REG_SZ)
            size2 = 0;
          Caption[size2] = 0;
        }
        bool empty = false;
        if (ours && remove) {
          for (const char* value : UninstallEntryValues) RegDeleteValueA(entry, value);
          DWORD subkeys = 1, values = 1;
          empty = !RegQueryInfoKeyA(entry, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values,
                                    nullptr, nullptr, nullptr, nullptr) &&
                  subkeys == 0 && values == 0;
        }
        RegCloseKey(entry);
        if (empty && RegDeleteKeyA(list, name) == ERROR_SUCCESS) {
          Note("Uninstall entry deleted", name);
          continue;  // the keys after it moved down by one
        }
      }
      i++;
    }
    RegCloseKey(list);
  }
}

// ---- The uninstaller's own file ----------------------------------------------------------

// A running program cannot be deleted, but it can be renamed: it moves to the temporary
// folder (when that lies on the same volume), else to another name in its own folder;
// the moved file is deleted at the next restart.
static void RemoveOwnFile() {
  char moved[MAX_PATH + 16], temp[MAX_PATH];
  bool done = false;
  const char* places[2] = {temp, BaseFolder};
  if (!GetTempPathA(MAX_PATH, temp)) temp[0] = 0;
  AddTrailingBackslash(temp, MAX_PATH);
  for (int place = 0; place < 2 && !done; place++) {
    if (!places[place][0]) continue;
    for (int n = 1; n < 1000; n++) {
      wsprintfA(moved, "%s_unin%d.tmp", places[place], n);
      if (MoveFileA(OwnPath, moved)) {
        done = true;
        break;
      }
      DWORD error = GetLastError();
      if (error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS) break;
    }
  }
  if (!done) CopyText(moved, MAX_PATH, OwnPath);
  else Note("Moved", moved);
  bool scheduled = ScheduleDeletion(moved);
  if (scheduled) Note("Deleted at the next restart", moved);
  // Left in its own folder, the file keeps that folder until the restart (or for good).
  if (!done || strncmp(moved, BaseFolder, strlen(BaseFolder)) == 0) {
    if (scheduled) {
      RestartNeeded = true;
    } else {
      Note("Could not be deleted", moved);
      Failures++;
    }
  }
}

static void RemoveFolders() {
  // Deepest first: a folder is tried after every listed folder inside it.
  int deepest = 0;
  for (uint32_t i = 0; i < FolderCount; i++) {
    int d = CountBackslashes(Folders[i]);
    if (d > deepest) deepest = d;
  }
  for (int depth = deepest; depth >= 0; depth--) {
    for (uint32_t i = 0; i < FolderCount; i++) {
      const char* folder = Folders[i];
      if (CountBackslashes(folder) != depth) continue;
      if (IsProtected(folder)) {
        Note("Kept, a shell or system folder", folder);
        continue;
      }
      if (GetFileAttributesA(folder) == INVALID_FILE_ATTRIBUTES || LeftAsLink(folder)) continue;
      if (RemoveDirectoryA(folder)) Note("Folder removed", folder);
      else if (RestartNeeded && IsNT && ScheduleDeletion(folder))  // goes at the restart if empty then
        Note("Folder removed at the next restart when empty", folder);
    }
  }
}

// ---- The run ---------------------------------------------------------------------------------

static bool Elevated;

static void ParseSwitches(const char* p, char* reportPath) {
  while (p && *p) {
    while (*p == ' ' || *p == '\t') p++;
    // A switch quoted whole ("/LC:\My Logs\u.txt"), as callers that quote every argument
    // with a blank pass it: its text runs to the closing quote.
    bool whole = p[0] == '"' && (p[1] == '/' || p[1] == '-');
    if (whole) p++;
    if (*p != '/' && *p != '-') break;
    char letter = char(p[1] & ~0x20);
    p += p[1] ? 2 : 1;
    if (letter == 'Q') Quiet = true;
    else if (letter == 'E') Elevated = true;  // /ELEVATED: the copy this program started with runas
    else if (letter == 'L') {
      if (!whole)
        while (*p == ' ' || *p == '=' || *p == ':') p++;
      if (*p != '/' && *p != '-') {  // "/L /Q" names no file
        p = ReadSwitchArgument(p, reportPath, MAX_PATH, whole);
        whole = false;  // the argument took the closing quote
      }
    }
    if (whole) {
      while (*p && *p != '"') p++;
      if (*p) p++;
    }
    while (*p && *p != ' ' && *p != '/' && *p != '-') p++;
  }
}

static int Tell(const char* text, UINT style) {
  if (Quiet || !text || !text[0]) return IDYES;
  return MessageBoxA(nullptr, text, Caption[0] ? Caption : DefaultTexts[TextCaption], style | MB_SETFOREGROUND);
}

// The installation's text number `which` in buffer (LogTextCapacity bytes), or its default.
static constexpr size_t LogTextCapacity = 512;
static const char* LogTextOr(const UninstallLog& log, uint32_t which, char* buffer) {
  const char* text = InstallationText(log, log.installations - 1, which, buffer, LogTextCapacity);
  return text ? text : DefaultTexts[which];
}

// How the installations were made (their TagInstallTarget records): per-user only when
// every one was, the 64-bit view when any one used it. A log without the records is of a
// per-machine installation in the 32-bit view.
static void TakeInstallTarget(const UninstallLog& log) {
  bool machine = false, native = false;
  for (uint32_t i = 0; i < log.installations; i++) {
    LogRecordWalk walk;
    LogRecord r;
    uint32_t flags = 0;
    if (!OpenInstallation(log, i, &walk)) continue;
    while (NextLogRecord(&walk, &r))
      if (r.tag == TagInstallTarget && r.length >= 4) flags = LoadU32(r.payload);
    machine |= !(flags & LogPerUser);
    native |= (flags & LogNative64) != 0;
  }
  PerUserInstall = !machine;
  RegistryView = native ? RegistryView64 : 0;
  if (PerUserInstall || native)
    Note("Installed", PerUserInstall ? (native ? "for the current user, 64-bit" : "for the current user")
                                     : "for everyone, 64-bit");
}

static int Uninstall(const char* commandLine) {
  char reportPath[MAX_PATH] = "";
  ParseSwitches(commandLine, reportPath);
  OSVERSIONINFOA version = {};
  version.dwOSVersionInfoSize = sizeof version;
  if (GetVersionExA(&version)) {
    IsNT = version.dwPlatformId == VER_PLATFORM_WIN32_NT;
    IsVista = IsNT && version.dwMajorVersion >= 6;
  }
  // The uninstaller of a UTF-8 setup asks for the UTF-8 code page, and its log is UTF-8.
  Utf8Texts = GetACP() == CP_UTF8;
  DWORD n = GetModuleFileNameA(nullptr, OwnPath, MAX_PATH);
  if (!n || n >= MAX_PATH) return ExitStartFailed;
  CopyText(BaseFolder, MAX_PATH, OwnPath);
  const_cast<char*>(BaseName(BaseFolder))[0] = 0;
  LongPath = LookUpProc<LongPathProc>(GetModuleHandleA("kernel32.dll"), "GetLongPathNameA");
  if (!NormaliseFolder(BaseFolder, BaseNormal)) return ExitStartFailed;

  // One run per uninstaller at a time: two would lower the shared counts twice.
  char mutexName[32];
  wsprintfA(mutexName, "TarnelUninstall%08X", RollingChecksum(0, OwnPath, strlen(OwnPath)));
  HANDLE mutex = CreateMutexA(nullptr, TRUE, mutexName);
  if (!mutex || GetLastError() == ERROR_ALREADY_EXISTS) return ExitStartFailed;

  Report = reportPath[0] ? FileCreate(reportPath) : InvalidFile;
  VisitUninstallEntries(VisitRecover);
  if (IsWindows64(false)) {
    // A 64-bit product's entry, and its journal's registry changes, are in the 64-bit view.
    RegistryView = RegistryView64;
    VisitUninstallEntries(VisitRecover);
    RegistryView = 0;
  }

  // A log beside this program (the setup leaves a signed uninstaller as it was built) is
  // read whenever that file exists; else the log is at the program's own end.
  char besidePath[MAX_PATH];
  bool beside =
      BesideLogPath(besidePath, MAX_PATH, OwnPath) && GetFileAttributesA(besidePath) != INVALID_FILE_ATTRIBUTES;
  FileOwner self(FileOpenRead(beside ? besidePath : OwnPath));
  uint32_t size = self.valid() ? FileSize(self.h) : 0xFFFFFFFFu;
  constexpr uint32_t MaxOwnSize = 64u << 20;  // far above any uninstaller with its log
  if (size == 0xFFFFFFFFu || size > MaxOwnSize) return ExitStartFailed;
  HeapBlock<uint8_t> file(size ? size : 1);
  if (!file || FileRead(self.h, file.get(), size)) return ExitStartFailed;
  self.reset();

  UninstallLog log;
  int parsed = beside ? ParseBesideLog(file.get(), size, &log) : ParseUninstallLog(file.get(), size, &log);
  if (parsed == LogParsed) TakeInstallTarget(log);
  if (parsed == LogParsed && !PerUserInstall && !Elevated && !IsElevated()) {
    // A machine installation of a setup that asked its scope (this program then asks for
    // no elevation): the same uninstaller again with administrator rights.
    char parameters[MAX_PATH * 2];
    if (CopyText(parameters, sizeof parameters, commandLine ? commandLine : "") &&
        AppendText(parameters, sizeof parameters, " /ELEVATED")) {
      Note("For everyone: relaunched with administrator rights", parameters);
      FileClose(Report);
      CloseHandle(mutex);
      int code = RunElevatedCopy(parameters);
      return code == -1 ? ExitStartFailed : code;
    }
  }
  VisitUninstallEntries(VisitRead);
  if (parsed != LogParsed) {
    char at[16];
    wsprintfA(at, "%d at %u", parsed, log.errorOffset);
    Note("Uninstall log unusable", at);
    Tell(DamagedText, MB_OK | MB_ICONSTOP);
    FileClose(Report);
    return ExitNoLog;
  }
  // The caption: the setup's text, else the product's display name, else the default.
  char text[LogTextCapacity];
  const char* caption = InstallationText(log, log.installations - 1, TextCaption, text, sizeof text);
  if (caption) CopyText(Caption, MAX_PATH, caption);
  if (Tell(LogTextOr(log, TextQuestion, text), MB_YESNO | MB_ICONQUESTION) != IDYES) {
    FileClose(Report);
    return ExitDeclined;
  }

  // Hold no folder of the installation open while removing it.
  char system[MAX_PATH];
  if (GetSystemDirectoryA(system, MAX_PATH)) SetCurrentDirectoryA(system);
  if (!CollectProtectedFolders()) return ExitStartFailed;  // without it, no folder is safe to remove

  for (uint32_t i = log.installations; i-- > 0;) {
    LogRecordWalk walk;
    LogRecord r;
    OpenInstallation(log, i, &walk);
    while (NextLogRecord(&walk, &r)) {
      LogEntryWalk w;
      if (!BeginLogEntries(r, &w)) continue;
      LogText none = {"", 0};
      if (r.tag == TagFileList) {
        LogFileView e;
        while (NextFileEntry(&w, &e))
          if (IsUsableFileEntry(e)) RemoveLoggedFile(e);
          else NoteRefused(e.folder, e.name);
      } else if (r.tag == TagShortcutList) {
        LogShortcutView e;
        while (NextShortcutEntry(&w, &e))
          if (IsUsableShortcutEntry(e)) RemoveShortcut(e);
          else NoteRefused(e.folder, e.name);
      } else if (r.tag == TagRegistryValues) {
        LogValueView e;
        while (NextRegistryValue(&w, &e))
          if (IsUsableValueEntry(e)) RemoveValue(e);
          else NoteRefused(e.key, e.name);
      } else if (r.tag == TagRegistryKeys) {
        LogKeyView e;  // removed later, deepest first
        while (NextRegistryKey(&w, &e))
          if (!IsUsableKeyEntry(e)) NoteRefused(e.path, none);
      }
    }
  }
  RemoveRegistryKeys(log);
  VisitUninstallEntries(VisitRemove);
  if (FontsChanged) {
    DWORD_PTR result;
    constexpr UINT BroadcastTimeout = 5000;  // milliseconds for each window
    SendMessageTimeoutA(HWND_BROADCAST, WM_FONTCHANGE, 0, 0, SMTO_ABORTIFHUNG, BroadcastTimeout, &result);
  }
  if (beside) RemoveFile(besidePath);
  RemoveOwnFile();
  AddFolderChain(BaseFolder, 1);  // the setup placed the uninstaller there
  RemoveFolders();

  int code = RestartNeeded ? ExitRestartNeeded : Failures ? ExitIncomplete : ExitRemoved;
  if (Failures) Tell(LogTextOr(log, TextIncomplete, text), MB_OK | MB_ICONWARNING);
  else if (RestartNeeded) Tell(LogTextOr(log, TextRestart, text), MB_OK | MB_ICONINFORMATION);
  else Tell(LogTextOr(log, TextDone, text), MB_OK | MB_ICONINFORMATION);
  FileClose(Report);
  Release(Folders);
  Release(Protected);
  return code;
}

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR commandLine, int) {
  // Runs with administrator rights, perhaps started from a folder anyone can write to:
  // no library is looked for in the current directory or beside the program.
  SecureDllSearchPath();
  CoInitialize(nullptr);
  int code = Uninstall(commandLine);
  CoUninitialize();
  return code;
}
