// The operations deferred to the next start of Windows: the launch key's values, files
// replaced or deleted then, and the temporary copies of programs that run then.
#include "platform/restart.h"

#include <windows.h>

#include <cstring>

#include "common/memory.h"
#include "common/path.h"
#include "common/state.h"
#include "platform/scrambled.h"
#include "platform/state.h"

int32_t LaunchValueCounter;

namespace {

constexpr auto LaunchKey = Scramble("Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce");
static_assert(sizeof LaunchKey.bytes <= 64);

}  // namespace

void LaunchKeyPath(char* dest) { Unscramble(dest, LaunchKey); }

// The Windows folder's Temp with a trailing backslash, in folder (PathCapacity).
static bool WindowsTemp(char* folder) {
  UINT n = GetWindowsDirectoryA(folder, PathCapacity);
  return n != 0 && n < PathCapacity && AddTrailingBackslash(folder, PathCapacity) &&
         AppendText(folder, PathCapacity, "Temp\\");
}

typedef BOOL(WINAPI* DescriptorFromTextProc)(LPCSTR, DWORD, PSECURITY_DESCRIPTOR*, PULONG);

// Both kinds of copy: the numbered name in the user's temporary folder, or (machine) in
// a new folder of that name without its extension below the Windows Temp.
static FileHandle CreateProgramCopy(char* path, const char* nameFormat, bool machine) {
  char folder[PathCapacity];
  SECURITY_ATTRIBUTES rights = {sizeof rights, nullptr, FALSE};
  if (machine) {
    HMODULE advapi = GetModuleHandleA("advapi32.dll");
    auto fromText = advapi ? reinterpret_cast<DescriptorFromTextProc>(reinterpret_cast<void*>(
                                 GetProcAddress(advapi, "ConvertStringSecurityDescriptorToSecurityDescriptorA")))
                           : nullptr;
    if (!IsNT || !fromText || !WindowsTemp(folder) ||
        !fromText(AdministratorsOnly, 1 /* SDDL_REVISION_1 */, &rights.lpSecurityDescriptor, nullptr)) {
      path[0] = 0;
      return InvalidFile;
    }
  } else {
    DWORD n = GetTempPathA(PathCapacity, folder);
    if (n == 0 || n >= PathCapacity || !AddTrailingBackslash(folder, sizeof folder)) return InvalidFile;
  }
  FileHandle file = InvalidFile;
  constexpr int LastTempNumber = 998;
  for (int number = 1; number <= LastTempNumber; ++number) {
    char name[1025];  // wsprintfA writes at most 1,024 characters
    wsprintfA(name, nameFormat, number);
    if (!CopyText(path, PathCapacity, folder) || !AppendText(path, PathCapacity, name)) break;
    char own[PathCapacity];
    if (machine) {
      CopyText(own, sizeof own, path);
      if (char* dot = strrchr(own + strlen(folder), '.')) *dot = 0;
      if (!CopyText(path, PathCapacity, own) || !AppendText(path, PathCapacity, "\\") ||
          !AppendText(path, PathCapacity, name))
        break;
      // A new folder only: one that exists may be anyone's, whatever its name.
      if (!CreateDirectoryA(own, &rights)) {
        if (GetLastError() == ERROR_ALREADY_EXISTS) continue;
        break;
      }
    } else {
      FileHandle existing = FileOpenRead(path);
      if (existing != InvalidFile) {
        FileClose(existing);
        continue;
      }
    }
    // CREATE_NEW: a name that exists but cannot be read is someone's file, not free.
    HANDLE h = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      file = FileHandle(h);
      break;
    }
    if (machine) {
      RemoveDirectoryA(own);  // the folder made for it stays empty: taken away again
      break;
    }
  }
  if (machine) LocalFree(rights.lpSecurityDescriptor);
  if (file == InvalidFile) path[0] = 0;
  return file;
}

FileHandle CreateTempProgramFile(char* path, const char* nameFormat) { return CreateProgramCopy(path, nameFormat, false); }
FileHandle CreateMachineProgramFile(char* path, const char* nameFormat) { return CreateProgramCopy(path, nameFormat, true); }

bool MachineCopyFolder(const char* program, char* folder) {
  char temp[PathCapacity];
  if (!WindowsTemp(temp) || !CopyText(folder, PathCapacity, program)) return false;
  size_t n = strlen(temp);
  char* slash = strrchr(folder, '\\');
  if (!slash || size_t(slash - folder) <= n) return false;
  *slash = 0;
  // <Temp>\name\name.ext: the folder's name is the program's without its extension.
  char stem[PathCapacity], head[PathCapacity];
  CopyText(stem, sizeof stem, slash + 1);
  if (char* dot = strrchr(stem, '.')) *dot = 0;
  CopyText(head, sizeof head, folder);
  head[n] = 0;
  const char* own = folder + n;
  return CompareNoCase(head, temp) == 0 && !strchr(own, '\\') && CompareNoCase(own, stem) == 0;
}

void* OpenLaunchKey(bool* machine) {
  char path[64];
  LaunchKeyPath(path);
  HKEY key;
  if (machine) *machine = true;
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, path, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key,
                      nullptr) == ERROR_SUCCESS)
    return key;
  if (machine) *machine = false;
  if (RegCreateKeyA(HKEY_CURRENT_USER, path, &key) == ERROR_SUCCESS) return key;
  return nullptr;
}

int StoreLaunchValue(void* key, const char* command, void (*before)(const char* name)) {
  constexpr int32_t LaunchValueLimit = 100;  // names with the numbers 000 to 099
  while (LaunchValueCounter < LaunchValueLimit) {
    char name[16];
    wsprintfA(name, "%s%3.3d", "QXLaunch", int(LaunchValueCounter++));
    // Asked for its size only: a value of any length counts as taken.
    if (RegQueryValueExA(HKEY(key), name, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS) continue;
    if (before) before(name);
    return RegSetValueExA(HKEY(key), name, 0, REG_SZ, reinterpret_cast<const BYTE*>(command),
                          DWORD(strlen(command) + 1)) == ERROR_SUCCESS
               ? 1
               : 0;
  }
  return 2;
}

int ScheduleInWininit(const char* iniPath, const char* newName, const char* existing) {
  char shortExisting[PathCapacity], shortNew[PathCapacity];
  DWORD n = GetShortPathNameA(existing, shortExisting, sizeof shortExisting);
  if (n == 0 || n >= sizeof shortExisting) CopyText(shortExisting, sizeof shortExisting, existing);
  if (newName) {
    n = GetShortPathNameA(newName, shortNew, sizeof shortNew);
    if (n == 0 || n >= sizeof shortNew) CopyText(shortNew, sizeof shortNew, newName);
    WritePrivateProfileStringA("Rename", shortNew, shortExisting, iniPath);
    WritePrivateProfileStringA(nullptr, nullptr, nullptr, iniPath);  // flush the profile cache
    return 1;
  }
  // The profile functions cannot write a second key of the same name, and the key NUL
  // (delete) may occur many times: write a placeholder key, then rename it in the file.
  WritePrivateProfileStringA("Rename", "xyz", shortExisting, iniPath);
  WritePrivateProfileStringA(nullptr, nullptr, nullptr, iniPath);
  FileOwner file(FileOpenReadWrite(iniPath));
  uint32_t size = FileSize(file.h);
  if (!file.valid() || size == 0xFFFFFFFFu || size < 4) return 1;
  size_t length = strlen(shortExisting);
  HeapBlock<char> text;
  if (!AllocateZero(text.p, size + 512) || FileRead(file.h, text.get(), size)) return 1;
  for (uint32_t i = 0; i < size - 4; ++i) {
    char* at = text.get() + i;
    if (memcmp(at, "xyz=", 4) == 0 && i + 4 + length <= size && memcmp(at + 4, shortExisting, length) == 0) {
      memcpy(at, "NUL", 3);
      if (FileSeek(file.h, 0, SeekStart) == 0) FileWrite(file.h, text.get(), size);
      break;
    }
  }
  return 1;
}

int ScheduleOnRestart(const char* newName, const char* existing) {
  if (newName) {
    DWORD attributes = GetFileAttributesA(newName);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY))
      SetFileAttributesA(newName, attributes & ~DWORD(FILE_ATTRIBUTE_READONLY));
  }
  if (IsNT) {
    DWORD flags = newName ? MOVEFILE_REPLACE_EXISTING | MOVEFILE_DELAY_UNTIL_REBOOT : MOVEFILE_DELAY_UNTIL_REBOOT;
    return MoveFileExA(existing, newName, flags) ? 1 : 0;
  }
  char ini[PathCapacity];
  UINT n = GetWindowsDirectoryA(ini, sizeof ini);
  if (n == 0 || n >= sizeof ini) return 1;  // no Windows folder: nothing can be written
  if (!AddTrailingBackslash(ini, sizeof ini) || !AppendText(ini, sizeof ini, "WININIT.INI")) return 1;
  return ScheduleInWininit(ini, newName, existing);
}
