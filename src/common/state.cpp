/*
 * Holds the run's global variables, maps a Windows version to its OsFilter bit, and allocates and
 * frees the path buffers. The buffer pointers start out null, which is how AllocateWorkBuffers
 * tells whether SourcePath has already been provided.
 */
#include "common/state.h"

#include "common/memory.h"
#include "common/path.h"

char* SourcePath;
char* ArchivePath;
char* InstallDir;
char* TargetPath;
char* WorkPath;
char* ErrorArgument;
char* UninstallerPath;
char* UninstallerFolder;

int32_t InstallResult;
bool UserCancelled;

// Starting with a real bit keeps the rule of exactly one set bit even before classification.
uint32_t OsClass = OsWin95;
bool IsNT, IsWindowsNt4, IsVistaOrLater;
int32_t ScreenWidth, ScreenHeight;

bool Utf8Texts;

bool PerUserInstall;
uint32_t RegistryView;

void* MainWindow;
void* FrameDialog;

uint32_t ClassifyOs(uint32_t platformId, uint32_t major, uint32_t minor) {
  if (platformId == 1) {  // 95 family
    if (major < 4 || (major == 4 && minor == 0)) return OsWin95;
    // Version 4.10 gives OsWin98, while 4.90 falls through to OsWinMe.
    if (major == 4 && minor < 90) return OsWin98;
    return OsWinMe;
  }
  if (platformId == 2) {  // NT family
    if (major <= 4) return OsNt4;
    if (major == 5) return minor == 0 ? OsWin2000 : OsWinXp;
    return OsVista;
  }
  return OsWin95;
}

bool AllocateWorkBuffers() {
  if (!SourcePath && !AllocateZero(SourcePath, PathCapacity)) return false;
  // The chain stops at the first failure and frees nothing; buffers obtained before it stay
  // allocated until ReleaseWorkBuffers.
  return AllocateZero(ArchivePath, PathCapacity) && AllocateZero(InstallDir, PathCapacity) &&
         AllocateZero(TargetPath, LongPathCapacity) && AllocateZero(WorkPath, PathCapacity) &&
         AllocateZero(ErrorArgument, PathCapacity) && AllocateZero(UninstallerPath, PathCapacity) &&
         AllocateZero(UninstallerFolder, PathCapacity);
}

void ReleaseWorkBuffers() {
  Release(SourcePath);
  Release(ArchivePath);
  Release(InstallDir);
  Release(TargetPath);
  Release(WorkPath);
  Release(ErrorArgument);
  Release(UninstallerPath);
  Release(UninstallerFolder);
}
