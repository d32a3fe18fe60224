// Shortcuts: shell links made through the COM shell-link object, recorded in the
// uninstall log so that the uninstaller can remove them and the folders made for them.
#include <windows.h>
#include <objbase.h>
#include <shobjidl.h>

#include <cstring>

#include "archive/language.h"
#include "archive/state.h"
#include "common/memory.h"
#include "common/path.h"
#include "common/state.h"
#include "engine/journal.h"
#include "format/uninstall_log.h"
#include "integration/calls_out.h"
#include "integration/integration.h"
#include "platform/macros.h"

// Defined here rather than taken from a GUID library: three constants are all we need.
static const GUID ClsidShellLink = {0x00021401, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
// The ANSI interface, matching the char texts passed to SetPath and SetArguments.
static const GUID IidShellLinkA = {0x000214EE, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
static const GUID IidPersistFile = {0x0000010B, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

// Expects the mode in the start menu bits; CreateShortcuts shifts the desktop bits down to them
// first. Unknown modes give a normal window.
int ShowCommandOf(uint32_t showMode) {
  switch (showMode & StartMenuShowMask) {
    case ShowMinimised: return SW_SHOWMINNOACTIVE;
    case ShowMaximised: return SW_SHOWMAXIMIZED;
    default: return SW_SHOWNORMAL;
  }
}

// Also false for a file that exists but cannot be opened.
static bool Readable(const char* path) {
  FileOwner f(FileOpenRead(path));
  return f.valid();
}

// Returns a negative HRESULT on failure. linkPath is also an output: its extension may be changed
// in place to that of the stored file. actualPath may be null and is filled only when the link
// object reports where it saved. COM must already be initialised on the calling thread.
long CreateShellLink(char* actualPath, const char* target, char* linkPath, const char* arguments,
                     const char* iconFile, int iconIndex, uint32_t showMode) {
  IShellLinkA* link = nullptr;
  HRESULT hr = CoCreateInstance(ClsidShellLink, nullptr, CLSCTX_INPROC_SERVER, IidShellLinkA,
                                reinterpret_cast<void**>(&link));
  if (FAILED(hr)) return hr;
  link->SetPath(target);
  // The program starts in its own folder: "C:\App\run.exe" gives "C:\App". A target without a
  // backslash leaves the working folder unset.
  if (const char* slash = strrchr(target, '\\')) {
    char folder[LongPathCapacity];
    size_t n = size_t(slash - target);
    if (n >= sizeof folder) n = sizeof folder - 1;
    memcpy(folder, target, n);
    folder[n] = 0;
    link->SetWorkingDirectory(folder);
  }
  if (*arguments) link->SetArguments(arguments);
  // An index without an icon file selects an icon inside the target itself. With neither, the link
  // keeps its default icon.
  if (iconIndex != 0 || *iconFile) link->SetIconLocation(*iconFile ? iconFile : target, iconIndex);
  link->SetShowCmd(ShowCommandOf(showMode));

  IPersistFile* file = nullptr;
  // This adds a second reference to the same object, so from here each exit must release both
  // pointers.
  hr = link->QueryInterface(IidPersistFile, reinterpret_cast<void**>(&file));
  if (FAILED(hr)) {
    link->Release();
    return hr;
  }
  WCHAR wide[PathCapacity];
  if (!MultiByteToWideChar(CP_ACP, 0, linkPath, -1, wide, PathCapacity)) wide[0] = 0;
  // TRUE makes this path the object's current file, which GetCurFile reads back below.
  HRESULT saved = file->Save(wide, TRUE);
  if (FAILED(saved)) {
    file->Release();
    link->Release();
    return saved;
  }
  // The system may store the link under another extension (".pif" for DOS programs).
  bool haveActual = false;
  LPOLESTR current = nullptr;
  if (SUCCEEDED(file->GetCurFile(&current)) && current) {
    char actual[PathCapacity];
    if (!WideCharToMultiByte(CP_ACP, 0, current, -1, actual, sizeof actual, nullptr, nullptr)) actual[0] = 0;
    IMalloc* allocator = nullptr;
    if (SUCCEEDED(CoGetMalloc(1, &allocator))) {
      // The string belongs to the caller and comes from the COM task allocator, so it must be
      // freed there, after it has been converted.
      allocator->Free(current);
      allocator->Release();
    }
    haveActual = true;
    char* ownDot = strrchr(linkPath, '.');
    const char* actualDot = strrchr(actual, '.');
    // The capacity of linkPath is not known here, so only an extension that is no longer than the
    // old one is written, such as ".pif" over ".lnk".
    if (ownDot && actualDot && strlen(actualDot) <= strlen(ownDot)) strcpy(ownDot, actualDot);
    if (actualPath) CopyText(actualPath, PathCapacity, actual);
  }
  file->Release();
  link->Release();
  // The object did not say where it saved and the expected file is not there: look for a ".pif"
  // instead, and restore ".lnk" when that is missing too.
  if (!haveActual && !Readable(linkPath)) {
    size_t n = strlen(linkPath);
    if (n >= 4 && CompareNoCase(linkPath + n - 4, ".lnk") == 0) {
      memcpy(linkPath + n - 4, ".pif", 4);
      if (!Readable(linkPath)) memcpy(linkPath + n - 4, ".lnk", 4);
    }
  }
  return saved;
}

static bool StartsNoCase(const char* text, const char* head) {
  // head may have at most 15 characters, because part also needs the terminator.
  size_t n = strlen(head);
  if (strlen(text) < n) return false;
  char part[16];
  memcpy(part, text, n);
  part[n] = 0;
  return CompareNoCase(part, head) == 0;
}

int CreateShortcut(const char* target, char* folderText, const char* linkName, const char* arguments,
                   const char* iconFile, int iconIndex, uint32_t showMode, FileHandle log) {
  int shellFolder = CsidlPrograms;
  const char* sub = folderText;
  if (StartsNoCase(folderText, "#Start Menu#")) {
    shellFolder = CsidlStartMenu;
    sub = folderText + 12;
  } else if (CompareNoCase(folderText, "#Startup#") == 0) {
    shellFolder = CsidlStartup;
    sub = "";
  } else if (StartsNoCase(folderText, "#Desktop#")) {
    shellFolder = CsidlDesktop;
    sub = folderText + 9;
  }
  if (shellFolder != CsidlPrograms && *sub == '\\') sub++;
  uint8_t depth = 0;
  for (const char* p = sub; *p; p++) depth = uint8_t(depth + (*p == '\\'));

  char path[PathCapacity] = "";
  if (!GetSpecialFolderPath(path, shellFolder)) return 0;
  if (*sub && !(AddTrailingBackslash(path, sizeof path) && AppendText(path, sizeof path, sub))) return 0;
  RemoveTrailingBackslash(path);
  if (!SetCurrentDirectoryA(path)) {
    if (!AddTrailingBackslash(path, sizeof path)) return 0;
    CreateFolderChain(path);
    if (!SetCurrentDirectoryA(path)) return 0;
  }
  if (!AddTrailingBackslash(path, sizeof path)) return 0;
  size_t folderLength = strlen(path);
  // A link path that does not fit is not cut: the link would get another name.
  if (!AppendText(path, sizeof path, linkName)) return 0;

  char actual[PathCapacity] = "";
  // A link of the same name is renamed aside while a journal can put it back.
  if (!JournalBeforeWrite(path)) return 0;
  if (CreateShellLink(actual, target, path, arguments, iconFile, iconIndex, showMode) < 0) return 0;
  if (log == InvalidFile) return 1;

  // Newer systems may redirect the link into another folder; the log keeps both.
  char actualFolder[PathCapacity] = "";
  const char* name = path + folderLength;
  size_t actualLength = strlen(actual);
  size_t nameLength = strlen(name);
  if (IsVistaOrLater && *actual && CompareNoCase(actual, path) != 0 && actualLength > nameLength &&
      CompareNoCase(actual + actualLength - nameLength, name) == 0) {
    CopyText(actualFolder, sizeof actualFolder, actual);
    actualFolder[actualLength - nameLength - 1] = 0;
  }
  char folder[PathCapacity];
  CopyText(folder, sizeof folder, path);
  folder[folderLength - 1] = 0;
  FileWrite(log, &depth, 1);
  WriteLogString(log, folder);
  WriteLogString(log, actualFolder);
  WriteLogString(log, name);
  return 1;
}

// The icon file of a shortcut: relative to the installation folder, or to the setup
// program's folder for items that stay beside it.
static void IconPath(char* out, const ItemEntry* e, const char* relative) {
  // An empty result makes CreateShellLink use the target's own icon.
  out[0] = 0;
  if (!*relative) return;
  if (e->flags & BesideSetup) {
    CopyText(out, PathCapacity, SourcePath);
    if (char* slash = strrchr(out, '\\')) *slash = 0;
  } else {
    CopyText(out, PathCapacity, InstallDir);
  }
  AddTrailingBackslash(out, PathCapacity);
  // A path that does not fit is dropped, since a cut one would name another file.
  if (!AppendText(out, PathCapacity, relative)) out[0] = 0;
}

// Arguments with their folder macros expanded, in a block of exactly their size.
struct ExpandedText {
  char* p = nullptr;
  // Points to the source until the expansion succeeds, then to the block. It is therefore usable
  // in either case, but only while both this object and the source live.
  const char* text;
  explicit ExpandedText(const char* source) : text(source) {
    if (!*source) return;
    uint32_t n = ExpandMacros(nullptr, source, ExpansionLimit);
    if (Allocate(p, n + 1)) {
      ExpandMacros(p, source, n + 1);
      text = p;
    }
  }
  ~ExpandedText() { Release(p); }
};

void CreateShortcuts(FileHandle log) {
  bool started = false;
  uint32_t count = 0, start = 0;
  ItemEntry* e = FirstItem;
  for (uint32_t i = 0; i < CurrentItemCount; i++) {
    if (i) e = NextItem(e);
    if (!ItemForThisSystem(e)) continue;
    const char* menuName = ItemString(e, ItemStartMenuName);
    const char* desktopName = ItemString(e, ItemDesktopName);
    if (!*menuName && !*desktopName) continue;
    ResolveTarget(e);
    if (log != InvalidFile && !started) {
      start = FileTell(log);
      uint8_t header[LogListHeaderSize] = {uint8_t(TagShortcutList), uint8_t(TagShortcutList >> 8)};
      FileWrite(log, header, sizeof header);
      started = true;
    }
    FileHandle entryLog = (e->flags & NotLogged) ? InvalidFile : log;
    char icon[PathCapacity];
    if (*menuName) {
      IconPath(icon, e, ItemString(e, ItemStartMenuIcon));
      ExpandedText arguments(ItemString(e, ItemStartMenuArguments));
      const char* folders = ItemString(e, ItemStartMenuFolders);
      HeapBlock<char> list(strlen(folders) + 1);
      if (list) {
        strcpy(list.get(), folders);
        char* element = list.get();
        for (;;) {
          char* end = strchr(element, ';');
          if (end) *end = 0;
          if (CreateShortcut(TargetPath, element, menuName, arguments.text, icon, e->iconIndex,
                             e->extraFlags & StartMenuShowMask, entryLog) &&
              entryLog != InvalidFile)
            count++;
          if (!end || !end[1]) break;  // a ';' at the very end adds no element
          *end = ';';
          element = end + 1;
        }
      }
    }
    if (*desktopName) {
      IconPath(icon, e, ItemString(e, ItemDesktopIcon));
      ExpandedText arguments(ItemString(e, ItemDesktopArguments));
      char desktop[] = "#Desktop#";
      if (CreateShortcut(TargetPath, desktop, desktopName, arguments.text, icon, 0,
                         (e->extraFlags & DesktopShowMask) >> DesktopShowShift, entryLog) &&
          entryLog != InvalidFile)
        count++;
    }
  }
  if (!started) return;
  uint32_t length = FileTell(log) - start - sizeof(RecordHeader);
  FileSeek(log, int32_t(start), SeekStart);
  if (length != 0) {
    uint8_t header[LogListHeaderSize] = {uint8_t(TagShortcutList), uint8_t(TagShortcutList >> 8)};
    StoreU32(header + 4, length);
    StoreU32(header + 8, count);
    FileWrite(log, header, sizeof header);
  }
  FileSeek(log, 0, SeekEnd);
}
