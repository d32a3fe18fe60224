// Test-only stand-ins for the folder macros, until they land: the shell's folders, and
// the tokens the tests use.
#include <windows.h>
#include <shlobj.h>

#include <cstring>
#include <string>

#include "common/path.h"
#include "common/state.h"
#include "integration/macros.h"

int GetSpecialFolderPath(char* buffer, int folder) {
  LPITEMIDLIST list = nullptr;
  // The shell allocates the list and the caller owns it, hence the release below, whether or not
  // the conversion works.
  if (FAILED(SHGetSpecialFolderLocation(nullptr, folder, &list)) || !list) return 0;
  BOOL ok = SHGetPathFromIDListA(list, buffer);
  CoTaskMemFree(list);
  return ok ? 1 : 0;
}

void ResolveFolderMacro(char*) {}

uint32_t ExpandMacros(char* dest, const char* source, uint32_t capacity) {
  std::string out, text = source;
  for (size_t at = 0;;) {
    size_t a = text.find('#', at);
    if (a == std::string::npos) { out += text.substr(at); break; }
    size_t b = text.find('#', a + 1);
    // A "#" without a partner is ordinary text, so the rest is copied unchanged.
    if (b == std::string::npos) { out += text.substr(at); break; }
    out += text.substr(at, a - at);
    std::string token = text.substr(a, b - a + 1);
    // An unknown token keeps this empty value and disappears from the result.
    char value[PathCapacity] = "";
    if (CompareNoCase(token.c_str(), "#InstallDir#") == 0) CopyText(value, sizeof value, InstallDir);
    else if (CompareNoCase(token.c_str(), "#Windows#") == 0) GetWindowsDirectoryA(value, sizeof value);
    // Source texts supply their own separator: "#InstallDir#\x" would otherwise get two
    // backslashes.
    RemoveTrailingBackslash(value);
    out += value;
    at = b + 1;
  }
  if (dest && capacity) CopyText(dest, capacity, out.c_str());
  // This is the full expanded length, even when dest is null or too small.
  return uint32_t(out.size());
}
