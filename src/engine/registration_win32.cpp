#include <windows.h>
#include <oleauto.h>

#include <cstring>

#include "common/memory.h"
#include "common/path.h"
#include "common/state.h"
#include "engine/items.h"
#include "engine/journal.h"
#include "engine/registration.h"
#include "format/journal.h"
#include "platform/process.h"
#include "platform/restart.h"
#include "platform/syslib.h"
#include "platform/wow64.h"

// Exception containment without compiler support for SEH (mingw i686): CallContained
// links a frame of its own into the thread's exception chain (fs:0) holding the saved
// registers. ContainHandler resumes at ContainResume with the stack and registers of
// CallContained; the frames the failed call left below are cut from the chain without
// their unwind handlers (the component's state no longer matters). Works on every
// Windows family, unlike vectored handlers (NT 5.1 and later).
extern "C" EXCEPTION_DISPOSITION __cdecl ContainHandler(EXCEPTION_RECORD* record, void* frame, CONTEXT* context,
                                                        void*);
extern "C" void ContainResume();

asm(R"(
  .text
  .globl _CallContained
_CallContained:
  pushl %ebp
  movl %esp, %ebp
  pushl %ebx
  pushl %esi
  pushl %edi
  pushl $_ContainHandler
  pushl %fs:0
  movl %esp, %fs:0
  call *8(%ebp)
  xorl %eax, %eax
  jmp 1f
  .globl _ContainResume
_ContainResume:
  movl $1, %eax
1:
  leal -20(%ebp), %esp
  popl %fs:0
  addl $4, %esp
  popl %edi
  popl %esi
  popl %ebx
  popl %ebp
  ret
)");

// Used: only the assembly above refers to it, which link-time optimisation does not see.
extern "C" __attribute__((used)) EXCEPTION_DISPOSITION __cdecl ContainHandler(EXCEPTION_RECORD* record, void* frame,
                                                                              CONTEXT* context, void*) {
  if (record->ExceptionFlags & (EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND)) return ExceptionContinueSearch;
  context->Esp = DWORD(uintptr_t(frame));
  context->Ebp = DWORD(uintptr_t(frame)) + 20;  // prev, handler, edi, esi, ebx lie below ebp
  context->Eip = DWORD(uintptr_t(&ContainResume));
  return ExceptionContinueExecution;
}

// Runs regsvr32 from the System folder and waits for it. false when it cannot start.
static bool RegisterOutOfProcess(int32_t registerFlag) {
  HeapBlock<char> command(LongPathCapacity);
  if (!command) return false;
  char* line = command.get();
  memset(line, 0, LongPathCapacity);
  // A 64-bit product's components are registered by the native regsvr32 (which hands a
  // 32-bit one to its 32-bit twin), under the names 64-bit programs know them by.
  char system[MAX_PATH], target[LongPathCapacity];
  if (!ProductSystemFolder(system, MAX_PATH) || !CopyText(target, sizeof target, TargetPath)) return false;
  NativeSystemName(target, sizeof target);
  AddTrailingBackslash(system, MAX_PATH);
  line[0] = '"';
  if (!AppendText(line, LongPathCapacity, system) ||
      !AppendText(line, LongPathCapacity, registerFlag ? "regsvr32\" /s \"" : "regsvr32\" /u /s \"") ||
      !AppendText(line, LongPathCapacity, target) || !AppendText(line, LongPathCapacity, "\""))
    return false;
  STARTUPINFOA startup;
  memset(&startup, 0, sizeof startup);
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process;
  // A 64-bit regsvr32 cannot enter the alias the setup may stand in: it starts in the Windows folder.
  char windows[MAX_PATH];
  const char* folder = RegistryView && GetWindowsDirectoryA(windows, MAX_PATH) ? windows : nullptr;
  if (!CreateProcessA(nullptr, line, nullptr, nullptr, TRUE, NORMAL_PRIORITY_CLASS, nullptr, folder, &startup,
                      &process))
    return false;
  DWORD code;
  while (GetExitCodeProcess(process.hProcess, &code) && code == STILL_ACTIVE) Sleep(250);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return true;
}

static void RegisterInProcess(int32_t registerFlag) {
  char saved[MAX_PATH];
  DWORD n = GetCurrentDirectoryA(MAX_PATH, saved);
  bool noted = n > 0 && n < MAX_PATH;
  if (noted) RemoveTrailingBackslash(saved);
  char folder[MAX_PATH];
  if (CopyText(folder, MAX_PATH, TargetPath)) {
    if (char* slash = strrchr(folder, '\\')) {
      slash[slash == folder + 2 && folder[1] == ':' ? 1 : 0] = 0;  // a drive root keeps its backslash
      SetCurrentDirectoryA(folder);
    }
  }
  // By full path, its own dependencies found beside it, never beside the setup program.
  HMODULE module = LoadComponentLibrary(TargetPath);
  if (uintptr_t(module) >= 32) {
    void* entry = LookUpProc<void*>(module, registerFlag ? "DllRegisterServer" : "DllUnregisterServer");
    if (entry) CallContained(entry);
    FreeLibrary(module);
  }
  if (noted) SetCurrentDirectoryA(saved);
}

void RegisterComponent(int32_t registerFlag) {
  UINT mode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  if (!IsVistaOrLater || !RegisterOutOfProcess(registerFlag)) RegisterInProcess(registerFlag);
  SetErrorMode(mode);
}

// The file that holds the new content of an item replaced at the restart.
static const char* NewContentPath(const ItemEntry* entry) {
  const char* held = HeldName(entry);
  if (held && *held) return held;
  if (WorkPath && *WorkPath) return WorkPath;
  return TargetPath;
}

// "<prefix> \"path\"" into out; false when it does not fit.
static bool QuotedCommand(char* out, size_t capacity, const char* prefix, const char* path) {
  return CopyText(out, capacity, prefix) && AppendText(out, capacity, " \"") && AppendText(out, capacity, path) &&
         AppendText(out, capacity, "\"");
}

typedef HRESULT(WINAPI* LoadTypeLibExProc)(LPCOLESTR, REGKIND, ITypeLib**);

static bool RegisterTypeLibrary(const char* path) {
  HMODULE oleaut = LoadSystemLibrary("oleaut32.dll");
  auto load = oleaut ? LookUpProc<LoadTypeLibExProc>(oleaut, "LoadTypeLibEx") : nullptr;
  bool done = false;
  WCHAR wide[MAX_PATH];
  if (load && MultiByteToWideChar(CP_ACP, 0, path, -1, wide, MAX_PATH) > 0) {
    ITypeLib* library = nullptr;
    if (SUCCEEDED(load(wide, REGKIND_REGISTER, &library))) {
      if (library) library->Release();
      done = true;
    }
  }
  if (oleaut) FreeLibrary(oleaut);
  return done;
}

// The launch key's root while a value is stored in it, for the journal.
static HKEY LaunchRoot;

static void JournalLaunchValue(const char* name) {
  char path[64];
  LaunchKeyPath(path);
  JournalOldValue(LaunchRoot, path, name);
}

// Stores the command under the first free numbered launch value. 1 = stored or no
// free number left, 0 = the key cannot be had or the value cannot be stored. The value,
// the key's levels that are new and the old copy's registration are journalled: a
// rollback takes the value out and registers the old copy again.
static int32_t StoreLaunchCommand(const char* command, bool component) {
  char path[64];
  LaunchKeyPath(path);
  JournalNewKeys(HKEY_LOCAL_MACHINE, path);
  JournalNewKeys(HKEY_CURRENT_USER, path);
  bool machine = false;
  void* key = OpenLaunchKey(&machine);
  if (!key) return 0;
  LaunchRoot = machine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
  int stored = StoreLaunchValue(key, command, JournalLaunchValue);
  if (stored == 1 && component) {
    JournalNote(JournalRegisterAgain, TargetPath);
    RegisterComponent(0);  // the old copy; the restart puts the new one in place
  }
  RegCloseKey(HKEY(key));
  return stored == 0 ? 0 : 1;
}

int32_t RegisterItem(ItemEntry* entry) {
  const char* prefix = "regsvr32 /s";
  bool atRestart = entry->status == StatusAtRestart;
  char arguments[LongPathCapacity];
  if (entry->extraFlags & RegFile) {
    if (QuotedCommand(arguments, sizeof arguments, "-s", atRestart ? NewContentPath(entry) : TargetPath))
      RunProgram("regedit", arguments, true);
    return 1;
  }
  if (entry->extraFlags & TypeLibrary) {
    if (RegisterTypeLibrary(atRestart ? NewContentPath(entry) : TargetPath)) return 1;
    if (!atRestart) {
      if (QuotedCommand(arguments, sizeof arguments, "-q", TargetPath)) RunProgram("regtlib", arguments, true);
      return 1;
    }
    prefix = "regtlib -q";
  }
  if (atRestart) {
    if (!QuotedCommand(arguments, sizeof arguments, prefix, TargetPath)) return 0;
    return StoreLaunchCommand(arguments, !(entry->extraFlags & (RegFile | TypeLibrary)));
  }
  if (entry->status == StatusReplaced || entry->status == StatusInstalled) RegisterComponent(1);
  return 1;
}
