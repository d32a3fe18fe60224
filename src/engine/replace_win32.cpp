#include <windows.h>

#include <cstring>

#include "common/file.h"
#include "common/memory.h"
#include "common/path.h"
#include "common/state.h"
#include "engine/journal.h"
#include "engine/replace.h"
#include "engine/state.h"
#include "format/journal.h"
#include "platform/restart.h"
#include "platform/switches.h"
#include "platform/wow64.h"

static DWORD AttributesOf(const char* path) { return GetFileAttributesA(path); }

static void SetReadOnly(const char* path, bool on) {
  DWORD a = GetFileAttributesA(path);
  if (a == INVALID_FILE_ATTRIBUTES) return;
  DWORD b = on ? (a | FILE_ATTRIBUTE_READONLY) : (a & ~DWORD(FILE_ATTRIBUTE_READONLY));
  if (b == 0) b = FILE_ATTRIBUTE_NORMAL;
  if (b != a) SetFileAttributesA(path, b);
}

int32_t IsFileLocked(const char* path) {
  DWORD a = AttributesOf(path);
  if (a == INVALID_FILE_ATTRIBUTES) return 0;
  bool readOnly = (a & FILE_ATTRIBUTE_READONLY) != 0;
  if (readOnly) {
    SetReadOnly(path, false);
    DWORD now = AttributesOf(path);
    if (now == INVALID_FILE_ATTRIBUTES || (now & FILE_ATTRIBUTE_READONLY)) return 1;
  }
  FileHandle f = FileOpenReadWrite(path);
  FileClose(f);
  if (readOnly) SetReadOnly(path, true);
  return f == InvalidFile ? 1 : 0;
}

// A deletion or rename refused because the file is open elsewhere or protected.
static bool RefusedAccess() {
  DWORD e = GetLastError();
  return e == ERROR_ACCESS_DENIED || e == ERROR_LOCK_VIOLATION || e == ERROR_SHARING_VIOLATION;
}

// Puts the new file in the target's place. On the NT family one rename replaces the old
// file, so a rename that fails for any reason leaves the old file as it was; the 95
// family has no such rename: the old file is deleted first. 1 = in place; 0 with
// *refused set when the old file is in use or protected.
static int PutInPlace(const char* temporary, bool exists, bool readOnly, bool* refused) {
  *refused = false;
  if (IsNT) {
    if (MoveFileExA(temporary, TargetPath, MOVEFILE_REPLACE_EXISTING)) return 1;
    *refused = exists && RefusedAccess();
    return 0;
  }
  if (exists && !DeleteFileA(TargetPath)) {
    *refused = readOnly || RefusedAccess();
    if (*refused) return 0;
  }
  return MoveFileA(temporary, TargetPath) ? 1 : 0;
}

void ReplaceTarget(ItemEntry* entry, const char* temporary) {
  entry->status = StatusAccessDenied;
  DWORD a = AttributesOf(TargetPath);
  bool exists = a != INVALID_FILE_ATTRIBUTES;
  if (exists && (a & FILE_ATTRIBUTE_DIRECTORY)) return;  // a folder is never replaced
  bool readOnly = exists && (a & FILE_ATTRIBUTE_READONLY);
  if (readOnly) SetReadOnly(TargetPath, false);
  // A font or component that was there is put back into the font table or registered
  // again once a rollback has put its old file back (the walk comes to this record after
  // the old file's).
  if (exists && entry->folderKind == FolderFonts) JournalNote(JournalFontAgain, TargetPath);
  if (exists && (entry->flags & SelfRegister) && !(entry->extraFlags & (RegFile | TypeLibrary)))
    JournalNote(JournalRegisterAgain, TargetPath);
  // With a journal the old file is renamed aside, not overwritten: a rollback puts it
  // back. A file in use refuses the rename, and takes the way below as before.
  bool aside = exists && JournalReplaceAside(TargetPath);
  if (!exists || aside) JournalNote(JournalPlaced, TargetPath, temporary);
  bool refused;
  if (!PutInPlace(temporary, exists && !aside, readOnly, &refused)) {
    if (!exists || aside) JournalWithdraw();
    if (aside) MoveFileA(JournalLastAside(), TargetPath);  // the old file back: its record then finds nothing
    if (readOnly && FileExists(TargetPath)) SetReadOnly(TargetPath, true);  // the old file stays as it was
    if (refused) ReplaceLocked(entry, temporary);
    return;  // otherwise StatusAccessDenied: the new file is not in place
  }
  if (readOnly) SetReadOnly(TargetPath, true);
  entry->status = exists ? StatusReplaced : StatusInstalled;
}

// Compares two open files of the same size in 8 KB chunks. 1 = identical.
static int SameContent(FileHandle a, FileHandle b, uint64_t size) {
  enum : uint32_t { Half = 8192 };
  HeapBlock<uint8_t> buffer(2 * Half);
  if (!buffer) return 0;
  for (uint64_t left = size; left;) {
    uint32_t n = left < Half ? uint32_t(left) : Half;
    if (FileRead(a, buffer.get(), n) || FileRead(b, buffer.get() + Half, n)) return 0;
    if (memcmp(buffer.get(), buffer.get() + Half, n) != 0) return 0;
    left -= n;
  }
  return 1;
}

void ReplaceLocked(ItemEntry* entry, const char* temporary) {
  FileHandle target = FileOpenRead(TargetPath);
  if (target != InvalidFile) {
    int identical = 0;
    uint64_t size = ItemFileSize(entry);
    if (FileSize64(target) == size) {
      FileHandle fresh = FileOpenRead(temporary);
      if (fresh != InvalidFile && FileSize64(fresh) == size) identical = SameContent(target, fresh, size);
      FileClose(fresh);
    }
    FileClose(target);
    if (identical) {
      DeleteFileA(temporary);
      entry->status = StatusReplaced;
      return;
    }
  }
  if (ScheduleOnRestartJournaled(TargetPath, temporary)) {
    RebootMode = RebootNeeded;
    entry->status = StatusAtRestart;
  }
}

bool CountSharedFile(bool onlyCounted) {
  HKEY key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, SharedDllsKey, 0, KEY_ALL_ACCESS | RegistryView, &key) != ERROR_SUCCESS)
    return false;
  // A 64-bit product's count is the file's by the name 64-bit programs know it by.
  char name[LongPathCapacity];
  if (!CopyText(name, sizeof name, TargetPath)) {
    RegCloseKey(key);
    return false;
  }
  NativeSystemName(name, sizeof name);
  DWORD count = 0, type = 0, size = sizeof count;
  LONG r = RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&count), &size);
  if (r == ERROR_SUCCESS && size == sizeof count) {
    if (count != 0xFFFFFFFFu) count++;
  } else if (r == ERROR_FILE_NOT_FOUND && !onlyCounted) {
    count = 1;
    type = REG_DWORD;
  } else {
    // A value of another size belongs to someone else's counting: leave it as it is.
    RegCloseKey(key);
    return false;
  }
  JournalOldValue(HKEY_LOCAL_MACHINE, SharedDllsKey, name);
  bool raised = RegSetValueExA(key, name, 0, type, reinterpret_cast<BYTE*>(&count), sizeof count) == ERROR_SUCCESS;
  RegCloseKey(key);
  return raised;
}
