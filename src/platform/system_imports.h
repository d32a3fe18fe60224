// The calls into system libraries other than kernel32, bound at run time. A static import
// has the loader resolve the library, and every library it imports in turn (version,
// imm32, shlwapi, uxtheme ...), before the program's first instruction, with the program's
// folder first in the search: a DLL planted beside setup.exe would run its code. So the
// setup and the uninstaller import kernel32 alone (and msvcrt, a KnownDLL that the system
// maps from its own copy) and each defines, in a file compiled without -flto, one slot
// per function it calls under the name a static import gives it (__imp__Name@bytes, where
// the compiler's dllimport calls go), filled by ProgramEntry after SecureDllSearchPath.
//
// One list per library, each entry F(Name, "@bytes") ("" for the cdecl wsprintfA); a wrong
// byte count is an undefined __imp_ symbol at link time, a call missing from the lists a
// static import that the build's import check (cmake/check-imports.sh) refuses.
#pragma once
#include "platform/syslib.h"

#define TARNEL_IMPORT_SLOT(name, bytes) ".globl __imp__" #name bytes "\n__imp__" #name bytes ":\n.long 0\n"
// A call through a declaration without dllimport (some of wincrypt.h's) goes to the plain
// name: a jump through the slot, in a section of its own that the linker drops unless
// called.
#define TARNEL_IMPORT_JUMP(name, bytes)                                                    \
  ".section .text$import_" #name ",\"xr\"\n.globl _" #name bytes "\n_" #name bytes ":\njmp *__imp__" #name bytes \
  "\n"
#define TARNEL_IMPORT_NAME(name, bytes) #name "\0"

// The slots of one list, in its order, and the packed names that BindSystemImports walks:
// `slots` and `names` are what a SystemImports entry takes.
#define TARNEL_SYSTEM_IMPORTS(slots, names, LIST)                                                  \
  asm(".bss\n.balign 4\n_" #slots ":\n" LIST(TARNEL_IMPORT_SLOT) LIST(TARNEL_IMPORT_JUMP) ".text\n"); \
  extern "C" void* slots[] asm("_" #slots);                                                          \
  static const char names[] = LIST(TARNEL_IMPORT_NAME);

// A program's BindProgramImports (startup/entry_win32.cpp calls it) from its five lists,
// USER32_CALLS, GDI32_CALLS, ADVAPI32_CALLS, SHELL32_CALLS and OLE32_CALLS, defined before.
#define TARNEL_PROGRAM_IMPORTS()                                    \
  TARNEL_SYSTEM_IMPORTS(User32Slots, User32Names, USER32_CALLS)     \
  TARNEL_SYSTEM_IMPORTS(Gdi32Slots, Gdi32Names, GDI32_CALLS)        \
  TARNEL_SYSTEM_IMPORTS(Advapi32Slots, Advapi32Names, ADVAPI32_CALLS) \
  TARNEL_SYSTEM_IMPORTS(Shell32Slots, Shell32Names, SHELL32_CALLS)  \
  TARNEL_SYSTEM_IMPORTS(Ole32Slots, Ole32Names, OLE32_CALLS)        \
  bool BindProgramImports() {                                       \
    static const SystemImports table[] = {                          \
        {"user32.dll", User32Names, User32Slots},                   \
        {"gdi32.dll", Gdi32Names, Gdi32Slots},                      \
        {"advapi32.dll", Advapi32Names, Advapi32Slots},             \
        {"shell32.dll", Shell32Names, Shell32Slots},                \
        {"ole32.dll", Ole32Names, Ole32Slots},                      \
        {},                                                         \
    };                                                              \
    return BindSystemImports(table);                                \
  }
