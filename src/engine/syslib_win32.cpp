/*
 * Builds a library's full System folder path before loading it; a failed folder query or a path
 * that does not fit gives null, not a bare-name load.
 */
#include <windows.h>

#include "common/path.h"
#include "engine/syslib.h"

void* LoadSystemModule(const char* name) {
  char path[MAX_PATH];
  UINT n = GetSystemDirectoryA(path, MAX_PATH);
  if (n == 0 || n >= MAX_PATH || !AddTrailingBackslash(path, MAX_PATH) || !AppendText(path, MAX_PATH, name))
    return nullptr;
  return LoadLibraryA(path);
}

void FreeSystemModule(void* module) {
  if (module) FreeLibrary(HMODULE(module));
}

void* SystemProc(void* module, const char* name) {
  return module ? reinterpret_cast<void*>(GetProcAddress(HMODULE(module), name)) : nullptr;
}
