// Shortcuts made for the item table, read back through the shell-link object, and the
// shortcut record of the uninstall log parsed back entry by entry.
#include <windows.h>
#include <objbase.h>
#include <shobjidl.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/path.h"
#include "common/state.h"
#include "fixture.h"
#include "format/uninstall_log.h"
#include "integration/integration.h"
#include "platform/macros.h"
#include "support/testsupport.h"

namespace fs = std::filesystem;
using namespace fixture;

namespace {

// The shell link is asked for through its ANSI interface, so its strings come back as char and
// compare directly with the std::string paths of the tests.
const GUID ClsidShellLink = {0x00021401, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const GUID IidShellLinkA = {0x000214EE, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const GUID IidPersistFile = {0x0000010B, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

struct Link {
  // The -1 defaults are not what the tests expect, so a value that was never read fails the
  // comparison instead of passing as icon 0.
  std::string path, arguments, icon, workingDirectory;
  int iconIndex = -1, show = -1;
};

// Loads the .lnk through IPersistFile and then queries the same object through IShellLinkA.
// Returns false, with out untouched, when the object cannot be made or the file cannot be loaded.
bool ReadLink(const std::string& file, Link& out) {
  IShellLinkA* link = nullptr;
  if (FAILED(CoCreateInstance(ClsidShellLink, nullptr, CLSCTX_INPROC_SERVER, IidShellLinkA,
                              reinterpret_cast<void**>(&link))))
    return false;
  IPersistFile* persist = nullptr;
  bool ok = SUCCEEDED(link->QueryInterface(IidPersistFile, reinterpret_cast<void**>(&persist)));
  if (ok) {
    // Widens char by char without a code page, so the path must be plain ASCII.
    std::wstring wide(file.begin(), file.end());
    ok = SUCCEEDED(persist->Load(wide.c_str(), STGM_READ));
    persist->Release();
  }
  if (ok) {
    char text[MAX_PATH];
    link->GetPath(text, MAX_PATH, nullptr, SLGP_RAWPATH);
    out.path = text;
    link->GetArguments(text, MAX_PATH);
    out.arguments = text;
    link->GetIconLocation(text, MAX_PATH, &out.iconIndex);
    out.icon = text;
    link->GetWorkingDirectory(text, MAX_PATH);
    out.workingDirectory = text;
    // The show command as stored in the link's header (Wine's loader does not hand
    // every value back through GetShowCmd).
    auto bytes = testsupport::ReadFileBytes(file);
    // The show command is the 32-bit value at offset 60, so the file needs at least 64 bytes; in a
    // shorter one show stays -1.
    if (bytes.size() >= 64) out.show = int(LoadU32(&bytes[60]));
  }
  link->Release();
  return ok;
}

// Takes a CSIDL number: 2 is the user's Programs folder, 11 the Start menu, 0x10 the desktop
// directory.
std::string Folder(int csidl) {
  char path[MAX_PATH] = "";
  GetSpecialFolderPath(path, csidl);
  return path;
}

struct LogEntry {
  int depth;
  std::string folder, actualFolder, name;
};

// The shortcut record at the start of the log file.
bool ParseShortcutRecord(const std::vector<uint8_t>& b, std::vector<LogEntry>& entries) {
  // The 12-byte head is a 16-bit tag, two zero bytes, a 32-bit length and a 32-bit entry count,
  // all little-endian.
  if (b.size() < 12 || (b[0] | b[1] << 8) != TagShortcutList || b[2] != 0 || b[3] != 0) return false;
  uint32_t length = LoadU32(&b[4]), count = LoadU32(&b[8]);
  // The length leaves out the first 8 bytes but includes the count, and the record must fill the
  // whole file. With no entries it is 4, for 12 bytes in all.
  if (length + 8 != b.size()) return false;
  size_t at = 12;
  auto text = [&]() {
    // Each string is a 16-bit byte count followed by that many characters, without a terminator;
    // reading it moves the position on to the next field.
    size_t n = b[at] | b[at + 1] << 8;
    std::string s(b.begin() + long(at) + 2, b.begin() + long(at + 2 + n));
    at += 2 + n;
    return s;
  };
  for (uint32_t i = 0; i < count; i++) {
    LogEntry e;
    e.depth = b[at++];
    e.folder = text();
    e.actualFolder = text();
    e.name = text();
    entries.push_back(e);
  }
  // The counted entries must end exactly at the last byte; leftover bytes mean that count and
  // contents disagree.
  return at == b.size();
}

class Shortcuts : public ::testing::Test {
 protected:
  // ReadLink creates a COM object, which needs COM initialized on this thread.
  void SetUp() override { CoInitialize(nullptr); }
  void TearDown() override {
    // Windows does not remove a folder that is a process's current one, so the test leaves it
    // before the members, dir among them, are destroyed.
    SetCurrentDirectoryA("C:\\");
    // With an error code, remove_all does not throw, and paths that were never created are simply
    // passed over.
    std::error_code ec;
    for (const std::string& p : made) fs::remove_all(p, ec);
    CoUninitialize();
  }
  std::vector<std::string> made;  // links and folders to remove
  testsupport::WorkBuffers buffers;
  testsupport::TempDir dir;
};

TEST_F(Shortcuts, EveryFolderKindReadBackAndLogged) {
  std::string u = UniqueName("TarnelLinks");
  std::string install = dir.path + "\\inst\\";
  std::string programs = Folder(2), startMenu = Folder(11),
              desktop = Folder(0x10);
  ASSERT_FALSE(programs.empty());
  ASSERT_FALSE(desktop.empty());
  // Filled before anything is created, so a failed assertion further down still leaves TearDown
  // the full list. These are real Start-menu and desktop folders, hence the unique name in nearly
  // every path.
  made = {startMenu + "\\Programs\\" + u, desktop + "\\" + u + ".lnk", desktop + "\\" + u + "-desk.lnk",
          programs + "\\#Startup#", programs + "\\" + u + "-d.lnk", programs + "\\" + u,
          programs + "\\" + u + "-c.lnk"};
  fs::create_directories(install);
  testsupport::WriteFileText(install + "app.exe", "MZ");
  testsupport::WriteFileText(dir.path + "\\beside.exe", "MZ");
  // Only the folder of this path matters here: no setup.exe is written, but item b's program and
  // icon are expected beside it.
  CopyText(SourcePath, PathCapacity, (dir.path + "\\setup.exe").c_str());

  Item a;  // a Start-menu folder and the desktop as the menu's folder, plus a desktop link
  a.strings[0] = "app.exe";
  // The ';' separates two folders, and the link named in strings[2] is expected in both.
  a.strings[1] = "#Start Menu#\\Programs\\" + u + ";#desktop#";
  a.strings[2] = u + ".lnk";
  a.strings[3] = "--dir #InstallDir#";
  a.strings[4] = "icons\\app.ico";
  a.iconIndex = 3;
  a.strings[5] = u + "-desk.lnk";
  // Two bits for each link: the low pair is 1 for the menu links (minimized, not activated), the
  // next pair is 2 for the desktop link (maximized). The value is 9.
  a.extraFlags = 1 | (2 << 2);
  Item b;  // beside the setup program, not logged
  b.flags = OsBits | NotLogged | BesideSetup;
  b.strings[0] = "beside.exe";
  b.strings[1] = u;
  b.strings[2] = "b.lnk";
  b.strings[4] = "b.ico";
  // The remaining value of the low pair, 3, is expected to give a normal window.
  b.extraFlags = 3;
  Item c;  // for no system at all
  c.flags = 0;
  c.strings[0] = "app.exe";
  c.strings[2] = u + "-c.lnk";
  Item d;  // "#Startup#\sub" is a Programs subfolder; two adjacent ';' add the Programs folder
  d.strings[0] = "app.exe";
  d.strings[1] = "#Startup#\\" + u + "sub;;";
  d.strings[2] = u + "-d.lnk";
  Item plain;
  plain.strings[0] = "data.bin";
  Installation setup(Language{}, {plain, a, b, c, d}, install);
  IsVistaOrLater = true;

  std::string logPath = dir.path + "\\log.bin";
  {
    // The inner block destroys the owner before the log is read back.
    FileOwner log(FileCreate(logPath.c_str()));
    ASSERT_TRUE(log.valid());
    CreateShortcuts(log.h);
  }
  std::vector<LogEntry> entries;
  ASSERT_TRUE(ParseShortcutRecord(testsupport::ReadFileBytes(logPath), entries));
  // Item order, then folder order, with the desktop link last: three entries from a and two from
  // d. Item b makes a link but is not logged, and c and plain make none. Depth is 1 for both
  // subfolder cases, even the one two levels below Programs, and 0 directly in the desktop or
  // Programs folder.
  struct Expected {
    int depth;
    std::string folder, name;
  } expected[] = {
      {1, startMenu + "\\Programs\\" + u, u + ".lnk"},
      {0, desktop, u + ".lnk"},
      {0, desktop, u + "-desk.lnk"},
      {1, programs + "\\#Startup#\\" + u + "sub", u + "-d.lnk"},
      {0, programs, u + "-d.lnk"},
  };
  ASSERT_EQ(entries.size(), std::size(expected));
  for (size_t i = 0; i < entries.size(); i++) {
    EXPECT_EQ(entries[i].depth, expected[i].depth) << i;
    EXPECT_EQ(CompareNoCase(entries[i].folder.c_str(), expected[i].folder.c_str()), 0)
        << entries[i].folder << " / " << expected[i].folder;
    EXPECT_EQ(entries[i].actualFolder, "") << i;
    EXPECT_EQ(entries[i].name, expected[i].name) << i;
    // The logged folder and name must lead to a link that really exists, not just match the
    // expected text.
    EXPECT_TRUE(testsupport::PathExists(entries[i].folder + "\\" + entries[i].name)) << i;
  }

  // #InstallDir# expands without its closing backslash, and the working folder is stored the same
  // way.
  std::string installNoSlash = install.substr(0, install.size() - 1);
  Link menu;
  ASSERT_TRUE(ReadLink(startMenu + "\\Programs\\" + u + "\\" + u + ".lnk", menu));
  EXPECT_EQ(CompareNoCase(menu.path.c_str(), (install + "app.exe").c_str()), 0) << menu.path;
  EXPECT_EQ(menu.arguments, "--dir " + installNoSlash);
  EXPECT_EQ(menu.icon, install + "icons\\app.ico");
  EXPECT_EQ(menu.iconIndex, 3);
  EXPECT_EQ(menu.show, SW_SHOWMINNOACTIVE);
  EXPECT_EQ(CompareNoCase(menu.workingDirectory.c_str(), installNoSlash.c_str()), 0) << menu.workingDirectory;

  Link onDesktop;
  ASSERT_TRUE(ReadLink(desktop + "\\" + u + "-desk.lnk", onDesktop));
  // Arguments and icon index belong to the menu links: the desktop link of the same item has
  // neither "--dir" nor index 3.
  EXPECT_EQ(onDesktop.arguments, "");
  EXPECT_EQ(onDesktop.show, SW_SHOWMAXIMIZED);
  EXPECT_EQ(onDesktop.iconIndex, 0);

  Link beside;
  // A bare folder name in strings[1] is taken below Programs.
  ASSERT_TRUE(ReadLink(programs + "\\" + u + "\\b.lnk", beside));
  EXPECT_EQ(CompareNoCase(beside.path.c_str(), (dir.path + "\\beside.exe").c_str()), 0) << beside.path;
  EXPECT_EQ(beside.icon, dir.path + "\\b.ico");
  EXPECT_EQ(beside.show, SW_SHOWNORMAL);

  EXPECT_FALSE(testsupport::PathExists(programs + "\\" + u + "-c.lnk"));
}

// Without any link to make, not even an empty record is written, unlike the failed creation below,
// which leaves 12 bytes.
TEST_F(Shortcuts, NoShortcutNoRecord) {
  Item plain;
  plain.strings[0] = "data.bin";
  plain.strings[1] = "Group";  // a folder alone names no shortcut
  Installation setup(Language{}, {plain, plain}, dir.path + "\\");
  std::string logPath = dir.path + "\\log.bin";
  {
    FileOwner log(FileCreate(logPath.c_str()));
    CreateShortcuts(log.h);
  }
  EXPECT_TRUE(testsupport::ReadFileBytes(logPath).empty());
}

TEST_F(Shortcuts, FailedCreationStillClosesTheRecord) {
  // A link name that cannot be a file name: the record is started and closed with Count 0.
  Item bad;
  bad.strings[0] = "x.exe";
  bad.strings[1] = UniqueName("TarnelBad");
  // Windows allows neither '|' nor '?' in a file name, so saving the link has to fail.
  bad.strings[2] = "a|b?.lnk";
  Installation setup(Language{}, {bad}, dir.path + "\\");
  // The menu folder may have been created even though its link was not.
  made = {Folder(2) + "\\" + bad.strings[1]};
  std::string logPath = dir.path + "\\log.bin";
  {
    FileOwner log(FileCreate(logPath.c_str()));
    CreateShortcuts(log.h);
  }
  std::vector<LogEntry> entries;
  auto bytes = testsupport::ReadFileBytes(logPath);
  ASSERT_TRUE(ParseShortcutRecord(bytes, entries));
  // Just the head: length 4 and count 0, which the parser accepts because 4 + 8 is the file size.
  EXPECT_EQ(bytes.size(), 12u);
  EXPECT_TRUE(entries.empty());
}

}  // namespace
