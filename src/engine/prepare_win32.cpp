#include <windows.h>

#include <cstring>

#include "archive/archive.h"
#include "archive/language.h"
#include "archive/messages.h"
#include "archive/state.h"
#include "common/file.h"
#include "common/path.h"
#include "common/state.h"
#include "engine/components.h"
#include "engine/fileutil.h"
#include "engine/install.h"
#include "engine/items.h"
#include "engine/journal.h"
#include "engine/parallel.h"
#include "engine/prepare.h"
#include "engine/state.h"
#include "engine/target.h"
#include "format/messages.h"
#include "loader/state.h"
#include "platform/hooks.h"
#include "streams/state.h"
#include "streams/volume.h"

bool DestinationChecked;
bool ReadOnlyTargetSeen;
bool InstallDirWasNew;

int32_t PrepareInstallDir() {
  InstallDirWasNew = false;
  RemoveTrailingBackslash(InstallDir);
  if (!InstallDir[0]) return MessageInvalidFolder;
  DWORD n = GetFullPathNameA(InstallDir, MAX_PATH, TargetPath, nullptr);
  if (n > 0 && n < MAX_PATH && TargetPath[0]) CopyText(InstallDir, PathCapacity, TargetPath);
  if (SetCurrentDirectoryA(InstallDir)) {
    AddTrailingBackslash(InstallDir, PathCapacity);
    return 0;
  }
  const char* question = GetString(GroupMessages, MessageCreateFolder);
  if (*question && ShowMessage(question, StyleQuestion) != AnswerYes) return MessageNone;
  // Absent (not merely closed to us): whatever the run finds inside it later is its own.
  bool absent = GetFileAttributesA(InstallDir) == INVALID_FILE_ATTRIBUTES &&
                (GetLastError() == ERROR_FILE_NOT_FOUND || GetLastError() == ERROR_PATH_NOT_FOUND);
  if (!AddTrailingBackslash(InstallDir, PathCapacity)) return MessageInvalidFolder;
  InstallDirWasNew = absent;
  if (PreviewMode) return 0;  // nothing is created in a preview
  BeginJournal();  // the folder is the installation's first change
  CreateFolderChain(InstallDir);
  RemoveTrailingBackslash(InstallDir);
  bool entered = SetCurrentDirectoryA(InstallDir) != 0;
  AddTrailingBackslash(InstallDir, PathCapacity);
  return entered ? 0 : MessageInvalidFolder;
}

// Returns the free space in KB, or 0xFFFFFFFF when it is unknown. A non-null cluster receives the
// cluster size in KB, 1 if that cannot be found.
uint32_t QueryFreeSpace(const char* path, uint32_t* cluster) {
  if (cluster) *cluster = 1;
  if (!path || !path[0]) return 0xFFFFFFFFu;
  char root[MAX_PATH];
  CopyText(root, MAX_PATH, path);
  if (root[1] == ':' && root[2] == '\\') root[3] = 0;
  bool unc = root[0] == '\\' && root[1] == '\\';
  uint32_t result = 0xFFFFFFFFu;
  bool found = false;
  typedef BOOL(WINAPI * FreeSpaceEx)(LPCSTR, PULARGE_INTEGER, PULARGE_INTEGER, PULARGE_INTEGER);
  // The 95 family before OSR2 lacks the 64-bit query; kernel32 is loaded in every process.
  auto ex = reinterpret_cast<FreeSpaceEx>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("KERNEL32.DLL"), "GetDiskFreeSpaceExA")));
  if (ex) {
    if (unc) AddTrailingBackslash(root, MAX_PATH);
    else RemoveTrailingBackslash(root);
    ULARGE_INTEGER available, total, free;
    if (ex(root, &available, &total, &free)) {
      uint32_t high = available.HighPart, low = available.LowPart;
      // Divides the 64-bit byte count by 1024 across its halves: high 1 and low 0 give 1 << 22 =
      // 4,194,304 KB. From high 0x400 (4 TiB) the shift would overflow, so the result stops one
      // below the value for unknown.
      result = high >= 0x400 ? 0xFFFFFFFEu : (high << 22) + (low >> 10);
      found = true;
    }
    // The 64-bit query says nothing about clusters, so a caller that wants their size goes on to
    // the older query and keeps this result even if that one fails.
    if (found && !cluster) return result;
  }
  if (!unc && root[1] == ':') {
    root[2] = '\\';
    root[3] = 0;
  }
  DWORD sectorsPerCluster, bytesPerSector, freeClusters, clusters;
  if (!GetDiskFreeSpaceA(root, &sectorsPerCluster, &bytesPerSector, &freeClusters, &clusters)) return result;
  uint32_t bytesPerCluster = sectorsPerCluster * bytesPerSector;
  // Dividing by 256 first and by 4 last keeps the product smaller without losing clusters under 1
  // KB: 1,001 clusters of 512 bytes give 2 * 1001 / 4 = 500 KB.
  if (!found) result = (bytesPerCluster / 256) * freeClusters / 4;
  // Rounds up, so a cluster of 512 bytes counts as 1 KB and not as 0.
  if (cluster) *cluster = (bytesPerCluster + 1023) / 1024;
  return result;
}

namespace {
struct Existing {
  DWORD attributes;
  uint64_t size;
};

// What is at the path now. The attribute query reads one name; a directory search for
// it (the fallback, when the query fails for another reason than absence) opens the
// folder and, for a name that is not there, reads all of it.
bool LookUp(const char* path, Existing* found) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (GetFileAttributesExA(path, GetFileExInfoStandard, &data)) {
    *found = {data.dwFileAttributes, uint64_t(data.nFileSizeHigh) << 32 | data.nFileSizeLow};
    return true;
  }
  DWORD error = GetLastError();
  if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return false;
  WIN32_FIND_DATAA search;
  HANDLE h = FindFirstFileA(path, &search);
  if (h == INVALID_HANDLE_VALUE) return false;
  FindClose(h);
  *found = {search.dwFileAttributes, uint64_t(search.nFileSizeHigh) << 32 | search.nFileSizeLow};
  return true;
}
}  // namespace

uint32_t CheckDiskSpace() {
  uint32_t cluster = 1;
  uint32_t free = QueryFreeSpace(InstallDir, &cluster);
  uint32_t c = cluster * 1024;
  uint64_t need = 0, largest = 0;
  ReadOnlyTargetSeen = false;
  // Targets inside a folder this run made are all absent: no lookup (one per file, each a
  // file-system request) is needed for them.
  size_t newFolder = InstallDirWasNew && !InstallInProgress ? strlen(InstallDir) : 0;
  bool deductOnlyMarked = (CurrentLanguageFlags() & LangNoDeductExisting) != 0;
  ItemEntry* e = FirstItem;
  for (uint32_t i = 0; i < CurrentItemCount; i++, e = NextItem(e)) {
    if ((e->flags & (BesideSetup | FolderItem)) || (e->extraFlags & NotChosen)) continue;
    uint64_t size = RoundToCluster(ItemFileSize(e), c);
    if (size > largest) largest = size;
    bool font = e->folderKind == FolderFonts;
    if (deductOnlyMarked && !font && !(e->flags & DeductExisting)) {
      need += size;
      continue;
    }
    ResolveTarget(e);
    if (!TargetPath[0]) continue;
    Existing found;
    bool inside = newFolder && strncmp(TargetPath, InstallDir, newFolder) == 0 && InstallDir[newFolder - 1] == '\\';
    bool exists = !inside && LookUp(TargetPath, &found);
    need += AddedSpace(ItemFileSize(e), exists, exists ? found.size : 0, c);
    if (!exists) continue;
    if (font) e->flags |= NotLogged;  // it was there before: the uninstaller must not take it
    else if (found.attributes & FILE_ATTRIBUTE_READONLY) ReadOnlyTargetSeen = true;
  }
  return SpaceIsShort(free, need, largest) ? 1 : 0;
}

int32_t PrepareInstallation() {
  NextEntry = FirstItem;
  InstallResult = 0;
  ItemIndex = -1;
  // Held names of an earlier attempt were completed or discarded; archive values of
  // the field are not names.
  ReleaseAllHeldNames();
  ItemEntry* e = FirstItem;
  for (uint32_t i = 0; i < CurrentItemCount; i++, e = NextItem(e)) e->heldPath = 0;

  // Archives can be made by anything: an item whose names would leave their folders
  // fails the installation before the first folder or file is made.
  e = FirstItem;
  for (uint32_t i = 0; i < CurrentItemCount; i++, e = NextItem(e)) {
    if (ItemNamesStay(e)) continue;
    e->status = StatusNameRefused;
    InstallResult = MessageInvalidData;
    CopyText(ErrorArgument, PathCapacity, ItemString(e, ItemPath));
    return 0;
  }

  if (!DestinationChecked) {
    int32_t r = PrepareInstallDir();
    if (r != 0) {
      InstallResult = r;
      return 0;
    }
    // The destination page asks about a shortage; here it is final.
    if (CheckDiskSpace() & 1) {
      InstallResult = MessageDiskSpace;
      return 0;
    }
    DestinationChecked = true;
  }

  e = FirstItem;
  for (uint32_t i = 0; i < CurrentItemCount; i++, e = NextItem(e)) {
    if ((e->flags & (BesideSetup | FolderItem)) || (e->extraFlags & NotChosen) || HasUninstallerMark(e->status))
      continue;
    int32_t locked = ResolveTarget(e);
    if (!TargetPath[0] || ((e->flags & KeepExisting) && FileExists(TargetPath))) continue;
    if (locked) {
      FileOwner f(FileOpenRead(TargetPath));
      if (f.valid() && FileSize64(f.h) == ItemFileSize(e) && FileChecksum(f.h) == e->checksum) continue;
    }
    if ((e->flags & (CompareVersion | CompareLanguage)) && !CheckVersion(e)) e->flags |= KeepExisting;
  }

  // The data is read again from the first piece.
  VolumeNumber = 0;
  InitVolumeState(Archive.dataSize);
  CopyText(ArchivePath, PathCapacity, SourcePath);
  FileClose(DataHandle);
  DataHandle = FileOpenRead(ArchivePath);
  if (DataHandle == InvalidFile) {
    InstallResult = MessageCannotOpen;
    CopyText(ErrorArgument, PathCapacity, ArchivePath);
    return 0;
  }
  FileSeek(DataHandle, int32_t(Archive.dataStart), SeekStart);
  if (!PreviewMode) {
    BeginJournal();
    RemoveDroppedComponents();  // before the uninstaller item writes the log anew
  }
  StartParallelDecoding();
  InstallInProgress = true;
  Hooks.stopInstallation = StopInstallation;
  Hooks.showDownload = ShowDownload;
  return 1;
}
