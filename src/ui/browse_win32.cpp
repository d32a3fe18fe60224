// The folder picker of the destination page. Kept apart: the shell's headers and the
// archive layout both name a FolderItem.
#include <windows.h>
#include <shlobj.h>

#include <cstring>

#include "archive/messages.h"
#include "format/messages.h"

int BrowseForFolder(HWND owner, char* path);

namespace {
int CALLBACK BrowseCallback(HWND dialog, UINT message, LPARAM lParam, LPARAM data) {
  if (message == BFFM_INITIALIZED) {
    const char* start = reinterpret_cast<const char*>(data);
    // Making the start folder the current directory doubles as the test that it exists; when this
    // fails, nothing is preselected and OK starts disabled.
    if (start && *start && SetCurrentDirectoryA(start)) {
      SendMessageA(dialog, BFFM_SETSELECTIONA, TRUE, data);
      SendMessageA(dialog, BFFM_ENABLEOK, 0, TRUE);
    } else {
      SendMessageA(dialog, BFFM_ENABLEOK, 0, FALSE);
    }
  } else if (message == BFFM_SELCHANGED) {
    char path[MAX_PATH];
    path[0] = 0;
    // Shell items without a file system path fail here, so OK stays enabled only for a selection
    // that yields a path.
    BOOL ok = SHGetPathFromIDListA(reinterpret_cast<LPCITEMIDLIST>(lParam), path) && path[0];
    SendMessageA(dialog, BFFM_ENABLEOK, 0, ok);
  }
  return 0;
}
}  // namespace

// The buffer works both ways: it holds the start folder on entry and receives the choice, so it
// needs room for MAX_PATH characters. Its content is a result only when 1 is returned.
int BrowseForFolder(HWND owner, char* path) {
  IMalloc* allocator = nullptr;
  if (FAILED(SHGetMalloc(&allocator)) || !allocator) return 0;
  BROWSEINFOA info;
  memset(&info, 0, sizeof info);
  info.hwndOwner = owner;
  info.pszDisplayName = path;
  info.lpszTitle = GetString(GroupMessages, MessageBrowseTitle);
  info.ulFlags = 0x40;  // BIF_NEWDIALOGSTYLE
  info.lpfn = BrowseCallback;
  info.lParam = LPARAM(path);
  int chosen = 0;
  if (LPITEMIDLIST list = SHBrowseForFolderA(&info)) {
    chosen = SHGetPathFromIDListA(list, path) ? 1 : 0;
    // The shell allocated the list, so its own allocator must free it.
    allocator->Free(list);
  }
  allocator->Release();
  return chosen;
}

