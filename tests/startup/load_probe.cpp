// Loads libraries the way a mode asks and reports, as its exit code, how many modules
// of the process came from its own folder or from the current directory (the exe
// itself not counted). Planted libraries also leave marker files (plant_marker).
// Usage: load_probe plain|startup|fallback | component PATH | controls MANIFEST|-
#include <windows.h>
#include <tlhelp32.h>

#include <cstring>
#include <initializer_list>

#include "common/path.h"
#include "platform/syslib.h"
#include "startup/startup.h"

static const char* const SystemNames[] = {"uxtheme.dll", "riched20.dll", "riched32.dll", "version.dll",
                                          "comctl32.dll"};

static bool InFolder(const char* path, const char* folder) {
  size_t n = strlen(folder);
  return strlen(path) > n && _strnicmp(path, folder, n) == 0 && !strchr(path + n, '\\');
}

static int ModulesFromFolders() {
  char own[MAX_PATH], ownFolder[MAX_PATH], current[MAX_PATH];
  GetModuleFileNameA(nullptr, own, MAX_PATH);
  strcpy(ownFolder, own);
  *strrchr(ownFolder, '\\') = 0;
  AddTrailingBackslash(ownFolder, MAX_PATH);
  GetCurrentDirectoryA(MAX_PATH, current);
  AddTrailingBackslash(current, MAX_PATH);
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return 90;
  int count = 0;
  MODULEENTRY32 entry;
  entry.dwSize = sizeof entry;
  for (BOOL more = Module32First(snapshot, &entry); more; more = Module32Next(snapshot, &entry))
    if (CompareNoCase(entry.szExePath, own) != 0 &&
        (InFolder(entry.szExePath, ownFolder) || InFolder(entry.szExePath, current)))
      ++count;
  CloseHandle(snapshot);
  return count;
}

// Loads comctl32.dll both ways, with the activation context of the manifest when one is
// given: 0 when every load came from the side-by-side store (with a manifest) or the
// System folder (without).
static int ControlsFromTheRightPlace(const char* manifest) {
  if (manifest) {
    ACTCTXA context = {};
    context.cbSize = sizeof context;
    context.lpSource = manifest;
    HANDLE activation = CreateActCtxA(&context);
    ULONG_PTR cookie = 0;
    if (activation == INVALID_HANDLE_VALUE || !ActivateActCtx(activation, &cookie)) return 89;
  }
  char expected[MAX_PATH];
  GetSystemDirectoryA(expected, MAX_PATH);
  AddTrailingBackslash(expected, MAX_PATH);
  AppendText(expected, MAX_PATH, "comctl32.dll");
  int failures = 0;
  for (HMODULE (*load)(const char*) : {LoadSystemLibrary, LoadFromSystemFolder}) {
    char path[MAX_PATH] = "";
    HMODULE controls = load("comctl32.dll");
    if (controls) GetModuleFileNameA(controls, path, MAX_PATH);
    CharLowerA(path);
    bool sideBySide = strstr(path, "\\winsxs\\x86_microsoft.windows.common-controls_6595b64144ccf1df_6.") != nullptr;
    if (manifest ? !sideBySide : CompareNoCase(path, expected) != 0) ++failures;
  }
  return failures;
}

int main(int argc, char** argv) {
  if (argc < 2) return 99;
  const char* mode = argv[1];
  if (!strcmp(mode, "plain")) {
    // What an unprotected program does: the planted copies are found first.
    LoadLibraryA("uxtheme.dll");
    LoadLibraryA("plantapp.dll");
    LoadLibraryA("plantcwd.dll");
  } else if (!strcmp(mode, "startup")) {
    if (StartUp(GetModuleHandleA(nullptr)) != StartUpContinue) return 98;
    for (const char* name : SystemNames) LoadSystemLibrary(name);
    // After start-up no load by name, by anyone, reaches these folders.
    if (LoadLibraryA("plantapp.dll") || LoadLibraryA("plantcwd.dll")) return 97;
    ShutDown();
  } else if (!strcmp(mode, "fallback")) {
    for (const char* name : SystemNames)
      if (!LoadFromSystemFolder(name)) return 96;
  } else if (!strcmp(mode, "component") && argc > 2) {
    SecureDllSearchPath();
    HMODULE component = LoadComponentLibrary(argv[2]);
    if (!component) return 95;
    auto answer = LookUpProc<int (*)()>(component, "TarnelComponentAnswer");
    if (!answer || answer() != 42) return 94;
    return 0;
  } else if (!strcmp(mode, "controls") && argc > 2) {
    return ControlsFromTheRightPlace(strcmp(argv[2], "-") ? argv[2] : nullptr);
  } else {
    return 99;
  }
  return ModulesFromFolders();
}
