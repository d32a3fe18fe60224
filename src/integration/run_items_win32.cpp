// Programs, installer packages and documents run at the moments the items ask for.
#include <windows.h>
#include <shellapi.h>

#include <cstring>

#include "archive/language.h"
#include "archive/state.h"
#include "common/memory.h"
#include "common/path.h"
#include "common/state.h"
#include "engine/state.h"
#include "integration/calls_out.h"
#include "integration/integration.h"
#include "integration/quiet.h"
#include "loader/state.h"
#include "platform/hooks.h"
#include "platform/macros.h"
#include "platform/process.h"
#include "platform/state.h"

// Runs or opens the targets of the archive's items at a given moment of the setup. RunItems walks
// the item list, asks RunItemSelected about each entry and lets ResolveTarget put the path into
// the shared TargetPath, which holds only until the next item is resolved. Documents go to
// OpenDocument, which tries the shell first and then the open command found through the registry.
// Installer packages are handed to the installer service, and other targets are started directly.
// Outcomes go to the run log.
long ReadRegistryDefault(void* root, const char* subkey, char* out) {
  HKEY key;
  LONG r = RegOpenKeyExA(HKEY(root), subkey, 0, KEY_QUERY_VALUE, &key);
  if (r != ERROR_SUCCESS) return r;
  // The buffer size goes in here, so out must have room for PathCapacity bytes.
  LONG size = PathCapacity;
  // A key without a readable default value still counts as success, with an empty text; only a key
  // that cannot be opened returns an error.
  if (RegQueryValueA(key, nullptr, out, &size) != ERROR_SUCCESS) out[0] = 0;
  out[PathCapacity - 1] = 0;
  RegCloseKey(key);
  return 0;
}

// n is the length of head and at most 15, because part also needs the terminator.
static bool StartsNoCase(const char* text, const char* head, size_t n) {
  if (strlen(text) < n) return false;
  char part[16];
  memcpy(part, text, n);
  part[n] = 0;
  return CompareNoCase(part, head) == 0;
}

void OpenDocument(const char* document, const char* extension) {
  HeapBlock<char> command(LongPathCapacity), copy(LongPathCapacity);
  if (!command || !copy) return;
  memset(command.get(), 0, LongPathCapacity);
  CopyText(copy.get(), LongPathCapacity, document);
  const char* folder = nullptr;
  if (!StartsNoCase(document, "http://", 7) && !StartsNoCase(document, "https://", 8)) {
    // "C:\App\readme.txt" gives the working folder "C:\App". Web addresses and bare names get
    // none.
    if (char* slash = strrchr(copy.get(), '\\')) {
      *slash = 0;
      folder = copy.get();
    }
  }
  // ShellExecute reports success with a value above 32.
  if (uintptr_t(ShellExecuteA(nullptr, "open", document, nullptr, folder, SW_SHOW)) > 32) return;
  // The shell could not: run the class's open command ourselves.
  char* cls = command.get();
  // Two lookups: the extension gives the class name, and the class's shell\open\command key gives
  // the command template.
  if (ReadRegistryDefault(HKEY_CLASSES_ROOT, extension, cls) != 0) return;
  if (!AppendText(cls, PathCapacity, "\\shell\\open\\command")) return;
  // One buffer can be both key name and result, because the key is already open when the value
  // overwrites the name.
  if (ReadRegistryDefault(HKEY_CLASSES_ROOT, cls, cls) != 0) return;
  if (!BuildOpenCommand(cls, LongPathCapacity, document)) return;
  WinExec(cls, SW_SHOW);
}

void RunItems(uint32_t runKind, uint32_t filter, uint32_t pass) {
  if (PreviewMode) return;
  uint32_t runKindMask = runKind <= 7 ? runKind << RunKindShift : runKind;
  ItemEntry* e = FirstItem;
  for (uint32_t i = 0; i < CurrentItemCount; i++) {
    if (i) e = NextItem(e);
    if ((e->extraFlags & NotChosen) || !RunItemSelected(e->flags, runKindMask, int(filter), int(pass), RebootMode))
      continue;
    ResolveTarget(e);
    if (e->flags & OpenAsDocument) {
      if (!FileExists(TargetPath)) continue;
      const char* dot = strrchr(TargetPath, '.');
      char extension[PathCapacity];
      CopyText(extension, sizeof extension, dot ? dot : ".");
      char shortPath[PathCapacity];
      DWORD n = GetShortPathNameA(TargetPath, shortPath, sizeof shortPath);
      if (n == 0 || n >= sizeof shortPath) CopyText(shortPath, sizeof shortPath, TargetPath);
      OpenDocument(shortPath, extension);
      RunLogLine("opened ", TargetPath);
      continue;
    }
    char folder[PathCapacity];
    CopyText(folder, sizeof folder, InstallDir);
    RemoveTrailingBackslash(folder);
    SetCurrentDirectoryA(folder);
    const char* arguments = ItemString(e, ItemRunArguments);
    char* expanded = nullptr;
    if (*arguments) {
      uint32_t n = ExpandMacros(nullptr, arguments, ExpansionLimit);
      if (Allocate(expanded, n + 1)) {
        ExpandMacros(expanded, arguments, n + 1);
        arguments = expanded;
      }
    }
    bool wait = (e->flags & WaitForEnd) != 0;
    bool tried = false;
    int started = 0;
    if (IsInstallerPackage(TargetPath)) {
      size_t n = strlen(TargetPath) + strlen(arguments) + 8;
      HeapBlock<char> line(n);
      if (line && BuildMsiArguments(line.get(), n, TargetPath, arguments)) {
        started = RunProgram(InstallerService, line.get(), wait);
        tried = true;
      }
    }
    if (!tried) started = RunProgram(TargetPath, arguments, wait);
    // The arguments stay out of the log: they may carry what is not for a log file.
    RunLogLine(started ? "started " : "could not start ", TargetPath);
    Release(expanded);
  }
}
