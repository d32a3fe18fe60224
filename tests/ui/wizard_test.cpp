// The wizard on Wine's real windows: the main window and frame, the page walk with its
// modal loop and install steps, the standard pages, driven from a second thread the
// way a user would drive them. Screenshots of the pages go to the build folder.
#include <windows.h>
#include <commctrl.h>
#include <richedit.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "archive/archive.h"
#include "archive/language.h"
#include "archive/messages.h"
#include "archive/state.h"
#include "common/state.h"
#include "driver.h"
#include "engine/state.h"
#include "integration/state.h"
#include "look_fixture.h"
#include "platform/hooks.h"
#include "platform/instance.h"
#include "platform/state.h"
#include "scripted_engine.h"
#include "streams/state.h"
#include "support/testsupport.h"
#include "support/wait.h"
#include "ui/engine_calls.h"
#include "ui/markup.h"
#include "ui/state.h"
#include "ui/wizard.h"

namespace {

using uitest::Driver;
using uitest::Engine;

// Message boxes answered by the test: every text is recorded; questions take the next
// queued answer (Yes when none is queued).
std::vector<std::string> Messages;
// Taken from the front, one for each MB_YESNO box. Boxes of other kinds take nothing from the
// queue, so a test queues answers to its questions alone, in the order they come up.
std::deque<int> Answers;
int Answer(const char* text, uint32_t style) {
  Messages.push_back(text);
  // The low four bits of the style hold the button set. Masking them out lets a question count as
  // one whatever icon or default button flags come with it.
  if ((style & 0xF) != MB_YESNO) return IDOK;
  if (Answers.empty()) return IDYES;
  int a = Answers.front();
  Answers.pop_front();
  return a;
}

std::string Screens() {
  // The result is ignored: from the second call on the folder exists and the call fails without
  // harm.
  CreateDirectoryA("screens", nullptr);
  return SCREENS_DIR;
}

// A test changes look, texts and loaded first and then calls Run, which builds the records from
// them at its start; a change made inside the script comes too late. Tests that go through a table
// call SetUp again for each case.
class Wizard : public ::testing::Test {
 protected:
  testsupport::WorkBuffers buffers;
  uitest::Loaded loaded;
  uitest::Setup look = uitest::DefaultLook();
  uitest::Language texts = uitest::DefaultTexts();
  std::vector<int> pagesShown;

  // Done once for the whole suite, because a window class can be registered under one name only
  // once in a process. Loading RICHED20.DLL registers the rich edit class, and the library stays
  // loaded for as long as the tests run.
  static void SetUpTestSuite() {
    ProgramInstance = GetModuleHandleA(nullptr);
    RichEdit20Available = LoadLibraryA("RICHED20.DLL") != nullptr;
    ScreenWidth = GetSystemMetrics(SM_CXSCREEN);
    ScreenHeight = GetSystemMetrics(SM_CYSCREEN);
    ASSERT_TRUE(RegisterMainWindowClass());
  }

  // Run by gtest before each test and by the table tests before each case. It clears the engine,
  // the recorded messages and the queued answers but leaves look, texts and the rest of loaded as
  // they are, so a case that alters those must put them back itself.
  void SetUp() override {
    uitest::ResetEngine();
    Messages.clear();
    Answers.clear();
    Hooks.showMessage = Answer;
    // The trailing backslash matters: the destination page shows the folder without it, and the
    // walk through all pages expects it in InstallDir again at the end.
    strcpy(InstallDir, "C:\\Apps\\Demo\\");
    std::vector<uitest::Bytes> images = {
        uitest::PackedDibOfFile("Z:\\usr\\share\\nsis\\Contrib\\Graphics\\Wizard\\win.bmp"),
        uitest::PackedDibOfFile("Z:\\usr\\share\\nsis\\Contrib\\Graphics\\Header\\win.bmp")};
    loaded.imageTable = uitest::BuildImageTable(images);
  }

  // Runs the wizard on this thread while script drives it from another; the wizard
  // is ended (WM_QUIT) if the script fails or the wizard does not end by itself.
  void Run(const std::function<void(Driver&)>& script) {
    loaded.setupInfo = uitest::BuildSetupInfo(look);
    loaded.language = uitest::BuildLanguage(texts);
    uitest::Install(loaded);
    // These are globals of the program, and the run before left its own end state in them. Without
    // the reset a second run in the same process would start at the old page or already be
    // cancelled.
    PageSequenceIndex = 0;
    PageResult = 0;
    UserCancelled = false;
    InstallResult = 0;
    RebootMode = 0;
    RunAtEnd = true;
    InstallInProgress = false;
    ReadOnlyTargetSeen = false;
    // A failed ASSERT returns from Run here, before the thread exists, so nothing is left to join.
    ASSERT_EQ(CreateMainWindow(), 1);
    // Taken on the thread that will run the wizard, since inside the lambda the same call would
    // give the script's own thread and WM_QUIT would go to the wrong queue.
    DWORD gui = GetCurrentThreadId();
    std::atomic<bool> done{false};
    Driver driver(GetCurrentProcessId());
    // A script may simply return when a wait fails. The wizard then still waits for a user, done
    // stays false until the timeout, and the WM_QUIT below gets RunWizard to return, so a failed
    // test does not hang.
    std::thread thread([&] {
      script(driver);
      if (!testsupport::WaitUntil([&] { return done.load(); }, driver.timeoutMs)) {
        driver.Fail("the wizard did not end");
        PostThreadMessageA(gui, WM_QUIT, 0, 0);
      }
    });
    RunWizard();
    // Set after RunWizard has returned and before the join: the thread waits for it, and joining
    // first would hold both until the timeout and report a wizard that did not end.
    done = true;
    thread.join();
    // Only the thread that created a window can destroy it, and the join comes first so that the
    // script no longer looks at the windows.
    DestroyWindow(HWND(MainWindow));
    // GetMessage returns 0 for WM_QUIT alone, so the loop runs until that message is off the
    // queue. Left there, it would end the next message loop on this thread at once.
    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) DispatchMessageA(&msg);
    MainWindow = FrameDialog = nullptr;
    ClearLinkRegistry();
    // Read after the join, so the script's thread has finished writing both the flag and the log.
    EXPECT_FALSE(driver.failed) << driver.log;
  }
};

// ---- The whole walk --------------------------------------------------------------------

TEST_F(Wizard, WalksEveryPageAndInstalls) {
  // A small number that the end of the test compares with stepsDone, to show that each step ran
  // and none ran twice.
  Engine.steps = 5;
  std::string dir = Screens();
  Run([&](Driver& d) {
    // Welcome: no Back on the first page.
    if (!d.WaitForText(1001, "This will install Tarnel Demo")) return;
    EXPECT_EQ(d.TextOf(1000), "Welcome to the Tarnel Demo Setup");
    EXPECT_FALSE(d.ButtonEnabled(IdBack));
    EXPECT_TRUE(d.ButtonEnabled(IdNext));
    EXPECT_EQ(d.ButtonText(IdNext), "&Next >");
    EXPECT_EQ(d.Text(d.Main()), "Tarnel Demo Setup");
    d.Screenshot(dir + "/window-welcome.png");
    d.Press(IdNext);
    // Information: title and subtitle in the header.
    if (!d.WaitForText(1000, "What is new")) return;
    EXPECT_EQ(d.TextOf(IdHeaderTitle), "Information");
    EXPECT_TRUE(d.ButtonEnabled(IdBack));
    d.Screenshot(dir + "/window-information.png");
    d.Press(IdNext);
    // Agreement: Next only while accept is chosen; Enter does nothing meanwhile.
    if (!d.WaitForText(1001, "END USER LICENSE")) return;
    EXPECT_FALSE(d.ButtonEnabled(IdNext));
    EXPECT_EQ(SendMessageA(d.Control(IdDecline), BM_GETCHECK, 0, 0), BST_CHECKED);
    d.Key(VK_RETURN);
    d.Press(IdNext);
    // Without this wait the title check could pass merely because the wizard had not yet got to
    // the key and the click.
    d.Processed();
    EXPECT_EQ(d.TextOf(IdHeaderTitle), "License Agreement");
    d.PressOnPage(IdAccept);
    // The click is handled on the wizard's thread, so the state of the button is polled and not
    // read once.
    d.Until([&] { return d.ButtonEnabled(IdNext); }, "Next stays disabled once the agreement is accepted");
    d.PressOnPage(IdDecline);
    d.Until([&] { return !d.ButtonEnabled(IdNext); }, "Next stays enabled once the agreement is declined");
    d.PressOnPage(IdAccept);
    d.Until([&] { return d.ButtonEnabled(IdNext); }, "Next stays disabled once the agreement is accepted again");
    d.Screenshot(dir + "/window-agreement.png");
    d.Press(IdNext);
    // Destination: the folder without its backslash, the space figures.
    if (!d.WaitForText(IdSpaceFree, "2048 MB")) return;
    EXPECT_EQ(d.TextOf(IdFolderEdit), "C:\\Apps\\Demo");
    EXPECT_EQ(d.TextOf(IdSpaceRequiredLabel), "Space required:");
    EXPECT_EQ(d.TextOf(IdBrowse), "...");
    d.Screenshot(dir + "/window-destination.png");
    d.Press(IdNext);
    // Ready: the folder in the text, "Install" on the Next button.
    if (!d.WaitForText(1001, "C:\\Apps\\Demo")) return;
    EXPECT_EQ(d.TextOf(1001), "Destination folder:\r\n    C:\\Apps\\Demo");
    EXPECT_EQ(d.ButtonText(IdNext), "&Install");
    d.Screenshot(dir + "/window-ready.png");
    d.Press(IdNext);
    // Installing, then finished.
    if (!d.WaitForText(1001, "Setup has finished")) return;
    EXPECT_EQ(d.ButtonText(IdCancel), "Cancel");
    // Once the installation is finished nothing is left to cancel: the button keeps its caption
    // but can't be pressed.
    EXPECT_FALSE(d.ButtonEnabled(IdCancel));
    EXPECT_FALSE(IsWindowVisible(d.Control(IdRunButton)));
    d.Screenshot(dir + "/window-finished.png");
    d.Press(IdNext);
  });
  EXPECT_EQ(Engine.prepared, 1);
  EXPECT_EQ(Engine.stepsDone, 5);
  EXPECT_EQ(Engine.completed, 1);
  // The same single entry is expected in FinishedPageRunButtonAndCheckBox when the run button is
  // not pressed; pressing it adds a second one.
  EXPECT_EQ(Engine.runs, std::vector<std::string>{"2/0"});
  EXPECT_EQ(InstallResult, 0);
  EXPECT_FALSE(UserCancelled);
  EXPECT_TRUE(Messages.empty());
  EXPECT_STREQ(InstallDir, "C:\\Apps\\Demo\\");
  EXPECT_TRUE(DestinationChecked);
}

TEST_F(Wizard, BackReturnsAndTheAgreementStartsDeclinedAgain) {
  // The bytes are page numbers in the order of the walk: 0 welcome, 1 information, 2 agreement, 3
  // destination, 4 ready, 5 installing, 6 finished. Here the agreement comes first and the walk is
  // cancelled before it reaches the destination page.
  texts.sequence = {2, 0, 3};
  Run([&](Driver& d) {
    if (!d.WaitForText(1001, "END USER LICENSE")) return;
    EXPECT_FALSE(d.ButtonEnabled(IdBack));  // first page: Cancel only until accept
    d.PressOnPage(IdAccept);
    if (!d.Until([&] { return d.ButtonEnabled(IdNext); }, "Next stays disabled once accepted")) return;
    d.Press(IdNext);
    if (!d.WaitForText(1001, "This will install")) return;
    d.Press(IdBack);
    if (!d.WaitForText(1001, "END USER LICENSE")) return;
    // The earlier acceptance is not remembered: coming back shows Decline chosen, and Next is
    // disabled again until the user accepts anew.
    EXPECT_EQ(SendMessageA(d.Control(IdDecline), BM_GETCHECK, 0, 0), BST_CHECKED);
    EXPECT_FALSE(d.ButtonEnabled(IdNext));
    d.Press(IdCancel);
  });
  EXPECT_TRUE(UserCancelled);
  // No answer was queued, so Answer said Yes to the question; the second text is the notice shown
  // once the wizard has been left.
  EXPECT_EQ(Messages, (std::vector<std::string>{"Setup has not finished. Exit Setup?",
                                                "Setup has not finished the installation."}));
}

// ---- Cancelling --------------------------------------------------------------------------

TEST_F(Wizard, CancelAsksAndClosingActsAsCancel) {
  struct Case {
    const char* name;
    std::vector<int> answers;
    bool emptyQuestion;
    std::function<void(Driver&)> leave;
    bool cancelled;
    // How many boxes appear in all: each question asked, whether declined or accepted, plus the
    // closing notice.
    size_t messages;
  };
  // In the first case Escape asks and gets No, the close box asks and gets Yes, and the notice
  // follows: 3 boxes. In the second the empty queue means Yes, so one question and the notice make
  // 2. With an empty question text nothing is asked, and the notice alone makes 1.
  const Case cases[] = {
      {"escape declined, then close box", {IDNO, IDYES}, false, [](Driver& d) {
         d.Key(VK_ESCAPE);
         d.Processed();  // the question asked and answered No
         EXPECT_EQ(d.TextOf(1001).substr(0, 9), "This will");
         d.Close();
       }, true, 3},
      {"main window close", {}, false, [](Driver& d) { PostMessageA(d.Main(), WM_SYSCOMMAND, SC_CLOSE, 0); },
       true, 2},
      {"empty question", {}, true, [](Driver& d) { d.Press(IdCancel); }, true, 1},
  };
  for (const Case& c : cases) {
    SetUp();
    Answers.assign(c.answers.begin(), c.answers.end());
    // SetUp does not restore the texts, so without this line a question emptied for one case would
    // stay empty for those after it.
    texts = uitest::DefaultTexts();
    if (c.emptyQuestion) (*texts.groups[7])[14] = "";
    Run([&](Driver& d) {
      if (!d.WaitForText(1001, "This will install")) return;
      c.leave(d);
    });
    EXPECT_EQ(UserCancelled, c.cancelled) << c.name;
    EXPECT_EQ(Messages.size(), c.messages) << c.name;
  }
}

TEST_F(Wizard, CancelDuringTheInstallationStopsIt) {
  // The volume reader pumps messages inside a step: the Cancel is handled there.
  Engine.steps = 1 << 30;
  // Runs on the wizard's thread within each step. Without it a click on Cancel would stay in the
  // queue while the steps go on.
  Engine.duringStep = [] { PumpMessages(false); };
  // The first Cancel is declined and the second accepted, so one run covers both going on and
  // stopping.
  Answers = {IDNO, IDYES};
  texts.sequence = {4, 5, 6};
  Run([&](Driver& d) {
    if (!d.WaitForText(1001, "C:\\Apps\\Demo")) return;
    d.Press(IdNext);
    if (!d.WaitForText(1000, "Extracting files")) return;
    // What the installation loop shows while it copies (its part, set here for the picture).
    SendMessageA(d.Control(IdProgressBar), PBM_SETPOS, 40, 0);
    SetWindowTextA(d.Control(IdCurrentFile), "C:\\Apps\\Demo\\bin\\tarnel-demo.exe");
    SetWindowTextA(d.Control(IdPercent), "40%");
    d.Screenshot(Screens() + "/window-installing.png");
    EXPECT_FALSE(d.ButtonEnabled(IdNext));
    EXPECT_TRUE(d.ButtonEnabled(IdCancel));
    d.Press(IdCancel);  // answered No: the installation goes on
    d.Processed();
    // Read after the No has been dealt with, so a step counted before the answer can't satisfy the
    // wait below; a higher number proves that the loop took up its work again.
    int before = Engine.stepsDone;
    d.Until([&] { return Engine.stepsDone > before; }, "no installation step after Cancel was answered No");
    d.Press(IdCancel);  // answered Yes
  });
  EXPECT_EQ(Engine.prepared, 1);
  EXPECT_EQ(Engine.stopped, 1);
  EXPECT_EQ(Engine.completed, 0);  // no log, no entries, no finished page
  EXPECT_TRUE(Engine.runs.empty());
  EXPECT_TRUE(UserCancelled);
  EXPECT_FALSE(InstallInProgress);
  // While files are being copied, Cancel asks a question of its own, not the "Exit Setup?" of the
  // other pages, and asks it anew at each press.
  EXPECT_EQ(Messages, (std::vector<std::string>{"Files are being installed. Stop now?",
                                                "Files are being installed. Stop now?",
                                                "Setup has not finished the installation."}));
}

// ---- The walk's rules -------------------------------------------------------------------

TEST_F(Wizard, SequencesAndUnattendedInstallation) {
  struct Case {
    const char* name;
    std::vector<uint8_t> sequence;
    uint32_t wizardFlags;
    std::vector<const char*> pages;  // a text each page shows in control 1001, pressing Next
    int unattended, completed;
  };
  // In {9, 0, 8, 7} only the 0 names a page, so one Next ends the walk. {3, 6} with the flag goes
  // onto the finished page without an installing page, and the unattended run takes its place; in
  // {4, 5, 6} page 5 has already installed, so none is made. Page 5 moves on by itself and is
  // therefore missing from the page texts.
  const Case cases[] = {
      {"empty sequence ends at once", {}, 0, {}, 0, 0},
      {"bytes without a page are passed over", {9, 0, 8, 7}, 0, {"This will install"}, 0, 0},
      {"unattended onto the finished page", {3, 6}, WizardUnattendedInstall,
       {"Setup will install", "Setup has finished"}, 1, 1},
      {"no unattended run after the installing page", {4, 5, 6}, WizardUnattendedInstall,
       {"C:\\Apps\\Demo", "Setup has finished"}, 0, 1},
  };
  for (const Case& c : cases) {
    SetUp();
    texts.sequence = c.sequence;
    texts.wizardFlags = c.wizardFlags;
    Run([&](Driver& d) {
      // For the empty sequence the list is empty too, and the script returns at once and leaves
      // Run to wait for the end of the wizard.
      for (const char* page : c.pages) {
        if (!d.WaitForText(1001, page)) return;
        d.Press(IdNext);
      }
    });
    EXPECT_EQ(Engine.unattended, c.unattended) << c.name;
    EXPECT_EQ(Engine.completed, c.completed) << c.name;
  }
}

TEST_F(Wizard, FixedPageShowsOnlyThatPageWithoutInstalling) {
  // SetUp does not clear this value. It stays out of the other tests because gtest builds a new
  // fixture object for each of them.
  loaded.fixedPage = PageInstalling;
  Run([&](Driver& d) {
    if (!d.WaitForText(1000, "Extracting files")) return;
    EXPECT_FALSE(d.ButtonEnabled(IdBack));
    d.Press(IdCancel);  // no confirmation in this mode
  });
  EXPECT_EQ(Engine.prepared, 0);
  EXPECT_TRUE(Messages.empty());
  EXPECT_FALSE(UserCancelled);
}

TEST_F(Wizard, CaptionsFollowTheWizardFlags) {
  struct Case { uint32_t flags; const char* caption; };
  // With the flag, the caption gains " - " and the title of the current page; without it, the
  // caption is the same on an information page as on the welcome page.
  for (const Case& c : {Case{0, "Tarnel Demo Setup"}, Case{WizardTitleInCaption, "Tarnel Demo Setup - Information"}}) {
    SetUp();
    texts.sequence = {1};
    texts.wizardFlags = c.flags;
    Run([&](Driver& d) {
      if (!d.WaitForText(1000, "What is new")) return;
      EXPECT_EQ(d.Text(d.Main()), c.caption);
      d.Press(IdNext);
    });
  }
}

TEST_F(Wizard, PlainTitlesAreBoldMarkedUpTitlesAsWritten) {
  struct Case { const char* title; const char* shown; DWORD effects; };
  // A title without markup is made bold as a whole. One with tags of its own gets no bold added,
  // so the letter after the italic part has neither effect.
  for (const Case& c : {Case{"Information", "Information", CFE_BOLD}, Case{"<i>Info</i>rmation", "Information", 0}}) {
    SetUp();
    texts.sequence = {1};
    (*texts.groups[1])[0] = c.title;
    Run([&](Driver& d) {
      if (!d.WaitForText(1000, "What is new")) return;
      HWND title = d.Control(IdHeaderTitle);
      EXPECT_EQ(d.Text(title), c.shown);
      CHARRANGE r = {5, 6};  // the "m", outside the italic part
      // The selection comes first because SCF_SELECTION below asks for the format of the selected
      // text. Pointers can be passed in these messages because script and wizard share one
      // process.
      SendMessageA(title, EM_EXSETSEL, 0, LPARAM(&r));
      CHARFORMATA f = {};
      // The control tells the versions of this structure apart by its size, so the field must be
      // filled in before the call.
      f.cbSize = sizeof f;
      SendMessageA(title, EM_GETCHARFORMAT, SCF_SELECTION, LPARAM(&f));
      // The other effect bits, such as automatic colour, are masked off because they have no part
      // in this check.
      EXPECT_EQ(f.dwEffects & (CFE_BOLD | CFE_ITALIC), c.effects) << c.title;
      d.Press(IdNext);
    });
  }
}

// ---- Pages ------------------------------------------------------------------------------

TEST_F(Wizard, FinishedPageReportsFailures) {
  struct Case {
    int32_t result;          // InstallResult when preparing fails (0: preparation succeeds)
    const char* argument;
    int32_t code;
    bool heldItem;           // an item left with status 27
    const char* report;
  };
  // The argument and the code are added only when present: code 0x2A gives " (error 002A)", four
  // hex digits, while code 0 gives no suffix and an empty argument no "data.d01: " before the
  // text. Result 15 shows the bare notice without the heading, and -1 the heading with nothing
  // after it. In the last case preparation succeeds, and the item's status alone makes it a
  // failure.
  const Case cases[] = {
      {17, "C:\\Apps\\Demo\\app.exe", 0, false,
       "Setup could not install Tarnel Demo:\r\n\r\nCannot create C:\\Apps\\Demo\\app.exe"},
      {31, "data.d01", 0x2A, false, "Setup could not install Tarnel Demo:\r\n\r\ndata.d01: The file contains invalid data. (error 002A)"},
      {31, "", 0, false, "Setup could not install Tarnel Demo:\r\n\r\nThe file contains invalid data."},
      {15, "", 0, false, "Setup has not finished the installation."},
      {-1, "", 0, false, "Setup could not install Tarnel Demo:\r\n\r\n"},
      {0, "C:\\Windows\\locked.dll", 0, true, "Setup could not install Tarnel Demo:\r\n\r\nAccess denied: C:\\Windows\\locked.dll"},
  };
  for (const Case& c : cases) {
    SetUp();
    // The walk starts on the installing page, which needs no click, so the script's first wait is
    // already for the finished page.
    texts.sequence = {5, 6};
    Engine.prepareSucceeds = c.result == 0;
    Engine.prepareFailure = c.result;
    strcpy(ErrorArgument, c.argument);
    DecodeErrorCode = c.code;
    (*texts.groups[6])[9] = "restart";  // would ask for a restart after success
    ItemEntry item = {};
    item.entrySize = sizeof item;
    item.status = c.heldItem ? StatusAccessDenied : StatusInstalled;
    // The global points at a local of this loop body, so it is cleared after Run, before the item
    // goes out of scope.
    FirstItem = &item;
    CurrentItemCount = 1;
    Run([&](Driver& d) {
      // Each report in the table begins with these letters, so one wait serves all cases; the
      // exact text is compared next.
      if (!d.WaitForText(1000, "Setup ")) return;
      EXPECT_EQ(d.TextOf(1000), c.report);
      EXPECT_FALSE(IsWindowVisible(d.Control(1001)));
      EXPECT_FALSE(IsWindowVisible(d.Control(1002)));
      RECT a, b;
      GetWindowRect(d.Control(1000), &a);
      GetWindowRect(d.Control(1002), &b);
      // The two lower texts are hidden, and the report reaches down to where the last of them
      // ended, so that a long message has room.
      EXPECT_EQ(a.bottom, b.bottom);
      d.Press(IdNext);
    });
    FirstItem = nullptr;
    CurrentItemCount = 0;
    // A failed installation ends like a cancelled one: no restart although the restart text is
    // set, and no programs run.
    EXPECT_TRUE(UserCancelled) << c.report;
    EXPECT_EQ(RebootMode, 0) << c.report;
    EXPECT_TRUE(Engine.runs.empty()) << c.report;
  }
  DecodeErrorCode = 0;
}

TEST_F(Wizard, FinishedPageRunButtonAndCheckBox) {
  struct Case {
    const char* name;
    uint16_t flags;
    const char* run;      // string 6
    const char* box;      // string 7
    const char* restart;  // string 9
    bool runShown, boxShown, boxMoved;
    int rebootMode;
  };
  // An element needs both its flag and its text: the last case has the texts but no flags and
  // shows neither. A restart text takes the place of the check box and sets the reboot mode to 1,
  // while the run button stays.
  const Case cases[] = {
      {"both", LangRunButton | LangRunCheck, "&Read me", "&Launch", "", true, true, false, 0},
      {"box alone moves up", LangRunCheck, "", "&Launch", "", false, true, true, 0},
      {"restart hides the box", LangRunButton | LangRunCheck, "&Read me", "&Launch", "restart", true, false, false, 1},
      {"flags clear", 0, "&Read me", "&Launch", "", false, false, false, 0},
  };
  for (const Case& c : cases) {
    SetUp();
    texts.sequence = {6};
    texts.flags = c.flags;
    auto& g6 = *texts.groups[6];
    g6[6] = c.run;
    g6[7] = c.box;
    g6[9] = c.restart;
    // With this string empty, control 1001 is left with just the closing line that is checked
    // below.
    if (c.boxMoved) g6[3] = "";
    Run([&](Driver& d) {
      if (!d.WaitForText(1000, "Completing")) return;
      HWND run = d.Control(IdRunButton), box = d.Control(IdRunAtEnd);
      EXPECT_EQ(bool(IsWindowVisible(run)), c.runShown) << c.name;
      EXPECT_EQ(bool(IsWindowVisible(box)), c.boxShown) << c.name;
      RECT r, b;
      GetWindowRect(run, &r);
      GetWindowRect(box, &b);
      // Compares two truth values, so it also fails when the box has moved in a case where it
      // should not. GetWindowRect gives the place of hidden controls too, which lets each case be
      // checked.
      EXPECT_EQ(b.top == r.top, c.boxMoved) << c.name;
      if (c.boxMoved) {
        EXPECT_EQ(d.TextOf(1001), "Click Next to close Setup.");
      }
      if (c.runShown) {
        d.PressOnPage(IdRunButton);
        d.Processed();
      }
      if (c.boxShown) {
        EXPECT_EQ(SendMessageA(box, BM_GETCHECK, 0, 0), BST_CHECKED);
        d.PressOnPage(IdRunAtEnd);  // unchecks: nothing runs at the end
        d.Processed();
      }
      d.Press(IdNext);
    });
    // Run sets RunAtEnd to true, and the one thing that clears it is the click that unchecks the
    // box. Where the box is hidden it therefore stays true.
    EXPECT_EQ(RunAtEnd, !c.boxShown) << c.name;
    EXPECT_EQ(RebootMode, c.rebootMode) << c.name;
    // The order counts: the first entry is there by the time the page is shown, the second comes
    // from pressing its button.
    std::vector<std::string> runs = {"2/0"};
    if (c.runShown) runs.push_back("4/2");
    EXPECT_EQ(Engine.runs, runs) << c.name;
  }
}

TEST_F(Wizard, ReadyPageAsksAboutWriteProtectedFiles) {
  // Answered No the page stays; Yes moves on. An empty question moves on at once.
  for (bool empty : {false, true}) {
    SetUp();
    texts.sequence = {3, 4, 0};
    // SetUp does not bring this text back, so the case with the question has to come first in the
    // loop.
    if (empty) (*texts.groups[7])[7] = "";
    Engine.readOnlySeen = true;
    if (!empty) Answers = {IDNO, IDYES};
    Run([&](Driver& d) {
      if (!d.WaitForText(1001, "Setup will install")) return;
      d.Press(IdNext);
      if (!d.WaitForText(1001, "Destination folder")) return;
      d.Press(IdNext);
      if (!empty) {
        d.Processed();  // the question asked and answered No
        EXPECT_EQ(d.TextOf(IdHeaderTitle), "Ready to Install");
        d.Press(IdNext);
      }
      if (!d.WaitForText(1001, "This will install")) return;
      d.Press(IdCancel);
    });
    // With an empty question only the cancel question and the closing notice appear, 2 boxes.
    // Otherwise the write-protection question comes twice before them, answered No and then Yes,
    // which makes 4; by then the queue is empty and the cancel question gets Yes.
    EXPECT_EQ(Messages.size(), empty ? 2u : 4u);
  }
}

TEST_F(Wizard, DestinationPageSpaceAndFixedFolder) {
  // Three files of one byte on 4 KB clusters need 1 MB (rounded up); the folder may not
  // be changed without LanguageFlags 0x2.
  ItemEntry items[3] = {};
  for (ItemEntry& e : items) e.entrySize = sizeof e, e.fileSize = 1;
  FirstItem = items;
  CurrentItemCount = 3;
  // In kilobytes, one more than 5 MB: free space is rounded up as well, so the page shows 6 MB.
  Engine.freeKilobytes = 5 * 1024 + 1;
  texts.flags = 0;
  texts.sequence = {3};
  Run([&](Driver& d) {
    if (!d.WaitForText(IdSpaceRequired, "1 MB")) return;
    EXPECT_EQ(d.TextOf(IdSpaceFree), "6 MB");
    // The folder box is read-only and not disabled, while the browse button is disabled outright.
    EXPECT_TRUE(GetWindowLongA(d.Control(IdFolderEdit), GWL_STYLE) & ES_READONLY);
    EXPECT_FALSE(IsWindowEnabled(d.Control(IdBrowse)));
    d.Press(IdNext);
  });
  FirstItem = nullptr;
  CurrentItemCount = 0;
  EXPECT_TRUE(DestinationChecked);
}

TEST_F(Wizard, DestinationPageShowsGigabytesWhenTheSetupCarriesTheFormat) {
  // Three files of 700 MB need 2100 MB, 2.1 GB rounded up; 5 GB and 1 KB are free.
  ItemEntry items[3] = {};
  // 700u << 20 is 734,003,200 bytes, which fits the 32-bit size. The three together come to
  // 2,202,009,600, more than a signed 32-bit sum can hold.
  for (ItemEntry& e : items) e.entrySize = sizeof e, e.fileSize = 700u << 20;
  struct Case { const char* gigabytes; const char* required; const char* free; };
  // Required: 2100 / 1024 is 2.05, rounded up to 2.1 GB. Free: 5 GB and 1 KB become 5.1 GB, or
  // 5121 MB when the setup has no gigabyte format.
  const Case cases[] = {{"%s GB", "2.1 GB", "5.1 GB"}, {nullptr, "2100 MB", "5121 MB"}};
  for (const Case& c : cases) {
    SetUp();
    FirstItem = items;
    CurrentItemCount = 3;
    Engine.freeKilobytes = 5 * 1024 * 1024 + 1;
    texts = uitest::DefaultTexts();
    texts.sequence = {3};
    // The format is an extra string at the end of group 3, and a group without it means megabytes.
    // The texts are built afresh for each case, or the string would still be there in the second
    // one.
    if (c.gigabytes) texts.groups[3]->push_back(c.gigabytes);
    Run([&](Driver& d) {
      if (!d.WaitForText(IdSpaceRequired, c.required)) return;
      EXPECT_EQ(d.TextOf(IdSpaceFree), c.free);
      d.Press(IdNext);
    });
    FirstItem = nullptr;
    CurrentItemCount = 0;
  }
}

TEST_F(Wizard, DestinationPageRefusesABadFolder) {
  struct Case { int32_t prepare; uint32_t space; std::vector<int> answers; const char* message; };
  // Result 5 brings up a message of its own and -1 refuses without a word. In the last case the
  // folder is accepted but the space check fails, and the No to its question keeps the page.
  const Case cases[] = {
      {5, 0, {}, "The folder name is not valid."},
      {-1, 0, {}, nullptr},
      {0, 1, {IDNO}, "Not enough disk space. Try anyway?"},
  };
  for (const Case& c : cases) {
    SetUp();
    // The welcome page follows so that a folder wrongly let through would show up as a different
    // page.
    texts.sequence = {3, 0};
    Engine.prepareDirResult = c.prepare;
    Engine.diskSpaceResult = c.space;
    Answers.assign(c.answers.begin(), c.answers.end());
    Run([&](Driver& d) {
      if (!d.WaitForText(1001, "Setup will install")) return;
      SetWindowTextA(d.Control(IdFolderEdit), "D:\\Other");
      d.Press(IdNext);
      d.Processed();
      EXPECT_EQ(d.TextOf(IdHeaderTitle), "Select Destination Location");
      EXPECT_EQ(d.TextOf(1001), "Setup will install Tarnel Demo into the following folder.");
      d.Press(IdCancel);
    });
    std::vector<std::string> expected;
    if (c.message) expected.push_back(c.message);
    expected.push_back("Setup has not finished. Exit Setup?");
    expected.push_back("Setup has not finished the installation.");
    EXPECT_EQ(Messages, expected);
    // The typed folder stays in InstallDir even though it was refused, without the trailing
    // backslash that the accepted folder has in the full walk.
    EXPECT_STREQ(InstallDir, "D:\\Other");
    EXPECT_FALSE(DestinationChecked);
  }
}

TEST_F(Wizard, InformationPageNextCaption) {
  (*texts.groups[1])[3] = "&Continue";
  texts.sequence = {1};
  Run([&](Driver& d) {
    if (!d.WaitForText(1000, "What is new")) return;
    // The text comes from the fourth string of the page's own group; in the full walk, which
    // leaves that string alone, this page keeps the usual caption.
    EXPECT_EQ(d.ButtonText(IdNext), "&Continue");
    d.Press(IdNext);
  });
}

// ---- Frame, main window -------------------------------------------------------------------

std::vector<uint8_t> FileBytes(const char* path) {
  // Stays empty when the file can't be opened; the caller gets no other sign of the failure.
  std::vector<uint8_t> b;
  if (FILE* f = fopen(path, "rb")) {
    uint8_t chunk[4096];
    for (size_t n; (n = fread(chunk, 1, sizeof chunk, f)) > 0;) b.insert(b.end(), chunk, chunk + n);
    fclose(f);
  }
  return b;
}

TEST_F(Wizard, BackgroundModeScreens) {
  struct Case {
    const char* name;
    uint32_t flags;
    bool picture, title, rightTitle;
  };
  const Case cases[] = {
      {"background-gradient", SetupBackgroundMode | SetupGradient, false, true, false},
      {"background-picture-tiled", uint32_t(SetupBackgroundMode) | SetupImageTile, true, true, true},
      {"background-picture-corner", uint32_t(SetupBackgroundMode | SetupGradient) | SetupImageRight | SetupImageBottom,
       true, true, false},
  };
  std::string dir = Screens();
  for (const Case& c : cases) {
    SetUp();
    look.flags = c.flags;
    // Colours are written as 0x00BBGGRR, so this is red 0x10, green 0x50, blue 0xA0, a blue that
    // runs down to the darker one below.
    look.backColour = 0x00A05010;
    look.gradientBottom = 0x00100000;
    texts.sequence = {0, 2};
    // SetUp does not empty the background, so the case without a picture must stay ahead of those
    // with one.
    if (c.picture) loaded.background = FileBytes("Z:\\usr\\share\\nsis\\Contrib\\Graphics\\Wizard\\llama.bmp");
    if (c.title) {
      loaded.titleText = "Tarnel Demo 2.1\r\nSetup";
      loaded.titleStyle = uitest::BuildTitleStyle(0x000000, 0xFFFFFF, c.rightTitle, -48, "Tahoma");
    }
    Run([&](Driver& d) {
      if (!d.WaitForText(1001, "This will install")) return;
      HWND frame = d.Frame();
      RECT main, r;
      GetWindowRect(d.Main(), &main);
      GetWindowRect(frame, &r);
      EXPECT_EQ(main.right - main.left, GetSystemMetrics(SM_CXSCREEN)) << c.name;
      EXPECT_EQ(GetWindow(frame, GW_OWNER), d.Main()) << c.name;
      // Halving odd widths and heights loses half a pixel, hence the tolerance of one.
      EXPECT_LE(abs((r.left + r.right) / 2 - GetSystemMetrics(SM_CXSCREEN) / 2), 1) << c.name;
      EXPECT_LE(abs((r.top + r.bottom) / 2 - GetSystemMetrics(SM_CYSCREEN) / 2), 1) << c.name;
      EXPECT_EQ(d.Text(frame), "Tarnel Demo Setup") << c.name;
      if (c.flags == (SetupBackgroundMode | SetupGradient)) {
        HDC dc = GetDC(d.Main());
        EXPECT_EQ(GetPixel(dc, 1000, 7), 0x00A05010u);  // the band's first colour: the top
        ReleaseDC(d.Main(), dc);
      }
      d.Screenshot(dir + "/" + c.name + ".png", true);
      d.Press(IdNext);
      if (!d.WaitForText(1001, "END USER")) return;
      d.Press(IdCancel);
    });
  }
}


TEST_F(Wizard, WindowModeGeometry) {
  texts.sequence = {1};
  look.navColour = 0x00C08040;
  Run([&](Driver& d) {
    if (!d.WaitForText(1000, "What is new")) return;
    RECT client;
    GetClientRect(d.Main(), &client);
    EXPECT_EQ(client.right, 500);
    EXPECT_EQ(client.bottom, 360);
    auto placed = [](HWND w, HWND parent) {
      RECT r;
      GetWindowRect(w, &r);
      // Treats the rectangle as two points and moves them from screen coordinates, which the null
      // window stands for, to those of the parent.
      MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&r), 2);
      return std::vector<LONG>{r.left, r.top, r.right, r.bottom};
    };
    HWND frame = d.Frame();
    // The frame fills the client area, and its parts are stacked without gaps: header 0 to 58,
    // page 58 to 313, navigation bar 313 to 360.
    EXPECT_EQ(placed(frame, d.Main()), (std::vector<LONG>{0, 0, 500, 360}));
    EXPECT_EQ(placed(d.NavigationBar(), frame), (std::vector<LONG>{0, 313, 500, 360}));
    HWND page = GetParent(d.Control(1000));
    EXPECT_EQ(placed(page, frame), (std::vector<LONG>{0, 58, 500, 313}));
    EXPECT_EQ(placed(GetParent(d.Control(IdHeaderTitle)), frame), (std::vector<LONG>{0, 0, 500, 58}));
    EXPECT_EQ(placed(d.Control(1000), page), (std::vector<LONG>{20, 12, 480, 216}));
    // The etched line along the top of the bar, in the bar's colour halved and white,
    // and along the bottom of the white header.
    auto pixel = [](HWND w, int x, int y) {
      HDC dc = GetDC(w);
      COLORREF c = GetPixel(dc, x, y);
      ReleaseDC(w, dc);
      return c;
    };
    // Each colour byte is halved by itself: C0, 80, 40 become 60, 40, 20. In the white header
    // below, FF becomes 7F in the same way.
    EXPECT_EQ(pixel(d.NavigationBar(), 100, 0), 0x00604020u);
    EXPECT_EQ(pixel(d.NavigationBar(), 100, 1), 0x00FFFFFFu);
    EXPECT_EQ(pixel(d.NavigationBar(), 100, 20), 0x00C08040u);
    HWND header = GetParent(d.Control(IdHeaderTitle));
    // The header is 58 pixels high, so rows 56 and 57 are its last two, the dark line above the
    // white one.
    EXPECT_EQ(pixel(header, 100, 56), 0x007F7F7Fu);
    EXPECT_EQ(pixel(header, 100, 57), 0x00FFFFFFu);
    EXPECT_EQ(pixel(header, 100, 40), 0x00FFFFFFu);
    // The header picture, right-aligned at the top: 150 x 57 from x = 350.
    EXPECT_NE(pixel(header, 360, 20), 0x00FFFFFFu);
    // The identity query of a starting copy.
    EXPECT_EQ(uint32_t(SendMessageA(d.Main(), IdentityQueryMessage, 1, 2)), ProgramIdentity);
    // The same query with another second parameter gets 0, so a reply equal to ProgramIdentity
    // depends on the parameters as well as on the message.
    EXPECT_EQ(SendMessageA(d.Main(), IdentityQueryMessage, 1, 3), 0);
    d.Press(IdNext);
  });
}

TEST_F(Wizard, RebootPromptAnswers) {
  (*texts.groups[6])[8] = "<b>Restart</b> Windows now to complete the installation?";
  texts.sequence = {};
  struct Case { WPARAM key; int id; INT_PTR answer; };
  for (const Case& c : {Case{VK_RETURN, 0, 1}, Case{VK_ESCAPE, 0, 2}, Case{0, 2, 2}, Case{0, 1, 1}}) {
    // The empty sequence ends at once. The run is there to install the texts, and since it takes
    // its windows down again, a new main window is made below to own the prompt.
    Run([&](Driver&) {});
    ASSERT_EQ(CreateMainWindow(), 1);
    Driver d(GetCurrentProcessId());
    std::string text, caption;
    // DialogBoxParam does not return until the prompt is closed, so the answer has to come from a
    // second thread started beforehand.
    std::thread press([&] {
      HWND prompt = nullptr;
      if (!testsupport::WaitUntil([&] { return (prompt = FindWindowA("#32770", "Tarnel Demo Setup")) != nullptr; },
                                  d.timeoutMs)) {
        ADD_FAILURE() << "no restart prompt";
        return;
      }
      text = d.Text(GetDlgItem(prompt, 1000));
      caption = d.Text(GetDlgItem(prompt, 1));
      if (c.key) {
        // Posted and not sent, so that it passes through the prompt's own message loop, where
        // Enter and Escape are turned into the commands for buttons 1 and 2.
        PostMessageA(GetDlgItem(prompt, 1), WM_KEYDOWN, c.key, 0);
      } else {
        PostMessageA(GetDlgItem(prompt, c.id), BM_CLICK, 0, 0);
      }
    });
    INT_PTR answer = DialogBoxParamA(HINSTANCE(ProgramInstance), MAKEINTRESOURCEA(TemplateRebootPrompt),
                                     HWND(FrameDialog), RebootPromptProcedure, 0);
    // The thread writes text and caption, so they may be read only after it has ended.
    press.join();
    EXPECT_EQ(answer, c.answer);
    // The tags of the marked-up text are gone from what the control holds.
    EXPECT_EQ(text, "Restart Windows now to complete the installation?");
    EXPECT_EQ(caption, "&Restart now");
    // This window was made outside Run, so the same steps as at the end of Run are repeated here;
    // otherwise a leftover quit message would reach the next case.
    DestroyWindow(HWND(MainWindow));
    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) DispatchMessageA(&msg);
    MainWindow = FrameDialog = nullptr;
  }
}

}  // namespace
