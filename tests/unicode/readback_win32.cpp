// Reads names back through the W API, as UTF-16, whatever code page this program runs in.
//
//   readback CHECKS
//
// CHECKS is a UTF-8 file of tab-separated lines, each one check:
//   file PATH                       PATH names a file, every component spelt exactly so
//   folder PATH                     the same for a folder
//   gone PATH                       nothing at PATH
//   value KEY NAME DATA             HKCU\KEY has the REG_SZ value NAME holding DATA
//   nokey KEY                       HKCU\KEY does not exist
//   ini FILE SECTION KEY DATA       the INI file's entry reads DATA
//   noini FILE SECTION KEY          the INI file has no such entry
//   link FILE TARGET ARGUMENTS      the shell link FILE points to TARGET with ARGUMENTS
// Prints one line per failed check and exits with the number of failures.
#include <windows.h>
#include <objbase.h>
#include <shlobj.h>

#include <cstdio>
#include <string>
#include <vector>

static std::wstring Wide(const std::string& s) {
  int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, s.data(), int(s.size()), nullptr, 0);
  std::wstring w(size_t(n), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, s.data(), int(s.size()), w.data(), n);
  return w;
}

static std::string Narrow(const std::wstring& w) {
  int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), int(w.size()), nullptr, 0, nullptr, nullptr);
  std::string s(size_t(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.data(), int(w.size()), s.data(), n, nullptr, nullptr);
  return s;
}

// Every component of an existing path as the file system spells it, compared exactly.
static bool SpeltExactly(const std::wstring& path, bool folder, std::string& why) {
  DWORD a = GetFileAttributesW(path.c_str());
  if (a == INVALID_FILE_ATTRIBUTES) { why = "not found"; return false; }
  if (bool(a & FILE_ATTRIBUTE_DIRECTORY) != folder) { why = folder ? "not a folder" : "not a file"; return false; }
  for (size_t end = path.size(); end > 3;) {
    size_t slash = path.rfind(L'\\', end - 1);
    if (slash == std::wstring::npos) break;
    std::wstring part = path.substr(0, end), name = path.substr(slash + 1, end - slash - 1);
    WIN32_FIND_DATAW d;
    HANDLE h = FindFirstFileW(part.c_str(), &d);
    if (h == INVALID_HANDLE_VALUE) { why = "cannot list " + Narrow(part); return false; }
    FindClose(h);
    if (name != d.cFileName) { why = "spelt " + Narrow(d.cFileName) + ", not " + Narrow(name); return false; }
    end = slash;
  }
  return true;
}

static bool ReadValue(const std::wstring& key, const std::wstring& name, std::wstring& data) {
  HKEY k;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS) return false;
  wchar_t buf[2048];
  DWORD type = 0, size = sizeof buf - sizeof(wchar_t);
  LONG r = RegQueryValueExW(k, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(buf), &size);
  RegCloseKey(k);
  if (r != ERROR_SUCCESS || type != REG_SZ) return false;
  buf[size / sizeof(wchar_t)] = 0;
  data = buf;
  return true;
}

static bool ReadLink(const std::wstring& file, std::wstring& target, std::wstring& arguments) {
  IShellLinkW* link = nullptr;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                              reinterpret_cast<void**>(&link))))
    return false;
  IPersistFile* persist = nullptr;
  bool ok = SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&persist)));
  wchar_t buf[MAX_PATH * 2] = L"";
  ok = ok && SUCCEEDED(persist->Load(file.c_str(), STGM_READ));
  ok = ok && SUCCEEDED(link->GetPath(buf, MAX_PATH * 2, nullptr, 0));
  target = buf;
  buf[0] = 0;
  ok = ok && SUCCEEDED(link->GetArguments(buf, MAX_PATH * 2));
  arguments = buf;
  if (persist) persist->Release();
  link->Release();
  return ok;
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: readback CHECKS\n");
    return 100;
  }
  FILE* in = fopen(argv[1], "rb");
  if (!in) {
    fprintf(stderr, "cannot read %s\n", argv[1]);
    return 100;
  }
  std::string all;
  char chunk[4096];
  for (size_t n; (n = fread(chunk, 1, sizeof chunk, in)) > 0;) all.append(chunk, n);
  fclose(in);
  CoInitialize(nullptr);
  int failures = 0, line = 0;
  for (size_t at = 0; at < all.size();) {
    size_t eol = all.find('\n', at);
    if (eol == std::string::npos) eol = all.size();
    std::string text = all.substr(at, eol - at);
    at = eol + 1;
    ++line;
    if (!text.empty() && text.back() == '\r') text.pop_back();
    if (text.empty()) continue;
    std::vector<std::wstring> f;
    for (size_t s = 0;;) {
      size_t tab = text.find('\t', s);
      f.push_back(Wide(text.substr(s, tab == std::string::npos ? std::string::npos : tab - s)));
      if (tab == std::string::npos) break;
      s = tab + 1;
    }
    std::string why;
    std::wstring got, got2;
    const std::wstring& what = f[0];
    auto need = [&](size_t n) {
      if (f.size() == n) return true;
      why = "expected " + std::to_string(n - 1) + " fields";
      return false;
    };
    bool ok = false;
    if (what == L"file" || what == L"folder") {
      ok = need(2) && SpeltExactly(f[1], what == L"folder", why);
    } else if (what == L"gone") {
      ok = need(2) && GetFileAttributesW(f[1].c_str()) == INVALID_FILE_ATTRIBUTES;
      if (!ok && why.empty()) why = "still there";
    } else if (what == L"value") {
      ok = need(4) && ReadValue(f[1], f[2], got) && got == f[3];
      if (!ok && why.empty()) why = "reads \"" + Narrow(got) + "\"";
    } else if (what == L"nokey") {
      HKEY k;
      ok = need(2) && RegOpenKeyExW(HKEY_CURRENT_USER, f[1].c_str(), 0, KEY_READ, &k) != ERROR_SUCCESS;
      if (!ok && why.empty()) { RegCloseKey(k); why = "the key is still there"; }
    } else if (what == L"ini" || what == L"noini") {
      if (need(what == L"ini" ? 5 : 4)) {
        wchar_t buf[2048];
        GetPrivateProfileStringW(f[2].c_str(), f[3].c_str(), L"\x1F", buf, 2048, f[1].c_str());
        got = buf;
        ok = what == L"ini" ? got == f[4] : got == L"\x1F";
        if (!ok) why = "reads \"" + Narrow(got) + "\"";
      }
    } else if (what == L"link") {
      ok = need(4) && ReadLink(f[1], got, got2) && got == f[2] && got2 == f[3];
      if (!ok && why.empty()) why = "points to \"" + Narrow(got) + "\" with \"" + Narrow(got2) + "\"";
    } else {
      why = "unknown check";
    }
    if (!ok) {
      ++failures;
      printf("FAIL line %d: %s: %s\n", line, text.c_str(), why.c_str());
    }
  }
  CoUninitialize();
  return failures;
}
