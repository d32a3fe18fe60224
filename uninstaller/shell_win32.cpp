// The shell's special folders, apart from the log's record layouts (whose names the
// shell headers share).
#include <windows.h>
#include <shlobj.h>

#include "uninstaller/shell.h"

bool GetShellFolder(int csidl, char* path) {
  LPITEMIDLIST list = nullptr;
  path[0] = 0;
  if (SHGetSpecialFolderLocation(nullptr, csidl, &list) != S_OK || !list) return false;
  bool got = SHGetPathFromIDListA(list, path) != FALSE;
  CoTaskMemFree(list);
  if (!got) path[0] = 0;
  return got;
}
