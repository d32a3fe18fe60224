// Unattended installations from start to end: setup files made by the archive writer,
// installed by the real engine under Wine, and everything they leave checked: the
// files, the uninstaller with its log, the uninstall entry, the folder record, the
// shortcut, the programs run, the run log and the exit code. A failed installation
// leaves no log, entry or record, and nothing the user had is lost.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "common/path.h"
#include "fixture.h"
#include "format/uninstall_log.h"
#include "integration/integration.h"
#include "platform/macros.h"
#include "startup/run.h"
#include "support/testsupport.h"
#include "writer/writer.h"

namespace fs = std::filesystem;
using namespace fixture;

namespace {

const char* const UninstallPrefix = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

std::string ReadString(HKEY root, const std::string& key, const char* name) {
  HKEY k;
  if (RegOpenKeyExA(root, key.c_str(), 0, KEY_QUERY_VALUE, &k) != ERROR_SUCCESS) return "(no key)";
  char data[1024];
  DWORD size = sizeof data, type = 0;
  LONG r = RegQueryValueExA(k, name, nullptr, &type, reinterpret_cast<BYTE*>(data), &size);
  RegCloseKey(k);
  if (r != ERROR_SUCCESS || type != REG_SZ || size == 0) return "(no value)";
  return std::string(data, size - 1);
}

// The setup program as built, under its Windows name.
std::string StubPath() {
  std::string p = TARNEL_SETUP_STUB;
  for (char& c : p)
    if (c == '/') c = '\\';
  return "Z:" + p;
}

// The uninstaller as it comes out of the archive: a program ending in a closing header.
std::vector<uint8_t> Uninstaller() {
  std::vector<uint8_t> u(1000, 0x4D);
  uint8_t end[8] = {0x7F, 0x7F, 0, 0, 0, 0, 0, 0};
  std::copy(end, end + 8, u.end() - 8);
  return u;
}

class Unattended : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetRunState();
    product = UniqueName("Tarnel Unattended");
    folderKey = "Software\\" + UniqueName("TarnelUnattended");
    group = UniqueName("TarnelGroup");
    install = dir.path + "\\Product";
    log = dir.path + "\\run.log";
    record = dir.path + "\\record.txt";
    SetEnvironmentVariableA("TARNEL_RECORD", record.c_str());
    SetEnvironmentVariableA("TARNEL_RECORD_DELAY", nullptr);
    char programs[MAX_PATH] = "";
    GetSpecialFolderPath(programs, 2);
    groupFolder = std::string(programs) + "\\" + group;

    language.flags = LangUninstallEntry | LangRecordFolderRegistry;
    language.productName = product;
    language.defaultFolder = install;
    language.folderRegistryRoot = 1;
    language.folderRegistryKey = folderKey;
    language.folderRegistryValue = "Folder";
    language.folderRegistryValuePresent = true;
    language.groups[GroupMessages] = StandardMessages();

    Packed uninstaller;
    uninstaller.item.status = StatusUninstaller;
    uninstaller.item.strings[0] = "uninstall.exe";
    Packed tool;
    tool.item.strings[0] = "bin\\tool.dll";
    tool.content = BytesOf(std::string(70000, 'T') + "tool");
    Packed readme;
    readme.item.strings[0] = "readme.txt";
    readme.item.strings[1] = group;
    readme.item.strings[2] = "Read me.lnk";
    readme.content = BytesOf("Read me.\r\n");
    Packed program;
    program.item.flags = OsBits | RunMomentFlags(RunOnExit) | WaitForEnd;
    program.item.strings[0] = "recorder.exe";
    program.item.strings[8] = "ran #InstallDir#";
    program.content = ReadBytes(RecorderPath());
    items = {uninstaller, tool, readme, program};
  }
  void TearDown() override {
    SetCurrentDirectoryA("C:\\");
    RegDeleteKeyA(HKEY_CURRENT_USER, (UninstallPrefix + product).c_str());
    RegDeleteKeyA(HKEY_CURRENT_USER, folderKey.c_str());
    std::error_code ec;
    fs::remove_all(groupFolder, ec);
    ResetRunState();
  }
  int Run(const std::string& setup, const std::string& switches) {
    ResetRunState();
    std::string line = "/S\"" + setup + "\" /Q /L\"" + log + "\" " + switches;
    return RunSetup(nullptr, line.c_str(), SW_SHOWNORMAL);
  }
  testsupport::TempDir dir;
  std::string product, folderKey, group, groupFolder, install, log, record;
  Language language;
  std::vector<Packed> items;
};

TEST_F(Unattended, FilesLogEntryRecordShortcutAndProgram) {
  std::string setup = WriteInstallSetup(dir.path, language, items, Uninstaller());
  EXPECT_EQ(Run(setup, ""), 0) << ReadText(log);

  EXPECT_EQ(ReadBytes(install + "\\bin\\tool.dll"), items[1].content);
  EXPECT_EQ(ReadBytes(install + "\\readme.txt"), items[2].content);
  EXPECT_TRUE(testsupport::PathExists(groupFolder + "\\Read me.lnk"));

  // The uninstaller carries this installation's log, closed with flags 2.
  auto u = ReadBytes(install + "\\uninstall.exe");
  ASSERT_GT(u.size(), 1000u);
  EXPECT_EQ(LoadU16(&u[992]), TagFileList);
  EXPECT_EQ(LoadU32(&u[1000]), 3u);  // tool.dll, readme.txt, recorder.exe; not the uninstaller
  EXPECT_EQ(LoadU16(&u[u.size() - 8]), TagEndRecord);
  EXPECT_EQ(u[u.size() - 6], EndRecordCarriesLog);

  EXPECT_EQ(ReadString(HKEY_CURRENT_USER, UninstallPrefix + product, "DisplayName"), product);
  EXPECT_EQ(ReadString(HKEY_CURRENT_USER, UninstallPrefix + product, "UninstallString"), install + "\\uninstall.exe");
  EXPECT_EQ(ReadString(HKEY_CURRENT_USER, folderKey, "Folder"), install);

  auto lines = Lines(ReadText(record));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(CompareNoCase(lines[0].c_str(), ("cwd=" + install).c_str()), 0) << lines[0];
  EXPECT_EQ(lines[1], "cmd=\"" + install + "\\recorder.exe\" ran " + install);

  std::string text = ReadText(log);
  for (const std::string& expected :
       {std::string("message 6: The folder does not exist. Create it? -> yes"),
        "item 1: " + install + "\\bin\\tool.dll status 25 installed", "started " + install + "\\recorder.exe",
        std::string("installation succeeded"),
        std::string("exit code: 0")})
    EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
  EXPECT_EQ(text.find("ran "), std::string::npos) << "a program's arguments are not logged\n" << text;
}

TEST_F(Unattended, ChosenFolderAndEveryMoment) {
  // Programs beside the setup program run at the finished page (2) and at the end (4,
  // unless /N); the installed one at the end of the run (3).
  for (auto [kind, name] : {std::pair{RunMomentFlags(RunOnFinished), "two"}, std::pair{RunMomentFlags(RunOnExitIfChecked), "four"}}) {
    Packed p;
    p.item.flags = OsBits | BesideSetup | kind | WaitForEnd;
    p.item.strings[0] = "recorder.exe";
    p.item.strings[8] = name;
    items.push_back(p);
  }
  std::string setup = WriteInstallSetup(dir.path, language, items, Uninstaller());
  ASSERT_TRUE(CopyFileA(RecorderPath().c_str(), (dir.path + "\\recorder.exe").c_str(), FALSE));
  struct Case {
    std::string switches;
    std::vector<std::string> started;
  } cases[] = {
      {"/T\"" + dir.path + "\\Chosen One\"", {"two", "ran " + dir.path + "\\Chosen One", "four"}},
      {"/N /T" + dir.path + "\\Second", {"two", "ran " + dir.path + "\\Second"}},
  };
  for (const Case& c : cases) {
    DeleteFileA(record.c_str());
    EXPECT_EQ(Run(setup, c.switches), 0) << ReadText(log);
    std::vector<std::string> started;
    for (const std::string& line : Lines(ReadText(record)))
      if (line.rfind("cmd=", 0) == 0) started.push_back(line.substr(line.rfind("\" ") + 2));
    EXPECT_EQ(started, c.started) << c.switches;
  }
  EXPECT_EQ(ReadBytes(dir.path + "\\Chosen One\\readme.txt"), items[2].content);
  EXPECT_EQ(ReadString(HKEY_CURRENT_USER, folderKey, "Folder"), dir.path + "\\Second");
  EXPECT_FALSE(testsupport::PathExists(install));
}

TEST_F(Unattended, TheSetupProgramItself) {
  // The real stub with the archive appended, started as a user's script would start it.
  std::vector<uint8_t> stub = ReadBytes(StubPath());
  ASSERT_FALSE(stub.empty());
  // A signature inside the program's own image would be found before the appended one.
  ASSERT_EQ(std::search(stub.begin(), stub.end(), std::begin(ArchiveSignature), std::end(ArchiveSignature)),
            stub.end());
  std::string setup = WriteInstallSetup(dir.path, language, items, Uninstaller(), 0, false, stub);
  ASSERT_EQ(testsupport::RunAndWait("\"" + setup + "\" /Q /L\"" + log + "\""), 0) << ReadText(log);
  EXPECT_EQ(ReadBytes(install + "\\bin\\tool.dll"), items[1].content);
  EXPECT_EQ(ReadString(HKEY_CURRENT_USER, UninstallPrefix + product, "UninstallString"), install + "\\uninstall.exe");
  EXPECT_EQ(Lines(ReadText(record)).size(), 2u);  // the installed program ran at the end
  EXPECT_NE(ReadText(log).find("exit code: 0"), std::string::npos) << ReadText(log);
}

TEST_F(Unattended, TheSetupProgramFindsItsSwitchesAfterItsName) {
  // The program's name in its command line ends at the first space or control character
  // outside double quotes; the switches follow after any spaces and tabs.
  std::string setup = WriteInstallSetup(dir.path, language, items, Uninstaller(), 0, false, ReadBytes(StubPath()));
  const std::string names[] = {"\"Setup Folder\\setup.exe\"", "setup.exe\t ", "\"my \"setup.exe", "set\"up \"one",
                               "C:\\T\xE9l\xE9" "chargements\\setup.exe"};  // letters beyond ASCII, unquoted
  for (const std::string& name : names) {
    DeleteFileA(log.c_str());
    EXPECT_EQ(testsupport::RunAndWait(name + " /Q /L\"" + log + "\"", {}, setup), 0) << name;
    EXPECT_NE(ReadText(log).find("exit code: 0"), std::string::npos) << name;
  }
}

TEST_F(Unattended, TheSetupProgramCarriesTheRunsDialogs) {
  // The windowed run opens the frame templates and, for a restart, template 131.
  HMODULE stub = LoadLibraryExA(StubPath().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_TRUE(stub);
  bool found = FindResourceA(stub, MAKEINTRESOURCEA(131), MAKEINTRESOURCEA(5)) != nullptr;  // RT_DIALOG
  FreeLibrary(stub);
  EXPECT_TRUE(found) << "the setup program was linked without its dialog templates";
}

TEST_F(Unattended, FailureLeavesNoLogEntryOrRecord) {
  Packed bad;
  bad.item.strings[0] = "data.bin";
  bad.content = BytesOf("packaged data");
  bad.corrupt = true;
  items.insert(items.begin() + 3, bad);
  std::string setup = WriteInstallSetup(dir.path, language, items, Uninstaller());
  // What the user had in the folder stays as it was.
  fs::create_directories(install);
  testsupport::WriteFileText(install + "\\notes.txt", "mine");

  EXPECT_EQ(Run(setup, ""), 21) << ReadText(log);
  EXPECT_EQ(ReadText(install + "\\notes.txt"), "mine");
  EXPECT_FALSE(testsupport::PathExists(install + "\\data.bin"));
  for (const auto& entry : fs::recursive_directory_iterator(install))
    EXPECT_EQ(entry.path().string().find(".$$"), std::string::npos) << entry.path().string();
  // The uninstaller was placed before the failure; the rollback took it away again.
  EXPECT_FALSE(testsupport::PathExists(install + "\\uninstall.exe"));
  EXPECT_EQ(ReadString(HKEY_CURRENT_USER, UninstallPrefix + product, "DisplayName"), "(no key)");
  EXPECT_EQ(ReadString(HKEY_CURRENT_USER, folderKey, "Folder"), "(no key)");
  EXPECT_FALSE(testsupport::PathExists(groupFolder));
  EXPECT_FALSE(testsupport::PathExists(record));  // no end programs after a failure
  std::string text = ReadText(log);
  for (const std::string& expected :
       {"message 32: " + install + "\\data.bin was installed with wrong data. Continue? -> no",
        std::string("installation failed: result 21: message 21"), "  argument: " + install + "\\data.bin",
        std::string("exit code: 21")})
    EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;

  // With /R the file is kept as written and the installation completes.
  SetCurrentDirectoryA("C:\\");  // the run left the current directory in the folder
  fs::remove_all(install);
  EXPECT_EQ(Run(setup, "/R"), 0) << ReadText(log);
  EXPECT_EQ(ReadBytes(install + "\\data.bin"), bad.content);
  EXPECT_EQ(ReadString(HKEY_CURRENT_USER, folderKey, "Folder"), install);
}

// Archives can be made by anything: an item whose name would leave the installation
// folder (or be made under another name) fails the installation with message 31 before
// the first folder or file is made, wherever it stands in the table.
TEST_F(Unattended, NamesThatLeaveTheFolderFailBeforeAnythingIsWritten) {
  // Where each name would land if it were followed, as the system resolves the path.
  auto resolved = [](const std::string& path) {
    char full[MAX_PATH] = "";
    GetFullPathNameA(path.c_str(), MAX_PATH, full, nullptr);
    return std::string(full);
  };
  char desktop[MAX_PATH] = "";
  GetSpecialFolderPath(desktop, 0x10);
  const std::string escaped = dir.path + "\\escaped.txt";
  struct Case { const char* what; uint32_t flags, folderKind; int string; std::string text, outside; };
  const Case cases[] = {
      {"parent steps", OsBits, FolderInstall, 0, "..\\escaped.txt", escaped},
      {"parent steps with slashes", OsBits, FolderInstall, 0, "../escaped.txt", escaped},
      {"parent steps of a base-name kind", OsBits, FolderInstallFlat, 0, "../escaped.txt", escaped},
      {"parent steps inside", OsBits, FolderInstall, 0, "bin\\..\\..\\escaped.txt", escaped},
      {"a full path", OsBits, FolderInstall, 0, escaped, escaped},
      {"a leading backslash", OsBits, FolderInstall, 0, "\\escaped.txt", "C:\\escaped.txt"},
      {"a stream", OsBits, FolderInstall, 0, "readme.txt:escaped", install},
      {"a device", OsBits, FolderInstall, 0, "nul.txt", install},
      {"a trailing dot", OsBits, FolderInstall, 0, "escaped.txt.", install},
      {"a trailing blank", OsBits, FolderInstall, 0, "escaped.txt ", install},
      {"a folder item outside", OsBits | FolderItem, FolderInstall, 0, "..\\escaped\\", dir.path + "\\escaped"},
      {"a shortcut name outside", OsBits, FolderInstall, 2, "..\\..\\..\\escaped.lnk",
       resolved(groupFolder + "\\..\\..\\..\\escaped.lnk")},
      {"a start-menu folder outside", OsBits, FolderInstall, 1, "..\\..\\..\\escaped",
       resolved(groupFolder + "\\..\\..\\..\\..\\escaped")},
      {"a desktop shortcut outside", OsBits, FolderInstall, 5, "..\\escaped.lnk",
       resolved(std::string(desktop) + "\\..\\escaped.lnk")},
  };
  for (const Case& c : cases) {
    SetCurrentDirectoryA("C:\\");
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dir.path)) fs::remove_all(entry.path(), ec);
    std::vector<Packed> table = items;
    Packed bad;
    bad.item.flags = c.flags;
    bad.item.folderKind = c.folderKind;
    bad.item.strings[0] = "data.bin";
    if (c.string == 1 || c.string == 2) bad.item.strings[c.string == 1 ? 2 : 1] = group;
    bad.item.strings[c.string] = c.text;
    if (!(c.flags & FolderItem)) bad.content = BytesOf("packaged data");
    table.insert(table.begin() + 2, bad);
    std::string setup = WriteInstallSetup(dir.path, language, table, Uninstaller());

    EXPECT_EQ(Run(setup, ""), MessageInvalidData) << c.what << "\n" << ReadText(log);
    std::vector<std::string> left;
    for (const auto& entry : fs::recursive_directory_iterator(dir.path)) left.push_back(entry.path().string());
    EXPECT_EQ(left.size(), 2u) << c.what << ": more than the setup and its run log";
    EXPECT_FALSE(testsupport::PathExists(install)) << c.what;
    EXPECT_FALSE(testsupport::PathExists(c.outside)) << c.what << ": " << c.outside;
    EXPECT_FALSE(testsupport::PathExists(groupFolder)) << c.what;
    EXPECT_EQ(ReadString(HKEY_CURRENT_USER, UninstallPrefix + product, "DisplayName"), "(no key)") << c.what;
    std::string text = ReadText(log);
    size_t at = text.find("item 2: ");
    std::string line = at == std::string::npos ? "" : text.substr(at, text.find('\n', at) - at);
    EXPECT_NE(line.find("status 510 refused: its name leaves its folder"), std::string::npos) << c.what << "\n" << text;
    for (const char* expected : {"installation failed: result 31", "exit code: 31"})
      EXPECT_NE(text.find(expected), std::string::npos) << c.what << ": " << expected << "\n" << text;
  }
}

// The language's registry table goes into the uninstall log byte for byte: a table the
// uninstaller would refuse (or whose entries it would skip) stops the setup at load,
// before a folder, file, log or entry is made; the same setup with a sound table installs
// and logs the table.
TEST_F(Unattended, ARegistryTableTheUninstallerWouldRefuseStopsTheSetupBeforeAnythingIsWritten) {
  const std::string key = "Software\\" + UniqueName("TarnelTable");
  struct Case { const char* what; std::vector<RegistryKey> keys; int exit; } cases[] = {
      {"a doubled backslash", {{LogRootCurrentUser, key}, {LogRootCurrentUser, "Software\\\\Other"}}, ExitStartFailed},
      {"no registry root", {{0x80000007u, key}}, ExitStartFailed},
      {"a path past 259 bytes", {{LogRootCurrentUser, key + "\\" + std::string(260, 'k')}}, ExitStartFailed},
      {"sound keys", {{LogRootCurrentUser, key}, {LogRootLocalMachine, key}}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dir.path)) fs::remove_all(entry.path(), ec);
    std::string setup = WriteInstallSetup(dir.path, language, items, Uninstaller(), 0, false, {}, c.keys);
    EXPECT_EQ(Run(setup, ""), c.exit) << ReadText(log);
    std::string text = ReadText(log);
    if (c.exit) {
      EXPECT_NE(text.find("the archive could not be loaded"), std::string::npos) << text;
      EXPECT_FALSE(testsupport::PathExists(install));
      EXPECT_FALSE(testsupport::PathExists(groupFolder));
      EXPECT_FALSE(testsupport::PathExists(record)) << "a program ran";
      EXPECT_EQ(ReadString(HKEY_CURRENT_USER, UninstallPrefix + product, "DisplayName"), "(no key)");
      EXPECT_EQ(ReadString(HKEY_CURRENT_USER, folderKey, "Folder"), "(no key)");
      continue;
    }
    // The log closes with the table's keys record, as the uninstaller reads it.
    auto u = ReadBytes(install + "\\uninstall.exe");
    Bytes table = writer::RegistryKeysRecord({{LogRootCurrentUser, key}, {LogRootLocalMachine, key}});
    ASSERT_GT(u.size(), table.size() + 8);
    EXPECT_TRUE(std::equal(table.begin(), table.end(), u.end() - 8 - long(table.size())));
    EXPECT_EQ(u[u.size() - 6], EndRecordCarriesLog);
  }
}

TEST_F(Unattended, MissingVolumeEndsWithItsResult) {
  std::string setup = WriteInstallSetup(dir.path, language, items, Uninstaller(), 40000);
  std::string volume = dir.path + "\\setup.D01";
  ASSERT_TRUE(testsupport::PathExists(volume));
  DeleteFileA(volume.c_str());
  EXPECT_EQ(Run(setup, ""), 18) << ReadText(log);
  EXPECT_EQ(ReadString(HKEY_CURRENT_USER, UninstallPrefix + product, "DisplayName"), "(no key)");
  EXPECT_EQ(ReadString(HKEY_CURRENT_USER, folderKey, "Folder"), "(no key)");
  std::string text = ReadText(log);
  EXPECT_NE(text.find("installation failed: result 18"), std::string::npos) << text;
  EXPECT_NE(text.find("exit code: 18"), std::string::npos) << text;
}

}  // namespace
