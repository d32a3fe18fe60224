// The completion step against Wine's registry and file system: the uninstall log
// appended to the uninstaller and parsed back record by record, the uninstall entry, the
// folder record in the registry and the INI file, run kind 1 and the move to the
// finished page; and a failed installation that leaves all of them alone.
#include <windows.h>
#include <objbase.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "archive/state.h"
#include "common/path.h"
#include "common/state.h"
#include "engine/state.h"
#include "fixture.h"
#include "format/messages.h"
#include "format/uninstall_log.h"
#include "integration/integration.h"
#include "integration/state.h"
#include "platform/hooks.h"
#include "platform/macros.h"
#include "platform/state.h"
#include "support/testsupport.h"
#include "writer/writer.h"

namespace fs = std::filesystem;
using namespace fixture;

namespace {

// Ends in a backslash so that a product name appended to it gives the whole key path. The tests
// use the same path under both HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE.
const char* const UninstallPrefix = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

struct Value {
  bool present = false;
  DWORD type = 0;
  std::string data;  // as stored, terminator included when counted
};

// A missing key, a missing value and a value over 1024 bytes all come back with present false and
// empty data, so a check on data alone also fails when nothing was written. An empty name reads
// the key's default value.
Value ReadValue(HKEY root, const std::string& key, const char* name) {
  Value v;
  HKEY k;
  if (RegOpenKeyExA(root, key.c_str(), 0, KEY_QUERY_VALUE, &k) != ERROR_SUCCESS) return v;
  char data[1024];
  DWORD size = sizeof data;
  if (RegQueryValueExA(k, name, nullptr, &v.type, reinterpret_cast<BYTE*>(data), &size) == ERROR_SUCCESS) {
    v.present = true;
    // Assigned by size, not as a C string, so the stored terminator stays in data: "old" written
    // with 4 bytes reads back as 4 characters. That is why the expectations go through WithNul.
    v.data.assign(data, size);
  }
  RegCloseKey(k);
  return v;
}

// Any failure to open counts as absent, not just a missing key.
bool KeyExists(HKEY root, const std::string& key) {
  HKEY k;
  if (RegOpenKeyExA(root, key.c_str(), 0, KEY_QUERY_VALUE, &k) != ERROR_SUCCESS) return false;
  RegCloseKey(k);
  return true;
}

// The one-character string is built by count because appending the literal "\0" would stop at its
// first character and add nothing.
std::string WithNul(const std::string& s) { return s + std::string(1, '\0'); }

// A cursor over the written log. Each call returns the field at the cursor and moves past it, so
// calls must follow the order of the fields, one per statement. It keeps a reference to the bytes,
// which must outlive it, and the caller must keep the cursor inside them.
struct Reader {
  const std::vector<uint8_t>& b;
  size_t at;
  uint32_t u32() { uint32_t v = LoadU32(&b[at]); at += 4; return v; }
  uint16_t u16() { uint16_t v = LoadU16(&b[at]); at += 2; return v; }
  uint8_t u8() { return b[at++]; }
  // A 16-bit length, then that many characters without a terminator. "data" takes 2 + 4 = 6 bytes;
  // an empty text takes just the 2 of its length.
  std::string text() {
    size_t n = u16();
    std::string s(b.begin() + long(at), b.begin() + long(at + n));
    at += n;
    return s;
  }
};

// Tests enter what completion may create in keys and files before they call it. A failed ASSERT
// leaves the test body at once, but TearDown still runs and removes whatever is listed.
class Completion : public ::testing::Test {
 protected:
  void SetUp() override {
    CoInitialize(nullptr);
    ResetRunState();
    GetWindowsDirectoryA(windows, sizeof windows);
  }
  void TearDown() override {
    // Windows does not remove a folder that is a process's current directory, so the process moves
    // out first; the member dir is destroyed only after TearDown.
    SetCurrentDirectoryA("C:\\");
    // Results are ignored since some listed keys are expected never to exist. RegDeleteKeyA takes
    // a key's values with it but refuses a key that has subkeys, so tests should list the deepest
    // key.
    for (auto& [root, key] : keys) RegDeleteKeyA(root, key.c_str());
    std::error_code ec;
    for (const std::string& p : files) fs::remove_all(p, ec);
    ResetRunState();
    CoUninitialize();
  }
  testsupport::WorkBuffers buffers;
  testsupport::TempDir dir;
  std::vector<std::pair<HKEY, std::string>> keys;
  std::vector<std::string> files;
  char windows[MAX_PATH];
};

// Eleven items cover the combinations of status, flags and folder. Items 0, 1, 5, 6 and 9 must
// appear in the file list, in that order; item 7 adds just a shortcut, and item 8 is the program
// to run. The log is then read field by field from where the closing header stood, so a wrong size
// anywhere shifts all that follows.
TEST_F(Completion, SuccessWritesLogEntryAndFolderRecords) {
  std::string product = UniqueName("Tarnel Product");
  std::string folderKey = "Software\\" + UniqueName("TarnelFolder");
  std::string ini = UniqueName("tarnel") + ".ini";
  std::string uninstallKey = UninstallPrefix + product;
  std::string install = dir.path + "\\Product\\";
  std::string record = dir.path + "\\record.txt";
  std::string link = UniqueName("TarnelDone") + ".lnk";
  keys = {{HKEY_CURRENT_USER, uninstallKey}, {HKEY_LOCAL_MACHINE, uninstallKey}, {HKEY_LOCAL_MACHINE, folderKey}};
  files = {std::string(windows) + "\\" + ini};
  fs::create_directories(install);
  testsupport::WriteFileText(install + "app.exe", "MZ");
  SetEnvironmentVariableA("TARNEL_RECORD", record.c_str());

  // An older machine-wide entry of the same product loses its two values.
  HKEY old;
  ASSERT_EQ(RegCreateKeyA(HKEY_LOCAL_MACHINE, uninstallKey.c_str(), &old), ERROR_SUCCESS);
  // The sizes count the terminator: 4 bytes for "old", 5 for "kept".
  RegSetValueExA(old, "DisplayName", 0, REG_SZ, reinterpret_cast<const BYTE*>("old"), 4);
  RegSetValueExA(old, "UninstallString", 0, REG_SZ, reinterpret_cast<const BYTE*>("old"), 4);
  RegSetValueExA(old, "Publisher", 0, REG_SZ, reinterpret_cast<const BYTE*>("kept"), 5);
  RegCloseKey(old);

  // The uninstaller as installed: 1000 bytes ending in a closing header.
  std::string uninstaller = install + "uninstall.exe";
  std::vector<uint8_t> program(1000, 0x5A);
  // The header fills bytes 992 to 999. Completion must write the log over it and leave the 992
  // bytes before it untouched, which is why the Reader below starts at 992.
  uint8_t end[8] = {0x7F, 0x7F, 0, 0, 0, 0, 0, 0};
  memcpy(program.data() + 992, end, 8);
  ASSERT_TRUE(testsupport::WriteFileBytes(uninstaller, program));
  CopyText(UninstallerPath, PathCapacity, uninstaller.c_str());
  CopyText(UninstallerFolder, PathCapacity, install.c_str());

  Language l;
  l.flags = LangUninstallEntry | LangRecordFolderRegistry | LangRecordFolderIni;
  l.productName = product;
  l.folderRegistryRoot = 4;
  l.folderRegistryKey = folderKey;
  // With root 4 the text holds two value names joined by a backslash. Here the record goes to
  // HKEY_LOCAL_MACHINE under the first one, "Folder".
  l.folderRegistryValue = "Folder\\UserFolder";
  l.folderRegistryValuePresent = true;
  l.folderIniFile = "#Windows#\\" + ini;
  l.folderIniSection = "Paths";
  l.folderIniKey = "Product";
  l.pageSequence = {PageWelcome, PageDestination, PageInstalling, PageFinished};

  std::vector<Item> items(11);
  items[0].flags = FolderItem;  // folders are logged whatever their systems
  items[0].strings[0] = "data";
  items[1].status = StatusInstalled;
  items[1].strings[0] = "bin\\tool.dll";
  items[2].status = StatusAccessDenied;
  items[2].strings[0] = "locked.dll";
  items[3].status = StatusNone;  // not copied, like the uninstaller itself after its step
  items[3].strings[0] = "uninstall.exe";
  items[4].status = StatusNotCopied;
  items[4].flags = OsBits | NotLogged;
  items[4].strings[0] = "quiet.txt";
  items[5].status = StatusReplaced;
  items[5].flags = OsBits | DeductExisting;
  items[5].folderKind = FolderFonts;
  // For items in a system folder the log names that folder itself and drops the item's own
  // subfolder: "fonts\face.ttf" is expected as face.ttf in the fonts folder. Items of the install
  // folder keep theirs, so "bin\tool.dll" becomes ".\bin" and tool.dll.
  items[5].strings[0] = "fonts\\face.ttf";
  items[6].status = StatusAtRestart;
  items[6].flags = OsBits | SharedFile;
  items[6].folderKind = FolderWindows;
  items[6].strings[0] = "sys\\shared.dll";
  items[7].status = StatusNotCopied;  // kept: the user's, never logged for removal
  items[7].strings[0] = "app.exe";
  items[7].strings[2] = link;  // a shortcut directly in Programs
  // WaitForEnd matters to the test as well: the record file is read right after
  // CompleteInstallation returns, so the program must have finished writing it.
  items[8].flags = OsBits | RunMomentFlags(RunOnInstallEnd) | WaitForEnd;
  items[8].folderKind = FolderCustom;
  items[8].strings[0] = "recorder.exe";
  items[8].strings[8] = "first #InstallDir#";
  items[8].strings[9] = ProgramFolder();
  items[9].status = StatusKeptShared;  // kept, its count raised: logged for the count
  items[9].flags = OsBits | SharedFile;
  items[9].folderKind = FolderWindows;
  items[9].strings[0] = "sys\\kept.dll";
  items[10].status = StatusNotCopied;  // kept in the Windows folder, uncounted
  items[10].flags = OsBits | SharedFile;
  items[10].folderKind = FolderWindows;
  items[10].strings[0] = "sys\\user.dll";
  Installation setup(l, items, install);
  char programs[MAX_PATH];
  GetSpecialFolderPath(programs, 2);
  // Added to the list here, before completion runs, because the full path needs the Programs
  // folder just looked up.
  files.push_back(std::string(programs) + "\\" + link);

  // The language's registry records for the uninstaller, copied byte for byte.
  std::vector<uint8_t> registryTable = {0x37, 0x12, 0, 0, 11, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0x80, 3, 0, 'K', 'e', 'y'};
  // Archive gets a bare pointer into the local vector, so the vector must neither be resized nor
  // go out of scope before CompleteInstallation returns.
  Archive.registryTable[0] = registryTable.data();
  Archive.registryTableSize[0] = uint32_t(registryTable.size());

  InstallInProgress = true;
  IsNT = true;
  CompleteInstallation();

  EXPECT_FALSE(InstallInProgress);
  EXPECT_EQ(PageSequenceIndex, 2);  // the walk's next step lands on the finished page
  EXPECT_EQ(PageResult, 1);
  EXPECT_EQ(InstallDir, install);

  auto b = testsupport::ReadFileBytes(uninstaller);
  ASSERT_GT(b.size(), 1000u);
  EXPECT_TRUE(std::equal(program.begin(), program.begin() + 992, b.begin()));
  Reader r{b, 992};
  EXPECT_EQ(r.u16(), TagFileList);
  EXPECT_EQ(r.u16(), 0);
  // The length counts the bytes after the 8-byte record header. It is read in a statement of its
  // own so that r.at already stands past the header when the end is worked out.
  uint32_t fileListLength = r.u32();
  size_t fileListEnd = r.at + fileListLength;
  char fonts[MAX_PATH];
  GetSpecialFolderPath(fonts, 0x14);
  struct Entry {
    std::string folder, name;
    uint8_t attributes;
  } expected[] = {
      {".", "data", 0},
      {".\\bin", "tool.dll", 0},
      {fonts, "face.ttf", LogFont | LogDeductExisting},
      {windows, "shared.dll", LogShared},
      {windows, "kept.dll", LogShared},
  };
  // The count is part of the record's length. Each entry is two texts and an attribute byte: "."
  // and "data" take 3 + 6 + 1 = 10 bytes. The ASSERT stops the test before the loop reads entries
  // that are not there.
  ASSERT_EQ(r.u32(), std::size(expected));
  for (const Entry& e : expected) {
    EXPECT_EQ(r.text(), e.folder);
    EXPECT_EQ(r.text(), e.name);
    EXPECT_EQ(r.u8(), e.attributes) << e.name;
  }
  // The entries must use up the stated length exactly; the next record is read from this position.
  ASSERT_EQ(r.at, fileListEnd);
  EXPECT_EQ(r.u16(), TagShortcutList);
  EXPECT_EQ(r.u16(), 0);
  uint32_t shortcutLength = r.u32();
  size_t shortcutEnd = r.at + shortcutLength;
  ASSERT_EQ(r.u32(), 1u);
  EXPECT_EQ(r.u8(), 0);
  EXPECT_EQ(CompareNoCase(r.text().c_str(), programs), 0);
  // The folder below Programs is empty because the link lies directly in Programs.
  EXPECT_EQ(r.text(), "");
  EXPECT_EQ(r.text(), link);
  ASSERT_EQ(r.at, shortcutEnd);
  // Room for the copied table and the 8 bytes of the end record is checked first, since std::equal
  // and the reads after it go by position alone.
  ASSERT_LE(r.at + registryTable.size() + 8, b.size());
  EXPECT_TRUE(std::equal(registryTable.begin(), registryTable.end(), b.begin() + long(r.at)));
  r.at += registryTable.size();
  EXPECT_EQ(r.u16(), TagEndRecord);
  EXPECT_EQ(r.u8(), EndRecordCarriesLog);
  EXPECT_EQ(r.u8(), 0);
  EXPECT_EQ(r.u32(), 0u);
  EXPECT_EQ(r.at, b.size());

  // The uninstall entry, for the current user, with the terminator counted in the data.
  Value name = ReadValue(HKEY_CURRENT_USER, uninstallKey, "DisplayName");
  EXPECT_EQ(name.type, DWORD(REG_SZ));
  EXPECT_EQ(name.data, WithNul(product));
  Value command = ReadValue(HKEY_CURRENT_USER, uninstallKey, "UninstallString");
  EXPECT_EQ(command.data, WithNul(uninstaller));
  // The two values are gone while Publisher stays, so completion must delete single values and not
  // the whole machine-wide key.
  EXPECT_FALSE(ReadValue(HKEY_LOCAL_MACHINE, uninstallKey, "DisplayName").present);
  EXPECT_FALSE(ReadValue(HKEY_LOCAL_MACHINE, uninstallKey, "UninstallString").present);
  EXPECT_TRUE(ReadValue(HKEY_LOCAL_MACHINE, uninstallKey, "Publisher").present);

  // The folder, without its trailing backslash, where a later setup looks for it.
  std::string folder = install.substr(0, install.size() - 1);
  Value machine = ReadValue(HKEY_LOCAL_MACHINE, folderKey, "Folder");
  EXPECT_EQ(machine.type, DWORD(REG_SZ));
  EXPECT_EQ(machine.data, WithNul(folder));
  char fromIni[MAX_PATH] = "";
  // GetPrivateProfileStringA looks for a bare file name in the Windows folder, so finding the
  // entry also shows that #Windows# was expanded.
  GetPrivateProfileStringA("Paths", "Product", "", fromIni, sizeof fromIni, ini.c_str());
  EXPECT_EQ(std::string(fromIni), folder);

  // Run kind 1 ran, from its own folder, with its arguments expanded.
  auto lines = Lines(ReadText(record));
  // One line for the working folder and one for the command line. The folder is compared without
  // its trailing backslash and without regard to case.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(CompareNoCase(lines[0].c_str(), ("cwd=" + ProgramFolder().substr(0, ProgramFolder().size() - 1)).c_str()), 0)
      << lines[0];
  EXPECT_NE(lines[1].find("recorder.exe\" first " + folder), std::string::npos) << lines[1];
}

// The language and items ask for the entry, both folder records, a shortcut and a program run, so
// that only the nonzero InstallResult can hold them back. The state is set anew for each result,
// because CompleteInstallation changes InstallInProgress and PageSequenceIndex.
TEST_F(Completion, FailureLeavesEverythingAlone) {
  std::string product = UniqueName("Tarnel Failed");
  std::string folderKey = "Software\\" + UniqueName("TarnelFolder");
  std::string uninstallKey = UninstallPrefix + product;
  std::string record = dir.path + "\\record.txt";
  std::string ini = dir.path + "\\folder.ini";
  keys = {{HKEY_CURRENT_USER, uninstallKey}, {HKEY_CURRENT_USER, folderKey}};
  SetEnvironmentVariableA("TARNEL_RECORD", record.c_str());
  std::string uninstaller = dir.path + "\\uninstall.exe";
  std::vector<uint8_t> program(100, 1);
  ASSERT_TRUE(testsupport::WriteFileBytes(uninstaller, program));
  CopyText(UninstallerPath, PathCapacity, uninstaller.c_str());
  CopyText(UninstallerFolder, PathCapacity, (dir.path + "\\").c_str());

  Language l;
  l.flags = LangUninstallEntry | LangRecordFolderRegistry | LangRecordFolderIni;
  l.productName = product;
  l.folderRegistryKey = folderKey;
  l.folderIniFile = ini;
  l.folderIniSection = "Paths";
  l.folderIniKey = "Product";
  Item run;
  run.flags = OsBits | RunMomentFlags(RunOnInstallEnd);
  run.folderKind = FolderCustom;
  run.strings[0] = "recorder.exe";
  run.strings[9] = ProgramFolder();
  Item installed;
  installed.status = StatusInstalled;
  installed.strings[0] = "app.exe";
  installed.strings[5] = UniqueName("TarnelNever") + ".lnk";
  Installation setup(l, {run, installed}, dir.path + "\\");
  for (int32_t result : {22, 15}) {
    InstallResult = result;
    InstallInProgress = true;
    PageSequenceIndex = 0;
    CompleteInstallation();
    EXPECT_FALSE(InstallInProgress);
    EXPECT_EQ(testsupport::ReadFileBytes(uninstaller), program);
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, uninstallKey));
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, folderKey));
    EXPECT_FALSE(testsupport::PathExists(ini));
    EXPECT_FALSE(testsupport::PathExists(record));
    EXPECT_EQ(PageSequenceIndex, 2);  // the finished page reports the failure
  }
}

// Each case uses a fresh key, so no case can pass on a value left by the one before. Roots 1 and 9
// both lead to HKEY_CURRENT_USER, 2 and 4 to HKEY_LOCAL_MACHINE; only the text for root 4 is split
// at its backslash.
TEST_F(Completion, FolderRecordRoots) {
  struct Case {
    uint32_t root;
    bool valuePresent;
    const char* value;
    HKEY expectedRoot;
    const char* expectedName;
  } cases[] = {
      {1, false, "", HKEY_CURRENT_USER, ""},  // an absent value name is the default value
      {2, true, "Path", HKEY_LOCAL_MACHINE, "Path"},
      {4, true, "Machine\\User", HKEY_LOCAL_MACHINE, "Machine"},
      {9, true, "Other", HKEY_CURRENT_USER, "Other"},
  };
  for (const Case& c : cases) {
    std::string key = "Software\\" + UniqueName("TarnelRoot");
    keys.push_back({c.expectedRoot, key});
    Language l;
    l.flags = LangRecordFolderRegistry;
    l.folderRegistryRoot = c.root;
    l.folderRegistryKey = key;
    l.folderRegistryValue = c.value;
    l.folderRegistryValuePresent = c.valuePresent;
    Installation setup(l, {}, "C:\\Apps\\Product\\");
    // With no uninstaller path there is no log to write, which leaves the folder record as the one
    // thing under test.
    UninstallerPath[0] = 0;
    InstallInProgress = true;
    CompleteInstallation();
    Value v = ReadValue(c.expectedRoot, key, c.expectedName);
    EXPECT_EQ(v.data, WithNul("C:\\Apps\\Product")) << c.root;
    // The backslash is dropped from the recorded value only; InstallDir itself must keep it.
    EXPECT_STREQ(InstallDir, "C:\\Apps\\Product\\");
  }
}

TEST_F(Completion, UnopenableUninstallerFailsTheInstallation) {
  // The log cannot be written: the installation fails (the uninstaller could remove
  // nothing), naming the log, and neither shortcuts nor an uninstall entry are made.
  std::string product = UniqueName("Tarnel NoLog");
  std::string uninstallKey = UninstallPrefix + product;
  std::string link = UniqueName("TarnelNoLog") + ".lnk";
  char desktop[MAX_PATH];
  GetSpecialFolderPath(desktop, 0x10);
  keys = {{HKEY_CURRENT_USER, uninstallKey}};
  files = {std::string(desktop) + "\\" + link};
  // The parent folder does not exist, so the file can be neither opened nor created.
  CopyText(UninstallerPath, PathCapacity, (dir.path + "\\missing\\uninstall.exe").c_str());
  CopyText(UninstallerFolder, PathCapacity, (dir.path + "\\missing\\").c_str());
  Language l;
  l.flags = LangUninstallEntry;
  l.productName = product;
  Item item;
  item.status = StatusInstalled;
  item.strings[0] = "app.exe";
  item.strings[5] = link;
  Installation setup(l, {item}, dir.path + "\\");
  InstallInProgress = true;
  IsNT = true;
  InstallResult = 0;
  CompleteInstallation();
  EXPECT_EQ(InstallResult, MessageCannotWrite);
  EXPECT_EQ(std::string(ErrorArgument), std::string(UninstallerPath));
  EXPECT_FALSE(testsupport::PathExists(UninstallerPath));
  EXPECT_FALSE(testsupport::PathExists(files[0]));
  EXPECT_FALSE(ReadValue(HKEY_CURRENT_USER, uninstallKey, "UninstallString").present);
  InstallResult = 0;
}

// A ProductInfo record: the details the list of installed programs shows, the size from
// what this run put in place.
TEST_F(Completion, ProductInfoGivesTheEntryItsDetails) {
  std::string product = UniqueName("Tarnel Details");
  std::string uninstallKey = UninstallPrefix + product;
  keys = {{HKEY_CURRENT_USER, uninstallKey}};
  std::string install = dir.path + "\\Details\\";
  fs::create_directories(install);
  // An uninstaller that takes the log: 1000 bytes ending in a closing header.
  std::vector<uint8_t> program(1000, 0x5A);
  const uint8_t end[8] = {0x7F, 0x7F, 0, 0, 0, 0, 0, 0};
  memcpy(program.data() + 992, end, 8);
  ASSERT_TRUE(testsupport::WriteFileBytes(install + "uninstall.exe", program));
  CopyText(UninstallerPath, PathCapacity, (install + "uninstall.exe").c_str());
  CopyText(UninstallerFolder, PathCapacity, install.c_str());
  Language l;
  l.flags = LangUninstallEntry;
  l.productName = product;
  std::vector<Item> items(4);
  const uint16_t statuses[4] = {StatusInstalled, StatusReplaced, StatusAtRestart, StatusNotCopied};
  const uint32_t sizes[4] = {3000, 2000, 100, 50000};  // a file kept as it was is not counted
  for (int i = 0; i < 4; i++) {
    items[i].status = statuses[i];
    items[i].strings[0] = "f" + std::to_string(i) + ".txt";
  }
  Installation setup(l, items, install);
  // The sizes must be in place before completion adds them up: 3000 + 2000 + 100 = 5100 bytes, and
  // 5100 / 1024 rounds up to 5. Counting the kept file too would give 55100 bytes, or 54.
  for (uint32_t i = 0; i < 4; i++) setup.item(i)->fileSize = sizes[i];
  std::vector<uint8_t> info = writer::BuildProductInfo(ProductNoModify | ProductNoRepair,
                                                       {"1.2.3", "Example Ltd", "https://example.com/hello", ""});
  // Archive borrows the bytes of the local vector; the pointer is cleared again below, before info
  // goes out of scope.
  Archive.productInfo = info.data();
  Archive.productInfoSize = uint32_t(info.size());
  auto realDate = Lookups.localDate;
  // A fixed date makes InstallDate predictable, and a one-digit month and day show the padding
  // with zeros: 2027, 1, 4 gives 20270104. Use no ASSERT before the real lookup is restored, as it
  // would leave the test with the fixed date still set.
  Lookups.localDate = [](uint32_t* y, uint32_t* m, uint32_t* d) { *y = 2027, *m = 1, *d = 4; };
  InstallInProgress = true;
  IsNT = true;
  InstallResult = 0;
  CompleteInstallation();
  EXPECT_EQ(InstallResult, 0);
  Lookups.localDate = realDate;
  Archive.productInfo = nullptr;

  auto text = [&](const char* name) { return ReadValue(HKEY_CURRENT_USER, uninstallKey, name); };
  auto number = [&](const char* name) {
    Value v = text(name);
    EXPECT_EQ(v.type, DWORD(REG_DWORD)) << name;
    // A missing value or one of another size gives 0xFFFFFFFF, which no expectation below matches,
    // instead of loading four bytes that are not there.
    return v.data.size() == 4 ? LoadU32(v.data.data()) : 0xFFFFFFFFu;
  };
  EXPECT_EQ(text("DisplayVersion").data, WithNul("1.2.3"));
  EXPECT_EQ(text("Publisher").data, WithNul("Example Ltd"));
  EXPECT_EQ(text("URLInfoAbout").data, WithNul("https://example.com/hello"));
  EXPECT_FALSE(text("HelpLink").present);  // empty: not written
  // Unlike the folder record in the registry and the INI file, this value keeps the trailing
  // backslash.
  EXPECT_EQ(text("InstallLocation").data, WithNul(install));
  EXPECT_EQ(text("InstallDate").data, WithNul("20270104"));
  EXPECT_EQ(number("EstimatedSize"), 5u);  // 5100 bytes, rounded up to kilobytes
  EXPECT_EQ(number("NoModify"), 1u);
  EXPECT_EQ(number("NoRepair"), 1u);
  // The quotes keep a path with spaces apart from the /Q switch that follows it.
  EXPECT_EQ(text("QuietUninstallString").data, WithNul("\"" + install + "uninstall.exe\" /Q"));
}

}  // namespace
