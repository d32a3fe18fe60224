// A setup built from a project without any look, loaded by the setup's own loader and
// shown by the real wizard under Wine: every page of the default look comes up with
// its texts in its controls, the navigation works, and screenshots of the pages go to
// the build folder. The installation itself is the wizard tests' scripted stand-in.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "archive/archive.h"
#include "archive/messages.h"
#include "build.h"
#include "common/path.h"
#include "common/state.h"
#include "driver.h"
#include "integration/state.h"
#include "loader/loader.h"
#include "look_layout.h"
#include "model.h"
#include "platform/hooks.h"
#include "platform/state.h"
#include "scripted_engine.h"
#include "support/testsupport.h"
#include "support/wait.h"
#include "ui/markup.h"
#include "ui/state.h"
#include "ui/wizard.h"

namespace fs = std::filesystem;
using testsupport::TempDir;
using uitest::Driver;

namespace {

// The installation runs until the script has seen the installing page.
std::atomic<bool> ReleaseInstallation{false};
void DuringStep() {
  PumpMessages(false);
  if (ReleaseInstallation) uitest::Engine.steps = uitest::Engine.stepsDone;
  Sleep(5);  // a step takes time, as a file's copy does: no busy loop while the page is looked at
}

int UnexpectedMessage(const char* text, uint32_t style) {
  ADD_FAILURE() << "unexpected message: " << text;
  return (style & 0xF) == MB_YESNO ? IDYES : IDOK;
}

}  // namespace

TEST(BuilderWizard, DefaultLookShowsEveryPage) {
  testsupport::WorkBuffers buffers;
  ProgramInstance = GetModuleHandleA(nullptr);
  RichEdit20Available = LoadLibraryA("RICHED20.DLL") != nullptr;
  ScreenWidth = GetSystemMetrics(SM_CXSCREEN);
  ScreenHeight = GetSystemMetrics(SM_CYSCREEN);
  ASSERT_TRUE(RegisterMainWindowClass());
  uitest::ResetEngine();
  uitest::Engine.steps = 1 << 30;
  uitest::Engine.duringStep = DuringStep;
  Hooks.showMessage = UnexpectedMessage;

  // A project with no look: the default look and the English texts.
  TempDir dir;
  testsupport::WriteFileText(dir / "LICENSE.txt", "The licence of Hello.\nSecond line.\n");
  testsupport::WriteFileText(dir / "hello.txt", "hello");
  testsupport::WriteFileText(dir / "README.txt", "What is new in Hello:\n\n- everything.\n");
  testsupport::WriteFileBytes(dir / "stub.exe", std::vector<unsigned char>(4096, 0));
  testsupport::WriteFileText(dir / "project.toml",
                             "product = \"Hello\"\nlicence = \"LICENSE.txt\"\ninformation = \"README.txt\"\n"
                             "folder.default = \"C:\\\\Hello Look\"\n"
                             "[[file]]\nsource = \"hello.txt\"\n");
  mksetup::Project p = mksetup::LoadProject(dir / "project.toml", {});
  mksetup::BuildOptions o;
  o.output = dir / "setup.exe";
  o.stub = dir / "stub.exe";
  mksetup::BuildSetup(p, o);
  CopyText(SourcePath, PathCapacity, o.output.c_str());
  ASSERT_EQ(LoadArchive(), 1);

  std::string shots = SCREENS_DIR;
  CreateDirectoryA(shots.c_str(), nullptr);
  PageSequenceIndex = 0;
  PageResult = 0;
  ASSERT_EQ(CreateMainWindow(), 1);
  DWORD gui = GetCurrentThreadId();
  std::atomic<bool> done{false};
  Driver d(GetCurrentProcessId());
  std::thread script([&] {
    auto page = [&](int id, const char* piece, const char* shot) {
      if (!d.WaitForText(id, piece)) return false;
      d.Painted();
      d.Screenshot(shots + "/default-" + shot + ".png");
      return true;
    };
    if (!page(1001, "This will install Hello", "welcome")) return;
    EXPECT_EQ(d.TextOf(1000), "Welcome to the Hello Setup");
    EXPECT_EQ(d.Text(d.Main()), "Hello Setup");
    EXPECT_FALSE(d.ButtonEnabled(IdBack));
    d.Press(IdNext);
    if (!page(1000, "What is new in Hello", "information")) return;
    EXPECT_EQ(d.TextOf(IdHeaderTitle), "Information");
    d.Press(IdNext);
    if (!page(1001, "The licence of Hello", "agreement")) return;
    EXPECT_EQ(d.TextOf(IdHeaderTitle), "License Agreement");
    EXPECT_EQ(d.TextOf(IdAccept), "I &accept the agreement");
    EXPECT_FALSE(d.ButtonEnabled(IdNext));
    d.PressOnPage(IdAccept);
    if (!d.Until([&] { return d.ButtonEnabled(IdNext); }, "Next stays disabled once the agreement is accepted")) return;
    d.Press(IdNext);
    if (!page(IdSpaceRequiredLabel, "Space required:", "destination")) return;
    EXPECT_EQ(d.TextOf(IdFolderEdit), "C:\\Hello Look");
    EXPECT_EQ(d.TextOf(IdBrowse), "...");
    EXPECT_EQ(d.TextOf(IdHeaderTitle), "Select Destination Location");
    d.Press(IdNext);
    if (!page(1001, "C:\\Hello Look", "ready")) return;
    EXPECT_EQ(d.ButtonText(IdNext), "&Install");
    d.Press(IdNext);
    if (!d.WaitForText(1000, "Extracting files")) return;
    // What the installation loop shows while it copies (set here for the picture).
    SendMessageA(d.Control(IdProgressBar), PBM_SETPOS, 40, 0);
    SetWindowTextA(d.Control(IdCurrentFile), "C:\\Hello Look\\hello.txt");
    SetWindowTextA(d.Control(IdPercent), "40%");
    d.Painted();
    d.Screenshot(shots + "/default-installing.png");
    EXPECT_EQ(d.TextOf(IdHeaderTitle), "Installing");
    EXPECT_TRUE(d.ButtonEnabled(IdCancel));
    ReleaseInstallation = true;
    if (!page(1001, "Setup has finished installing Hello", "finished")) return;
    EXPECT_EQ(d.TextOf(1000), "Completing the Hello Setup");
    d.Press(IdNext);
  });
  std::thread watchdog([&] {
    if (!testsupport::WaitUntil([&] { return done.load(); }, 30000)) {
      d.Fail("the wizard did not end");
      PostThreadMessageA(gui, WM_QUIT, 0, 0);
    }
  });
  RunWizard();
  done = true;
  script.join();
  watchdog.join();
  DestroyWindow(HWND(MainWindow));
  MSG msg;
  while (GetMessageA(&msg, nullptr, 0, 0) > 0) DispatchMessageA(&msg);
  MainWindow = FrameDialog = nullptr;
  ClearLinkRegistry();
  FreeArchive();
  Hooks.showMessage = nullptr;
  EXPECT_FALSE(d.failed) << d.log;
  EXPECT_EQ(uitest::Engine.completed, 1);
}
