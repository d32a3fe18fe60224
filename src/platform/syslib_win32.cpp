#include "platform/syslib.h"

#include <cstring>

#include "common/path.h"

#ifndef LOAD_LIBRARY_SEARCH_SYSTEM32
#define LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR 0x00000100
#define LOAD_LIBRARY_SEARCH_SYSTEM32 0x00000800
#endif

// The search flags of LoadLibraryExA exist where kernel32 offers AddDllDirectory
// (Windows 8, and 7 or Vista with the loader update).
static bool SearchFlagsUsable() {
  static int usable;  // 0 not asked yet, 1 no, 2 yes: zero at the start, as the programs keep no initialised data
  if (!usable) usable = GetProcAddress(GetModuleHandleA("kernel32.dll"), "AddDllDirectory") ? 2 : 1;
  return usable == 2;
}

void SecureDllSearchPath() {
  HMODULE kernel = GetModuleHandleA("kernel32.dll");
  using SetDllDirectoryFn = BOOL(WINAPI*)(LPCSTR);
  using SetDefaultDllDirectoriesFn = BOOL(WINAPI*)(DWORD);
  // An empty text removes the current directory from the search (XP SP1 and later).
  if (auto setDllDirectory = LookUpProc<SetDllDirectoryFn>(kernel, "SetDllDirectoryA")) setDllDirectory("");
  // Loads by name then search the System folder only, not the program's folder.
  if (auto setDefault = LookUpProc<SetDefaultDllDirectoriesFn>(kernel, "SetDefaultDllDirectories"))
    setDefault(LOAD_LIBRARY_SEARCH_SYSTEM32);
}

// True when the activation context maps the name to a side-by-side assembly: the loader
// resolves such names there before any search, while a full path would bypass it.
static bool RedirectedByActivationContext(const char* name) {
  using FindFn = BOOL(WINAPI*)(DWORD, const GUID*, ULONG, LPCSTR, PACTCTX_SECTION_KEYED_DATA);
  auto find = LookUpProc<FindFn>(GetModuleHandleA("kernel32.dll"), "FindActCtxSectionStringA");
  if (!find) return false;
  ACTCTX_SECTION_KEYED_DATA data;
  memset(&data, 0, sizeof data);
  data.cbSize = sizeof data;
  return find(0, nullptr, ACTIVATION_CONTEXT_SECTION_DLL_REDIRECTION, name, &data) != 0;
}

HMODULE LoadFromSystemFolder(const char* name) {
  if (RedirectedByActivationContext(name)) return LoadLibraryA(name);
  char path[MAX_PATH];
  UINT n = GetSystemDirectoryA(path, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return nullptr;
  if (!AddTrailingBackslash(path, sizeof path) || !AppendText(path, sizeof path, name)) return nullptr;
  // The altered search order looks for the library's own imports in the System folder
  // first instead of the program's folder.
  return LoadLibraryExA(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

HMODULE LoadSystemLibrary(const char* name) {
  if (SearchFlagsUsable()) return LoadLibraryExA(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  return LoadFromSystemFolder(name);
}

HMODULE LoadComponentLibrary(const char* path) {
  if (SearchFlagsUsable())
    return LoadLibraryExA(path, nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
  return LoadLibraryExA(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

bool BindSystemImports(const SystemImports* table) {
  for (; table->library; ++table) {
    HMODULE module = LoadSystemLibrary(table->library);
    if (!module) return false;
    void** slot = table->slots;
    for (const char* name = table->names; *name; name += strlen(name) + 1)
      if (!(*slot++ = reinterpret_cast<void*>(GetProcAddress(module, name)))) return false;
  }
  return true;
}

void LoadDeferredSystemLibraries() {
  // Each ended by a zero, the list by another: what user32, gdi32, comctl32, uxtheme, ole32
  // and shell32 load on first use (msimg32: comctl32's and uxtheme's AlphaBlend).
  static const char names[] =
      "msimg32.dll\0uxtheme.dll\0dwmapi.dll\0version.dll\0userenv.dll\0profapi.dll\0setupapi.dll\0"
      "apphelp.dll\0propsys.dll\0cryptbase.dll\0cryptsp.dll\0oleacc.dll\0clbcatq.dll\0";
  for (const char* name = names; *name; name += strlen(name) + 1) LoadSystemLibrary(name);
}
