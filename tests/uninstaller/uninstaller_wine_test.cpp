// The uninstaller end to end under Wine: a log written onto a copy of the built
// uninstall.exe, the files, folders, shortcuts and registry entries it names made for
// real, then uninstall.exe /Q run and the system inspected. What the log does not list
// must survive.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "support/testsupport.h"
#include "support/wait.h"
#include "uninstaller/log_writer.h"

using namespace logwriter;
using testsupport::PathExists;
using testsupport::TempDir;

std::string TestShellFolder(int csidl);
bool TestMakeShellLink(const std::string& link, const std::string& target);
bool TestMakeFolderLink(const std::string& link, const std::string& target);

namespace {

constexpr int CsidlPrograms = 0x02, CsidlPersonal = 0x05, CsidlStartup = 0x07, CsidlDesktopDirectory = 0x10,
              CsidlTemplates = 0x15;
const char UninstallKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
const char SharedKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs";

std::string Windows(std::string p) {
  std::replace(p.begin(), p.end(), '/', '\\');
  return p;
}

std::string Lower(std::string s) {
  for (char& c : s) c = char(tolower((unsigned char)c));
  return s;
}

// A unique word for this test's registry keys and shell folders.
std::string Unique(const TempDir& t) { return "TarnelTest" + t.path.substr(t.path.rfind('-') + 1) + std::to_string(GetCurrentProcessId()); }

bool MakeFolder(const std::string& path) { return CreateDirectoryA(path.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS; }
bool MakeFile(const std::string& path) { return testsupport::WriteFileText(path, "content of " + path); }
bool IsFolder(const std::string& path) {
  DWORD a = GetFileAttributesA(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

// Writes the uninstaller with its log into folder and returns its path.
std::string PlaceUninstaller(const std::string& folder, const std::vector<Installation>& installations) {
  Bytes file = testsupport::ReadFileBytes(Windows(UNINSTALLER_EXE));
  EXPECT_GT(file.size(), 1000u);
  for (const Installation& in : installations) AppendInstallation(file, in);
  std::string path = folder + "\\uninstall.exe";
  EXPECT_TRUE(testsupport::WriteFileBytes(path, file));
  return path;
}

int RunUninstaller(const std::string& exe, const std::string& arguments) {
  return int(testsupport::RunAndWait("\"" + exe + "\" " + arguments, {}, exe));
}

void SetString(HKEY root, const std::string& key, const char* name, const std::string& value, bool withNul = true) {
  HKEY h;
  ASSERT_EQ(RegCreateKeyExA(root, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h, nullptr), ERROR_SUCCESS);
  RegSetValueExA(h, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()), DWORD(value.size() + withNul));
  RegCloseKey(h);
}

void SetCount(const std::string& name, DWORD count) {
  HKEY h;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, SharedKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h, nullptr), ERROR_SUCCESS);
  RegSetValueExA(h, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&count), sizeof count);
  RegCloseKey(h);
}

// The count, or -1 when the value is absent.
long Count(const std::string& name) {
  HKEY h;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, SharedKey, 0, KEY_READ, &h)) return -1;
  DWORD count = 0, size = sizeof count;
  long r = RegQueryValueExA(h, name.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(&count), &size) ? -1 : long(count);
  RegCloseKey(h);
  return r;
}

bool KeyExists(HKEY root, const std::string& key) {
  HKEY h;
  if (RegOpenKeyExA(root, key.c_str(), 0, KEY_READ, &h)) return false;
  RegCloseKey(h);
  return true;
}

bool ValueExists(HKEY root, const std::string& key, const char* name) {
  HKEY h;
  if (RegOpenKeyExA(root, key.c_str(), 0, KEY_READ, &h)) return false;
  bool there = RegQueryValueExA(h, name, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
  RegCloseKey(h);
  return there;
}

// Test clean-up only: the key and everything below it.
void DeleteTree(HKEY root, const std::string& key) {
  HKEY h;
  if (RegOpenKeyExA(root, key.c_str(), 0, KEY_ALL_ACCESS, &h)) return;
  char sub[MAX_PATH];
  while (RegEnumKeyA(h, 0, sub, sizeof sub) == ERROR_SUCCESS) DeleteTree(h, sub);
  RegCloseKey(h);
  RegDeleteKeyA(root, key.c_str());
}

// True when the system will delete path at the next restart.
bool PendingDeletion(const std::string& path) {
  HKEY h;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "System\\CurrentControlSet\\Control\\Session Manager", 0, KEY_READ, &h))
    return false;
  DWORD size = 0;
  RegQueryValueExA(h, "PendingFileRenameOperations", nullptr, nullptr, nullptr, &size);
  std::string data(size + 2, '\0');
  RegQueryValueExA(h, "PendingFileRenameOperations", nullptr, nullptr, reinterpret_cast<BYTE*>(data.data()), &size);
  RegCloseKey(h);
  // Pairs of texts: source, then target; an empty target deletes the source.
  std::vector<std::string> texts;
  for (size_t i = 0; i < size;) {
    size_t end = data.find('\0', i);
    texts.push_back(data.substr(i, end - i));
    i = end + 1;
  }
  std::string wanted = Lower("\\??\\" + path);
  for (size_t i = 0; i + 1 < texts.size(); i += 2)
    if (Lower(texts[i]) == wanted && texts[i + 1].empty()) return true;
  return false;
}

// The path the uninstaller moved itself to, from its /L report.
std::string MovedTo(const std::string& report) {
  std::string text;
  for (uint8_t c : testsupport::ReadFileBytes(report)) text += char(c);
  size_t at = text.find("Moved: ");
  if (at == std::string::npos) return "";
  size_t end = text.find("\r\n", at);
  return text.substr(at + 7, end - at - 7);
}

}  // namespace

TEST(Uninstaller, RemovesWhatTheLogListsAndKeepsWhatTheUserAdded) {
  TempDir t;
  const std::string u = Unique(t);
  const std::string app = t / "Product", common = t / "Common";
  for (auto f : {app, app + "\\bin", app + "\\bin\\deep", app + "\\data", app + "\\empty", app + "\\full", common})
    ASSERT_TRUE(MakeFolder(f));
  for (auto f : {"app.exe", "readme.txt", "bin\\tool.dll", "bin\\deep\\x.dat", "data\\cfg.ini"}) ASSERT_TRUE(MakeFile(app + "\\" + f));
  SetFileAttributesA((app + "\\readme.txt").c_str(), FILE_ATTRIBUTE_READONLY);
  ASSERT_TRUE(MakeFile(common + "\\lib.dll"));
  // What the user added: a file in a logged folder, a file in a logged folder item, a file beside.
  for (auto f : {app + "\\data\\user.txt", app + "\\full\\note.txt", common + "\\mine.txt"}) ASSERT_TRUE(MakeFile(f));

  // Shortcuts: two in a group two levels below Programs, one on the desktop; a user's own beside.
  const std::string programs = TestShellFolder(CsidlPrograms), desktop = TestShellFolder(CsidlDesktopDirectory);
  ASSERT_FALSE(programs.empty());
  ASSERT_FALSE(desktop.empty());
  const std::string group = programs + "\\" + u, groupProduct = group + "\\Product", userGroup = programs + "\\" + u + "User";
  for (auto f : {group, groupProduct, userGroup}) ASSERT_TRUE(MakeFolder(f));
  // One link the system stored elsewhere than asked (the entry's ActualFolder).
  const std::string actual = t / "Actual";
  ASSERT_TRUE(MakeFolder(actual));
  for (auto l : {groupProduct + "\\App.lnk", groupProduct + "\\Readme.lnk", desktop + "\\" + u + ".lnk",
                 userGroup + "\\Mine.lnk", actual + "\\Help.lnk"})
    ASSERT_TRUE(TestMakeShellLink(l, app + "\\app.exe")) << l;

  // Registry: listed keys, one of them with a subkey the user made; values; uninstall entries.
  const std::string keys = "Software\\" + u;
  for (auto k : {keys + "\\Product\\Settings", keys + "\\Kept\\UserSub", keys + "\\Other"}) SetString(HKEY_CURRENT_USER, k, "v", "1");
  SetString(HKEY_CURRENT_USER, keys + "\\Other", "Listed", "x");
  SetString(HKEY_CURRENT_USER, keys + "\\Other", "Unlisted", "y");

  Installation in;
  in.files = {{".", "app.exe"}, {".", "readme.txt"}, {".\\bin", "tool.dll"}, {".\\bin\\deep", "x.dat"},
              {".\\data", "cfg.ini"}, {".", "empty"}, {".", "full"}, {common, "lib.dll"}, {".", "never-made.txt"}, {".", "uninstall.exe"}};
  in.shortcuts = {{1, groupProduct, "", "App.lnk"}, {1, groupProduct, "", "Readme.lnk"}, {0, desktop, "", u + ".lnk"},
                  {1, groupProduct, actual, "Help.lnk"}};
  // The uninstall entry's keys are listed as the builder lists them; one of them now names
  // the uninstaller of a later installation elsewhere and must stay.
  in.keys = {{LogRootCurrentUser, keys + "\\Product"}, {LogRootCurrentUser, keys + "\\Product\\Settings"},
             {LogRootCurrentUser, keys + "\\Kept"}, {LogRootCurrentUser, UninstallKey + u},
             {LogRootCurrentUser, UninstallKey + u + "Other"}};
  in.values = {{LogRootCurrentUser, keys + "\\Other", "Listed"}, {LogRootCurrentUser, keys + "\\Missing", "Listed"}};
  const std::string exe = PlaceUninstaller(app, {in});
  SetString(HKEY_CURRENT_USER, UninstallKey + u, "DisplayName", "Product");
  SetString(HKEY_CURRENT_USER, UninstallKey + u, "UninstallString", exe, false);  // as the setup stores it
  SetString(HKEY_CURRENT_USER, UninstallKey + u + "Other", "UninstallString", t / "Elsewhere\\uninstall.exe", false);

  // Each switch quoted whole, as callers that quote every argument with a blank pass them.
  const std::string report = t / "the report.txt";
  EXPECT_EQ(RunUninstaller(exe, "\"/Q\" \"/L" + report + "\""), 0);

  for (auto f : {"app.exe", "readme.txt", "bin", "data\\cfg.ini", "empty", "uninstall.exe"}) EXPECT_FALSE(PathExists(app + "\\" + f)) << f;
  EXPECT_FALSE(PathExists(common + "\\lib.dll"));
  for (auto f : {app + "\\data\\user.txt", app + "\\full\\note.txt", common + "\\mine.txt"}) EXPECT_TRUE(PathExists(f)) << f;
  EXPECT_TRUE(IsFolder(app));  // it holds the user's files

  EXPECT_FALSE(PathExists(group));  // both levels made for the shortcuts
  EXPECT_FALSE(PathExists(actual));
  EXPECT_FALSE(PathExists(desktop + "\\" + u + ".lnk"));
  EXPECT_TRUE(IsFolder(desktop));  // a shell folder stays, even when empty
  EXPECT_TRUE(IsFolder(programs));
  EXPECT_TRUE(PathExists(userGroup + "\\Mine.lnk"));

  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, keys + "\\Product"));
  EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, keys + "\\Kept\\UserSub"));
  EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, keys + "\\Other"));
  EXPECT_FALSE(ValueExists(HKEY_CURRENT_USER, keys + "\\Other", "Listed"));
  EXPECT_TRUE(ValueExists(HKEY_CURRENT_USER, keys + "\\Other", "Unlisted"));
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, UninstallKey + u));
  EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, UninstallKey + u + "Other"));

  // The running uninstaller moved out of the way and goes at the next restart.
  const std::string moved = MovedTo(report);
  EXPECT_FALSE(moved.empty());
  EXPECT_TRUE(PendingDeletion(moved)) << moved;

  DeleteTree(HKEY_CURRENT_USER, keys);
  DeleteTree(HKEY_CURRENT_USER, UninstallKey + u + "Other");
  RemoveDirectoryA(userGroup.c_str());
  DeleteFileA((userGroup + "\\Mine.lnk").c_str());
  RemoveDirectoryA(userGroup.c_str());
}

TEST(Uninstaller, RemovesEveryAppendedInstallationNewestFirst) {
  TempDir t;
  const std::string u = Unique(t), app = t / "Product", keys = "Software\\" + u;
  ASSERT_TRUE(MakeFolder(app));
  ASSERT_TRUE(MakeFolder(app + "\\sub"));
  for (auto f : {"app.exe", "old.dll", "new.dll", "sub\\n.dat"}) ASSERT_TRUE(MakeFile(app + "\\" + f));
  SetString(HKEY_CURRENT_USER, keys + "\\V1", "v", "1");
  SetString(HKEY_CURRENT_USER, keys + "\\V2", "v", "2");
  Installation first, upgrade;
  first.files = {{".", "app.exe"}, {".", "old.dll"}};
  first.keys = {{LogRootCurrentUser, keys + "\\V1"}, {LogRootCurrentUser, keys}};
  upgrade.files = {{".", "app.exe"}, {".", "new.dll"}, {".\\sub", "n.dat"}};
  upgrade.keys = {{LogRootCurrentUser, keys + "\\V2"}};
  upgrade.texts = {"Product 2"};
  const std::string exe = PlaceUninstaller(app, {first, upgrade});

  EXPECT_EQ(RunUninstaller(exe, "/Q"), 0);
  EXPECT_FALSE(PathExists(app));  // nothing of the user's in it: the folder went too
  // The older installation lists the parent key; it goes once the newer one's child is gone.
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, keys));
  DeleteTree(HKEY_CURRENT_USER, keys);
}

TEST(Uninstaller, SharedFilesGoWithTheirLastProduct) {
  TempDir t;
  const std::string a = t / "A", b = t / "B", shared = t / "Shared";
  for (auto f : {a, b, shared}) ASSERT_TRUE(MakeFolder(f));
  for (auto f : {"both.dll", "onlyA.dll", "uncounted.dll"}) ASSERT_TRUE(MakeFile(shared + "\\" + f));
  SetCount(shared + "\\both.dll", 2);
  SetCount(shared + "\\onlyA.dll", 1);
  Installation ia, ib;
  ia.files = {{shared, "both.dll", LogShared}, {shared, "onlyA.dll", LogShared}, {shared, "uncounted.dll", LogShared}};
  ib.files = {{shared, "both.dll", LogShared | LogDeductExisting}};
  const std::string exeA = PlaceUninstaller(a, {ia}), exeB = PlaceUninstaller(b, {ib});

  EXPECT_EQ(RunUninstaller(exeA, "/Q"), 0);
  EXPECT_TRUE(PathExists(shared + "\\both.dll"));
  EXPECT_EQ(Count(shared + "\\both.dll"), 1);
  EXPECT_FALSE(PathExists(shared + "\\onlyA.dll"));
  EXPECT_EQ(Count(shared + "\\onlyA.dll"), -1);
  EXPECT_TRUE(PathExists(shared + "\\uncounted.dll"));  // no count: another product may use it

  EXPECT_EQ(RunUninstaller(exeB, "/Q"), 0);
  EXPECT_FALSE(PathExists(shared + "\\both.dll"));
  EXPECT_EQ(Count(shared + "\\both.dll"), -1);
  EXPECT_FALSE(PathExists(a));
  EXPECT_FALSE(PathExists(b));
}

TEST(Uninstaller, LeavesAFileInUseForTheRestart) {
  TempDir t;
  const std::string app = t / "Product";
  ASSERT_TRUE(MakeFolder(app));
  for (auto f : {"app.exe", "locked.dat"}) ASSERT_TRUE(MakeFile(app + "\\" + f));
  Installation in;
  in.files = {{".", "app.exe"}, {".", "locked.dat"}};
  const std::string exe = PlaceUninstaller(app, {in});
  // Held open, without sharing, by another process than the uninstaller (this one).
  HANDLE held = CreateFileA((app + "\\locked.dat").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);

  EXPECT_EQ(RunUninstaller(exe, "/Q"), -2);
  EXPECT_FALSE(PathExists(app + "\\app.exe"));
  EXPECT_TRUE(PathExists(app + "\\locked.dat"));
  EXPECT_TRUE(PendingDeletion(app + "\\locked.dat"));
  EXPECT_TRUE(PendingDeletion(app));  // the folder follows it, when empty by then
  CloseHandle(held);
}

TEST(Uninstaller, RemovesNothingWhenTheLogIsDamaged) {
  TempDir t;
  const std::string u = Unique(t), app = t / "Product", keys = "Software\\" + u;
  ASSERT_TRUE(MakeFolder(app));
  ASSERT_TRUE(MakeFile(app + "\\app.exe"));
  SetString(HKEY_CURRENT_USER, keys, "v", "1");
  Installation in;
  in.files = {{".", "app.exe"}};
  in.keys = {{LogRootCurrentUser, keys}};
  struct Case {
    const char* what;
    size_t cut;     // bytes taken off the end
    bool spoilCount;  // the FileList's count, right where the built file's end record was
  };
  const Case cases[] = {{"an end record cut off", 3, false}, {"a file count spoiled", 0, true}};
  const size_t built = testsupport::ReadFileBytes(Windows(UNINSTALLER_EXE)).size();
  for (const Case& c : cases) {
    std::string exe = PlaceUninstaller(app, {in});
    Bytes file = testsupport::ReadFileBytes(exe);
    file.resize(file.size() - c.cut);
    if (c.spoilCount) file[built] = 0xEE;
    ASSERT_TRUE(testsupport::WriteFileBytes(exe, file));
    EXPECT_EQ(RunUninstaller(exe, "/Q"), 2) << c.what;
    EXPECT_TRUE(PathExists(app + "\\app.exe")) << c.what;
    EXPECT_TRUE(PathExists(exe)) << c.what;
    EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, keys)) << c.what;
  }
  DeleteTree(HKEY_CURRENT_USER, keys);
}

std::string ReportText(const std::string& report) {
  std::string text;
  for (uint8_t c : testsupport::ReadFileBytes(report)) text += char(c);
  return text;
}

// A log that names a shell folder however the system would read it (trailing dots and
// blanks, another case, its short name) never has it removed: the report says it was
// kept, and it is still there. Wine links Templates to the Linux home folder.
TEST(Uninstaller, KeepsShellFoldersHoweverTheLogSpellsThem) {
  TempDir t;
  const std::string app = t / "Product";
  ASSERT_TRUE(MakeFolder(app));
  struct Folder { const char* what; int csidl; };
  const Folder folders[] = {{"Desktop", CsidlDesktopDirectory}, {"Documents", CsidlPersonal},
                            {"Templates", CsidlTemplates}, {"StartUp", CsidlStartup}};
  for (const Folder& f : folders) {
    std::string shell = TestShellFolder(f.csidl);
    ASSERT_FALSE(shell.empty()) << f.what;
    if (shell.back() == '\\') shell.pop_back();
    char shortName[MAX_PATH] = "";
    GetShortPathNameA(shell.c_str(), shortName, MAX_PATH);
    const std::string spellings[] = {shell + ".", shell + " ", shell + ". .", shell + "..", Lower(shell), shortName};
    for (const std::string& spelled : spellings) {
      // As a file's folder and as a shortcut's (its own level only): both ask for the
      // folder's removal once it is empty.
      Installation in;
      in.files = {{spelled, "never-made.txt"}, {".", "uninstall.exe"}};
      in.shortcuts = {{0, spelled, "", "never-made.lnk"}};
      const std::string exe = PlaceUninstaller(app, {in});
      const std::string report = t / "report.txt";
      EXPECT_EQ(RunUninstaller(exe, "/Q /L\"" + report + "\""), 0) << spelled;
      EXPECT_TRUE(IsFolder(shell)) << spelled;
      std::string text = ReportText(report);
      EXPECT_NE(text.find("Kept, a shell or system folder: " + spelled + "\r\n"), std::string::npos)
          << spelled << "\n" << text;
      EXPECT_EQ(text.find("Folder removed: " + spelled), std::string::npos) << spelled << "\n" << text;
      ASSERT_TRUE(MakeFolder(app));  // the run removed the emptied installation folder
    }
  }
}

// A logged subfolder replaced by a link (a junction, under Wine a Linux symbolic link) to
// another folder that holds files of the logged names: nothing is removed through it, the
// entries are reported, and the rest of the installation goes.
TEST(Uninstaller, NeverRemovesThroughAJunctionOrLink) {
  TempDir t;
  const std::string app = t / "Product", other = t / "Other";
  for (auto f : {app, other, other + "\\deeper"}) ASSERT_TRUE(MakeFolder(f));
  for (auto f : {"a.txt", "b.txt", "deeper\\c.txt"}) ASSERT_TRUE(MakeFile(other + "\\" + f));
  ASSERT_TRUE(MakeFile(app + "\\app.exe"));
  ASSERT_TRUE(TestMakeFolderLink(app + "\\sub", other));
  ASSERT_TRUE(TestMakeFolderLink(app + "\\data", other));
  DWORD attributes = GetFileAttributesA((app + "\\sub").c_str());
  ASSERT_TRUE(attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT));
  ASSERT_TRUE(PathExists(app + "\\sub\\a.txt"));  // the link leads to the other folder's files

  Installation in;
  in.files = {{".", "app.exe"}, {".\\sub", "a.txt"}, {".\\sub", "b.txt"}, {".\\sub\\deeper", "c.txt"},
              {".\\data", ""}, {".", "uninstall.exe"}};
  const std::string exe = PlaceUninstaller(app, {in});
  const std::string report = t / "report.txt";
  EXPECT_EQ(RunUninstaller(exe, "/Q /L\"" + report + "\""), 3);  // incomplete: the entries behind the links stay

  for (auto f : {"a.txt", "b.txt", "deeper\\c.txt"}) EXPECT_TRUE(PathExists(other + "\\" + f)) << f;
  EXPECT_FALSE(PathExists(app + "\\app.exe"));
  EXPECT_TRUE(PathExists(app + "\\sub"));
  EXPECT_TRUE(PathExists(app + "\\data"));
  std::string text = ReportText(report);
  for (auto f : {"sub\\a.txt", "sub\\b.txt", "sub\\deeper\\c.txt", "data"})
    EXPECT_NE(text.find("Kept, reached through a junction or link: " + app + "\\" + f + "\r\n"), std::string::npos)
        << f << "\n" << text;
  RemoveDirectoryA((app + "\\sub").c_str());
  RemoveDirectoryA((app + "\\data").c_str());
}

// A log whose framing holds but one entry of which names no safe place (written by an
// older or a hostile setup): that entry is skipped and reported, everything else goes.
TEST(Uninstaller, SkipsAnEntryThatNamesNoSafePlaceAndRemovesTheRest) {
  TempDir t;
  const std::string u = Unique(t), app = t / "Product", keys = "Software\\" + u;
  ASSERT_TRUE(MakeFolder(app));
  ASSERT_TRUE(MakeFolder(app + "\\bin"));
  for (auto f : {"app.exe", "bin\\tool.dll", "a.txt"}) ASSERT_TRUE(MakeFile(app + "\\" + f));
  ASSERT_TRUE(MakeFile(t / "outside.txt"));
  SetString(HKEY_CURRENT_USER, keys, "v", "1");
  Installation in;
  in.files = {{".", "app.exe"}, {".", "..\\outside.txt"}, {".\\bin", "tool.dll"}, {".\\..", "outside.txt"},
              {".", "a.txt."}, {".", "uninstall.exe"}};
  in.keys = {{LogRootCurrentUser, keys}, {LogRootCurrentUser, keys + "\\\\Bad"}};
  const std::string exe = PlaceUninstaller(app, {in});
  const std::string report = t / "report.txt";
  EXPECT_EQ(RunUninstaller(exe, "/Q /L\"" + report + "\""), 3);
  EXPECT_FALSE(PathExists(app + "\\app.exe"));
  EXPECT_FALSE(PathExists(app + "\\bin"));
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, keys));
  EXPECT_TRUE(PathExists(t / "outside.txt"));
  EXPECT_TRUE(PathExists(app + "\\a.txt"));  // "a.txt." would reach it as the system reads names
  std::string text = ReportText(report);
  for (std::string entry : {std::string(".|..\\outside.txt"), std::string(".\\..|outside.txt"), std::string(".|a.txt."),
                            keys + "\\\\Bad"})
    EXPECT_NE(text.find("Skipped, the log entry names no safe place: " + entry + "\r\n"), std::string::npos)
        << entry << "\n" << text;
  DeleteTree(HKEY_CURRENT_USER, keys);
}

TEST(Uninstaller, UnregistersComponentsBeforeDeletingThem) {
  // NT 6 and later: regsvr32 /u does it. Earlier systems (a copy that Wine tells it is
  // running on XP): the entry point in the uninstaller itself, a faulting one contained.
  const std::string components = "Software\\TarnelTestComponents";
  struct Case {
    const char* program;  // the uninstaller's file name
    const char* version;  // the Windows version Wine reports to it, null = the prefix's
    const char* host;     // who called DllUnregisterServer
    bool faulting;        // a component that faults is there too
  };
  const Case cases[] = {{"uninstall.exe", nullptr, "regsvr32.exe", false}, {"uninst-xp.exe", "winxp", "uninst-xp.exe", true}};
  const Bytes dll = testsupport::ReadFileBytes(Windows(TEST_COMPONENT_DLL));
  ASSERT_FALSE(dll.empty());
  for (const Case& c : cases) {
    TempDir t;
    const std::string app = t / "Product";
    ASSERT_TRUE(MakeFolder(app));
    const std::string good = app + "\\component.dll", crash = app + "\\crash.dll";
    ASSERT_TRUE(testsupport::WriteFileBytes(good, dll));
    Installation in;
    in.files = {{".", "component.dll", LogSelfRegistered}};
    if (c.faulting) {
      ASSERT_TRUE(testsupport::WriteFileBytes(crash, dll));
      in.files.push_back({".", "crash.dll", LogSelfRegistered});
    }
    std::string exe = PlaceUninstaller(app, {in});
    const std::string renamed = app + "\\" + c.program;
    ASSERT_TRUE(MoveFileExA(exe.c_str(), renamed.c_str(), MOVEFILE_REPLACE_EXISTING));
    const std::string defaults = std::string("Software\\Wine\\AppDefaults\\") + c.program;
    if (c.version) SetString(HKEY_CURRENT_USER, defaults, "Version", c.version);

    EXPECT_EQ(RunUninstaller(renamed, "/Q"), 0) << c.program;
    if (c.version) DeleteTree(HKEY_CURRENT_USER, defaults);
    EXPECT_FALSE(PathExists(app)) << c.program;
    HKEY key;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, components.c_str(), 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
    for (const std::string& dllPath : {good, crash}) {
      if (dllPath == crash && !c.faulting) continue;
      char host[MAX_PATH] = "";
      DWORD size = sizeof host;
      EXPECT_EQ(RegQueryValueExA(key, dllPath.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(host), &size), ERROR_SUCCESS)
          << dllPath;
      EXPECT_EQ(Lower(host), c.host) << dllPath;
      RegDeleteValueA(key, dllPath.c_str());
    }
    RegCloseKey(key);
  }
}

TEST(Uninstaller, RemovesFontsWithTheirFontListEntries) {
  TempDir t;
  const std::string u = Unique(t), app = t / "Product";
  const Bytes face = testsupport::ReadFileBytes(Windows("Z:/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"));
  ASSERT_FALSE(face.empty()) << "fonts-dejavu-core";
  ASSERT_TRUE(MakeFolder(app));
  char windows[MAX_PATH];
  ASSERT_TRUE(GetWindowsDirectoryA(windows, MAX_PATH));
  const std::string fonts = std::string(windows) + "\\Fonts", file = u + ".ttf", path = fonts + "\\" + file;
  ASSERT_TRUE(testsupport::WriteFileBytes(path, face));
  ASSERT_GT(AddFontResourceA(path.c_str()), 0);
  const std::string list = "Software\\Microsoft\\Windows NT\\CurrentVersion\\Fonts";
  SetString(HKEY_LOCAL_MACHINE, list, (u + " (TrueType)").c_str(), file);
  SetString(HKEY_LOCAL_MACHINE, list, (u + " Other (TrueType)").c_str(), u + "-other.ttf");
  Installation in;
  in.files = {{fonts, file, LogFont}};
  const std::string exe = PlaceUninstaller(app, {in});

  EXPECT_EQ(RunUninstaller(exe, "/Q"), 0);
  EXPECT_FALSE(PathExists(path));
  EXPECT_FALSE(ValueExists(HKEY_LOCAL_MACHINE, list, (u + " (TrueType)").c_str()));
  EXPECT_TRUE(ValueExists(HKEY_LOCAL_MACHINE, list, (u + " Other (TrueType)").c_str()));  // another file's
  EXPECT_TRUE(IsFolder(fonts));
  HKEY h;
  if (!RegOpenKeyExA(HKEY_LOCAL_MACHINE, list.c_str(), 0, KEY_SET_VALUE, &h)) {
    RegDeleteValueA(h, (u + " Other (TrueType)").c_str());
    RegCloseKey(h);
  }
}

namespace {

// The message box with this caption, once it shows (null when none comes).
HWND WaitForMessageBox(const std::string& caption, HWND other = nullptr) {
  HWND box = nullptr;
  auto shown = [&] {
    box = FindWindowA("#32770", caption.c_str());
    return box && box != other;
  };
  return testsupport::WaitUntil(shown) ? box : nullptr;
}

std::string BoxText(HWND box) {
  char text[512] = "";
  GetDlgItemTextA(box, 0xFFFF, text, sizeof text);  // the message box's static text
  return text;
}

}  // namespace

TEST(Uninstaller, AsksFirstAndReportsInTheSetupsLanguage) {
  TempDir t;
  const std::string u = Unique(t), app = t / "Product";
  ASSERT_TRUE(MakeFolder(app));
  ASSERT_TRUE(MakeFile(app + "\\app.exe"));
  Installation in;
  in.files = {{".", "app.exe"}};
  const std::string caption = u + " entfernen";
  in.texts = {caption, "Wirklich entfernen?", "Entfernt."};
  const std::string exe = PlaceUninstaller(app, {in});
  struct Case {
    WPARAM answer;
    int code;
    bool removed;
  };
  for (const Case& c : {Case{IDNO, 1, false}, Case{IDYES, 0, true}}) {
    STARTUPINFOA start = {};
    start.cb = sizeof start;
    PROCESS_INFORMATION p;
    std::string line = "\"" + exe + "\"";
    ASSERT_TRUE(CreateProcessA(exe.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &start, &p));
    HWND question = WaitForMessageBox(caption);
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(BoxText(question), "Wirklich entfernen?");
    if (!c.removed) {
      // A second run of the same uninstaller while the first asks: it ends at once.
      EXPECT_EQ(RunUninstaller(exe, "/Q"), -1);
      EXPECT_TRUE(PathExists(app + "\\app.exe"));
    }
    PostMessageA(question, WM_COMMAND, c.answer, 0);
    if (c.removed) {
      HWND done = WaitForMessageBox(caption, question);
      ASSERT_NE(done, nullptr);
      EXPECT_EQ(BoxText(done), "Entfernt.");
      PostMessageA(done, WM_COMMAND, IDOK, 0);
    }
    EXPECT_EQ(WaitForSingleObject(p.hProcess, 30000), WAIT_OBJECT_0);
    DWORD code = 12345;
    GetExitCodeProcess(p.hProcess, &code);
    CloseHandle(p.hThread);
    CloseHandle(p.hProcess);
    EXPECT_EQ(int(code), c.code);
    EXPECT_EQ(PathExists(app + "\\app.exe"), !c.removed);
  }
}

TEST(Uninstaller, StaysInItsFolderUntilTheRestartWhenItCannotMoveAway) {
  // A temporary folder it cannot move into (another volume, or here: none at all): the
  // running uninstaller takes another name in its own folder, which then goes at the
  // restart together with the folder.
  TempDir t;
  const std::string app = t / "Product", nowhere = t / "no such folder";
  ASSERT_TRUE(MakeFolder(app));
  ASSERT_TRUE(MakeFile(app + "\\app.exe"));
  Installation in;
  in.files = {{".", "app.exe"}};
  const std::string exe = PlaceUninstaller(app, {in});
  char tmp[MAX_PATH] = "", temp[MAX_PATH] = "";
  GetEnvironmentVariableA("TMP", tmp, MAX_PATH);
  GetEnvironmentVariableA("TEMP", temp, MAX_PATH);
  SetEnvironmentVariableA("TMP", nowhere.c_str());
  SetEnvironmentVariableA("TEMP", nowhere.c_str());
  const int code = RunUninstaller(exe, "/Q");
  SetEnvironmentVariableA("TMP", tmp[0] ? tmp : nullptr);
  SetEnvironmentVariableA("TEMP", temp[0] ? temp : nullptr);

  EXPECT_EQ(code, -2);
  EXPECT_FALSE(PathExists(app + "\\app.exe"));
  EXPECT_FALSE(PathExists(exe));
  EXPECT_TRUE(PathExists(app + "\\_unin1.tmp"));
  EXPECT_TRUE(PendingDeletion(app + "\\_unin1.tmp"));
  EXPECT_TRUE(PendingDeletion(app));
  EXPECT_FALSE(PathExists(nowhere));
}

TEST(Uninstaller, SchedulesThroughWininitOnThe95Family) {
  // A copy that Wine tells it runs on Windows 98: a file in use gets a NUL line in the
  // Rename section of WININIT.INI, by its short name.
  TempDir t;
  const std::string app = t / "Product";
  ASSERT_TRUE(MakeFolder(app));
  for (auto f : {"app.exe", "locked.dat"}) ASSERT_TRUE(MakeFile(app + "\\" + f));
  Installation in;
  in.files = {{".", "app.exe"}, {".", "locked.dat"}};
  const std::string exe = PlaceUninstaller(app, {in}), renamed = app + "\\uninst-98.exe";
  ASSERT_TRUE(MoveFileExA(exe.c_str(), renamed.c_str(), MOVEFILE_REPLACE_EXISTING));
  const std::string defaults = "Software\\Wine\\AppDefaults\\uninst-98.exe";
  SetString(HKEY_CURRENT_USER, defaults, "Version", "win98");
  HANDLE held = CreateFileA((app + "\\locked.dat").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);

  EXPECT_EQ(RunUninstaller(renamed, "/Q"), -2);
  DeleteTree(HKEY_CURRENT_USER, defaults);
  CloseHandle(held);
  EXPECT_FALSE(PathExists(app + "\\app.exe"));
  char shortName[MAX_PATH] = "", windows[MAX_PATH] = "";
  ASSERT_TRUE(GetShortPathNameA((app + "\\locked.dat").c_str(), shortName, MAX_PATH));
  ASSERT_TRUE(GetWindowsDirectoryA(windows, MAX_PATH));
  std::string ini;
  for (uint8_t c : testsupport::ReadFileBytes(std::string(windows) + "\\WININIT.INI")) ini += char(c);
  EXPECT_NE(Lower(ini).find(Lower(std::string("NUL=") + shortName)), std::string::npos) << ini;
}
