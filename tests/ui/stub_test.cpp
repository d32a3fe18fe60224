// The setup programs as built (setup.exe and every decoder variant) and the uninstaller,
// started the way a user starts them from a folder anyone may have written to: libraries
// planted there under the names of system libraries never run, in a quiet run or one with
// windows; and a setup whose picture records are damaged still shows its wizard.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "driver.h"
#include "format/look.h"
#include "look_fixture.h"
#include "support/testsupport.h"

namespace {

using uitest::Bytes;
using uitest::Driver;

std::string WindowsPath(std::string p) {
  for (char& c : p)
    if (c == '/') c = '\\';
  return "Z:" + p;
}

// Libraries that the system's own (user32, shell32, gdi32, advapi32, ole32, comctl32 and
// the rest) import or load, planted beside the program.
const char* const PlantedNames[] = {"version", "imm32", "shlwapi", "shcore", "uxtheme", "dwmapi", "cryptbase",
                                    "msimg32", "winmm", "userenv", "propsys", "sspicli", "riched20", "riched32",
                                    "comctl32", "oleaut32", "msctf", "cryptsp", "rsaenh", "wintrust",
                                    "bcrypt", "setupapi", "secur32", "oleacc", "apphelp", "profapi",
                                    "clbcatq"};

// Wine prefers its own built-in libraries; for the programs under test it is told to
// prefer files on disk, as Windows does.
struct NativeFirst {
  std::vector<std::string> keys;
  explicit NativeFirst(std::initializer_list<const char*> programs) {
    for (const char* program : programs) {
      std::string key = std::string("Software\\Wine\\AppDefaults\\") + program;
      HKEY h;
      if (RegCreateKeyA(HKEY_CURRENT_USER, (key + "\\DllOverrides").c_str(), &h) != ERROR_SUCCESS) continue;
      for (const char* name : PlantedNames)
        RegSetValueExA(h, name, 0, REG_SZ, reinterpret_cast<const BYTE*>("native,builtin"), 15);
      RegCloseKey(h);
      keys.push_back(key);
    }
  }
  ~NativeFirst() {
    for (const std::string& key : keys) {
      RegDeleteKeyA(HKEY_CURRENT_USER, (key + "\\DllOverrides").c_str());
      RegDeleteKeyA(HKEY_CURRENT_USER, key.c_str());
    }
  }
};

// A folder with the planted copies, each leaving "<name>.dll.loaded" when its code runs.
struct PlantedFolder {
  testsupport::TempDir dir;
  PlantedFolder() {
    std::string plant = WindowsPath(TARNEL_PLANT_MARKER);
    for (const char* name : PlantedNames) CopyFileA(plant.c_str(), (dir / (std::string(name) + ".dll")).c_str(), FALSE);
  }
  std::vector<std::string> Loaded() const {
    std::vector<std::string> loaded;
    WIN32_FIND_DATAA data;
    HANDLE h = FindFirstFileA((dir / "*.loaded").c_str(), &data);
    if (h == INVALID_HANDLE_VALUE) return loaded;
    do loaded.push_back(data.cFileName);
    while (FindNextFileA(h, &data));
    FindClose(h);
    std::sort(loaded.begin(), loaded.end());
    return loaded;
  }
};

// A started program, ended by force only when a test left it running.
struct Started {
  PROCESS_INFORMATION info = {};
  Started(const std::string& program, const std::string& arguments = "") {
    STARTUPINFOA startup = {sizeof startup};
    std::string line = "\"" + program + "\"" + (arguments.empty() ? "" : " " + arguments);
    std::string folder = program.substr(0, program.rfind('\\'));
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(), &startup, &info))
      info = {};
  }
  ~Started() {
    if (!info.hProcess) return;
    if (WaitForSingleObject(info.hProcess, 0) != WAIT_OBJECT_0) TerminateProcess(info.hProcess, 99);
    CloseHandle(info.hProcess);
    CloseHandle(info.hThread);
  }
  // The exit code once ended within two minutes, else RunFailed.
  long Ended() {
    DWORD code = DWORD(testsupport::RunFailed);
    if (!info.hProcess || WaitForSingleObject(info.hProcess, 120000) != WAIT_OBJECT_0 ||
        !GetExitCodeProcess(info.hProcess, &code))
      return testsupport::RunFailed;
    return long(code);
  }
};

// The pictures of the default look, as the wizard's tests use them.
Bytes SidePicture() { return uitest::PackedDibOfFile("Z:\\usr\\share\\nsis\\Contrib\\Graphics\\Wizard\\win.bmp"); }
Bytes HeaderPicture() { return uitest::PackedDibOfFile("Z:\\usr\\share\\nsis\\Contrib\\Graphics\\Header\\win.bmp"); }

struct Pictures {
  Bytes side = SidePicture(), header = HeaderPicture();
  Bytes background;  // a whole bitmap file; empty: window mode
};

// A setup of the given stub: the default look and texts and one small text file, its
// records and data in the method of the stub's decoder. This build's writer has no LZMA
// encoder: the LZMA stub's setup has its records stored and no file.
std::string MakeSetup(const std::string& folder, const std::string& stub, const Pictures& pictures) {
  writer::Compression packed = {stub.find("bzip2") != std::string::npos  ? writer::Method::Bzip2
                                : stub.find("lzma") != std::string::npos ? writer::Method::Stored
                                                                         : writer::Method::Zlib,
                                9};
  writer::SetupImage setup;
  setup.stub = testsupport::ReadFileBytes(stub);
  if (setup.stub.empty()) ADD_FAILURE() << "no stub " << stub;
  uitest::Setup look = uitest::DefaultLook();
  if (!pictures.background.empty()) look.flags |= uint32_t(SetupBackgroundMode) | SetupImageTile;
  setup.records.push_back(writer::MakeRecord(TagSetupInfo, uitest::BuildSetupInfo(look), packed));
  setup.records.push_back(writer::MakeRecord(TagImageTable, uitest::BuildImageTable({pictures.side, pictures.header}),
                                             packed));
  if (!pictures.background.empty()) {
    Bytes list(12, 0);  // one variant, 1024 x 768
    list[0] = 1;
    list[5] = 1024 >> 8;
    list[9] = 768 >> 8;
    setup.records.push_back(writer::MakeRecord(TagResolutionList, list));
    setup.records.push_back(writer::MakeRecord(TagBackgroundImage, pictures.background, packed));
  }
  setup.records.push_back(writer::MakeRecord(TagLanguageBlock, uitest::BuildLanguage(uitest::DefaultTexts())));
  std::vector<writer::ItemFields> items(packed.method == writer::Method::Stored ? 0 : 1);
  const std::string text = "text";
  for (writer::ItemFields& item : items) {
    item.strings[0] = "readme.txt";
    writer::AppendFileData(setup.fileData, item, reinterpret_cast<const uint8_t*>(text.data()), text.size(), packed);
  }
  setup.records.push_back(writer::MakeRecord(TagItemTable, writer::BuildItemTable(items)));
  return testsupport::WriteSetup(folder, setup);
}

// Shows the wizard's first page and cancels it as a user does: the exit code, or
// RunFailed when the wizard did not behave.
long ShowAndCancel(const std::string& program) {
  Started run(program);
  if (!run.info.hProcess) return testsupport::RunFailed;
  Driver d(run.info.dwProcessId);
  bool shown = d.WaitForText(1001, "This will install");
  EXPECT_TRUE(shown) << d.log;
  if (!shown) return testsupport::RunFailed;
  d.Press(IdCancel);
  EXPECT_EQ(d.AnswerMessageBox(IDYES), "Setup has not finished. Exit Setup?");
  EXPECT_EQ(d.AnswerMessageBox(IDOK), "Setup has not finished the installation.");
  return run.Ended();
}

const char* const SetupStubs[] = {TARNEL_SETUP_STUBS};  // setup.exe and its variants

TEST(PlantedLibraries, AProgramThatImportsUser32StaticallyRunsThePlantedCopies) {
  // The control: a program linked as the setup was (user32, shell32 and the rest imported)
  // runs planted copies before its first instruction, so the fixture can fail.
  NativeFirst overrides({"control.exe"});
  PlantedFolder folder;
  std::string control = folder.dir / "control.exe";
  ASSERT_TRUE(CopyFileA(WindowsPath(TARNEL_LOAD_PROBE).c_str(), control.c_str(), FALSE));
  testsupport::RunAndWait("\"" + control + "\" fallback", folder.dir.path);
  std::vector<std::string> loaded = folder.Loaded();
  for (const char* name : {"imm32.dll.loaded", "version.dll.loaded"})
    EXPECT_NE(std::find(loaded.begin(), loaded.end(), name), loaded.end()) << name;
}

TEST(PlantedLibraries, NoneRunsBesideTheSetupProgramsOrTheUninstaller) {
  NativeFirst overrides({"setup.exe", "uninstall.exe"});
  struct Case {
    const char* program;  // a setup stub of the win32 build, or the uninstaller
    bool windowed;
  };
  std::vector<Case> cases;
  for (const char* stub : SetupStubs)
    for (bool windowed : {false, true}) cases.push_back({stub, windowed});
  for (bool windowed : {false, true}) cases.push_back({"uninstall.exe", windowed});
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.program) + (c.windowed ? ", windows" : ", quiet"));
    PlantedFolder folder;
    if (std::string(c.program) == "uninstall.exe") {
      std::string program = folder.dir / "uninstall.exe";
      ASSERT_TRUE(CopyFileA(WindowsPath(TARNEL_UNINSTALLER).c_str(), program.c_str(), FALSE));
      // Its empty log, as built: nothing to remove, which it says in a message box.
      if (c.windowed) {
        Started run(program);
        Driver d(run.info.dwProcessId);
        EXPECT_NE(d.AnswerMessageBox(IDOK), "<none>") << d.log;
        EXPECT_EQ(run.Ended(), 2);
      } else {
        EXPECT_EQ(testsupport::RunAndWait("\"" + program + "\" /Q", folder.dir.path), 2);
      }
    } else {
      std::string program = MakeSetup(folder.dir.path, WindowsPath(std::string(TARNEL_STUB_DIR) + "/" + c.program), Pictures());
      ASSERT_FALSE(program.empty());
      if (c.windowed) {
        EXPECT_NE(ShowAndCancel(program), testsupport::RunFailed);
      } else {
        std::string target = folder.dir / "Product";
        EXPECT_EQ(testsupport::RunAndWait("\"" + program + "\" /Q /T\"" + target + "\"", folder.dir.path), 0);
        if (!strstr(c.program, "lzma")) {
          EXPECT_EQ(testsupport::ReadFileBytes(target + "\\readme.txt"), (Bytes{'t', 'e', 'x', 't'}));
        }
      }
    }
    EXPECT_EQ(folder.Loaded(), std::vector<std::string>{});
  }
}

// ---- Damaged pictures -------------------------------------------------------------------

void PutU32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}

TEST(DamagedPictures, TheWizardShowsWithoutThemAndEndsAsUsual) {
  // The background: the bitmap file of the side picture.
  Bytes file = {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  Bytes side = SidePicture();
  ASSERT_FALSE(side.empty());
  file.insert(file.end(), side.begin(), side.end());
  struct Case {
    const char* what;
    Pictures pictures;
  };
  Pictures intact, rows, header, background;
  // Rows far past the record: drawing them would read megabytes past its heap block.
  PutU32(rows.side, dib::Height, LoadU32(rows.side.data() + dib::Height) * 100);
  PutU32(rows.header, dib::Width, LoadU32(rows.header.data() + dib::Width) * 100);
  PutU32(header.side, 0, 0x7FFFFFF0);   // a header size past the record
  PutU32(header.header, dib::ColoursUsed, 0x40000000);  // a colour table of 4 GiB
  background.background = file;
  background.background.resize(file.size() / 2);  // a bitmap file cut in half
  PutU32(background.side, dib::Height, 0x7FFFFFFF);
  const Case cases[] = {
      {"intact pictures", intact},
      {"rows past the record", rows},
      {"headers past the record", header},
      {"background mode, the background cut", background},
  };
  long expected = testsupport::RunFailed;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::TempDir dir;
    std::string program = MakeSetup(dir.path, WindowsPath(std::string(TARNEL_STUB_DIR) + "/setup.exe"), c.pictures);
    ASSERT_FALSE(program.empty());
    long code = ShowAndCancel(program);
    if (&c == cases) expected = code;  // the intact setup's: a cancelled installation
    EXPECT_NE(code, testsupport::RunFailed);
    EXPECT_EQ(code, expected);
  }
}

}  // namespace
