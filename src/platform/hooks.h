// The replaceable calls: every call that goes up the layers, out to a window or out to
// Windows itself and that tests put their own in place of. Callers go through these
// tables only; each entry says who fills it, when, and what null means, and a caller
// that finds null does what the entry says instead.
//
// Three tables, because each is defined where its defaults can be named: the stub runs
// no static constructors, so a default that holds from the program's load must be in
// its table's initializer, and only the file that owns the default can name it.
// - Hooks: the calls lower layers make up into the wizard and the engine. Null from the
//   load; each owner fills its entry at the moment it comes into being (platform/hooks.cpp).
// - RunHooks: the run sequence's calls into the wizard's windows and the restart,
//   filled from the load with the real ones (startup/run_win32.cpp). Only the run
//   sequence and tests use them; in a program without the run sequence they do not exist.
// - Lookups: the system look-ups behind folder macros and the installation-folder rules,
//   filled from the load by the build's platform file: the real calls on Windows
//   (platform/lookups_win32.cpp), none natively (platform/lookups_posix.cpp), where tests
//   put their own.
#pragma once
#include <cstdint>

struct HookTable {
  // Dispatches pending window messages; with wait false it returns at once when the
  // queue is empty. Filled by the page framework when the wizard starts (RunWizard);
  // null = no window to keep alive (native builds, the unattended run).
  void (*pumpMessages)(bool wait);
  // Closes the data handle, discards held files and clears InstallInProgress. Filled
  // by the engine when an installation is prepared (PrepareInstallation); null = no
  // installation was started, nothing to stop.
  void (*stopInstallation)();
  // Enables or disables the wizard's Back/Next/Cancel bar while the setup waits for a
  // program it started. Filled by the frame while the bar exists (its creation to its
  // destruction); null = no bar.
  void (*enableNavigation)(bool enable);
  // Frees every registered link table of the rich-text controls. Filled by the
  // controls' markup code when it registers its first table; ShutDown calls it at the
  // end of the run; null = nothing registered.
  void (*clearLinkRegistry)();
  // Shows a message and returns the button pressed (ShowMessage's first step). Filled
  // by the run sequence with LoggedMessage for the run of a logged or unattended setup
  // and put back when it ends; tests answer through it. Null = the message box on
  // Windows, natively the first button (Yes for a question, else OK).
  int (*showMessage)(const char* text, uint32_t style);
  // Shows a message for LoggedMessage, outside the unattended run. Filled by the run
  // sequence with what showMessage held before (or the message box) whenever it puts
  // LoggedMessage in showMessage; null = OK.
  int (*shownMessage)(const char* text, uint32_t style);
  // Writes one line to the run log (a web setup's downloads). Filled by the run sequence
  // when it has opened the log; null = no log.
  void (*logLine)(const char* line);
  // Shows a download's progress text on the installing page. Filled by the engine when
  // an installation is prepared (PrepareInstallation); null = nothing shown.
  void (*showDownload)(const char* text);
};
extern HookTable Hooks;

struct RunHookTable {
  // Registers the main window's class; non-zero on success. Called without /Q, except
  // in the run after a restart; null = nothing to register.
  int (*registerMainWindowClass)();
  // Creates the main window and the wizard's frame; 1 on success. Null = no wizard: the
  // run without /Q ends with ExitStartFailed once the archive is loaded.
  int (*createMainWindow)();
  // Walks the wizard's pages until it is left. Null = no pages are shown.
  void (*runWizard)();
  // Asks whether to restart now; IdRestartNow = yes. Null = the restart stays pending
  // (ExitRestartNeeded).
  int (*rebootPrompt)();
  // ExitWindowsEx, the final call of RestartWindows, so that tests see it without
  // restarting anything. Never null.
  int (*exitWindows)(unsigned flags, unsigned long reason);
  // Whether this process holds the administrators' full rights (IsElevated, platform/
  // process.h), asked before a setup that asked its scope installs for everyone. Never
  // null in a program built with scopes (format/features.h), and only such a one asks.
  bool (*isElevated)();
  // This program again with the parameters and administrator rights, waited for: its
  // exit code, or -1 when it did not start (RunElevatedCopy). As isElevated.
  int (*runElevated)(const char* parameters);
};
extern RunHookTable RunHooks;

// Registry roots by the archive's index: 0 HKEY_CLASSES_ROOT, 1 HKEY_CURRENT_USER,
// 2 HKEY_LOCAL_MACHINE, 3 HKEY_USERS.
enum : uint32_t { RootClasses = 0, RootCurrentUser = 1, RootLocalMachine = 2, RootUsers = 3 };
enum : int { QueryOk = 0, QueryNoKey = 1, QueryNoValue = 2 };

// Each look-up is called only when its entry is not null; a null look-up finds nothing.
struct SystemLookups {
  // GetLocalTime's year, month and day.
  void (*localDate)(uint32_t* year, uint32_t* month, uint32_t* day);
  // GetWindowsDirectoryA / GetSystemDirectoryA: the length written, 0 on failure.
  uint32_t (*windowsFolder)(char* buffer, uint32_t capacity);
  uint32_t (*systemFolder)(char* buffer, uint32_t capacity);
  // Opens key under root for reading (wow64: in the 64-bit view) and reads value (null =
  // the default value) into buffer, terminated; QueryOk, QueryNoKey or QueryNoValue.
  // On failure the buffer holds what it held before.
  int (*queryValue)(uint32_t root, const char* key, const char* value, bool wow64, char* buffer,
                    uint32_t capacity);
  // GetPrivateProfileStringA with an empty default: the length read.
  uint32_t (*readIni)(const char* file, const char* section, const char* key, char* buffer,
                      uint32_t capacity);
  // Whether the folder can be made the current directory (the current directory
  // itself is left as it was).
  int (*folderExists)(const char* path);
  // FindFirstFileA: the name the file system reports for path (its long name in its
  // stored spelling), into a buffer of 260; 1 when found.
  int (*foundName)(const char* path, char* name);
  // The shell's path of a special folder (CSIDL) into a buffer of 260; 1 when written.
  int (*specialFolder)(char* buffer, int folder);
};
extern SystemLookups Lookups;

inline void PumpMessages(bool wait) { if (Hooks.pumpMessages) Hooks.pumpMessages(wait); }
