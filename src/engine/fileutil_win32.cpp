#include <windows.h>

#include <cstring>

#include "common/memory.h"
#include "common/path.h"
#include "engine/fileutil.h"
#include "engine/journal.h"
#include "format/journal.h"

// Enters the folder, creating it first when it cannot be entered. 0 or 1.
static int EnterOrCreate(const char* folder) {
  if (SetCurrentDirectoryA(folder)) return 0;
  JournalNote(JournalFolder, folder);
  if (!CreateDirectoryA(folder, nullptr)) {
    JournalWithdraw();  // not made by us (or not made): never removed by a rollback
    return 1;
  }
  return SetCurrentDirectoryA(folder) ? 0 : 1;
}

int CreateFolderChain(const char* path) {
  // The walk enters each folder it reaches, so a relative path is made full first:
  // its later prefixes would otherwise be taken relative to the folders entered.
  char full[MAX_PATH];
  bool absolute = (path[0] == '\\' && path[1] == '\\') || (path[0] && path[1] == ':' && path[2] == '\\');
  if (!absolute && strchr(path, '\\')) {
    DWORD n = GetFullPathNameA(path, MAX_PATH, full, nullptr);
    if (n > 0 && n < MAX_PATH) path = full;
  }
  size_t length = strlen(path);
  HeapBlock<char> copy(length + 4);
  if (!copy) return -1;
  memset(copy.get(), 0, length + 4);
  char* text = copy.get();
  memcpy(text, path, length);
  if (char* last = strrchr(text, '\\')) last[1] = 0;

  // Files of one folder follow each other in the item table. The current directory is
  // the folder of the previous file then, and a process's current directory cannot be
  // removed: nothing is to be created or entered. Otherwise the folder itself is tried
  // (entered, else created) before the walk, which creates what is missing. Each
  // entering costs a file-system round trip (under Wine a server call), a comparison
  // costs nothing.
  size_t folderLength = strlen(text);
  bool rooted = (text[0] == '\\' && text[1] == '\\') || (text[0] && text[1] == ':' && text[2] == '\\');
  if (rooted && folderLength > 3 && text[folderLength - 1] == '\\') {
    char current[MAX_PATH];
    DWORD n = GetCurrentDirectoryA(MAX_PATH, current);
    if (n == folderLength - 1 && memcmp(current, text, n) == 0) return 0;
    text[folderLength - 1] = 0;
    bool entered = SetCurrentDirectoryA(text) != 0;
    // A new folder whose parent is there (a tree listed in order): made at once, with no
    // walk from the drive down, which enters every folder on the way.
    if (!entered) {
      JournalNote(JournalFolder, text);
      if (CreateDirectoryA(text, nullptr)) entered = SetCurrentDirectoryA(text) != 0;
      else JournalWithdraw();
    }
    text[folderLength - 1] = '\\';
    if (entered) return 0;
  }

  // The first backslash that ends a component which may need creating: never the
  // server or share of a network path, never a drive root.
  char* from;
  if (text[0] == '\\' && text[1] == '\\') {
    from = strchr(text + 2, '\\');
    if (from) from = strchr(from + 1, '\\');
  } else if (text[0] && text[1] == ':' && text[2] == '\\') {
    from = strchr(text + 3, '\\');
  } else {
    from = strchr(text, '\\');
  }

  HeapBlock<char> prefix(PathCapacity);
  if (!prefix) return -1;
  memset(prefix.get(), 0, PathCapacity);
  int result = 0;
  if (!from) {
    RemoveTrailingBackslash(text);
    result = CopyText(prefix.get(), PathCapacity, text) ? EnterOrCreate(prefix.get()) : 1;
  }
  for (char* at = from; at && result == 0; at = strchr(at + 1, '\\')) {
    size_t n = size_t(at - text);
    if (n >= PathCapacity) return 1;  // no folder of this length can exist
    memcpy(prefix.get(), text, n);
    prefix.get()[n] = 0;
    result = EnterOrCreate(prefix.get());
  }
  return result;
}
