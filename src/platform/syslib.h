// Loading libraries safely (Windows only). A setup runs with administrator rights from
// folders such as Downloads, where anyone may have left a DLL beside it; the program
// therefore links only against libraries the system itself protects and loads every
// other system library from the System folder.
#pragma once
#include <windows.h>

// Takes the current directory and the program's folder out of the DLL search path for
// every later load in the process. StartUp calls it before anything else.
void SecureDllSearchPath();

// Loads a library of the system ("uxtheme.dll") from the System folder only. A name the
// activation context redirects (the version 6 common controls of the manifest) still
// comes from the side-by-side store. Null when it is not there.
HMODULE LoadSystemLibrary(const char* name);

// The same by full path from GetSystemDirectoryA, for systems whose loader lacks the
// System-folder search flag; LoadSystemLibrary falls back to it.
HMODULE LoadFromSystemFolder(const char* name);

// Loads a library the setup installed, by full path, so that its own dependencies are
// found beside it (and in the System folder) but never beside the setup program.
HMODULE LoadComponentLibrary(const char* path);

// One system library the program calls without a static import (platform/system_imports.h):
// its file name, the names of the functions it calls, each ended by a zero and the list
// by another, and the slots that get their addresses, in the same order.
struct SystemImports {
  const char* library;
  const char* names;
  void** slots;
};

// Loads each library of the table (ended by an entry without a library) from the System
// folder and fills its slots. False when a library or a function is missing.
bool BindSystemImports(const SystemImports* table);

// Loads from the System folder the libraries that system libraries load by name on first
// use (delay imports): a later load by that name gets the loaded module, also where the
// loader would look beside the program (Wine's delay imports do so whatever the default
// directories say). ProgramEntry calls it after SecureDllSearchPath.
void LoadDeferredSystemLibraries();

// The libraries bound only when first needed (winhttp.dll, which only a web setup's
// download loads): set by the setup's ProgramEntry before WinMain, bound by the first
// download. Null where the program links them by import (the tests).
extern const SystemImports* WebImports;

// The program's own table bound: defined by each program (the setup, the uninstaller)
// with the libraries it calls; ProgramEntry calls it after SecureDllSearchPath.
bool BindProgramImports();

// GetProcAddress with the entry point's own type (through void (*)(), the one
// function type every other converts to without a warning).
template <class F>
F LookUpProc(HMODULE module, const char* name) {
  return reinterpret_cast<F>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}
