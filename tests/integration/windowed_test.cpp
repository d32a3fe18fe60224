// A windowed run through the real wizard: the run sequence creates the main window and
// the frame, the wizard walks welcome and finished pages (installing without a page),
// and the run ends after the drain loop with the end programs and its exit code. A
// second thread presses Enter on each page as a user would.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "common/state.h"
#include "engine/state.h"
#include "format/messages.h"
#include "platform/hooks.h"
#include "fixture.h"
#include "integration/integration.h"
#include "startup/run.h"
#include "support/testsupport.h"
#include "support/wait.h"
#include "ui/state.h"
#include "ui/wizard.h"

using namespace fixture;

namespace {

TEST(WindowedRun, WizardInstallsAndTheRunEnds) {
  testsupport::TempDir dir;
  std::string record = dir.path + "\\record.txt", log = dir.path + "\\run.log";
  SetEnvironmentVariableA("TARNEL_RECORD", record.c_str());
  ResetRunState();

  Language language;
  writer::LanguageFields texts = testsupport::FixtureLanguage();
  for (int g = 0; g < 10; g++)
    if (texts.groups[g]) language.groups[g] = *texts.groups[g];
  language.groups[PageFinished][8] = language.groups[PageFinished][9] = "";  // no restart
  language.wizardFlags = 0x20;  // install on the way to the finished page, without a page
  language.pageSequence = {PageWelcome, PageFinished};
  language.defaultFolder = dir.path + "\\Product";
  std::vector<Packed> items(3);
  items[0].item.strings[0] = "readme.txt";
  items[0].content = BytesOf("Read me.");
  for (int i = 1; i < 3; i++) {
    items[i].item.flags = OsBits | BesideSetup | WaitForEnd | (i == 1 ? RunMomentFlags(RunOnFinished) : RunMomentFlags(RunOnExit));
    items[i].item.strings[0] = "recorder.exe";
    items[i].item.strings[8] = i == 1 ? "two" : "three";
  }
  std::string setup = WriteInstallSetup(dir.path, language, items);
  ASSERT_TRUE(CopyFileA(RecorderPath().c_str(), (dir.path + "\\recorder.exe").c_str(), FALSE));
  CreateDirectoryA((dir.path + "\\Product").c_str(), nullptr);  // no question to answer

  // Enter on each page once it is up, the welcome page and then the finished page (the
  // fixture's pages have no controls to read); the wizard is ended if one does not come.
  DWORD gui = GetCurrentThreadId();
  std::thread user([&] {
    HWND pressed = nullptr;
    for (const char* page : {"welcome", "finished"}) {
      if (!testsupport::WaitUntil([&] { return PageDialog && PageDialog != pressed && IsWindowVisible(PageDialog); })) {
        ADD_FAILURE() << "no " << page << " page";
        PostThreadMessageA(gui, WM_QUIT, 0, 0);
        return;
      }
      pressed = PageDialog;
      PostMessageA(HWND(FrameDialog), WM_COMMAND, IDOK, 0);
    }
  });
  std::string line = "/S\"" + setup + "\" /L\"" + log + "\"";
  int code = RunSetup(GetModuleHandleA(nullptr), line.c_str(), SW_SHOWNORMAL);
  user.join();

  EXPECT_EQ(code, 0) << ReadText(log);
  EXPECT_EQ(ReadText(dir.path + "\\Product\\readme.txt"), "Read me.");
  EXPECT_EQ(MainWindow, nullptr);
  std::vector<std::string> started;
  for (const std::string& l : Lines(ReadText(record)))
    if (l.rfind("cmd=", 0) == 0) started.push_back(l.substr(l.rfind("\" ") + 2));
  EXPECT_EQ(started, (std::vector<std::string>{"two", "three"}));
  EXPECT_NE(ReadText(log).find("exit code: 0"), std::string::npos) << ReadText(log);
  SetCurrentDirectoryA("C:\\");
}

// EnumThreadWindows: the first visible dialog box of the thread, into *out.
BOOL CALLBACK VisibleDialog(HWND w, LPARAM out) {
  char name[16];
  if (!IsWindowVisible(w) || !GetClassNameA(w, name, sizeof name) || strcmp(name, "#32770")) return TRUE;
  *reinterpret_cast<HWND*>(out) = w;
  return FALSE;
}

// A setup older than the installed version of its product asks before the wizard opens:
// No ends the run with result 40 and nothing installed; Yes opens the wizard, which
// installs into the installed folder, fixed there.
TEST(WindowedRun, AnOlderSetupAsksBeforeItReplacesTheNewerInstalledVersion) {
  testsupport::TempDir dir;
  const std::string installed = dir.path + "\\Installed", other = dir.path + "\\Product";
  const char entry[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{Windowed-Downgrade}";
  HKEY key;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, entry, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr), ERROR_SUCCESS);
  auto set = [&](const char* name, const std::string& value) {
    RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()), DWORD(value.size() + 1));
  };
  set("UninstallString", installed + "\\uninstall.exe");
  set("InstallLocation", installed + "\\");
  set("DisplayVersion", "3.0");
  RegCloseKey(key);
  ASSERT_TRUE(CreateDirectoryA(installed.c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryA(other.c_str(), nullptr));

  Language language;
  writer::LanguageFields texts = testsupport::FixtureLanguage();
  for (int g = 0; g < 10; g++)
    if (texts.groups[g]) language.groups[g] = *texts.groups[g];
  language.groups[PageFinished][8] = language.groups[PageFinished][9] = "";
  language.groups[GroupMessages].resize(MessageCount);
  language.groups[GroupMessages][MessageDowngrade] = "Replace the newer %s?";
  language.groups[GroupMessages][MessageDowngradeRefused] = "Version %s stays.";
  language.wizardFlags = 0x20;
  language.pageSequence = {PageWelcome, PageFinished};
  language.defaultFolder = other;
  std::vector<Packed> items(1);
  items[0].item.strings[0] = "readme.txt";
  items[0].content = BytesOf("Version 2.");
  const Bytes identity = {0, 0, 0, 0, '{', 'W', 'i', 'n', 'd', 'o', 'w', 'e', 'd', '-', 'D', 'o', 'w', 'n', 'g', 'r',
                          'a', 'd', 'e', '}', 0};
  std::string setup = WriteInstallSetup(dir.path, language, items, {}, 0, false, {}, {}, 0,
                                        {{TagProductInfo, writer::BuildProductInfo(0, {"2.0", "", "", ""})},
                                         {TagProductIdentity, identity}});

  for (int answer : {IDNO, IDYES}) {
    SCOPED_TRACE(answer == IDNO ? "No" : "Yes");
    ResetRunState();
    std::string log = dir.path + (answer == IDNO ? "\\no.log" : "\\yes.log");
    DWORD gui = GetCurrentThreadId();
    bool pageSeen = false;
    std::thread user([&] {
      // The question comes before any window of the wizard.
      HWND box = nullptr;
      // This run's own box: the tests of other processes show theirs on the same display.
      auto ownBox = [gui] {
        HWND found = nullptr;
        EnumThreadWindows(gui, VisibleDialog, LPARAM(&found));
        return found;
      };
      if (!testsupport::WaitUntil([&] { return (box = ownBox()) != nullptr; })) {
        ADD_FAILURE() << "no question";
        PostThreadMessageA(gui, WM_QUIT, 0, 0);
        return;
      }
      pageSeen = FrameDialog != nullptr;
      PostMessageA(box, WM_COMMAND, answer, 0);
      if (answer == IDNO) return;
      HWND pressed = nullptr;
      for (const char* page : {"welcome", "finished"}) {
        if (!testsupport::WaitUntil([&] { return PageDialog && PageDialog != pressed && IsWindowVisible(PageDialog); })) {
          ADD_FAILURE() << "no " << page << " page";
          PostThreadMessageA(gui, WM_QUIT, 0, 0);
          return;
        }
        pressed = PageDialog;
        PostMessageA(HWND(FrameDialog), WM_COMMAND, IDOK, 0);
      }
    });
    std::string line = "/S\"" + setup + "\" /L\"" + log + "\"";
    // The main window's class stays registered for the process once a run registered it.
    RunHookTable saved = RunHooks;
    RunHooks.registerMainWindowClass = [] { return RegisterMainWindowClass() || GetLastError() == ERROR_CLASS_ALREADY_EXISTS ? 1 : 0; };
    int code = RunSetup(GetModuleHandleA(nullptr), line.c_str(), SW_SHOWNORMAL);
    RunHooks = saved;
    user.join();
    std::string text = ReadText(log);
    EXPECT_FALSE(pageSeen) << "the wizard opened before the question";
    EXPECT_NE(text.find("message 39: Replace the newer 3.0?"), std::string::npos) << text;
    if (answer == IDNO) {
      EXPECT_EQ(code, int(MessageDowngradeRefused)) << text;
      EXPECT_NE(text.find("installation failed: result 40: Version 3.0 stays."), std::string::npos) << text;
      EXPECT_EQ(GetFileAttributesA((installed + "\\readme.txt").c_str()), INVALID_FILE_ATTRIBUTES);
      EXPECT_EQ(GetFileAttributesA((other + "\\readme.txt").c_str()), INVALID_FILE_ATTRIBUTES);
    } else {
      EXPECT_EQ(code, 0) << text;
      EXPECT_EQ(ReadText(installed + "\\readme.txt"), "Version 2.");
      EXPECT_EQ(GetFileAttributesA((other + "\\readme.txt").c_str()), INVALID_FILE_ATTRIBUTES);
      EXPECT_TRUE(InstallFolderFixed);
      EXPECT_TRUE(KeepInstalledLog);
    }
  }
  KeepInstalledLog = InstallFolderFixed = false;
  RegDeleteKeyA(HKEY_CURRENT_USER, entry);
  SetCurrentDirectoryA("C:\\");
}

}  // namespace
