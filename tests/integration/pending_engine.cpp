// Test-only stand-ins for the installation engine's operations, until the engine lands.
// Targets resolve for the folder kinds the tests use; the installation itself is a
// function the test supplies.
#ifdef _WIN32
#include <windows.h>
#endif

#include <cstring>

#include "archive/language.h"
#include "archive/state.h"
#include "common/path.h"
#include "common/state.h"
#include "engine/state.h"
#include "fixture.h"
#include "integration/calls_out.h"
#include "integration/integration.h"
#include "platform/macros.h"
#include "streams/volume.h"


ItemEntry* NextItem(ItemEntry* e) { return reinterpret_cast<ItemEntry*>(reinterpret_cast<uint8_t*>(e) + e->entrySize); }

// The strings lie one after another, each with its terminator. For "a.exe", "" and "x", string 2
// is reached by skipping 6 bytes and then 1. The scan is bounded by the entry's size, and an index
// past the last string gives an empty text.
const char* ItemString(const ItemEntry* e, int n) {
  const char* p = reinterpret_cast<const char*>(e) + ItemStringsOffset(e->flags);
  const char* end = reinterpret_cast<const char*>(e) + e->entrySize;
  for (int i = 0; i < n && p < end; i++) p += strnlen(p, size_t(end - p)) + 1;
  return p < end ? p : "";
}

#ifdef _WIN32
namespace fixture {
void (*PendingInstall)();
}

int32_t ResolveTarget(const ItemEntry* e) {
  const char* name = ItemString(e, 0);
  TargetPath[0] = 0;
  if (e->flags & BesideSetup) {
    CopyText(TargetPath, LongPathCapacity, SourcePath);
    // Cutting behind the last backslash leaves the setup's folder, to which the name is added.
    if (char* slash = strrchr(TargetPath, '\\')) slash[1] = 0;
    AppendText(TargetPath, LongPathCapacity, name);
    return 0;
  }
  // Only the installation folder keeps the subfolders in an item's name. "bin\tool.dll" lands in
  // bin there, but as plain tool.dll under the other folder kinds.
  bool whole = false;
  switch (e->folderKind) {
    case FolderInstall: CopyText(TargetPath, LongPathCapacity, InstallDir); whole = true; break;
    case FolderWindows: GetWindowsDirectoryA(TargetPath, PathCapacity); break;
    case FolderFonts: GetSpecialFolderPath(TargetPath, 0x14); break;
    case FolderDesktop: GetSpecialFolderPath(TargetPath, 0x10); break;
    case FolderCustom: CopyText(TargetPath, LongPathCapacity, ItemString(e, 9)); break;
    default: CopyText(TargetPath, LongPathCapacity, InstallDir); break;
  }
  AddTrailingBackslash(TargetPath, LongPathCapacity);
  AppendText(TargetPath, LongPathCapacity, whole ? name : BaseName(name));
  return 0;
}

#else
int32_t ResolveTarget(const ItemEntry* e) {
  CopyText(TargetPath, LongPathCapacity, InstallDir);
  AppendText(TargetPath, LongPathCapacity, ItemString(e, 0));
  return 0;
}
#endif

void CompleteHeldFiles() {}
void DiscardHeldFiles() {}

#ifdef _WIN32
// Without a test's own stand-in, every item that carries data ends installed, then the
// completion step runs, as after a real installation.
void InstallUnattended() {
  // The test's function replaces the whole operation, including the completion step, which it must
  // call itself if the test needs it.
  if (fixture::PendingInstall) {
    fixture::PendingInstall();
    return;
  }
  InstallInProgress = true;
  ItemEntry* e = FirstItem;
  for (uint32_t i = 0; i < CurrentItemCount; i++) {
    // Stepping before use, and not for the first item, keeps the walk from reading past the last
    // entry.
    if (i) e = NextItem(e);
    if (e->dataLength) e->status = StatusInstalled;
  }
  CompleteInstallation();
}


// Creates the folders above the last backslash; what follows it is taken as a file name. Returns 0
// on success and 1 on failure. The process's current directory moves along to the deepest folder
// reached.
int CreateFolderChain(const char* path) {
  char prefix[PathCapacity];
  CopyText(prefix, sizeof prefix, path);
  if (char* slash = strrchr(prefix, '\\')) slash[1] = 0;
  // The search starts behind the drive root, so the path must begin like "C:\". "C:\A\B\x.dll"
  // tries "C:\A", then "C:\A\B".
  for (char* p = strchr(prefix + 3, '\\'); p; p = strchr(p + 1, '\\')) {
    *p = 0;
    // Entering the folder doubles as the existence test, so creation is tried only when that
    // fails.
    if (!SetCurrentDirectoryA(prefix) && (!CreateDirectoryA(prefix, nullptr) || !SetCurrentDirectoryA(prefix)))
      return 1;
    *p = '\\';
  }
  return 0;
}
#endif
