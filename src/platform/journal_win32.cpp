// The undo actions of the installation journal and its file, on the system's own calls.
#include <windows.h>

#include <cstring>

#include "common/memory.h"
#include "common/path.h"
#include "common/state.h"
#include "platform/journal.h"
#include "platform/wow64.h"

static bool Exists(const char* path) { return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES; }

static void ClearReadOnly(const char* path) {
  DWORD a = GetFileAttributesA(path);
  if (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_READONLY))
    SetFileAttributesA(path, (a & ~DWORD(FILE_ATTRIBUTE_READONLY)) | FILE_ATTRIBUTE_NORMAL);
}

static bool DeleteOne(const char* path) {
  ClearReadOnly(path);
  return DeleteFileA(path) || !Exists(path);
}

static bool RenameBack(const char* target, const char* aside) {
  if (Exists(target)) ClearReadOnly(target);
  if (IsNT) return MoveFileExA(aside, target, MOVEFILE_REPLACE_EXISTING) != 0;
  if (Exists(target) && !DeleteFileA(target)) return false;
  return MoveFileA(aside, target) != 0;
}

static bool Discard(const char* aside) {
  if (DeleteOne(aside)) return true;
  // Still in use (a program of the old version runs): it goes at the next restart.
  return IsNT && MoveFileExA(aside, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT) != 0;
}

static bool RemoveFolder(const char* path) {
  if (!Exists(path)) return true;
  // Something that is not ours is inside: the folder stays, as it should.
  return RemoveDirectoryA(path) != 0;
}

// The predefined roots only: a damaged or planted number never names another handle.
static HKEY RootKey(uint32_t root) {
  switch (root) {
    case 0x80000000u:
    case 0x80000001u:
    case 0x80000002u:
    case 0x80000003u: return reinterpret_cast<HKEY>(uintptr_t(root));
    default: return nullptr;
  }
}

static bool RemoveKey(uint32_t root, const char* path) {
  HKEY r = RootKey(root), key;
  if (!r || !*path) return false;
  if (RegOpenKeyExA(r, path, 0, KEY_READ | RegistryView, &key) != ERROR_SUCCESS) return true;  // gone already
  DWORD subkeys = 0, values = 0;
  LONG q = RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values, nullptr, nullptr,
                            nullptr, nullptr);
  RegCloseKey(key);
  if (q != ERROR_SUCCESS || subkeys || values) return false;  // someone else's values stay
  return DeleteKeyInView(r, path) == ERROR_SUCCESS;
}

static bool RestoreValue(uint32_t root, const char* path, const char* name, uint32_t type, const uint8_t* data,
                         uint32_t size) {
  HKEY r = RootKey(root), key;
  if (!r) return false;
  bool remove = type == 0xFFFFFFFFu;
  if (RegOpenKeyExA(r, path, 0, KEY_SET_VALUE | RegistryView, &key) != ERROR_SUCCESS) return remove;
  LONG result = remove ? RegDeleteValueA(key, *name ? name : nullptr)
                       : RegSetValueExA(key, *name ? name : nullptr, 0, type, data, size);
  RegCloseKey(key);
  return result == ERROR_SUCCESS || (remove && result == ERROR_FILE_NOT_FOUND);
}

static bool RestoreIni(const char* file, const char* section, const char* key, const char* value) {
  BOOL written = WritePrivateProfileStringA(section, key, value, file);
  WritePrivateProfileStringA(nullptr, nullptr, nullptr, file);  // flush the profile cache
  return written != 0;
}

// The NT family keeps the restart operations as pairs of names in one multi-string
// value: the source ("\??\C:\dir\a.$$A") and the new name ("!\??\C:\dir\a.dll" when it
// replaces, empty for a deletion). The pair of ours is taken out; the rest stays.
static const char PendingKey[] = "SYSTEM\\CurrentControlSet\\Control\\Session Manager";
static const WCHAR PendingValue[] = L"PendingFileRenameOperations";

// The pair's name in the list's form, without the "\??\" and "!" marks.
static const WCHAR* Bare(const WCHAR* name) {
  if (name[0] == '!') name++;
  if (name[0] == '\\' && name[1] == '?' && name[2] == '?' && name[3] == '\\') name += 4;
  return name;
}

// A name as ScheduleInWininit wrote it: the short form when there is one.
static void ShortName(char* out, const char* path) {
  DWORD n = GetShortPathNameA(path, out, PathCapacity);
  if (n == 0 || n >= PathCapacity) CopyText(out, PathCapacity, path);
}

// Case-insensitive equality of text and the n bytes at line (ended for the compare).
static bool SameText(char* line, size_t n, const char* text) {
  if (strlen(text) != n) return false;
  char was = line[n];
  line[n] = 0;
  bool same = CompareNoCase(line, text) == 0;
  line[n] = was;
  return same;
}

bool UnscheduleInWininit(const char* ini, const char* existing, const char* newName) {
  char source[PathCapacity], target[PathCapacity];
  ShortName(source, existing);
  if (*newName) ShortName(target, newName);
  else CopyText(target, sizeof target, "NUL");
  FileOwner f(FileOpenReadWrite(ini));
  if (!f.valid()) return !Exists(ini);
  uint32_t size = FileSize(f.h);
  if (size == 0xFFFFFFFFu || size > (1u << 20)) return false;
  HeapBlock<char> text(size + 1);
  if (!text || (size && FileRead(f.h, text.get(), size))) return false;
  char* t = text.get();
  t[size] = 0;
  // The first line "target=source" of the Rename section goes, with its line end.
  bool inRename = false;
  for (uint32_t at = 0; at < size;) {
    uint32_t end = at;
    while (end < size && t[end] != '\n') end++;
    uint32_t next = end < size ? end + 1 : end;
    uint32_t stop = end > at && t[end - 1] == '\r' ? end - 1 : end;
    char* line = t + at;
    if (stop > at && line[0] == '[') {
      inRename = SameText(line, stop - at, "[Rename]");
    } else if (inRename) {
      char* equals = static_cast<char*>(memchr(line, '=', stop - at));
      if (equals && SameText(line, size_t(equals - line), target) &&
          SameText(equals + 1, size_t(t + stop - equals - 1), source)) {
        memmove(t + at, t + next, size - next);
        uint32_t left = size - (next - at);
        return FileSeek(f.h, 0, SeekStart) == 0 && (!left || FileWrite(f.h, t, left) == 0) &&
               SetEndOfFile(HANDLE(f.h));
      }
    }
    at = next;
  }
  return true;
}

static bool Unschedule(const char* existing, const char* newName) {
  if (!IsNT) {
    char ini[PathCapacity];
    UINT n = GetWindowsDirectoryA(ini, sizeof ini);
    return n && n < sizeof ini && AddTrailingBackslash(ini, sizeof ini) && AppendText(ini, sizeof ini, "WININIT.INI") &&
           UnscheduleInWininit(ini, existing, newName);
  }
  WCHAR source[LongPathCapacity], target[LongPathCapacity];
  if (!MultiByteToWideChar(CP_ACP, 0, existing, -1, source, LongPathCapacity) ||
      !MultiByteToWideChar(CP_ACP, 0, newName, -1, target, LongPathCapacity))
    return false;
  HKEY key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, PendingKey, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, &key) != ERROR_SUCCESS)
    return true;  // no list: nothing of ours is in it
  DWORD type = 0, size = 0;
  bool done = true;
  if (RegQueryValueExW(key, PendingValue, nullptr, &type, nullptr, &size) == ERROR_SUCCESS && type == REG_MULTI_SZ &&
      size >= sizeof(WCHAR)) {
    DWORD count = size / sizeof(WCHAR);
    HeapBlock<WCHAR> list((count + 2) * sizeof(WCHAR));
    done = false;
    if (list && RegQueryValueExW(key, PendingValue, nullptr, &type, reinterpret_cast<BYTE*>(list.get()), &size) ==
                    ERROR_SUCCESS) {
      WCHAR* w = list.get();
      count = size / sizeof(WCHAR);
      w[count] = w[count + 1] = 0;
      // Walks the pairs, moving every pair that is not ours down over the removed ones.
      DWORD read = 0, kept = 0;
      bool found = false;
      while (read < count && w[read]) {
        const WCHAR* from = w + read;
        DWORD fromLength = DWORD(lstrlenW(from)) + 1;
        const WCHAR* to = from + fromLength;
        DWORD toLength = read + fromLength < count ? DWORD(lstrlenW(to)) + 1 : 1;
        bool ours = !found && lstrcmpiW(Bare(from), source) == 0 && lstrcmpiW(Bare(to), target) == 0;
        if (ours) {
          found = true;
        } else {
          memmove(w + kept, from, (fromLength + toLength) * sizeof(WCHAR));
          kept += fromLength + toLength;
        }
        read += fromLength + toLength;
      }
      if (!found) {
        done = true;
      } else if (kept == 0) {
        done = RegDeleteValueW(key, PendingValue) == ERROR_SUCCESS;
      } else {
        w[kept] = 0;
        done = RegSetValueExW(key, PendingValue, 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(w),
                              (kept + 1) * sizeof(WCHAR)) == ERROR_SUCCESS;
      }
    }
  }
  RegCloseKey(key);
  return done;
}

static bool CutLog(const char* path, uint32_t length, const uint8_t* tail, uint32_t tailSize) {
  if (length < tailSize) return false;
  FileOwner f(FileOpenReadWrite(path));
  if (!f.valid()) return !Exists(path);  // removed with the uninstaller it was on
  uint32_t size = FileSize(f.h);
  if (size == 0xFFFFFFFFu || size < length - tailSize) return false;
  if (FileSeek(f.h, int32_t(length), SeekStart) != length || !SetEndOfFile(HANDLE(f.h))) return false;
  return FileSeek(f.h, int32_t(length - tailSize), SeekStart) == length - tailSize &&
         FileWrite(f.h, tail, tailSize) == 0;
}

void SystemUndoActions(UndoActions* a) {
  *a = UndoActions{};
  a->deleteFile = DeleteOne;
  a->renameBack = RenameBack;
  a->discard = Discard;
  a->removeFolder = RemoveFolder;
  a->removeKey = RemoveKey;
  a->restoreValue = RestoreValue;
  a->restoreIni = RestoreIni;
  a->unschedule = Unschedule;
  a->cutLog = CutLog;
  a->exists = Exists;
}

bool JournalPathFor(char* out, const char* product, bool machine) {
  if (!product || !*product) return false;
  UINT n = machine ? GetWindowsDirectoryA(out, PathCapacity) : GetTempPathA(PathCapacity, out);
  if (n == 0 || n >= PathCapacity || !AddTrailingBackslash(out, PathCapacity)) return false;
  // The product's name as a file name: characters a name cannot hold become '_'.
  char name[PathCapacity] = "~";
  size_t at = 1;
  for (const char* p = product; *p && at < 64; p++) {
    unsigned char c = static_cast<unsigned char>(*p);
    bool plain = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-' ||
                 c == '_' || c == '.' || c == ' ';
    name[at++] = plain ? char(c) : '_';
  }
  name[at] = 0;
  return AppendText(out, PathCapacity, name) && AppendText(out, PathCapacity, ".setup-journal");
}

FileHandle CreateJournalFile(const char* path) {
  HANDLE h = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_WRITE_THROUGH, nullptr);
  return h == INVALID_HANDLE_VALUE ? InvalidFile : FileHandle(h);
}

int AppendJournal(FileHandle journal, const void* bytes, uint32_t size) { return FileWrite(journal, bytes, size); }
