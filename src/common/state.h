// The run's state that every layer reads, one instance per process (common/state.cpp).
// Each layer keeps the rest of its process-wide state in its own state.h, declared in
// one place with its owner; the replaceable calls are in platform/hooks.h. State that
// one file alone uses stays inside that file.
#pragma once
#include <cstdint>

#include "common/os.h"

// ---- The work paths ------------------------------------------------------------------
// Zero-filled heap blocks from AllocateWorkBuffers (called by StartUp) to
// ReleaseWorkBuffers (called by ShutDown); the number is each one's capacity.
extern char* SourcePath;         // 260: the file that holds the archive (own path, or /S)
extern char* ArchivePath;        // 260: copy of SourcePath used to open the archive; then volume names
extern char* InstallDir;         // 260: current installation folder
extern char* TargetPath;         // 520: resolved path of the current item
extern char* WorkPath;           // 260: scratch path and command lines
extern char* ErrorArgument;      // 260: the file named by the last error
extern char* UninstallerPath;    // 260: the uninstaller's full path; empty = no uninstall log
extern char* UninstallerFolder;  // 260: the uninstaller's folder, with a trailing backslash

// Allocates the seven work buffers after SourcePath; false when one cannot be had.
bool AllocateWorkBuffers();
// Releases SourcePath and the work buffers (each pointer set to null).
void ReleaseWorkBuffers();

// ---- The installation's outcome, written from the volume reader up to the run ---------
extern int32_t InstallResult;  // 0 = success, else a message number of the messages group (or -1)
extern bool UserCancelled;     // the user confirmed cancelling or gave up at a disk prompt

// ---- The system, classified by StartUp (the uninstaller sets IsNT itself) -------------
extern uint32_t OsClass;  // exactly one OsFilter bit (common/os.h)
extern bool IsNT, IsWindowsNt4, IsVistaOrLater;
extern int32_t ScreenWidth, ScreenHeight;  // set by RunSetup; the loader picks the background by them

// Classifies a platform id (1 = 95 family, 2 = NT family) and version.
uint32_t ClassifyOs(uint32_t platformId, uint32_t major, uint32_t minor);

// ---- The texts' code page ------------------------------------------------------------
// True when the run's texts are UTF-8 (a UTF-8 setup, set by the run once its archive is
// loaded; the uninstaller of one, running in the UTF-8 code page): cuts keep characters whole.
extern bool Utf8Texts;

// ---- Where the installation goes ------------------------------------------------------
// Set by the run once its archive is loaded and the scope is chosen (the uninstaller from
// its log's target records); read by every part that writes the registry or a system folder.
extern bool PerUserInstall;    // HKEY_CURRENT_USER only, the user's folders, no elevation
// Or'ed into every registry access of the product's own keys: 0, or KEY_WOW64_64KEY for a
// 64-bit product on 64-bit Windows (with it the System folder is the native one).
extern uint32_t RegistryView;
inline constexpr uint32_t RegistryView64 = 0x0100;  // KEY_WOW64_64KEY

// ---- The wizard's windows, for every message box's owner ------------------------------
// Written by the main window and the frame (ui); cleared by the run at its end.
extern void* MainWindow;   // HWND
extern void* FrameDialog;  // HWND; owner of message boxes
