// The engine's process-wide state, one instance per process. Defined beside the code
// that owns it: the step's cursor and the progress binding in install.cpp, the space
// check's findings in prepare_win32.cpp (the wizard's tests stand in for both files with
// their own); the installation's course in state.cpp.
#pragma once
#include <cstdint>

#include "common/path.h"

struct ItemEntry;
struct ProgressBinding;

// ---- The installation's course ---------------------------------------------------------
// The installation started and was neither completed nor stopped: PrepareInstallation
// sets it, StopInstallation and the completion clear it.
extern bool InstallInProgress;
// The restart the run ends with: RebootNone, RebootNeeded (a file waits for it, or the
// finished page asks for one) or RebootNow (the user agreed).
extern int32_t RebootMode;
enum : int32_t { RebootNone = 0, RebootNeeded = 1, RebootNow = 16 };
// The screen saver the installation put in place, which the run installs at its end;
// null = none.
extern ItemEntry* ScreenSaverItem;

// ---- The installation loop (install.h) -------------------------------------------------
extern int32_t ItemIndex;     // entry being processed; -1 before the first step
extern ItemEntry* NextEntry;  // the entry the next step takes
// The file the completion writes the uninstall log to, set at the uninstaller item
// (install_win32.cpp): the uninstaller (UninstallerPath), or the file beside it
// (BesideLogPath) when the archive asks or an earlier installation's log is there.
// Empty: the uninstaller.
extern char UninstallLogPath[PathCapacity];
// An earlier installation of the product is upgraded in place (integration/upgrade.h): its
// uninstall log is extended, as with keep-uninstaller, and the uninstaller kept.
extern bool KeepInstalledLog;
// The installation folder is the installed product's, which the user may not change.
extern bool InstallFolderFixed;
// The installing page's progress controls, bound by the page (null page = nothing shown).
extern ProgressBinding ProgressPage;

// ---- The preparation (prepare.h) -------------------------------------------------------
extern bool DestinationChecked;  // the destination page (or a preparation) checked folder and space
extern bool ReadOnlyTargetSeen;  // the last space check met a read-only file to overwrite
// The installation folder was not there when PrepareInstallDir made it: nothing inside it
// existed before this run (the space check need not look for its files).
extern bool InstallDirWasNew;

// ---- The components (components.h) ---------------------------------------------------
extern uint32_t ChosenComponents;  // bit i = component i of the current language's table
extern int32_t ChosenType;         // the setup type chosen; -1 = none (no types, or a list)
