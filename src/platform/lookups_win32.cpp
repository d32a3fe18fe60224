// The real system look-ups behind folder macros and the installation-folder rules.
#include <windows.h>
#include <shlobj.h>

#include "common/state.h"
#include "platform/hooks.h"
#include "platform/wow64.h"

namespace {

void LocalDate(uint32_t* year, uint32_t* month, uint32_t* day) {
  SYSTEMTIME t;
  GetLocalTime(&t);
  *year = t.wYear;
  *month = t.wMonth;
  *day = t.wDay;
}

uint32_t WindowsFolder(char* buffer, uint32_t capacity) { return GetWindowsDirectoryA(buffer, capacity); }
uint32_t SystemFolder(char* buffer, uint32_t capacity) { return ProductSystemFolder(buffer, capacity); }

HKEY RootKey(uint32_t root) {
  switch (root) {
    case RootClasses: return HKEY_CLASSES_ROOT;
    case RootLocalMachine: return HKEY_LOCAL_MACHINE;
    case RootUsers: return HKEY_USERS;
    default: return HKEY_CURRENT_USER;
  }
}

int QueryValue(uint32_t root, const char* key, const char* value, bool wow64, char* buffer, uint32_t capacity) {
  HKEY k;
  // A 64-bit product reads the 64-bit view throughout (RegistryView).
  REGSAM access = KEY_READ | (wow64 ? KEY_WOW64_64KEY : 0) | RegistryView;
  if (RegOpenKeyExA(RootKey(root), key, 0, access, &k) != ERROR_SUCCESS)
    return QueryNoKey;
  // Read beside the buffer, so that a failed or oversized read leaves it as it was;
  // the value's type is not checked, and the text is terminated within the capacity.
  char v[MAX_PATH + 1];
  DWORD size = capacity < MAX_PATH ? capacity : MAX_PATH;
  LONG r = RegQueryValueExA(k, value, nullptr, nullptr, reinterpret_cast<BYTE*>(v), &size);
  RegCloseKey(k);
  if (r != ERROR_SUCCESS || capacity == 0) return QueryNoValue;
  v[size < capacity ? size : capacity - 1] = 0;
  lstrcpynA(buffer, v, int(capacity));
  return QueryOk;
}

uint32_t ReadIni(const char* file, const char* section, const char* key, char* buffer, uint32_t capacity) {
  return GetPrivateProfileStringA(section, key, "", buffer, capacity, file);
}

// The test is whether the folder can be made the current directory; the previous
// current directory is put back so that no later look-up (libraries included) starts
// from a folder named by the registry or an INI file.
int FolderExists(const char* path) {
  char previous[MAX_PATH];
  DWORD n = GetCurrentDirectoryA(MAX_PATH, previous);
  if (!SetCurrentDirectoryA(path)) return 0;
  if (n && n < MAX_PATH) SetCurrentDirectoryA(previous);
  return 1;
}

int FoundName(const char* path, char* name) {
  WIN32_FIND_DATAA d;
  HANDLE h = FindFirstFileA(path, &d);
  if (h == INVALID_HANDLE_VALUE) return 0;
  FindClose(h);
  lstrcpynA(name, d.cFileName, MAX_PATH);
  return 1;
}

int SpecialFolder(char* buffer, int folder) {
  LPITEMIDLIST list = nullptr;
  if (SHGetSpecialFolderLocation(nullptr, folder, &list) != S_OK || !list) return 0;
  char v[MAX_PATH];
  BOOL ok = SHGetPathFromIDListA(list, v);
  IMalloc* m;
  if (SHGetMalloc(&m) == S_OK) {
    m->Free(list);
    m->Release();
  }
  if (!ok) return 0;
  lstrcpynA(buffer, v, MAX_PATH);
  return 1;
}

}  // namespace

SystemLookups Lookups = {LocalDate, WindowsFolder, SystemFolder, QueryValue, ReadIni, FolderExists, FoundName, SpecialFolder};
