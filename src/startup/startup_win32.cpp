#include <ole2.h>
#include <windows.h>

#include <cstring>

#include "archive/state.h"
#include "common/checksum.h"
#include "common/memory.h"
#include "common/path.h"
#include "common/state.h"
#include "platform/hooks.h"
#include "platform/instance.h"
#include "platform/state.h"
#include "platform/syslib.h"
#include "startup/startup.h"
#include "ui/state.h"
#include "ui/wizard.h"

// Five 32-bit fields and 128 characters make 20 + 128 = 148 bytes, the size by which GetVersionExA
// recognises the structure.
static_assert(sizeof(OSVERSIONINFOA) == 148);

static HMODULE ThemeLibrary;
static HMODULE RichEditLibrary;
static bool OleStarted;
static void(WINAPI* SetThemeAppPropertiesProc)(DWORD);

static void ClassifySystem() {
  OSVERSIONINFOA info;
  memset(&info, 0, sizeof info);
  info.dwOSVersionInfoSize = sizeof info;
  if (!GetVersionExA(&info)) {
    OsClass = OsWin95;
    return;
  }
  OsClass = ClassifyOs(info.dwPlatformId, info.dwMajorVersion, info.dwMinorVersion);
  IsNT = info.dwPlatformId == VER_PLATFORM_WIN32_NT;
  IsWindowsNt4 = IsNT && info.dwMajorVersion == 4;
  IsVistaOrLater = IsNT && info.dwMajorVersion >= 6;
}

// The common controls are not a protected system library and are served from the
// side-by-side store for the version 6 the manifest asks for: loaded at run time, by
// name, from the System folder or that store.
static void InitCommonControlsAtRunTime() {
  HMODULE controls = LoadSystemLibrary("comctl32.dll");
  if (!controls) return;
  if (auto init = LookUpProc<void(WINAPI*)()>(controls, "InitCommonControls")) init();
}

int StartUp(void* instance) {
  SecureDllSearchPath();  // before any library is loaded
  if (!AllocateZero(SourcePath, PathCapacity)) return StartUpFailed;
  GetModuleFileNameA(nullptr, SourcePath, PathCapacity);
  SourcePath[PathCapacity - 1] = 0;  // a cut path is not terminated on every system
  ProgramIdentity = RollingChecksum(0, SourcePath, strlen(SourcePath));
  if (FindRunningCopy(ProgramIdentity)) {
    Release(SourcePath);
    return StartUpOtherCopy;
  }
  CurrentLanguage = -1;
  ProgramInstance = instance;
  ClassifySystem();
  OleStarted = SUCCEEDED(OleInitialize(nullptr));

  ThemeLibrary = LoadSystemLibrary("uxtheme.dll");
  if (ThemeLibrary)
    SetThemeAppPropertiesProc = LookUpProc<void(WINAPI*)(DWORD)>(ThemeLibrary, "SetThemeAppProperties");
  InitCommonControlsAtRunTime();

  RichEditLibrary = LoadSystemLibrary("riched20.dll");
  RichEdit20Available = RichEditLibrary != nullptr;
  if (!RichEditLibrary) RichEditLibrary = LoadSystemLibrary("riched32.dll");
  HighContrast = ReadHighContrast();

  if (!AllocateWorkBuffers()) {
    ShutDown();
    return StartUpFailed;
  }
  return StartUpContinue;
}

void ApplyThemePolicy() {
  if (SetThemeAppPropertiesProc) SetThemeAppPropertiesProc(1);  // STAP_ALLOW_NONCLIENT
}

void ShutDown() {
  ReleaseWorkBuffers();
  if (RichEditLibrary) FreeLibrary(RichEditLibrary);
  RichEditLibrary = nullptr;
  RichEdit20Available = false;
  if (Hooks.clearLinkRegistry) Hooks.clearLinkRegistry();
  // Cleared before its library is freed, so ApplyThemePolicy cannot call into unloaded code.
  SetThemeAppPropertiesProc = nullptr;
  if (ThemeLibrary) FreeLibrary(ThemeLibrary);
  ThemeLibrary = nullptr;
  if (OleStarted) OleUninitialize();
  OleStarted = false;
}
