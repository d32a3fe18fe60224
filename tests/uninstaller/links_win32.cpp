// Shell links and special folders for the uninstaller's tests (apart from the log
// layouts, whose names the shell headers share).
#include <windows.h>
#include <shlobj.h>
#include <winioctl.h>

#include <cstring>

#include <string>

// Looks up a special folder's path and writes .lnk files, both through the Windows shell's COM
// interfaces. A failed folder lookup comes back as an empty string and a failed link as false, so
// callers can assert on either result.
std::string TestShellFolder(int csidl) {
  char path[MAX_PATH] = "";
  LPITEMIDLIST list = nullptr;
  if (SHGetSpecialFolderLocation(nullptr, csidl, &list) != S_OK || !list) return "";
  if (!SHGetPathFromIDListA(list, path)) path[0] = 0;
  CoTaskMemFree(list);
  return path;
}

bool TestMakeShellLink(const std::string& link, const std::string& target) {
  CoInitialize(nullptr);
  IShellLinkA* shell = nullptr;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                              reinterpret_cast<void**>(&shell))))
    return false;
  shell->SetPath(target.c_str());
  IPersistFile* file = nullptr;
  bool saved = false;
  if (SUCCEEDED(shell->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
    wchar_t wide[MAX_PATH];
    // IPersistFile::Save takes a wide path, so the ANSI link path is converted first; the length
    // -1 carries the terminating NUL along.
    MultiByteToWideChar(CP_ACP, 0, link.c_str(), -1, wide, MAX_PATH);
    saved = SUCCEEDED(file->Save(wide, TRUE));
    file->Release();
  }
  shell->Release();
  return saved;
}

// A folder link at `link` (which must not exist) to the folder `target`: a junction
// where the file system takes one (FSCTL_SET_REPARSE_POINT); under Wine, which takes
// none, a Linux symbolic link, which Wine shows as a reparse point. False when neither.
bool TestMakeFolderLink(const std::string& link, const std::string& target) {
  if (!CreateDirectoryA(link.c_str(), nullptr)) return false;
  HANDLE h = CreateFileA(link.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                         FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h != INVALID_HANDLE_VALUE) {
    struct {
      DWORD tag;
      WORD dataLength, reserved, substituteOffset, substituteLength, printOffset, printLength;
      WCHAR names[2 * MAX_PATH + 8];
    } point = {};
    int n = MultiByteToWideChar(CP_ACP, 0, ("\\??\\" + target).c_str(), -1, point.names, MAX_PATH) - 1;
    point.tag = IO_REPARSE_TAG_MOUNT_POINT;
    point.substituteLength = WORD(2 * n);
    point.printOffset = WORD(2 * (n + 1));
    point.dataLength = WORD(8 + 2 * (n + 2));
    DWORD got;
    BOOL made = n > 0 && DeviceIoControl(h, FSCTL_SET_REPARSE_POINT, &point, point.dataLength + 8u, nullptr, 0, &got, nullptr);
    CloseHandle(h);
    if (made) return true;
  }
  RemoveDirectoryA(link.c_str());
  typedef char*(__cdecl * UnixNameProc)(const WCHAR*);
  auto unixName = reinterpret_cast<UnixNameProc>(
      reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")));
  if (!unixName) return false;
  WCHAR wide[MAX_PATH];
  MultiByteToWideChar(CP_ACP, 0, target.c_str(), -1, wide, MAX_PATH);
  char* to = unixName(wide);
  MultiByteToWideChar(CP_ACP, 0, link.c_str(), -1, wide, MAX_PATH);
  char* at = unixName(wide);
  long r = -1;
  // The process is a Linux process: symlink(2) through the 32-bit system call gate.
  if (to && at) asm volatile("int $0x80" : "=a"(r) : "a"(83), "b"(to), "c"(at) : "memory");
  HeapFree(GetProcessHeap(), 0, to);
  HeapFree(GetProcessHeap(), 0, at);
  return r == 0;
}
