// The whole run from the entry point, over setup files made by the archive writer and
// loaded by the real loader: the unattended run with its answers, log and exit codes,
// the after-restart copy registered and its run, the restart through its replaceable
// last call, and a run without the wizard's windows.
#include <windows.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/archive.h"
#include "archive/language.h"
#include "archive/messages.h"
#include "common/path.h"
#include "common/state.h"
#include "engine/state.h"
#include "fixture.h"
#include "integration/calls_out.h"
#include "integration/integration.h"
#include "integration/quiet.h"
#include "platform/hooks.h"
#include "platform/restart.h"
#include "platform/state.h"
#include "startup/run.h"
#include "support/testsupport.h"

using namespace fixture;

namespace {

Item Recorder(uint32_t flags, const std::string& arguments) {
  Item it;
  it.flags = OsBits | flags | WaitForEnd;
  it.folderKind = FolderCustom;
  it.strings[0] = "recorder.exe";
  it.strings[8] = arguments;
  it.strings[9] = ProgramFolder();
  return it;
}

// A program beside the setup program: never copied, run from there.
Item Beside(uint32_t flags, const std::string& arguments) {
  Item it;
  it.flags = OsBits | BesideSetup | flags | WaitForEnd;
  it.strings[0] = "recorder.exe";
  it.strings[8] = arguments;
  return it;
}

Item File(const std::string& name) {
  Item it;
  it.strings[0] = name;
  return it;
}

std::vector<uint32_t> ExitCalls;

// The launch values whose command holds marker: their commands, after removing them and
// the temporary copies they name.
std::vector<std::string> TakeLaunchValues(const std::string& marker, bool removeCopies = true) {
  std::vector<std::string> found;
  HKEY key = HKEY(OpenLaunchKey());
  if (!key) return found;
  for (DWORD i = 0;;) {
    char name[64], data[2048];
    DWORD nameSize = sizeof name, dataSize = sizeof data, type;
    if (RegEnumValueA(key, i, name, &nameSize, nullptr, &type, reinterpret_cast<BYTE*>(data), &dataSize) !=
        ERROR_SUCCESS)
      break;
    std::string command(data);
    if (command.find(marker) == std::string::npos) {
      i++;
      continue;
    }
    found.push_back(command);
    RegDeleteValueA(key, name);
    if (removeCopies && command[0] == '"') {
      std::string copy = command.substr(1, command.find('"', 1) - 1);
      DeleteFileA(copy.c_str());
      char folder[PathCapacity];
      if (MachineCopyFolder(copy.c_str(), folder)) RemoveDirectoryA(folder);
    }
  }
  RegCloseKey(key);
  return found;
}

class RunSetupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetRunState();
    record = dir.path + "\\record.txt";
    log = dir.path + "\\run log.txt";
    SetEnvironmentVariableA("TARNEL_RECORD", record.c_str());
    SetEnvironmentVariableA("TARNEL_RECORD_DELAY", nullptr);
    ExitCalls.clear();
    // The wizard's windows are the tests' own fakes, or none.
    RunHooks.registerMainWindowClass = nullptr;
    RunHooks.createMainWindow = nullptr;
    RunHooks.runWizard = nullptr;
    RunHooks.rebootPrompt = nullptr;
    RunHooks.exitWindows = [](unsigned flags, unsigned long) {
      ExitCalls.push_back(flags);
      return 1;
    };
    language.defaultFolder = "C:\\Default";
    language.groups[GroupMessages] = StandardMessages();
  }
  void TearDown() override {
    SetCurrentDirectoryA("C:\\");
    TakeLaunchValues(log);
    RunHooks.createMainWindow = nullptr;
    RunHooks.runWizard = nullptr;
    RunHooks.rebootPrompt = nullptr;
    ResetRunState();
  }
  int Run(const std::string& setup, const std::string& switches) {
    ResetRunState();
    std::string line = "/S\"" + setup + "\" " + switches;
    return RunSetup(nullptr, line.c_str(), SW_SHOWNORMAL);
  }
  // The programs started, by their arguments, in order.
  std::vector<std::string> Started() {
    std::vector<std::string> out;
    for (const std::string& line : Lines(ReadText(record)))
      if (line.rfind("cmd=", 0) == 0) out.push_back(line.substr(line.rfind("\" ") + 2));
    return out;
  }
  std::string LogText() { return ReadText(log); }
  std::string Logged() { return " /L\"" + log + "\""; }
  testsupport::TempDir dir;
  std::string record, log;
  Language language;
};

TEST_F(RunSetupTest, RestartNeededRegistersTheRunAfterIt) {
  // The archive asks for a restart after a successful installation. Run kind 1 runs at the
  // completion, before the restart is known; the items held for the restart run after it.
  language.groups[PageFinished] = std::vector<std::string>(10, "");
  language.groups[PageFinished][9] = "Windows must be restarted.";
  std::string chosen = dir.path + "\\P Q";
  std::string setup = WriteInstallSetup(
      dir.path, language,
      {{File("app.exe"), BytesOf("app")}, {Beside(RunMomentFlags(RunOnInstallEnd), "one")}, {Beside(RunMomentFlags(RunOnInstallEnd) | AfterRestart, "one-late")},
       {Beside(RunMomentFlags(RunOnFinished) | AfterRestart, "two-late")}, {Beside(RunMomentFlags(RunOnFinished), "two")}, {Beside(RunMomentFlags(RunOnExit), "three")},
       {Beside(RunMomentFlags(RunOnExitIfChecked), "four")}});
  CopyFileA(RecorderPath().c_str(), (dir.path + "\\recorder.exe").c_str(), FALSE);
  EXPECT_EQ(Run(setup, "/Q /T\"" + chosen + "\"" + Logged()), -2) << LogText();
  EXPECT_EQ(Started(), (std::vector<std::string>{"one", "one-late", "two"}));
  EXPECT_TRUE(ExitCalls.empty());  // the caller is told by -2; nothing restarts
  EXPECT_NE(LogText().find("exit code: -2"), std::string::npos);

  // The copy registered to run once at the next start carries the switches on.
  std::vector<std::string> commands = TakeLaunchValues(log, false);
  ASSERT_EQ(commands.size(), 1u);
  std::string command = commands[0];
  size_t quote = command.find('"', 1);
  std::string copy = command.substr(1, quote - 1);
  EXPECT_EQ(command.substr(quote + 1), " /B1 /DEL /Q /T\"" + chosen + "\\\"" + Logged());
  EXPECT_NE(copy.find("_inst"), std::string::npos);
  // A machine installation: the copy lies in a folder of its own below the Windows Temp.
  char copyFolder[PathCapacity];
  EXPECT_TRUE(MachineCopyFolder(copy.c_str(), copyFolder)) << copy;

  // Its run (without /DEL, which would delete this test program at the next restart):
  // the held-back items of kinds 1, 2 and 3, in that order, from the copy's own records.
  DeleteFileA(record.c_str());
  std::string kept = dir.path + "\\copy.exe";
  ASSERT_TRUE(CopyFileA(copy.c_str(), kept.c_str(), FALSE)) << copy;
  DeleteFileA(copy.c_str());
  RemoveDirectoryA(copyFolder);
  EXPECT_EQ(Run(kept, "/B1 /Q /T\"" + chosen + "\"" + Logged()), 0);
  EXPECT_EQ(Started(), (std::vector<std::string>{"one-late", "two-late", "three"}));
  std::string text = LogText();
  EXPECT_NE(text.find("run after the restart"), std::string::npos) << text;
  EXPECT_NE(text.find("folder: " + chosen + "\\"), std::string::npos) << text;
}

// exit-codes = "standard": what package managers expect, the result number in the log.
TEST_F(RunSetupTest, StandardExitCodesReplaceTheResultNumber) {
  struct Case {
    const char* what;
    bool corrupt, restart;
    uint32_t flags2;
    int code;
    const char* logged;
  };
  const Case cases[] = {
      {"success", false, false, Setup2StandardExitCodes, StandardExitSuccess, "result: 0\r\nexit code: 0"},
      {"failure", true, false, Setup2StandardExitCodes, StandardExitFailure, "result: 21\r\nexit code: 1603"},
      {"restart", false, true, Setup2StandardExitCodes, StandardExitRestart, "result: -2\r\nexit code: 3010"},
      {"failure, the setup's own codes", true, false, 0, MessageBadChecksum, "exit code: 21"},
  };
  for (const Case& c : cases) {
    testsupport::TempDir where;
    Language l = language;
    if (c.restart) {
      l.groups[PageFinished] = std::vector<std::string>(10, "");
      l.groups[PageFinished][9] = "Windows must be restarted.";
    }
    Packed app{File("app.exe"), BytesOf("app")};
    app.corrupt = c.corrupt;
    std::string setup = WriteInstallSetup(where.path, l, {app}, {}, 0, false, {}, {}, c.flags2);
    DeleteFileA(log.c_str());
    EXPECT_EQ(Run(setup, "/Q /T\"" + where.path + "\\P\"" + Logged()), c.code) << c.what << "\n" << LogText();
    EXPECT_NE(LogText().find(c.logged), std::string::npos) << c.what << "\n" << LogText();
    if (!c.flags2) EXPECT_EQ(LogText().find("result: "), std::string::npos) << c.what;
    TakeLaunchValues(log);
  }
}

TEST_F(RunSetupTest, WindowedRunRestartsThroughTheHook) {
  language.groups[PageFinished] = std::vector<std::string>(10, "");
  language.groups[PageFinished][8] = "Restart now?";
  std::string setup = WriteSetupFile(dir.path, language, {Recorder(RunMomentFlags(RunOnExit), "three")});
  RunHooks.createMainWindow = [] { return 1; };
  RunHooks.runWizard = [] { RebootMode = 1; };
  struct Case {
    int prompt;
    size_t restarts;
  } cases[] = {{1, 1}, {0, 0}};
  for (const Case& c : cases) {
    ExitCalls.clear();
    static int answer;
    answer = c.prompt;
    RunHooks.rebootPrompt = [] { return answer; };
    EXPECT_EQ(Run(setup, Logged()), -2);
    ASSERT_EQ(ExitCalls.size(), c.restarts);
    if (c.restarts) {
      EXPECT_EQ(ExitCalls[0], unsigned(EWX_REBOOT));
    }
    EXPECT_TRUE(Started().empty());  // no end programs while a restart is pending
    EXPECT_EQ(TakeLaunchValues(log).size(), 1u);
  }
}

TEST_F(RunSetupTest, WithoutWindowsOrArchiveTheRunEnds) {
  std::string setup = WriteSetupFile(dir.path, language, {Recorder(RunMomentFlags(RunOnExit), "three")});
  // Without the wizard's windows the archive is loaded and the run ends with -1.
  EXPECT_EQ(Run(setup, Logged()), -1);
  EXPECT_NE(LogText().find("the wizard could not be shown"), std::string::npos) << LogText();

  // A preview archive installs nothing, with or without windows.
  testsupport::TempDir previewDir;
  std::string preview = WriteInstallSetup(previewDir.path, language, {{File("app.exe"), BytesOf("app")}}, {}, 0, true);
  std::string previewFolder = dir.path + "\\Preview";
  EXPECT_EQ(Run(preview, "/Q /T\"" + previewFolder + "\""), 0);
  EXPECT_FALSE(testsupport::PathExists(previewFolder));

  std::string notSetup = dir.path + "\\plain.exe";
  testsupport::WriteFileText(notSetup, std::string(4096, 'x'));
  DeleteFileA(log.c_str());
  EXPECT_EQ(Run(notSetup, "/Q" + Logged()), -1);
  EXPECT_TRUE(Started().empty());
  EXPECT_NE(LogText().find("the archive could not be loaded"), std::string::npos) << LogText();
}

// A setup that asks its scope: the question's answer, the relaunch for everyone with its
// switches when this run lacks the rights, its exit code passed on, the user's folder.
TEST_F(RunSetupTest, AskedScopeRelaunchesForEveryoneOrTakesTheUsersFolder) {
  Language l = language;
  l.defaultFolder = "#Program Files#\\Asked";
  l.groups[GroupMessages].resize(MessageCount, "");
  l.groups[GroupMessages][MessageScopeQuestion] = "For everyone?";
  l.groups[GroupMessages][MessageElevationFailed] = "No rights.";
  std::string setup = WriteInstallSetup(dir.path, l, {{File("app.exe"), BytesOf("app")}}, {}, 0, false, {}, {},
                                        Setup2ScopeAsk);
  char local[MAX_PATH], programFiles[MAX_PATH];
  ASSERT_TRUE(SHGetSpecialFolderPathA(nullptr, local, CSIDL_LOCAL_APPDATA, FALSE));
  ASSERT_TRUE(SHGetSpecialFolderPathA(nullptr, programFiles, CSIDL_PROGRAM_FILES, FALSE));
  static std::string folder, parameters;
  static int answer, relaunchedCode;
  static bool elevated;
  struct Case {
    const char* what;
    const char* switches;
    int answer;  // to the scope question; 0: it must not be asked
    bool elevated;
    int relaunchedCode;
    int code;
    std::string folder;      // the folder the wizard starts with; empty: no wizard
    std::string parameters;  // the relaunch's; empty: none
  };
  const std::string own = "/S\"" + setup + "\" ";
  const Case cases[] = {
      {"for everyone, without the rights", "", IDYES, false, 7, 7, "", own + Logged() + " /ALLUSERS /ELEVATED"},
      {"for everyone, elevated already", "", IDYES, true, 0, -1, std::string(programFiles) + "\\Asked", ""},
      {"for the current user", "", IDNO, false, 0, -1, std::string(local) + "\\Programs\\Asked", ""},
      {"the relaunched copy", "/ALLUSERS /ELEVATED", 0, false, 0, -1, std::string(programFiles) + "\\Asked", ""},
      {"/CURRENTUSER", "/CURRENTUSER", 0, false, 0, -1, std::string(local) + "\\Programs\\Asked", ""},
      {"the relaunch does not start", "", IDYES, false, -1, MessageElevationFailed, "", own + Logged() + " /ALLUSERS /ELEVATED"},
  };
  bool (*realElevated)() = RunHooks.isElevated;
  int (*realRelaunch)(const char*) = RunHooks.runElevated;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    folder.clear();
    parameters.clear();
    answer = c.answer;
    elevated = c.elevated;
    relaunchedCode = c.relaunchedCode;
    DeleteFileA(log.c_str());
    ResetRunState();
    RunHooks.isElevated = [] { return elevated; };
    RunHooks.runElevated = [](const char* p) {
      parameters = p;
      return relaunchedCode;
    };
    RunHooks.createMainWindow = [] {
      folder = InstallDir;
      return 0;  // no wizard: the run ends once its folder is seen
    };
    Hooks.showMessage = [](const char* text, uint32_t) {
      if (std::string(text) != "For everyone?") return IDOK;
      EXPECT_NE(answer, 0) << "asked";
      return answer;
    };
    std::string line = own + c.switches + Logged();
    EXPECT_EQ(RunSetup(nullptr, line.c_str(), SW_SHOWNORMAL), c.code) << LogText();
    EXPECT_EQ(folder, c.folder);
    EXPECT_EQ(parameters, c.parameters);
    if (!c.parameters.empty())
      EXPECT_NE(LogText().find("for everyone: relaunched with administrator rights: " + c.parameters), std::string::npos)
          << LogText();
  }
  RunHooks.isElevated = realElevated;
  RunHooks.runElevated = realRelaunch;
  RunHooks.createMainWindow = nullptr;
}

}  // namespace
