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
