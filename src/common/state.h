// Process-wide state of the setup program: one instance per process.
// The text buffers are zero-filled heap blocks from AllocateWorkBuffers (called by
// StartUp) to ReleaseWorkBuffers (called by ShutDown). Other subsystems own their
// own state (the archive's blocks, the volume reader's pieces) next to their code.
#pragma once
#include <cstdint>

struct ItemEntry;

extern char* SourcePath;    // 260: the file that holds the archive (own path, or /S)
extern char* ArchivePath;   // 260: copy of SourcePath used to open the archive; then volume names
extern char* InstallDir;    // 260: current installation folder
extern char* TargetPath;    // 520: resolved path of the current item
extern char* WorkPath;      // 260: scratch path and command lines
extern char* ErrorArgument; // 260: the file named by the last error
extern char* UninstallerPath;     // 260: the uninstaller's full path; empty = no uninstall log
extern char* UninstallerFolder;     // 260: the uninstaller's folder, with a trailing backslash

extern bool RunAtEnd;           // 1 at start; /N clears it; the finished page's check box sets it
extern bool InstallInProgress;  // the installation started and was neither completed nor stopped
extern int32_t InstallResult;   // 0 = success, else a message number of the messages group (or -1)
extern int32_t RebootMode;      // 0 none, 1 a restart is needed, 16 restart now
extern int32_t DecodeErrorCode;       // extended code of the last stream-decoding failure
extern bool PreviewMode;        // the archive holds a preview record
extern bool UserCancelled;      // the user confirmed cancelling or gave up at a disk prompt
extern uint32_t ProgramIdentity;
extern uint32_t OsClass;        // exactly one bit set, see OsClass values
extern bool IsNT, IsWindowsNt4, IsVistaOrLater;
extern bool RichEdit20Available;
extern int32_t ScreenWidth, ScreenHeight, ScreenCentreX, ScreenCentreY;
extern void* MainWindow;        // HWND
extern void* FrameDialog;       // HWND; owner of message boxes
extern ItemEntry* ScreenSaverItem;
extern int32_t CurrentLanguage; // -1 before any selection
extern int32_t LanguageCount;
extern void* ProgramInstance;   // HINSTANCE

enum : uint32_t {
  OsWin95 = 0x2000, OsWin98 = 0x4000, OsWinMe = 0x8000,
  OsNt4 = 0x10000, OsWin2000 = 0x20000, OsWinXp = 0x40000, OsVista = 0x80000,
};

// Classifies a platform id (1 = 95 family, 2 = NT family) and version.
uint32_t ClassifyOs(uint32_t platformId, uint32_t major, uint32_t minor);

// Allocates the seven work buffers after SourcePath; false when one cannot be had.
bool AllocateWorkBuffers();
// Releases SourcePath and the work buffers (each pointer set to null).
void ReleaseWorkBuffers();
