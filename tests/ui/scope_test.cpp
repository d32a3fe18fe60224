// A setup that asks its scope, built by the builder from a project with
// install.scope = "ask" and no look, run by the run sequence with its wizard: the choice
// is on the welcome page (no message box), "only for me" takes the user's folder, "for
// everyone" without the rights relaunches elevated (the hooks stand in for runas) and
// passes the copy's exit code on. Pictures of both choices go to the build folder.
#include <windows.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "build.h"
#include "common/state.h"
#include "driver.h"
#include "engine/state.h"
#include "format/look.h"
#include "format/messages.h"
#include "integration/state.h"
#include "model.h"
#include "platform/hooks.h"
#include "platform/state.h"
#include "startup/run.h"
#include "support/testsupport.h"
#include "support/wait.h"

namespace {

using uitest::Driver;

std::vector<std::string> Messages;
int Answer(const char* text, uint32_t style) {
  Messages.push_back(text);
  return (style & 0xF) == MB_YESNO ? IDYES : IDOK;
}

bool Elevated;
int RelaunchCode;
std::string Relaunch;  // the relaunch's parameters; empty: none

// The setup of a project that asks its scope, with one file and the default look.
std::string BuildAskingSetup(const testsupport::TempDir& dir, const std::string& product) {
  namespace fs = std::filesystem;
  testsupport::WriteFileText(dir / "hello.txt", "hello");
  testsupport::WriteFileText(dir / "project.toml", "product = \"" + product +
                                                       "\"\n[install]\nscope = \"ask\"\n"
                                                       "[[file]]\nsource = \"hello.txt\"\n");
  mksetup::Project p = mksetup::LoadProject(dir / "project.toml", {});
  mksetup::BuildOptions o;
  o.output = dir / "setup.exe";
  o.stub = TARNEL_SETUP_STUB;  // a real program: the builder writes its manifest (no elevation asked)
  mksetup::BuildSetup(p, o);
  return o.output;
}

// Runs the setup with these switches while script drives it; the wizard is ended if the
// script gets stuck.
int RunWith(const std::string& program, const std::string& switches, Driver& d,
            const std::function<void(Driver&)>& script) {
  PageSequenceIndex = 0;
  UserCancelled = false;
  InstallResult = RebootMode = 0;
  PerUserInstall = RelaunchedElevated = false;
  ScopeSwitch = ScopeNotGiven;
  Messages.clear();
  Relaunch.clear();
  Hooks.showMessage = Answer;
  RunHooks.isElevated = [] { return Elevated; };
  RunHooks.runElevated = [](const char* parameters) {
    Relaunch = parameters;
    return RelaunchCode;
  };
  std::atomic<bool> done{false};
  DWORD gui = GetCurrentThreadId();
  std::thread thread([&] {
    script(d);
    if (!testsupport::WaitUntil([&] { return done.load(); }, 20000)) PostThreadMessageA(gui, WM_QUIT, 0, 0);
  });
  int exitCode =
      RunSetup(GetModuleHandleA(nullptr), ("/H /S\"" + program + "\" " + switches).c_str(), SW_SHOWNORMAL);
  done = true;
  thread.join();
  Hooks.showMessage = nullptr;
  UnregisterClassA("TarnelClass", GetModuleHandleA(nullptr));  // a program runs once; this test more often
  return exitCode;
}

bool Checked(Driver& d, int id) { return SendMessageA(d.Control(id), BM_GETCHECK, 0, 0) == BST_CHECKED; }

std::string SpecialFolder(int csidl) {
  char path[MAX_PATH];
  return SHGetSpecialFolderPathA(nullptr, path, csidl, FALSE) ? path : "";
}

}  // namespace

TEST(Scope, TheWelcomePageAsksAndNextTakesTheChoice) {
  testsupport::TempDir dir;
  const std::string product = "Scoped " + std::to_string(GetCurrentProcessId());
  std::string program = BuildAskingSetup(dir, product);
  const std::string userFolder = SpecialFolder(CSIDL_LOCAL_APPDATA) + "\\Programs\\" + product;
  const std::string machineFolder = SpecialFolder(CSIDL_PROGRAM_FILES) + "\\" + product;
  const std::string shots = SCREENS_DIR;
  CreateDirectoryA(shots.c_str(), nullptr);
  const std::string everyoneCaption = "Install for all users of this computer (needs administrator rights)";
  const std::string relaunch = "/H /S\"" + program + "\"  /ALLUSERS /ELEVATED";

  struct Case {
    const char* what;
    const char* switches;
    bool elevated;
    int relaunchCode;     // what the elevated copy ends with (-1: it does not start)
    bool chooseMe;        // the script clicks "Install only for me"
    bool fixed;           // the choice shows, disabled (a switch or the elevated copy's run)
    bool meChecked;       // the choice the page starts with
    const char* shot;     // picture of the page as chosen; empty: none
    std::string folder;   // the destination page's folder after Next; empty: the wizard ends
    std::string relaunched;
    int code;             // the exit code; 0x7FFF: not checked (the wizard was cancelled)
  } cases[] = {
      {"for everyone, without the rights", "", false, 7, false, false, false, "scope-everyone", "", relaunch, 7},
      {"only for me", "", false, 7, true, false, false, "scope-me", userFolder, "", 0x7FFF},
      {"for everyone, elevated already", "", true, 7, false, false, false, "", machineFolder, "", 0x7FFF},
      {"/CURRENTUSER", "/CURRENTUSER", false, 7, false, true, true, "", userFolder, "", 0x7FFF},
      {"the elevated copy", "/ALLUSERS /ELEVATED", false, 7, false, true, false, "", machineFolder, "", 0x7FFF},
      {"the relaunch does not start", "", false, -1, false, false, false, "", "", relaunch, MessageElevationFailed},
  };
  bool (*realElevated)() = RunHooks.isElevated;
  int (*realRelaunch)(const char*) = RunHooks.runElevated;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Elevated = c.elevated;
    RelaunchCode = c.relaunchCode;
    Driver d(GetCurrentProcessId());
    std::string seenFolder;
    int exitCode = RunWith(program, c.switches, d, [&](Driver& driver) {
      if (!driver.WaitForText(1001, "This will install")) return;
      EXPECT_EQ(driver.TextOf(IdScopeEveryone), everyoneCaption);
      EXPECT_EQ(driver.TextOf(IdScopeMe), "Install only for me");
      EXPECT_EQ(Checked(driver, IdScopeMe), c.meChecked);
      EXPECT_EQ(Checked(driver, IdScopeEveryone), !c.meChecked);
      EXPECT_EQ(IsWindowEnabled(driver.Control(IdScopeMe)) != 0, !c.fixed);
      if (c.chooseMe) {
        driver.PressOnPage(IdScopeMe);
        if (!driver.Until([&] { return Checked(driver, IdScopeMe) && !Checked(driver, IdScopeEveryone); },
                          "the click does not choose \"only for me\""))
          return;
      }
      if (*c.shot) {
        driver.Painted();
        driver.Screenshot(shots + "/" + c.shot + ".png");
      }
      driver.Press(IdNext);
      if (c.folder.empty()) return;  // the wizard ends
      if (!driver.WaitForText(IdSpaceRequiredLabel, "Space required:")) return;
      seenFolder = driver.TextOf(IdFolderEdit);
      driver.Press(IdCancel);
    });
    EXPECT_FALSE(d.failed) << d.log;
    EXPECT_EQ(seenFolder, c.folder);
    EXPECT_EQ(Relaunch, c.relaunched);
    if (c.code != 0x7FFF) EXPECT_EQ(exitCode, c.code);
    // The choice is never asked with a message box; only a failed relaunch says so.
    for (const std::string& m : Messages) EXPECT_EQ(m.find("for all users"), std::string::npos) << m;
    bool failedRelaunch = c.relaunchCode == -1;
    EXPECT_EQ(!Messages.empty() && Messages[0].find("administrator rights:") != std::string::npos, failedRelaunch)
        << (Messages.empty() ? "" : Messages[0]);
  }
  RunHooks.isElevated = realElevated;
  RunHooks.runElevated = realRelaunch;
}
