// The whole run from the entry point: the unattended run with its answers, log and exit
// codes, the run after a restart, the restart itself through its replaceable last call,
// and a run without the wizard's windows.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/language.h"
#include "archive/messages.h"
#include "common/path.h"
#include "common/state.h"
#include "fixture.h"
#include "integration/calls_out.h"
#include "integration/integration.h"
#include "integration/quiet.h"
#include "integration/run_setup.h"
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

// The engine's unattended installation as the stand-in runs it: every file item ends
// installed, then the completion step.
void InstallEverything() {
  InstallInProgress = true;
  ItemEntry* e = FirstItem;
  for (uint32_t i = 0; i < CurrentItemCount; i++) {
    if (i) e = NextItem(e);
    if (RunKindOf(e->flags) == 0) e->status = StatusInstalled;
  }
  CompleteInstallation();
}

std::vector<int> Answers;
std::string QuietFolderSeen;
std::vector<uint32_t> ExitCalls;

class RunSetupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetRunState();
    record = dir.path + "\\record.txt";
    log = dir.path + "\\run log.txt";
    SetEnvironmentVariableA("TARNEL_RECORD", record.c_str());
    SetEnvironmentVariableA("TARNEL_RECORD_DELAY", nullptr);
    Answers.clear();
    ExitCalls.clear();
    ExitWindowsHook = [](unsigned flags, unsigned long) {
      ExitCalls.push_back(flags);
      return 1;
    };
    language.groups[GroupMessages] = StandardMessages();
  }
  void TearDown() override {
    SetCurrentDirectoryA("C:\\");
    CreateMainWindowHook = nullptr;
    RunWizardHook = nullptr;
    RebootPromptHook = nullptr;
    ResetRunState();
  }
  // The programs started, by their arguments, in order.
  std::vector<std::string> Started() {
    std::vector<std::string> out;
    for (const std::string& line : Lines(ReadText(record)))
      if (line.rfind("cmd=", 0) == 0) out.push_back(line.substr(line.rfind("\" ") + 2));
    return out;
  }
  std::string LogText() { return ReadText(log); }
  testsupport::TempDir dir;
  std::string record, log;
  Language language;
};

TEST_F(RunSetupTest, QuietInstallRunsEveryMomentAndLogs) {
  std::string chosen = dir.path + "\\Chosen Folder";
  Item file;
  file.strings[0] = "app.exe";
  Installation setup(language, {file, Recorder(RunKind2, "two"), Recorder(RunKind3, "three"), Recorder(RunKind4, "four")},
              "C:\\Default\\");
  PendingInstall = [] {
    EXPECT_EQ(std::string(InstallDir), std::string(QuietFolderSeen));
    InstallEverything();
  };
  QuietFolderSeen = chosen + "\\";
  std::string line = "/Q /T\"" + chosen + "\" /L\"" + log + "\"";
  EXPECT_EQ(RunSetup(nullptr, line.c_str(), SW_SHOWNORMAL), 0);
  EXPECT_EQ(Started(), (std::vector<std::string>{"two", "three", "four"}));
  std::string text = LogText();
  for (const std::string& expected :
       {std::string("archive: "), std::string("language: 0 English"), "folder: " + chosen + "\\",
        "item 0: " + chosen + "\\app.exe status 25 installed", std::string("installation succeeded"),
        std::string("exit code: 0")})
    EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
  EXPECT_TRUE(ExitCalls.empty());

  // /N keeps the end programs from running.
  DeleteFileA(record.c_str());
  ResetRunState();
  PendingInstall = InstallEverything;
  EXPECT_EQ(RunSetup(nullptr, "/Q /N", SW_SHOWNORMAL), 0);
  EXPECT_EQ(Started(), (std::vector<std::string>{"two", "three"}));
}

TEST_F(RunSetupTest, QuietAnswersKeepTheUsersFiles) {
  Installation setup(language, {}, "C:\\Default\\");
  PendingInstall = [] {
    char text[512];
    Answers.push_back(ShowMessage(GetString(GroupMessages, 6), StyleQuestion));
    wsprintfA(text, GetString(GroupMessages, 29), "C:\\App\\old.dll");
    Answers.push_back(ShowMessage(text, 0x124));
    wsprintfA(text, GetString(GroupMessages, 30), "C:\\App\\fr.dll");
    Answers.push_back(ShowMessage(text, 0x124));
    wsprintfA(text, GetString(GroupMessages, 32), "C:\\App\\bad.dll");
    Answers.push_back(ShowMessage(text, MB_YESNO | MB_ICONQUESTION));
    wsprintfA(text, GetString(GroupMessages, 28), 2);
    Answers.push_back(ShowMessage(text, StyleInfoOkCancel));
    Answers.push_back(ShowMessage(GetString(GroupMessages, 13), StyleQuestion));
    Answers.push_back(ShowMessage("Something else?", StyleQuestion));
    Answers.push_back(ShowMessage("A notice.", StyleInfo));
    InstallResult = 15;
    UserCancelled = true;
  };
  std::string line = "/L\"" + log + "\" /Q";
  EXPECT_EQ(RunSetup(nullptr, line.c_str(), SW_SHOWNORMAL), 15);
  EXPECT_EQ(Answers, (std::vector<int>{AnswerYes, AnswerNo, AnswerNo, AnswerNo, AnswerCancel, AnswerYes, AnswerNo,
                                       AnswerOk}));
  std::string text = LogText();
  for (const char* expected :
       {"message 6: The folder does not exist. Create it? -> yes",
        "message 29: The existing file C:\\App\\old.dll is newer. Replace it? -> no", "message 28: Insert disk 2. -> cancel",
        "message ?: Something else? -> no", "installation failed: result 15: Installation has not finished the installation.",
        "exit code: 15"})
    EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
}

TEST_F(RunSetupTest, QuietFailuresNameTheirResult) {
  struct Case {
    void (*install)();
    int exitCode;
    const char* logged;
  } cases[] = {
      {[] {
         InstallResult = 22;
         CopyText(ErrorArgument, PathCapacity, "C:\\App\\x.dll");
       },
       22, "installation failed: result 22: Access to C:\\App\\x.dll is denied."},
      // A file left in the way turns success into failure 22, with the file named.
      {[] {
         InstallEverything();
         FirstItem->status = StatusAccessDenied;
       },
       22, "  argument: C:\\Default\\app.exe"},
      {[] { InstallResult = 16; }, 16, "installation failed: result 16: Cannot open ."},
  };
  for (const Case& c : cases) {
    Item file;
    file.strings[0] = "app.exe";
    language.groups[PageFinished] = std::vector<std::string>(10, "");
    language.groups[PageFinished][9] = "Restart needed";  // a failed run needs no restart
    Installation setup(language, {file, Recorder(RunKind2, "two"), Recorder(RunKind3, "three")}, "C:\\Default\\");
    DeleteFileA(log.c_str());
    ResetRunState();
    PendingInstall = c.install;
    std::string line = "/Q /L" + std::string("\"") + log + "\"";
    EXPECT_EQ(RunSetup(nullptr, line.c_str(), SW_SHOWNORMAL), c.exitCode) << c.logged;
    EXPECT_TRUE(Started().empty());
    EXPECT_NE(LogText().find(c.logged), std::string::npos) << c.logged << "\n" << LogText();
  }
}

TEST_F(RunSetupTest, RestartNeededRegistersTheRunAfterIt) {
  language.groups[PageFinished] = std::vector<std::string>(10, "");
  language.groups[PageFinished][9] = "Windows must be restarted.";
  Installation setup(language, {Recorder(RunKind2 | AfterRestart, "two-late"), Recorder(RunKind2, "two"),
                         Recorder(RunKind3, "three")},
              "C:\\Default\\");
  PendingInstall = InstallEverything;
  std::string line = "/Q /L\"" + log + "\"";
  EXPECT_EQ(RunSetup(nullptr, line.c_str(), SW_SHOWNORMAL), -2);
  EXPECT_EQ(Started(), (std::vector<std::string>{"two"}));
  ASSERT_EQ(Relaunches.size(), 1u);
  EXPECT_EQ(Relaunches[0], "_inst1.exe /B1 /DEL /Q /T\"C:\\Default\\\" /L\"" + log + "\"");
  EXPECT_TRUE(ExitCalls.empty());  // the caller is told by -2; nothing restarts
  EXPECT_NE(LogText().find("exit code: -2"), std::string::npos);

  // The registered copy's run: the held-back items of kinds 1, 2 and 3, in that order.
  DeleteFileA(record.c_str());
  Installation after(language, {Recorder(RunKind3, "three"), Recorder(RunKind1, "one"), Recorder(RunKind1 | AfterRestart, "one-late"),
                         Recorder(RunKind2 | AfterRestart, "two-late"), Recorder(RunKind4, "four")},
              "C:\\Default\\");
  ResetRunState();
  EXPECT_EQ(RunSetup(nullptr, "/B1 /DEL /Q", SW_SHOWNORMAL), 0);
  EXPECT_EQ(Started(), (std::vector<std::string>{"one-late", "two-late", "three"}));
  ASSERT_EQ(Scheduled.size(), 1u);  // the temporary copy removes itself at the next restart
  EXPECT_NE(Scheduled[0].find("(delete) <- "), std::string::npos);
}

TEST_F(RunSetupTest, WindowedRunRestartsThroughTheHook) {
  language.groups[PageFinished] = std::vector<std::string>(10, "");
  language.groups[PageFinished][8] = "Restart now?";
  Installation setup(language, {Recorder(RunKind3, "three")}, "C:\\Default\\");
  CreateMainWindowHook = [] { return 1; };
  RunWizardHook = [] { RebootMode = 1; };
  struct Case {
    int prompt;
    size_t restarts;
  } cases[] = {{1, 1}, {0, 0}};
  for (const Case& c : cases) {
    ResetRunState();
    ExitCalls.clear();
    static int answer;
    answer = c.prompt;
    RebootPromptHook = [] { return answer; };
    EXPECT_EQ(RunSetup(nullptr, "", SW_SHOWNORMAL), -2);
    ASSERT_EQ(ExitCalls.size(), c.restarts);
    if (c.restarts) {
      EXPECT_EQ(ExitCalls[0], unsigned(EWX_REBOOT));
    }
    EXPECT_TRUE(Started().empty());
  }
}

TEST_F(RunSetupTest, WithoutWindowsOrArchiveTheRunEnds) {
  Installation setup(language, {Recorder(RunKind3, "three")}, "C:\\Default\\");
  // No wizard yet: the archive is loaded and the run ends with -1.
  EXPECT_EQ(RunSetup(nullptr, "", SW_SHOWNORMAL), -1);
  EXPECT_EQ(PendingLoads, 1);
  // A preview archive installs nothing, with or without windows.
  ResetRunState();
  PreviewMode = true;
  static bool installed;
  installed = false;
  PendingInstall = [] { installed = true; };
  EXPECT_EQ(RunSetup(nullptr, "/Q", SW_SHOWNORMAL), 0);
  EXPECT_FALSE(installed);
  EXPECT_TRUE(Started().empty());
  ResetRunState();
  PendingLoadFails = true;
  PendingInstall = InstallEverything;
  std::string line = "/Q /L\"" + log + "\"";
  EXPECT_EQ(RunSetup(nullptr, line.c_str(), SW_SHOWNORMAL), -1);
  EXPECT_TRUE(Started().empty());
  EXPECT_NE(LogText().find("the archive could not be loaded"), std::string::npos) << LogText();
}

}  // namespace
