// Programs, installer packages and documents run at the moments the items ask for.
#include <windows.h>
#include <shellapi.h>

#include <cstring>

#include "archive/language.h"
#include "calls_out.h"
#include "common/hooks.h"
#include "common/memory.h"
#include "common/path.h"
#include "common/state.h"
#include "integration.h"
#include "integration/macros.h"
#include "quiet.h"

// The wizard frame's Back/Next/Cancel bar; null without a wizard.
extern HWND NavigationBar;

int IsProcessRunning(void* process) {
  DWORD code = 0;
  if (!GetExitCodeProcess(HANDLE(process), &code)) return 0;
  return code == STILL_ACTIVE ? 1 : 0;
}

const char* InstallerService = "msiexec";

int FindSystemProgram(const char* name, char* path) {
  char folder[PathCapacity];
  for (int i = 0; i < 2; i++) {
    UINT n = i == 0 ? GetSystemDirectoryA(folder, sizeof folder) : GetWindowsDirectoryA(folder, sizeof folder);
    if (n == 0 || n >= sizeof folder) continue;
    bool fits = CopyText(path, PathCapacity, folder) && AddTrailingBackslash(path, PathCapacity) &&
                AppendText(path, PathCapacity, name) && (strchr(name, '.') || AppendText(path, PathCapacity, ".exe"));
    DWORD attributes = fits ? GetFileAttributesA(path) : INVALID_FILE_ATTRIBUTES;
    if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY)) return 1;
  }
  path[0] = 0;
  return 0;
}

int StartProcess(const char* program, const char* arguments, void** process) {
  HeapBlock<char> command(LongPathCapacity);
  if (!command) return 0;
  // A bare name (the installer service, the registration tools) is a program of the
  // system. The system's own search would try the setup program's folder first, where a
  // planted file of that name would run in its place, with the setup's rights.
  char resolved[PathCapacity];
  const char* run = program;
  if (!strchr(program, '\\')) {
    if (!FindSystemProgram(program, resolved)) return 0;
    run = resolved;
  }
  // A command that does not fit is not started: a cut one would run something else.
  if (!BuildProgramCommand(command.get(), LongPathCapacity, run, arguments)) return 0;
  HeapBlock<char> work(LongPathCapacity);
  if (!work) return 0;
  char* saved = work.get();
  char* folder = work.get() + PathCapacity;
  DWORD got = GetCurrentDirectoryA(PathCapacity, saved);
  if (got == 0 || got >= PathCapacity) saved[0] = 0;
  CopyText(folder, PathCapacity, program);
  // The program starts in its own folder; a bare name starts in the current one.
  if (char* slash = strrchr(folder, '\\')) {
    *slash = 0;
    SetCurrentDirectoryA(folder);
  }
  *process = nullptr;
  STARTUPINFOA startup;
  memset(&startup, 0, sizeof startup);
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info;
  BOOL ok = CreateProcessA(nullptr, command.get(), nullptr, nullptr, TRUE, NORMAL_PRIORITY_CLASS, nullptr, nullptr,
                           &startup, &info);
  if (*saved) SetCurrentDirectoryA(saved);
  if (!ok) return 0;
  CloseHandle(info.hThread);
  *process = info.hProcess;
  return 1;
}

int RunProgram(const char* program, const char* arguments, bool wait) {
  void* process;
  if (!StartProcess(program, arguments, &process)) return 0;
  if (wait) {
    if (NavigationBar) EnableWindow(NavigationBar, FALSE);
    while (IsProcessRunning(process)) {
      PumpMessages(false);
      Sleep(200);
    }
    if (NavigationBar) EnableWindow(NavigationBar, TRUE);
  }
  // The process runs on by itself; only its handle is ours.
  CloseHandle(HANDLE(process));
  return 1;
}

long ReadRegistryDefault(void* root, const char* subkey, char* out) {
  HKEY key;
  LONG r = RegOpenKeyExA(HKEY(root), subkey, 0, KEY_QUERY_VALUE, &key);
  if (r != ERROR_SUCCESS) return r;
  LONG size = PathCapacity;
  if (RegQueryValueA(key, nullptr, out, &size) != ERROR_SUCCESS) out[0] = 0;
  out[PathCapacity - 1] = 0;
  RegCloseKey(key);
  return 0;
}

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
    if (char* slash = strrchr(copy.get(), '\\')) {
      *slash = 0;
      folder = copy.get();
    }
  }
  if (uintptr_t(ShellExecuteA(nullptr, "open", document, nullptr, folder, SW_SHOW)) > 32) return;
  // The shell could not: run the class's open command ourselves.
  char* cls = command.get();
  if (ReadRegistryDefault(HKEY_CLASSES_ROOT, extension, cls) != 0) return;
  if (!AppendText(cls, PathCapacity, "\\shell\\open\\command")) return;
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
    if (!RunItemSelected(e->flags, runKindMask, int(filter), int(pass), RebootMode)) continue;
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
    const char* arguments = ItemString(e, 8);
    char* expanded = nullptr;
    if (*arguments) {
      uint32_t n = ExpandMacros(nullptr, arguments, 65500);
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
