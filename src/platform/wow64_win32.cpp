#include "platform/wow64.h"

#include <windows.h>

#include <cstring>

#include "common/path.h"
#include "common/state.h"
#include "platform/syslib.h"

static const char NativeAlias[] = "\\Sysnative";

uint32_t ProductSystemFolder(char* buffer, uint32_t capacity) {
  if (!RegistryView) return GetSystemDirectoryA(buffer, capacity);
  UINT n = GetWindowsDirectoryA(buffer, capacity);
  if (n == 0 || n >= capacity) return 0;
  RemoveTrailingBackslash(buffer);
  if (!AppendText(buffer, capacity, NativeAlias)) return 0;
  return uint32_t(strlen(buffer));
}

void NativeSystemName(char* path, uint32_t capacity) {
  if (!RegistryView) return;
  char alias[MAX_PATH + 16];
  if (!ProductSystemFolder(alias, MAX_PATH)) return;
  size_t n = strlen(alias);
  if (strlen(path) < n || (path[n] != '\\' && path[n] != 0)) return;
  char was = path[n];
  path[n] = 0;
  bool inside = CompareNoCase(path, alias) == 0;
  path[n] = was;
  if (!inside) return;
  // "\System32" is one character shorter than the alias: the rest moves up by one.
  static const char Native[] = "\\System32";
  char* at = path + n - (sizeof NativeAlias - 1);
  memcpy(at, Native, sizeof Native - 1);
  memmove(at + sizeof Native - 1, path + n, strlen(path + n) + 1);
  (void)capacity;
}

bool IsWindows64(bool arm64) {
  HMODULE kernel = GetModuleHandleA("kernel32.dll");
  if (arm64) {
    auto machines = LookUpProc<BOOL(WINAPI*)(HANDLE, USHORT*, USHORT*)>(kernel, "IsWow64Process2");
    USHORT process = 0, native = 0;
    return machines && machines(GetCurrentProcess(), &process, &native) && native == IMAGE_FILE_MACHINE_ARM64;
  }
  auto wow64 = LookUpProc<BOOL(WINAPI*)(HANDLE, BOOL*)>(kernel, "IsWow64Process");
  BOOL under = FALSE;
  return wow64 && wow64(GetCurrentProcess(), &under) && under;
}

long DeleteKeyInView(void* root, const char* path) {
  char parent[MAX_PATH];
  if (!CopyText(parent, sizeof parent, path)) return ERROR_FILENAME_EXCED_RANGE;
  char* last = strrchr(parent, '\\');
  if (!RegistryView || !last) return RegDeleteKeyA(HKEY(root), path);
  *last = 0;
  HKEY key;
  LONG r = RegOpenKeyExA(HKEY(root), parent, 0, KEY_ENUMERATE_SUB_KEYS | DELETE | KEY_QUERY_VALUE | RegistryView,
                         &key);
  if (r != ERROR_SUCCESS) return r;
  r = RegDeleteKeyA(key, last + 1);
  RegCloseKey(key);
  return r;
}
