// Install, then uninstall: a setup made by the archive writer, carrying the built
// uninstall.exe, runs unattended (the real setup code in this process); then the
// installed uninstall.exe runs quietly. What the installation made is gone, and the
// folders, shell group and registry keys look as they did before it.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <cstring>

#include "fixture.h"
#include "format/uninstall_log.h"
#include "platform/macros.h"
#include "platform/process.h"
#include "startup/run.h"
#include "support/testsupport.h"

namespace fs = std::filesystem;
using namespace fixture;

namespace {

const char UninstallPrefix[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

std::string Windows(std::string p) {
  std::replace(p.begin(), p.end(), '/', '\\');
  return p;
}

// Everything below a folder (relative names, folders marked with a trailing backslash).
std::set<std::string> Tree(const std::string& root) {
  std::set<std::string> names;
  std::error_code ec;
  if (!fs::exists(root, ec)) return names;
  for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::recursive_directory_iterator(); it.increment(ec))
    names.insert(fs::relative(it->path(), root, ec).string() + (it->is_directory(ec) ? "\\" : ""));
  return names;
}

// The subkeys of a key and the names of its values, one level deep, that hold `token`
// (other tests share the prefix's registry and run alongside).
std::set<std::string> KeyNames(HKEY root, const std::string& key, const std::string& token) {
  std::set<std::string> names;
  HKEY h;
  if (RegOpenKeyExA(root, key.c_str(), 0, KEY_READ, &h)) return names;
  char name[MAX_PATH];
  for (DWORD i = 0; RegEnumKeyA(h, i, name, sizeof name) == ERROR_SUCCESS; i++) if (strstr(name, token.c_str())) names.insert(std::string("key ") + name);
  for (DWORD i = 0;; i++) {
    DWORD size = sizeof name;
    if (RegEnumValueA(h, i, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    if (strstr(name, token.c_str())) names.insert(std::string("value ") + name);
  }
  RegCloseKey(h);
  return names;
}

struct Snapshot {
  std::set<std::string> files, group, uninstallEntries, software;
  bool operator==(const Snapshot&) const = default;
};

int RunProgram(const std::string& exe, const std::string& arguments) {
  return int(testsupport::RunAndWait("\"" + exe + "\" " + arguments, {}, exe));
}

}  // namespace

TEST(InstallUninstall, LeavesTheSystemAsItWas) {
  testsupport::TempDir dir;
  const std::string product = UniqueName("Tarnel Roundtrip"), vendorKey = "Software\\" + UniqueName("TarnelVendor");
  const std::string folderKey = vendorKey + "\\Product", group = UniqueName("TarnelRoundtrip");
  const std::string install = dir.path + "\\Product", work = dir.path + "\\work";
  ASSERT_TRUE(CreateDirectoryA(work.c_str(), nullptr));
  char programs[MAX_PATH] = "";
  ASSERT_TRUE(GetSpecialFolderPath(programs, 2));

  Language language;
  language.flags = LangUninstallEntry | LangRecordFolderRegistry;  // the uninstall entry, the folder record
  language.productName = product;
  language.defaultFolder = install;
  language.folderRegistryRoot = 1;
  language.folderRegistryKey = folderKey;
  language.folderRegistryValue = "Folder";
  language.folderRegistryValuePresent = true;
  language.groups[GroupMessages] = StandardMessages();

  std::vector<Packed> items(5);
  items[0].item.status = StatusUninstaller;
  items[0].item.strings[0] = "uninstall.exe";
  items[1].item.strings[0] = "bin\\x86\\tool.dll";
  items[1].content = BytesOf(std::string(70000, 'T'));
  items[2].item.strings[0] = "readme.txt";
  items[2].item.strings[1] = group + "\\Docs";  // a group two levels deep
  items[2].item.strings[2] = "Read me.lnk";
  items[2].content = BytesOf("Read me.\r\n");
  items[3].item.strings[0] = "app.exe";
  items[3].item.strings[1] = group;
  items[3].item.strings[2] = "App.lnk";
  items[3].content = BytesOf("MZ program");
  items[4].item.flags = OsBits | FolderItem;
  items[4].item.strings[0] = "data";
  const Bytes uninstaller = testsupport::ReadFileBytes(Windows(UNINSTALLER_EXE));
  ASSERT_GT(uninstaller.size(), 1000u);
  // The builder lists the uninstall entry under both roots; the project adds its own keys.
  const std::string entry = UninstallPrefix + product;
  const std::string setup = WriteInstallSetup(work, language, items, uninstaller, 0, false, {},
                                              {{LogRootCurrentUser, entry}, {LogRootLocalMachine, entry},
                                               {LogRootCurrentUser, folderKey}, {LogRootCurrentUser, vendorKey}});

  auto snapshot = [&] {
    Snapshot s;
    s.files = Tree(dir.path);
    s.files.erase("work\\uninstall.log");
    s.group = Tree(std::string(programs) + "\\" + group);
    s.uninstallEntries = KeyNames(HKEY_CURRENT_USER, "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall", product);
    s.software = KeyNames(HKEY_CURRENT_USER, "Software", vendorKey.substr(9));
    return s;
  };
  const Snapshot before = snapshot();

  ResetRunState();
  std::string line = "/S\"" + setup + "\" /Q /L\"" + work + "\\setup.log\"";
  ASSERT_EQ(RunSetup(nullptr, line.c_str(), SW_SHOWNORMAL), 0) << ReadText(work + "\\setup.log");
  ResetRunState();
  ASSERT_TRUE(testsupport::PathExists(install + "\\bin\\x86\\tool.dll"));
  ASSERT_TRUE(testsupport::PathExists(std::string(programs) + "\\" + group + "\\Docs\\Read me.lnk"));
  ASSERT_NE(snapshot(), before);

  // The log the setup appended reads back: one installation, every file it placed.
  const Bytes log = testsupport::ReadFileBytes(install + "\\uninstall.exe");
  UninstallLog parsed;
  ASSERT_EQ(ParseUninstallLog(log.data(), uint32_t(log.size()), &parsed), LogParsed);
  EXPECT_EQ(parsed.installations, 1u);

  EXPECT_EQ(RunProgram(install + "\\uninstall.exe", "/Q /L\"" + work + "\\uninstall.log\""), 0)
      << ReadText(work + "\\uninstall.log");
  Snapshot after = snapshot();
  after.files.erase("work\\setup.log");
  Snapshot expected = before;
  EXPECT_EQ(after.files, expected.files);
  EXPECT_EQ(after.group, expected.group);
  EXPECT_EQ(after.uninstallEntries, expected.uninstallEntries);
  EXPECT_EQ(after.software, expected.software);
  RegDeleteKeyA(HKEY_CURRENT_USER, folderKey.c_str());
  RegDeleteKeyA(HKEY_CURRENT_USER, vendorKey.c_str());
}

// Files that were there before the installation and that it kept are never removed by
// the uninstaller: a user's file kept by keep-existing (in the installation folder, in
// the Windows folder), a font identical to the packaged one and in use, a shared file
// that nobody counts. A kept shared file that an earlier installation counts is counted
// once more and lowered again: it stays for that installation.
TEST(InstallUninstall, KeepsTheFilesItFoundAndKept) {
  testsupport::TempDir dir;
  const std::string install = dir.path + "\\Product", work = dir.path + "\\work";
  ASSERT_TRUE(CreateDirectoryA(work.c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryA(install.c_str(), nullptr));
  char windows[MAX_PATH], system[MAX_PATH], fonts[MAX_PATH];
  GetWindowsDirectoryA(windows, MAX_PATH);
  GetSystemDirectoryA(system, MAX_PATH);
  ASSERT_TRUE(GetSpecialFolderPath(fonts, 0x14));
  const std::string unique = UniqueName("tarnel-kept");
  const char SharedDlls[] = "Software\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs";

  struct Case {
    const char* what;
    uint32_t folderKind, flags;
    std::string name, folder;
    bool inUse;        // held open (reading shared) during the installation, identical content
    DWORD count;       // the shared-file count before the run; 0 = none
    DWORD countAfter;  // after the installation
  };
  const Case cases[] = {
      {"keep-existing in the installation folder", FolderInstall, KeepExisting, "config.ini", install, false, 0, 0},
      {"keep-existing in the Windows folder", FolderWindows, KeepExisting, unique + ".ini", windows, false, 0, 0},
      {"identical font in use", FolderFonts, 0, unique + ".ttf", fonts, true, 0, 0},
      {"shared file nobody counts", FolderShared, KeepExisting | SharedFile, unique + "-a.dll", system, false, 0, 0},
      {"shared file counted by another", FolderShared, KeepExisting | SharedFile, unique + "-b.dll", system, false, 3, 4},
  };
  std::vector<Packed> items(1 + std::size(cases) + 1);
  items[0].item.status = StatusUninstaller;
  items[0].item.strings[0] = "uninstall.exe";
  std::vector<HANDLE> held;
  for (size_t i = 0; i < std::size(cases); i++) {
    const Case& c = cases[i];
    const std::string path = c.folder + "\\" + c.name;
    const std::string text = c.inUse ? "packaged content" : "the user's own " + c.name;
    ASSERT_TRUE(testsupport::WriteFileText(path, text)) << path;
    if (c.inUse)
      held.push_back(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    if (c.count) {
      HKEY key;
      ASSERT_EQ(RegCreateKeyA(HKEY_LOCAL_MACHINE, SharedDlls, &key), ERROR_SUCCESS);
      RegSetValueExA(key, path.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&c.count), sizeof c.count);
      RegCloseKey(key);
    }
    Packed& p = items[1 + i];
    p.item.folderKind = c.folderKind;
    p.item.flags = OsBits | c.flags;
    p.item.strings[0] = c.name;
    p.content = BytesOf("packaged content");
  }
  items.back().item.strings[0] = "app.exe";  // one file the installation places
  items.back().content = BytesOf("MZ program");
  Language language;
  language.productName = UniqueName("Tarnel Kept");
  language.defaultFolder = install;
  language.groups[GroupMessages] = StandardMessages();
  const std::string setup =
      WriteInstallSetup(work, language, items, testsupport::ReadFileBytes(Windows(UNINSTALLER_EXE)));

  auto count = [&](const std::string& path) {
    DWORD value = 0, size = sizeof value;
    HKEY key;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, SharedDlls, 0, KEY_READ, &key)) return DWORD(0);
    if (RegQueryValueExA(key, path.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size)) value = 0;
    RegCloseKey(key);
    return value;
  };
  ResetRunState();
  std::string line = "/S\"" + setup + "\" /Q /L\"" + work + "\\setup.log\"";
  ASSERT_EQ(RunSetup(nullptr, line.c_str(), SW_SHOWNORMAL), 0) << ReadText(work + "\\setup.log");
  ResetRunState();
  for (HANDLE h : held) CloseHandle(h);  // free to be deleted now, if the log asked for it
  ASSERT_EQ(ReadText(install + "\\app.exe"), "MZ program");
  for (const Case& c : cases) EXPECT_EQ(count(c.folder + "\\" + c.name), c.countAfter) << c.what;

  EXPECT_EQ(RunProgram(install + "\\uninstall.exe", "/Q /L\"" + work + "\\uninstall.log\""), 0)
      << ReadText(work + "\\uninstall.log");
  EXPECT_FALSE(testsupport::PathExists(install + "\\app.exe"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = c.folder + "\\" + c.name;
    EXPECT_EQ(ReadText(path), c.inUse ? "packaged content" : "the user's own " + c.name);
    EXPECT_EQ(count(path), c.count);
    DeleteFileA(path.c_str());
    if (c.count) {
      HKEY key;
      if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, SharedDlls, 0, KEY_ALL_ACCESS, &key) == ERROR_SUCCESS) {
        RegDeleteValueA(key, path.c_str());
        RegCloseKey(key);
      }
    }
  }
}
