// A whole interactive installation: a setup file made by the archive writer with the
// default look, run by the run sequence with its wizard, the real engine
// installing, and the pages driven by the window driver like a user would.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "archive/messages.h"
#include "common/state.h"
#include "driver.h"
#include "integration/run_setup.h"
#include "look_fixture.h"
#include "support/testsupport.h"
#include "ui/look_format.h"
#include "ui/wizard.h"

namespace {

using uitest::Driver;

std::vector<std::string> Messages;
int AnswerYes(const char* text, uint32_t style) {
  Messages.push_back(text);
  return (style & 0xF) == MB_YESNO ? IDYES : IDOK;
}

std::string Unique(const char* base) { return std::string(base) + " " + std::to_string(GetCurrentProcessId()); }

// The setup file: the default look and texts, a text file and a data file of the
// given size in a sub-folder.
std::string MakeSetup(const testsupport::TempDir& dir, size_t dataSize, std::vector<uint8_t>& data,
                      const std::string& readme, uitest::Language texts = uitest::DefaultTexts()) {
  writer::SetupImage setup;
  setup.stub = std::vector<uint8_t>(2048, 0x90);
  texts.productName = Unique("Tarnel Wizard Demo");
  std::vector<uitest::Bytes> images = {
      uitest::PackedDibOfFile("Z:\\usr\\share\\nsis\\Contrib\\Graphics\\Wizard\\win.bmp"),
      uitest::PackedDibOfFile("Z:\\usr\\share\\nsis\\Contrib\\Graphics\\Header\\win.bmp")};
  setup.records.push_back(writer::MakeRecord(TagSetupInfo, uitest::BuildSetupInfo(uitest::DefaultLook()),
                                             {writer::Method::Zlib, 9}));
  setup.records.push_back(writer::MakeRecord(TagImageTable, uitest::BuildImageTable(images), {writer::Method::Zlib, 9}));
  setup.records.push_back(writer::MakeRecord(TagLanguageBlock, uitest::BuildLanguage(texts)));
  std::vector<writer::ItemSpec> items(2);
  data.resize(dataSize);
  uint32_t seed = 1;
  for (uint8_t& b : data) b = uint8_t((seed = seed * 1103515245 + 12345) >> 24);
  items[0].strings[0] = "readme.txt";
  writer::AppendFileData(setup.fileData, items[0], reinterpret_cast<const uint8_t*>(readme.data()), readme.size(),
                         {writer::Method::Zlib, 9});
  items[1].strings[0] = "data\\payload.bin";
  writer::AppendFileData(setup.fileData, items[1], data.data(), data.size(),
                         {dataSize > (8u << 20) ? writer::Method::Zlib : writer::Method::Bzip2, 1});
  setup.records.push_back(writer::MakeRecord(TagItemTable, writer::BuildItemTable(items)));
  return testsupport::WriteSetup(dir, setup);
}

// Walks the pages up to the ready page, choosing the folder on the way.
bool WalkToInstall(Driver& d, const std::string& folder) {
  auto next = [&](int id, const char* piece) {
    if (!d.WaitForText(id, piece)) return false;
    d.Press(IdNext);
    return true;
  };
  if (!next(1001, "This will install") || !next(1000, "What is new")) return false;
  if (!d.WaitForText(1001, "END USER")) return false;
  d.PressOnPage(IdAccept);
  for (int i = 0; i < 100 && !d.ButtonEnabled(IdNext); ++i) Sleep(20);
  d.Press(IdNext);
  if (!d.WaitForText(1001, "Setup will install")) return false;
  SetWindowTextA(d.Control(IdFolderEdit), folder.c_str());
  d.Press(IdNext);
  return next(1001, folder.c_str());
}

// Runs the setup while script drives it; the wizard is ended if the script gets stuck.
int RunWith(const std::string& program, Driver& d, const std::function<void(Driver&)>& script) {
  // The run sequence's window hooks point at the wizard. A program runs once; this test runs twice: the walk starts from the beginning.
  PageSequenceIndex = 0;
  UserCancelled = false;
  InstallResult = RebootMode = 0;
  Messages.clear();
  ShowMessageHook = AnswerYes;
  std::atomic<bool> done{false};
  DWORD gui = GetCurrentThreadId();
  std::thread thread([&] {
    script(d);
    for (int waited = 0; !done && waited < 20000; waited += 20) Sleep(20);
    if (!done) PostThreadMessageA(gui, WM_QUIT, 0, 0);
  });
  int exitCode = RunSetup(GetModuleHandleA(nullptr), ("/H /S\"" + program + "\"").c_str(), SW_SHOWNORMAL);
  done = true;
  thread.join();
  ShowMessageHook = nullptr;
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
    WIN32_FIND_DATAA found;
    const std::string pattern = folder + "\\data\\*.$$A";
    for (int i = 0; i < 1000; ++i, Sleep(5)) {
      HANDLE h = FindFirstFileA(pattern.c_str(), &found);
      if (h != INVALID_HANDLE_VALUE) {
        FindClose(h);
        break;
      }
    }
    driver.Press(IdCancel);
    for (int i = 0; i < 50 && driver.Main(); ++i, Sleep(20))
      finishedShown |= driver.Text(driver.Control(1001)).find("Setup has finished") != std::string::npos;
  });
  EXPECT_FALSE(d.failed) << d.log;
  EXPECT_FALSE(finishedShown);
  EXPECT_TRUE(UserCancelled);
  EXPECT_EQ(exitCode, InstallResult);
  EXPECT_EQ(Messages, (std::vector<std::string>{"The folder does not exist. Create it?",
                                                "Files are being installed. Stop now?",
                                                "Setup has not finished the installation."}));
  EXPECT_FALSE(testsupport::PathExists(folder + "\\data\\payload.bin"));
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

}  // namespace
