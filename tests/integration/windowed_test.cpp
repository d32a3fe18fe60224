// A windowed run through the real wizard: the run sequence creates the main window and
// the frame, the wizard walks welcome and finished pages (installing without a page),
// and the run ends after the drain loop with the end programs and its exit code. A
// second thread presses Enter on each page as a user would.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "common/state.h"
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

}  // namespace
