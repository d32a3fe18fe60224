// A whole interactive installation: a setup file made by the archive writer with the
// default look, run by the run sequence with the wizard connected, the real engine
// installing, and the pages driven by the window driver like a user would.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "archive/messages.h"
#include "common/state.h"
#include "driver.h"
#include "integration/run_setup.h"
#include "look_fixture.h"
#include "support/testsupport.h"
#include "ui/connect.h"
#include "ui/look_format.h"

namespace {

using uitest::Driver;

std::vector<std::string> Messages;
int AnswerYes(const char* text, uint32_t style) {
  Messages.push_back(text);
  return (style & 0xF) == MB_YESNO ? IDYES : IDOK;
}

std::string Unique(const char* base) { return std::string(base) + " " + std::to_string(GetCurrentProcessId()); }

TEST(Setup, InteractiveInstallationWithTheRealEngine) {
  testsupport::TempDir dir;
  writer::SetupImage setup;
  setup.stub = std::vector<uint8_t>(2048, 0x90);
  uitest::Language texts = uitest::DefaultTexts();
  texts.productName = Unique("Tarnel Wizard Demo");
  std::vector<uitest::Bytes> images = {
      uitest::PackedDibOfFile("Z:\\usr\\share\\nsis\\Contrib\\Graphics\\Wizard\\win.bmp"),
      uitest::PackedDibOfFile("Z:\\usr\\share\\nsis\\Contrib\\Graphics\\Header\\win.bmp")};
  setup.records.push_back(writer::MakeRecord(TagSetupInfo, uitest::BuildSetupInfo(uitest::DefaultLook()),
                                             {writer::Method::Zlib, 9}));
  setup.records.push_back(writer::MakeRecord(TagImageTable, uitest::BuildImageTable(images), {writer::Method::Zlib, 9}));
  setup.records.push_back(writer::MakeRecord(TagLanguageBlock, uitest::BuildLanguage(texts)));
  // Two files: a text and 3 MB of data in a sub-folder.
  std::vector<writer::ItemSpec> items(2);
  const std::string readme = "Read me first.\r\n";
  std::vector<uint8_t> data(3 << 20);
  uint32_t seed = 1;
  for (uint8_t& b : data) b = uint8_t((seed = seed * 1103515245 + 12345) >> 24);
  items[0].strings[0] = "readme.txt";
  writer::AppendFileData(setup.fileData, items[0], reinterpret_cast<const uint8_t*>(readme.data()), readme.size(),
                         {writer::Method::Zlib, 9});
  items[1].strings[0] = "data\\payload.bin";
  writer::AppendFileData(setup.fileData, items[1], data.data(), data.size(), {writer::Method::Bzip2, 9});
  setup.records.push_back(writer::MakeRecord(TagItemTable, writer::BuildItemTable(items)));
  std::string program = testsupport::WriteSetup(dir, setup);
  ASSERT_FALSE(program.empty());
  const std::string folder = dir.path + "\\Product";

  ConnectWizard();
  ShowMessageHook = AnswerYes;
  std::atomic<bool> done{false};
  DWORD gui = GetCurrentThreadId();
  Driver d(GetCurrentProcessId());
  std::thread script([&] {
    auto next = [&](int id, const char* piece) {
      if (!d.WaitForText(id, piece)) return false;
      d.Press(IdNext);
      return true;
    };
    if (!next(1001, "This will install") || !next(1000, "What is new")) goto quit;
    if (!d.WaitForText(1001, "END USER")) goto quit;
    d.PressOnPage(IdAccept);
    for (int i = 0; i < 100 && !d.ButtonEnabled(IdNext); ++i) Sleep(20);
    d.Press(IdNext);
    if (!d.WaitForText(1001, "Setup will install")) goto quit;
    SetWindowTextA(d.Control(IdFolderEdit), folder.c_str());
    d.Press(IdNext);
    if (!next(1001, folder.c_str())) goto quit;
    if (!d.WaitForText(1001, "Setup has finished")) goto quit;
    d.Press(IdNext);
  quit:
    for (int waited = 0; !done && waited < 20000; waited += 20) Sleep(20);
    if (!done) PostThreadMessageA(gui, WM_QUIT, 0, 0);
  });
  int exitCode = RunSetup(GetModuleHandleA(nullptr), ("/H /S\"" + program + "\"").c_str(), SW_SHOWNORMAL);
  done = true;
  script.join();
  ShowMessageHook = nullptr;
  EXPECT_FALSE(d.failed) << d.log;
  EXPECT_EQ(exitCode, 0);
  EXPECT_EQ(Messages, std::vector<std::string>{"The folder does not exist. Create it?"});
  auto readBack = testsupport::ReadFileBytes(folder + "\\readme.txt");
  EXPECT_EQ(std::string(readBack.begin(), readBack.end()), readme);
  EXPECT_EQ(testsupport::ReadFileBytes(folder + "\\data\\payload.bin"), data);
}

}  // namespace
