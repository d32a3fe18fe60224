// A whole interactive installation: a setup file made by the archive writer with the
// default look, run by the run sequence with its wizard, the real engine
// installing, and the pages driven by the window driver like a user would.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "archive/messages.h"
#include "common/state.h"
#include "driver.h"
#include "engine/state.h"
#include "format/look.h"
#include "integration/state.h"
#include "look_fixture.h"
#include "platform/hooks.h"
#include "platform/journal.h"
#include "startup/run.h"
#include "support/testsupport.h"
#include "support/wait.h"
#include "ui/engine_calls.h"
#include "ui/wizard.h"

namespace {

using uitest::Driver;

// Message boxes answered by the test: every text is recorded; questions take the next
// queued answer (Yes when none is queued).
std::vector<std::string> Messages;
std::deque<int> Answers;
std::atomic<int> Asked{0};  // for the script's thread, which must not read Messages
int Answer(const char* text, uint32_t style) {
  Messages.push_back(text);
  ++Asked;
  if ((style & 0xF) != MB_YESNO) return IDOK;
  if (Answers.empty()) return IDYES;
  int a = Answers.front();
  Answers.pop_front();
  return a;
}

std::string Unique(const char* base) { return std::string(base) + " " + std::to_string(GetCurrentProcessId()); }

// How the data file arrives: whole, with bytes of its stream damaged, or decoding to
// data that does not match its checksum.
enum class Damage { None, Stream, Checksum };

// The setup file: the default look and texts, a text file and a data file of the
// given size in a sub-folder. Without a stub only RunSetup can run it.
std::string MakeSetup(const testsupport::TempDir& dir, size_t dataSize, std::vector<uint8_t>& data,
                      const std::string& readme, uitest::Language texts = uitest::DefaultTexts(),
                      Damage damage = Damage::None, const std::vector<uint8_t>& stub = {}) {
  writer::SetupImage setup;
  setup.stub = stub.empty() ? std::vector<uint8_t>(2048, 0x90) : stub;
  texts.productName = Unique("Tarnel Wizard Demo");
  std::vector<uitest::Bytes> images = {
      uitest::PackedDibOfFile("Z:\\usr\\share\\nsis\\Contrib\\Graphics\\Wizard\\win.bmp"),
      uitest::PackedDibOfFile("Z:\\usr\\share\\nsis\\Contrib\\Graphics\\Header\\win.bmp")};
  setup.records.push_back(writer::MakeRecord(TagSetupInfo, uitest::BuildSetupInfo(uitest::DefaultLook()),
                                             {writer::Method::Zlib, 9}));
  setup.records.push_back(writer::MakeRecord(TagImageTable, uitest::BuildImageTable(images), {writer::Method::Zlib, 9}));
  setup.records.push_back(writer::MakeRecord(TagLanguageBlock, uitest::BuildLanguage(texts)));
  std::vector<writer::ItemFields> items(2);
  data.resize(dataSize);
  uint32_t seed = 1;
  for (uint8_t& b : data) b = uint8_t((seed = seed * 1103515245 + 12345) >> 24);
  items[0].strings[0] = "readme.txt";
  writer::AppendFileData(setup.fileData, items[0], reinterpret_cast<const uint8_t*>(readme.data()), readme.size(),
                         {writer::Method::Zlib, 9});
  items[1].strings[0] = "data\\payload.bin";
  const size_t streamStart = setup.fileData.size();
  writer::AppendFileData(setup.fileData, items[1], data.data(), data.size(),
                         {dataSize > (8u << 20) ? writer::Method::Zlib : writer::Method::Bzip2, 1});
  if (damage == Damage::Stream)
    for (size_t i = 0; i < 16; ++i) setup.fileData[(streamStart + setup.fileData.size()) / 2 + i] ^= 0x5A;
  if (damage == Damage::Checksum) items[1].checksum ^= 1;
  setup.records.push_back(writer::MakeRecord(TagItemTable, writer::BuildItemTable(items)));
  return testsupport::WriteSetup(dir, setup);
}

// Walks the pages up to the destination page.
bool WalkToDestination(Driver& d) {
  auto next = [&](int id, const char* piece) {
    if (!d.WaitForText(id, piece)) return false;
    d.Press(IdNext);
    return true;
  };
  if (!next(1001, "This will install") || !next(1000, "What is new")) return false;
  if (!d.WaitForText(1001, "END USER")) return false;
  d.PressOnPage(IdAccept);
  if (!d.Until([&] { return d.ButtonEnabled(IdNext); }, "Next stays disabled once the agreement is accepted"))
    return false;
  d.Press(IdNext);
  return d.WaitForText(1001, "Setup will install");
}

// Walks the pages up to the ready page, choosing the folder on the way.
bool WalkToInstall(Driver& d, const std::string& folder) {
  if (!WalkToDestination(d)) return false;
  SetWindowTextA(d.Control(IdFolderEdit), folder.c_str());
  d.Press(IdNext);
  if (!d.WaitForText(1001, folder.c_str())) return false;
  d.Press(IdNext);
  return true;
}

// Runs the setup while script drives it; the wizard is ended if the script gets stuck.
int RunWith(const std::string& program, Driver& d, const std::function<void(Driver&)>& script) {
  // The run sequence's window hooks point at the wizard. A program runs once; this test runs twice: the walk starts from the beginning.
  PageSequenceIndex = 0;
  UserCancelled = false;
  InstallResult = RebootMode = 0;
  Messages.clear();
  Asked = 0;
  Hooks.showMessage = Answer;
  std::atomic<bool> done{false};
  DWORD gui = GetCurrentThreadId();
  std::thread thread([&] {
    script(d);
    if (!testsupport::WaitUntil([&] { return done.load(); }, 20000)) PostThreadMessageA(gui, WM_QUIT, 0, 0);
  });
  int exitCode = RunSetup(GetModuleHandleA(nullptr), ("/H /S\"" + program + "\"").c_str(), SW_SHOWNORMAL);
  done = true;
  thread.join();
  Hooks.showMessage = nullptr;
  Answers.clear();
  UnregisterClassA("TarnelClass", GetModuleHandleA(nullptr));  // a program runs once; this test twice
  return exitCode;
}

TEST(Setup, InteractiveInstallationWithTheRealEngine) {
  testsupport::TempDir dir;
  std::vector<uint8_t> data;
  const std::string readme = "Read me first.\r\n";
  std::string program = MakeSetup(dir, 3 << 20, data, readme);
  ASSERT_FALSE(program.empty());
  const std::string folder = dir.path + "\\Product";
  Driver d(GetCurrentProcessId());
  int exitCode = RunWith(program, d, [&](Driver& driver) {
    if (!WalkToInstall(driver, folder) || !driver.WaitForText(1001, "Setup has finished")) return;
    driver.Press(IdNext);
  });
  EXPECT_FALSE(d.failed) << d.log;
  EXPECT_EQ(exitCode, 0);
  EXPECT_EQ(Messages, std::vector<std::string>{"The folder does not exist. Create it?"});
  auto readBack = testsupport::ReadFileBytes(folder + "\\readme.txt");
  EXPECT_EQ(std::string(readBack.begin(), readBack.end()), readme);
  EXPECT_EQ(testsupport::ReadFileBytes(folder + "\\data\\payload.bin"), data);
}

TEST(Setup, CancelWhileAFileIsDecodedStopsTheInstallation) {
  // The Cancel click arrives while the large file is being decoded (the reader pumps
  // messages): the installation stops there and is not completed.
  testsupport::TempDir dir;
  std::vector<uint8_t> data;
  std::string program = MakeSetup(dir, 96u << 20, data, "text");
  ASSERT_FALSE(program.empty());
  const std::string folder = dir.path + "\\Product";
  Driver d(GetCurrentProcessId());
  bool finishedShown = false;
  int exitCode = RunWith(program, d, [&](Driver& driver) {
    if (!WalkToInstall(driver, folder) || !driver.WaitForText(1000, "Extracting files")) return;
    // Cancel once the large file's temporary copy exists: its step is decoding.
    const std::string pattern = folder + "\\data\\*.$$A";
    driver.Until(
        [&] {
          WIN32_FIND_DATAA found;
          HANDLE h = FindFirstFileA(pattern.c_str(), &found);
          if (h == INVALID_HANDLE_VALUE) return false;
          FindClose(h);
          return true;
        },
        "no temporary copy of the large file while it decodes");
    driver.Press(IdCancel);
    // Watched until the wizard is gone: the finished page never comes.
    driver.Until(
        [&] {
          finishedShown |= driver.Text(driver.Control(1001)).find("Setup has finished") != std::string::npos;
          return !driver.Main();
        },
        "the wizard stays after the installation was stopped");
  });
  EXPECT_FALSE(d.failed) << d.log;
  EXPECT_FALSE(finishedShown);
  EXPECT_TRUE(UserCancelled);
  EXPECT_EQ(exitCode, InstallResult);
  EXPECT_EQ(Messages, (std::vector<std::string>{"The folder does not exist. Create it?",
                                                "Files are being installed. Stop now?",
                                                "Setup has not finished the installation."}));
  EXPECT_FALSE(testsupport::PathExists(folder + "\\data\\payload.bin"));
  // Everything the installation made is undone: the file before the cancelled one, the
  // folders it created (the installation folder too), the temporary copy, the journal.
  EXPECT_FALSE(testsupport::PathExists(folder + "\\readme.txt"));
  EXPECT_FALSE(testsupport::PathExists(folder));
  char journal[MAX_PATH];
  ASSERT_TRUE(JournalPathFor(journal, Unique("Tarnel Wizard Demo").c_str(), false));
  EXPECT_FALSE(testsupport::PathExists(journal));
}

TEST(Setup, UnattendedStepShowsTheFinishedPageItMovedTo) {
  // Next on the destination page installs without a progress page, then the finished
  // page follows (not the destination page again).
  testsupport::TempDir dir;
  std::vector<uint8_t> data;
  uitest::Language texts = uitest::DefaultTexts();
  texts.sequence = {3, 6};
  texts.wizardFlags = WizardUnattendedInstall;
  std::string program = MakeSetup(dir, 1000, data, "text", texts);
  ASSERT_FALSE(program.empty());
  const std::string folder = dir.path + "\\Product";
  Driver d(GetCurrentProcessId());
  int exitCode = RunWith(program, d, [&](Driver& driver) {
    if (!driver.WaitForText(1001, "Setup will install")) return;
    SetWindowTextA(driver.Control(IdFolderEdit), folder.c_str());
    driver.Press(IdNext);
    if (!driver.WaitForText(1001, "Setup has finished")) return;
    driver.Press(IdNext);
  });
  EXPECT_FALSE(d.failed) << d.log;
  EXPECT_EQ(exitCode, 0);
  EXPECT_EQ(testsupport::ReadFileBytes(folder + "\\data\\payload.bin"), data);
}

// Free space as the destination page shows it for a folder: megabytes, rounded up.
long FreeMegabytes(const std::string& folder) {
  ULARGE_INTEGER caller, total, free;
  if (!GetDiskFreeSpaceExA(folder.c_str(), &caller, &total, &free)) return -1;
  return long((caller.QuadPart / 1024 + 1023) / 1024);
}

// The number of an "N MB" text; -1 for any other text.
long Megabytes(const std::string& text) {
  char* end = nullptr;
  long n = strtol(text.c_str(), &end, 10);
  return end != text.c_str() && std::string(end) == " MB" ? n : -1;
}

bool WaitForExactText(Driver& d, int id, const std::string& text) {
  if (testsupport::WaitUntil([&] { return d.TextOf(id) == text; }, d.timeoutMs)) return true;
  d.Fail("control " + std::to_string(id) + " shows \"" + d.TextOf(id) + "\", not \"" + text + "\"");
  return false;
}

TEST(Setup, ATypedFolderIsCreatedOnlyWhenTheUserAgrees) {
  // The folder is typed into the page; it does not exist, so Next asks whether to
  // create it. The free space follows the typed folder's drive as it is typed.
  struct Case {
    const char* typed;   // under the test folder
    int answer;
    const char* folder;  // where the files go; null: the page stays, nothing is made
  };
  const Case cases[] = {
      {"New\\Product\\", IDYES, "New\\Product"},  // two levels, typed with a trailing backslash
      {"Declined", IDNO, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    testsupport::TempDir dir;
    std::vector<uint8_t> data;
    const std::string readme = "Read me first.\r\n";
    std::string program = MakeSetup(dir, 1 << 20, data, readme);
    ASSERT_FALSE(program.empty());
    const std::string typed = dir.path + "\\" + c.typed;
    const long free = FreeMegabytes(dir.path);
    ASSERT_GT(free, 0);
    Answers = {c.answer};
    bool stayed = true;
    Driver d(GetCurrentProcessId());
    int exitCode = RunWith(program, d, [&](Driver& driver) {
      if (!WalkToDestination(driver)) return;
      const std::string required = driver.TextOf(IdSpaceRequired);
      EXPECT_GT(Megabytes(required), 0) << required;
      // A drive that does not exist has no free space to show.
      SetWindowTextA(driver.Control(IdFolderEdit), "Q:\\Product");
      if (!WaitForExactText(driver, IdSpaceFree, "0 MB")) return;
      SetWindowTextA(driver.Control(IdFolderEdit), typed.c_str());
      driver.Until([&] { return Megabytes(driver.TextOf(IdSpaceFree)) > 0; },
                   "no free space shown for the typed folder");
      // Other programs write to the same disk meanwhile: near the system's figure.
      EXPECT_NEAR(Megabytes(driver.TextOf(IdSpaceFree)), free, free / 20 + 16) << driver.TextOf(IdSpaceFree);
      EXPECT_EQ(driver.TextOf(IdSpaceRequired), required);
      driver.Press(IdNext);
      if (c.folder) {
        // The ready page names the folder without its trailing backslash.
        const std::string folder = dir.path + "\\" + c.folder;
        if (!driver.WaitForText(1001, "Destination folder:")) return;
        EXPECT_EQ(driver.TextOf(1001), "Destination folder:\r\n    " + folder);
        driver.Press(IdNext);
        if (!driver.WaitForText(1001, "Setup has finished")) return;
        driver.Press(IdNext);
        return;
      }
      // Once the click and its question are done, the page is still there.
      driver.Processed();
      stayed = Asked >= 1 && driver.TextOf(IdHeaderTitle) == "Select Destination Location";
      EXPECT_EQ(driver.TextOf(IdFolderEdit), typed);
      driver.Press(IdCancel);
    });
    EXPECT_FALSE(d.failed) << d.log;
    if (c.folder) {
      const std::string folder = dir.path + "\\" + c.folder;
      EXPECT_EQ(exitCode, 0);
      EXPECT_EQ(Messages, std::vector<std::string>{"The folder does not exist. Create it?"});
      auto readBack = testsupport::ReadFileBytes(folder + "\\readme.txt");
      EXPECT_EQ(std::string(readBack.begin(), readBack.end()), readme);
      EXPECT_EQ(testsupport::ReadFileBytes(folder + "\\data\\payload.bin"), data);
    } else {
      EXPECT_TRUE(stayed);
      EXPECT_FALSE(DestinationChecked);
      EXPECT_EQ(Messages, (std::vector<std::string>{"The folder does not exist. Create it?",
                                                    "Setup has not finished. Exit Setup?",
                                                    "Setup has not finished the installation."}));
      EXPECT_FALSE(testsupport::PathExists(typed));
    }
  }
}

TEST(Setup, FinishedPageReportsADamagedArchive) {
  // The text file is installed first; the data file then fails, and the finished page
  // says why instead of its success texts.
  struct Case {
    Damage damage;
    std::vector<int> answers;
    int32_t result;
    const char* reason;  // after the report's "%s"; the folder is prefixed where it appears
    std::vector<std::string> questions;
  };
  const Case cases[] = {
      // A bzip2 data error (-4) while decoding into the file.
      {Damage::Stream, {}, 31, "data\\payload.bin: The file contains invalid data. (error 21FC)", {}},
      {Damage::Checksum, {IDYES, IDNO}, 21, "Checksum error: ", {" was installed with wrong data. Continue?"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.result);
    testsupport::TempDir dir;
    std::vector<uint8_t> data;
    std::string program = MakeSetup(dir, 64 << 10, data, "text", uitest::DefaultTexts(), c.damage);
    ASSERT_FALSE(program.empty());
    const std::string folder = dir.path + "\\Product";
    Answers.assign(c.answers.begin(), c.answers.end());
    std::string report;
    bool othersHidden = false;
    Driver d(GetCurrentProcessId());
    int exitCode = RunWith(program, d, [&](Driver& driver) {
      if (!WalkToInstall(driver, folder) || !driver.WaitForText(1000, "Setup could not install")) return;
      report = driver.TextOf(1000);
      othersHidden = !IsWindowVisible(driver.Control(1001)) && !IsWindowVisible(driver.Control(1002));
      driver.Press(IdNext);
    });
    EXPECT_FALSE(d.failed) << d.log;
    EXPECT_EQ(InstallResult, c.result);
    EXPECT_EQ(exitCode, c.result);
    std::string reason = c.reason;
    if (c.damage == Damage::Checksum) reason += folder + "\\data\\payload.bin";
    EXPECT_EQ(report, "Setup could not install Tarnel Demo:\r\n\r\n" + reason);
    EXPECT_TRUE(othersHidden);
    std::vector<std::string> messages = {"The folder does not exist. Create it?"};
    for (const std::string& q : c.questions) messages.push_back(folder + "\\data\\payload.bin" + q);
    EXPECT_EQ(Messages, messages);
    // The failed installation is rolled back before the page reports it: the file put in
    // place before the damaged one and the folders the installation made are gone.
    EXPECT_FALSE(testsupport::PathExists(folder + "\\readme.txt"));
    EXPECT_FALSE(testsupport::PathExists(folder));
    EXPECT_FALSE(testsupport::PathExists(folder + "\\data\\payload.bin"));
    WIN32_FIND_DATAA found;
    HANDLE h = FindFirstFileA((folder + "\\data\\*.$$?").c_str(), &found);
    EXPECT_EQ(h, INVALID_HANDLE_VALUE) << found.cFileName;  // no temporary copy left behind
    if (h != INVALID_HANDLE_VALUE) FindClose(h);
  }
}

// ---- The setup program itself ----------------------------------------------------------

// The setup program as built, under its Windows name.
std::string StubPath() {
  std::string p = TARNEL_SETUP_STUB;
  for (char& c : p)
    if (c == '/') c = '\\';
  return "Z:" + p;
}

// Waits for a handle while this thread's windows keep answering: the programs send
// them messages when they change the active window.
bool WaitPumping(HANDLE handle, DWORD ms) {
  for (DWORD start = GetTickCount(); GetTickCount() - start < ms;) {
    DWORD r = MsgWaitForMultipleObjects(1, &handle, FALSE, 100, QS_ALLINPUT);
    if (r == WAIT_OBJECT_0) return true;
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
  }
  return false;
}

// A started program, ended by force only when a test left it running.
struct Started {
  PROCESS_INFORMATION info = {};
  explicit Started(const std::string& program) {
    STARTUPINFOA startup = {sizeof startup};
    std::string line = "\"" + program + "\"";
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info))
      info = {};
  }
  ~Started() {
    if (!info.hProcess) return;
    if (WaitForSingleObject(info.hProcess, 0) != WAIT_OBJECT_0) TerminateProcess(info.hProcess, 99);
    CloseHandle(info.hProcess);
    CloseHandle(info.hThread);
  }
  // The exit code once ended within ms, else -1000.
  long Ended(DWORD ms) {
    DWORD code = DWORD(-1000);
    if (!info.hProcess || !WaitPumping(info.hProcess, ms) || !GetExitCodeProcess(info.hProcess, &code))
      return -1000;
    return long(code);
  }
};

// True when window a lies above window b.
bool Above(HWND a, HWND b) {
  for (HWND w = GetWindow(a, GW_HWNDNEXT); w; w = GetWindow(w, GW_HWNDNEXT))
    if (w == b) return true;
  return false;
}

// Cancels a wizard the way a user does, answering the program's own message boxes.
void CancelWizard(Driver& d, Started& program) {
  d.Press(IdCancel);
  EXPECT_EQ(d.AnswerMessageBox(IDYES), "Setup has not finished. Exit Setup?");
  EXPECT_EQ(d.AnswerMessageBox(IDOK), "Setup has not finished the installation.");
  EXPECT_NE(program.Ended(30000), -1000);
}

TEST(Setup, ASecondStartOfTheSameFileBringsTheFirstToTheFront) {
  testsupport::TempDir dir;
  std::vector<uint8_t> data;
  const std::vector<uint8_t> stub = testsupport::ReadFileBytes(StubPath());
  ASSERT_FALSE(stub.empty());
  const std::string program = MakeSetup(dir, 1000, data, "text", uitest::DefaultTexts(), Damage::None, stub);
  ASSERT_FALSE(program.empty());
  Started first(program);
  ASSERT_TRUE(first.info.hProcess);
  Driver d(first.info.dwProcessId);
  ASSERT_TRUE(d.WaitForText(1001, "This will install")) << d.log;
  HWND main = d.Main();

  // A window of this process lies over the wizard, which may also be minimised.
  HWND cover = CreateWindowExA(0, "STATIC", "cover", WS_POPUP | WS_VISIBLE, 0, 0, 1024, 768, nullptr, nullptr,
                               GetModuleHandleA(nullptr), nullptr);
  ASSERT_TRUE(cover);
  for (bool minimised : {false, true}) {
    SCOPED_TRACE(minimised ? "minimised" : "covered");
    SetWindowPos(cover, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    if (minimised) ShowWindow(main, SW_MINIMIZE);
    ASSERT_EQ(bool(IsIconic(main)), minimised);
    if (!minimised) {
      ASSERT_TRUE(Above(cover, main));
    }
    Started second(program);
    ASSERT_TRUE(second.info.hProcess);
    EXPECT_EQ(second.Ended(30000), 0);
    EXPECT_FALSE(IsIconic(main));
    EXPECT_TRUE(IsWindowVisible(main));
    EXPECT_TRUE(Above(main, cover));
    EXPECT_EQ(d.Main(), main);
  }
  DestroyWindow(cover);
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);

  // The first copy goes on where it was.
  d.Press(IdNext);
  EXPECT_TRUE(d.WaitForText(1000, "What is new")) << d.log;

  // The same program under another name is another setup program: both run.
  const std::string other = dir.path + "\\other setup.exe";
  ASSERT_TRUE(CopyFileA(program.c_str(), other.c_str(), FALSE));
  Started beside(other);
  Driver o(beside.info.dwProcessId);
  EXPECT_TRUE(o.WaitForText(1001, "This will install")) << o.log;
  EXPECT_TRUE(d.WaitForText(1000, "What is new")) << d.log;
  CancelWizard(o, beside);
  CancelWizard(d, first);
  EXPECT_FALSE(d.failed) << d.log;
  EXPECT_FALSE(o.failed) << o.log;
}

}  // namespace
