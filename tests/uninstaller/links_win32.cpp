// Shell links and special folders for the uninstaller's tests (apart from the log
// layouts, whose names the shell headers share).
#include <windows.h>
#include <shlobj.h>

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
