// Starting the programs the setup runs: its items, the installer service and the
// registration tools.
#include "platform/process.h"

#include <windows.h>
#include <shellapi.h>

#include <cstring>

#include "common/memory.h"
#include "common/path.h"
#include "platform/hooks.h"
#include "platform/state.h"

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
    if (Hooks.enableNavigation) Hooks.enableNavigation(false);
    while (IsProcessRunning(process)) {
      PumpMessages(false);
      Sleep(200);
    }
    if (Hooks.enableNavigation) Hooks.enableNavigation(true);
  }
  // The process runs on by itself; only its handle is ours.
  CloseHandle(HANDLE(process));
  return 1;
}

bool IsElevated() {
  HANDLE token;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return true;
  TOKEN_ELEVATION elevation = {};
  DWORD size = 0;
  // Before Vista the query fails: every administrator had the full rights.
  bool full = !GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size) ||
              elevation.TokenIsElevated != 0;
  CloseHandle(token);
  return full;
}

int RunElevatedCopy(const char* parameters) {
  char program[MAX_PATH];
  DWORD n = GetModuleFileNameA(nullptr, program, sizeof program);
  if (!n || n >= sizeof program) return -1;
  SHELLEXECUTEINFOA run;
  memset(&run, 0, sizeof run);
  run.cbSize = sizeof run;
  run.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI;
  run.lpVerb = "runas";
  run.lpFile = program;
  run.lpParameters = parameters;
  run.nShow = SW_SHOWNORMAL;
  if (!ShellExecuteExA(&run) || !run.hProcess) return -1;
  WaitForSingleObject(run.hProcess, INFINITE);
  DWORD code = DWORD(-1);
  GetExitCodeProcess(run.hProcess, &code);
  CloseHandle(run.hProcess);
  return int(code);
}
