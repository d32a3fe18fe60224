// Programs, installer packages and documents started for real under Wine: the recorder
// program writes down its working folder and command line.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/path.h"
#include "engine/state.h"
#include "fixture.h"
#include "integration/integration.h"
#include "loader/state.h"
#include "platform/hooks.h"
#include "platform/process.h"
#include "platform/state.h"
#include "support/testsupport.h"
#include "support/wait.h"

using namespace fixture;

namespace {

// Waits (bounded) until the record holds at least n started programs, each written whole.
std::vector<std::string> WaitForRecords(const std::string& record, size_t n) {
  std::string text;
  testsupport::WaitUntil([&] {
    text = ReadText(record);
    return !text.empty() && text.back() == '\n' && Lines(text).size() >= 2 * n;
  });
  return Lines(text);
}

std::string NoSlash(std::string s) {
  if (s.size() > 3 && s.back() == '\\') s.pop_back();
  return s;
}

class RunItemsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetRunState();
    record = dir.path + "\\record.txt";
    install = dir.path + "\\inst\\";
    CreateDirectoryA(install.c_str(), nullptr);
    SetEnvironmentVariableA("TARNEL_RECORD", record.c_str());
    SetEnvironmentVariableA("TARNEL_RECORD_DELAY", nullptr);
  }
  void TearDown() override {
    SetCurrentDirectoryA("C:\\");
    for (const std::string& k : classKeys) RegDeleteKeyA(HKEY_CLASSES_ROOT, k.c_str());
    ResetRunState();
  }
  Item Recorder(uint32_t flags, const std::string& arguments) {
    Item it;
    it.flags = OsBits | flags;
    it.folderKind = FolderCustom;
    it.strings[0] = "recorder.exe";
    it.strings[8] = arguments;
    it.strings[9] = ProgramFolder();
    return it;
  }
  testsupport::WorkBuffers buffers;
  testsupport::TempDir dir;
  std::string record, install;
  std::vector<std::string> classKeys;
};

TEST_F(RunItemsTest, EachKindAtItsMomentFromItsOwnFolder) {
  Installation setup(Language{}, {Recorder(RunMomentFlags(RunOnInstallEnd), "one #InstallDir#"), Recorder(RunMomentFlags(RunOnFinished) | AfterRestart, "two-late"),
                           Recorder(RunMomentFlags(RunOnFinished), "two"), Recorder(RunMomentFlags(RunOnExit), "three"), Recorder(RunMomentFlags(RunOnExitIfChecked), "four"),
                           Recorder(0, "never")},
              install);
  struct Call {
    uint32_t kind;
    uint32_t filter, pass;
    int reboot;
    bool preview;
    std::vector<std::string> arguments;
  } calls[] = {
      {RunMomentFlags(RunOnInstallEnd), FilterAll, PassNormal, 0, false, {"one " + NoSlash(install)}},
      {RunMomentFlags(RunOnFinished), FilterAll, PassNormal, 1, false, {"two"}},
      {RunMomentFlags(RunOnFinished), FilterAll, PassAfterRestart, 0, false, {"two-late"}},
      {RunMomentFlags(RunOnFinished), FilterAll, PassNormal, 0, false, {"two-late", "two"}},
      {2, FilterAll, PassNormal, 0, false, {"two-late", "two"}},  // the kind's number serves too
      {RunMomentFlags(RunOnExit), FilterAll, PassNormal, 1, false, {}},
      {RunMomentFlags(RunOnExitIfChecked), FilterDocuments, PassNormal, 0, false, {}},
      {RunMomentFlags(RunOnExitIfChecked), FilterPrograms, PassNormal, 0, false, {"four"}},
      {RunMomentFlags(RunOnExit), FilterAll, PassNormal, 0, true, {}},  // a preview runs nothing
  };
  for (const Call& c : calls) {
    DeleteFileA(record.c_str());
    RebootMode = c.reboot;
    PreviewMode = c.preview;
    // Every program here is waited for, so the record is complete when RunItems returns.
    for (uint32_t i = 0; i < 6; i++) setup.item(i)->flags |= WaitForEnd;
    RunItems(c.kind, c.filter, c.pass);
    auto lines = Lines(ReadText(record));
    ASSERT_EQ(lines.size(), 2 * c.arguments.size()) << std::hex << c.kind << " pass " << c.pass;
    for (size_t i = 0; i < c.arguments.size(); i++) {
      EXPECT_EQ(CompareNoCase(lines[2 * i].c_str(), ("cwd=" + NoSlash(ProgramFolder())).c_str()), 0) << lines[2 * i];
      std::string expected = "cmd=\"" + ProgramFolder() + "recorder.exe\" " + c.arguments[i];
      EXPECT_EQ(CompareNoCase(lines[2 * i + 1].c_str(), expected.c_str()), 0) << lines[2 * i + 1];
    }
  }
}

TEST_F(RunItemsTest, InstallerPackageThroughTheInstallerService) {
  // The installer service is a program of the system, named without a folder: here the
  // recorder, put into the Windows folder under a name of its own.
  char windows[MAX_PATH];
  GetWindowsDirectoryA(windows, sizeof windows);
  std::string service = UniqueName("tarnelmsi");
  std::string servicePath = std::string(windows) + "\\" + service + ".exe";
  ASSERT_TRUE(CopyFileA(RecorderPath().c_str(), servicePath.c_str(), FALSE));
  InstallerService = service.c_str();
  Item package;
  package.flags = OsBits | RunMomentFlags(RunOnInstallEnd) | WaitForEnd;
  package.strings[0] = "Product Setup.MSI";
  package.strings[8] = "/qn TARGETDIR=#InstallDir#";
  Installation setup(Language{}, {package}, install);
  RunItems(RunOnInstallEnd, FilterAll, PassNormal);
  InstallerService = "msiexec";
  DeleteFileA(servicePath.c_str());
  auto lines = Lines(ReadText(record));
  ASSERT_EQ(lines.size(), 2u);
  // A program named without a folder starts in the current one: the installation folder.
  EXPECT_EQ(CompareNoCase(lines[0].c_str(), ("cwd=" + NoSlash(install)).c_str()), 0) << lines[0];
  EXPECT_EQ(CompareNoCase(lines[1].c_str(), ("cmd=\"" + servicePath + "\" /i \"" + install +
                                             "Product Setup.MSI\" /qn TARGETDIR=" + NoSlash(install)).c_str()),
            0)
      << lines[1];
}

TEST_F(RunItemsTest, SystemProgramsComeFromTheSystemFolders) {
  // A file named like a system program beside this program (as beside a downloaded
  // setup) is never the one that runs.
  ASSERT_TRUE(testsupport::PathExists(ProgramFolder() + "msiexec.exe"));
  char system[MAX_PATH], windows[MAX_PATH], path[MAX_PATH];
  GetSystemDirectoryA(system, sizeof system);
  GetWindowsDirectoryA(windows, sizeof windows);
  ASSERT_EQ(FindSystemProgram("msiexec", path), 1);
  EXPECT_EQ(CompareNoCase(path, (std::string(system) + "\\msiexec.exe").c_str()), 0) << path;
  ASSERT_EQ(FindSystemProgram("regedit.exe", path), 1);
  EXPECT_TRUE(CompareNoCase(path, (std::string(system) + "\\regedit.exe").c_str()) == 0 ||
              CompareNoCase(path, (std::string(windows) + "\\regedit.exe").c_str()) == 0)
      << path;
  EXPECT_EQ(FindSystemProgram("recorder", path), 0);  // only beside this program: not a system program
  void* process = nullptr;
  EXPECT_EQ(StartProcess("recorder", "", &process), 0);
  EXPECT_EQ(process, nullptr);
}

TEST_F(RunItemsTest, WaitKeepsTheNavigationBarDisabled) {
  HWND bar = CreateWindowA("STATIC", "bar", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  ASSERT_TRUE(bar);
  // The frame fills the hook while its bar exists.
  static HWND navigationBar;
  navigationBar = bar;
  Hooks.enableNavigation = [](bool enable) { EnableWindow(navigationBar, enable); };
  static int pumps, pumpsWhileEnabled;
  pumps = pumpsWhileEnabled = 0;
  Hooks.pumpMessages = [](bool wait) {
    EXPECT_FALSE(wait);
    pumps++;
    if (IsWindowEnabled(navigationBar)) pumpsWhileEnabled++;
  };
  SetEnvironmentVariableA("TARNEL_RECORD_DELAY", "600");
  EXPECT_EQ(RunProgram(RecorderPath().c_str(), "waited", true), 1);
  // The program had ended: its record is there.
  auto lines = Lines(ReadText(record));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[1].find("waited"), std::string::npos);
  EXPECT_GT(pumps, 0);
  EXPECT_EQ(pumpsWhileEnabled, 0);
  EXPECT_TRUE(IsWindowEnabled(bar));
  Hooks.pumpMessages = nullptr;
  Hooks.enableNavigation = nullptr;
  DestroyWindow(bar);
  EXPECT_EQ(RunProgram((dir.path + "\\missing.exe").c_str(), "", true), 0);
}

TEST_F(RunItemsTest, DocumentsOpenedThroughTheirClass) {
  std::string extension = "." + UniqueName("tarneldoc");
  std::string cls = UniqueName("TarnelDoc.Class");
  classKeys = {cls + "\\shell\\open\\command", cls + "\\shell\\open", cls + "\\shell", cls, extension};
  HKEY k;
  ASSERT_EQ(RegCreateKeyA(HKEY_CLASSES_ROOT, extension.c_str(), &k), ERROR_SUCCESS);
  RegSetValueA(k, nullptr, REG_SZ, cls.c_str(), DWORD(cls.size()));
  RegCloseKey(k);
  std::string command = "\"" + RecorderPath() + "\" \"%1\" /x";
  ASSERT_EQ(RegCreateKeyA(HKEY_CLASSES_ROOT, (cls + "\\shell\\open\\command").c_str(), &k), ERROR_SUCCESS);
  RegSetValueA(k, nullptr, REG_SZ, command.c_str(), DWORD(command.size()));
  RegCloseKey(k);

  std::string document = install + "Read Me" + extension;
  testsupport::WriteFileText(document, "text");
  Item missing;
  missing.flags = OsBits | RunMomentFlags(RunOnExitIfChecked) | OpenAsDocument;
  missing.strings[0] = "Gone" + extension;
  Item present = missing;
  present.strings[0] = "Read Me" + extension;
  Installation setup(Language{}, {missing, present}, install);
  RunItems(RunOnExitIfChecked, FilterDocuments, PassNormal);
  // The missing document is passed over before the present one is opened.
  auto lines = WaitForRecords(record, 1);
  ASSERT_EQ(lines.size(), 2u);
  char shortPath[MAX_PATH];
  GetShortPathNameA(document.c_str(), shortPath, sizeof shortPath);
  EXPECT_NE(lines[1].find(shortPath), std::string::npos) << lines[1] << " / " << shortPath;

  // When the shell cannot open it, the class's command runs with the document in place
  // of its quoted placeholder, and what followed the placeholder is dropped.
  DeleteFileA(record.c_str());
  std::string gone = install + "gone" + extension;
  OpenDocument(gone.c_str(), extension.c_str());
  lines = WaitForRecords(record, 1);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1], "cmd=\"" + RecorderPath() + "\"  " + gone);
}

}  // namespace
