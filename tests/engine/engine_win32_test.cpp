// The installation engine under Wine: real folders, real registry, real system DLLs and
// a real TrueType font, files held open by a second process.
#include <windows.h>
#include <oleauto.h>
#include <psapi.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "archive/language.h"
#include "archive/messages.h"
#include "archive/state.h"
#include "common/checksum.h"
#include "common/file.h"
#include "common/path.h"
#include "common/state.h"
#include "engine/fileutil.h"
#include "engine/fonts.h"
#include "engine/install.h"
#include "engine/items.h"
#include "engine/journal.h"
#include "engine/prepare.h"
#include "engine/registration.h"
#include "engine/replace.h"
#include "engine/state.h"
#include "engine/target.h"
#include "integration/integration.h"
#include "items_fixture.h"
#include "loader/state.h"
#include "format/journal.h"
#include "platform/hooks.h"
#include "platform/journal.h"
#include "platform/macros.h"
#include "platform/restart.h"
#include "platform/state.h"
#include "platform/switches.h"
#include "streams/decode.h"
#include "streams/state.h"
#include "streams/volume.h"
#include "support/oversized.h"
#include "support/testsupport.h"
#include "writer/writer.h"

using fixture::Item;
using testsupport::ReadFileBytes;
using testsupport::TempDir;
using testsupport::WriteFileText;

namespace {

// Tests use an empty result for a target that is missing or is a folder as well as for an empty
// file, so a check that needs the file to be there must also call Exists or look at the status.
std::string Text(const std::string& path) {
  std::vector<unsigned char> b = ReadFileBytes(path);
  return std::string(b.begin(), b.end());
}
// Answers true for folders too; tests that need one or the other look at the attribute bits
// themselves.
bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }
// INVALID_FILE_ATTRIBUTES has all bits set, the read-only bit among them, so without the first
// test a missing file would count as read-only.
bool ReadOnly(const std::string& path) {
  DWORD a = GetFileAttributesA(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_READONLY);
}
void MakeReadOnly(const std::string& path) { SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY); }
// FILE_ATTRIBUTE_NORMAL replaces the whole attribute set. Tests call this before they finish
// because Windows refuses to delete a read-only file.
void MakeWritable(const std::string& path) { SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL); }
// Cuts at the last backslash and drops it: "C:\t\a.exe" gives "C:\t". Without a backslash rfind
// returns npos and the whole text comes back.
std::string Folder(const std::string& path) { return path.substr(0, path.rfind('\\')); }
std::string ExeDir() {
  char p[MAX_PATH];
  GetModuleFileNameA(nullptr, p, MAX_PATH);
  return Folder(p);
}
std::string SystemDir() {
  char p[MAX_PATH];
  GetSystemDirectoryA(p, MAX_PATH);
  return p;
}
std::string CurrentDir() {
  char p[MAX_PATH];
  GetCurrentDirectoryA(MAX_PATH, p);
  return p;
}
// The process id keeps names apart when two runs share the same registry, Fonts folder or System
// folder, places a temporary folder does not isolate.
std::string Unique(const char* stem) { return std::string(stem) + std::to_string(GetCurrentProcessId()); }

// Another program holding a file open: without sharing ("none") or letting others read.
struct Holder {
  PROCESS_INFORMATION pi{};
  // Both are manual-reset events that start unset. The helper sets the first once it has the file
  // open, and waits on the second before it lets go.
  HANDLE ready = nullptr, release = nullptr;
  bool ok = false;
  // Starts engine_holdfile.exe and returns once the file is held, so the caller can act on the
  // lock right away. Callers must check ok first: it stays false if the helper did not start,
  // ended early or took longer than 30 seconds.
  Holder(const std::string& path, const char* share) {
    // The counter gives each holder its own pair of event names; two holders often live at once in
    // a test, and shared names would release both together.
    static int n = 0;
    std::string tag = Unique("TarnelHold") + "_" + std::to_string(n++);
    // The events exist before the process starts, so the helper finds them by name however quickly
    // it runs.
    ready = CreateEventA(nullptr, TRUE, FALSE, (tag + "r").c_str());
    release = CreateEventA(nullptr, TRUE, FALSE, (tag + "x").c_str());
    std::string line = "\"" + ExeDir() + "\\engine_holdfile.exe\" \"" + path + "\" " + share + " " + tag + "r " + tag + "x";
    STARTUPINFOA si{};
    si.cb = sizeof si;
    // CreateProcessA takes a writable command line, hence the copy into a buffer with its own
    // terminating zero.
    std::vector<char> buf(line.begin(), line.end());
    buf.push_back(0);
    if (CreateProcessA(nullptr, buf.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
      HANDLE both[2] = {ready, pi.hProcess};  // a helper that cannot open the file ends at once
      // With FALSE the wait ends at the first signalled handle and returns its index: 0 means the
      // helper reported the file open, 1 means its process ended. Only the first counts as
      // success; a timeout is a third value and fails too.
      ok = WaitForMultipleObjects(2, both, FALSE, 30000) == WAIT_OBJECT_0;
    }
  }
  ~Holder() { Release(); }
  // Works once: clearing the process handle makes a second call, or the destructor after an
  // explicit call, return at the first line.
  void Release() {
    if (!pi.hProcess) return;
    SetEvent(release);
    // Waiting for the end of the process, not just signalling it, makes sure the file is closed
    // before the test reads, replaces or deletes it.
    WaitForSingleObject(pi.hProcess, 30000);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    pi.hProcess = nullptr;
    CloseHandle(ready);
    CloseHandle(release);
  }
};

struct Question { std::string text; uint32_t style; };
// RecordQuestion stands in for the message box. It notes text and style in Asked, in the order
// shown, and returns Answer, so a test picks the user's reply beforehand and checks afterwards
// what was asked. SetUp clears the list and sets the reply back to Yes.
std::vector<Question> Asked;
int Answer = IDYES;
int RecordQuestion(const char* text, uint32_t style) {
  Asked.push_back({text, style});
  return Answer;
}

// Registry helpers.
bool ReadValue(HKEY root, const char* key, const char* name, DWORD* type, std::vector<BYTE>* data) {
  HKEY k;
  if (RegOpenKeyExA(root, key, 0, KEY_READ, &k) != ERROR_SUCCESS) return false;
  // The first query passes no buffer and yields only the size; the second fills a vector of
  // exactly that size. A missing key or value gives false, and the key is closed on both outcomes
  // once it was opened.
  DWORD size = 0;
  LONG r = RegQueryValueExA(k, name, nullptr, type, nullptr, &size);
  if (r == ERROR_SUCCESS) {
    data->resize(size);
    r = RegQueryValueExA(k, name, nullptr, type, data->data(), &size);
  }
  RegCloseKey(k);
  return r == ERROR_SUCCESS;
}
// The marker "<absent>" tells a missing value from an empty one. The strnlen limit matters because
// the registry does not guarantee a terminating zero in stored text.
std::string ReadString(HKEY root, const char* key, const char* name) {
  DWORD type;
  std::vector<BYTE> d;
  if (!ReadValue(root, key, name, &type, &d)) return "<absent>";
  return std::string(reinterpret_cast<char*>(d.data()), strnlen(reinterpret_cast<char*>(d.data()), d.size()));
}
// Serves for cleaning up, so a missing key or value is passed over silently.
void DeleteValue(HKEY root, const char* key, const char* name) {
  HKEY k;
  if (RegOpenKeyExA(root, key, 0, KEY_ALL_ACCESS, &k) == ERROR_SUCCESS) {
    RegDeleteValueA(k, name);
    RegCloseKey(k);
  }
}

// The pending renames the system performs at the next restart, as (source, target) pairs.
std::vector<std::pair<std::string, std::string>> PendingRenames() {
  DWORD type;
  std::vector<BYTE> d;
  std::vector<std::pair<std::string, std::string>> out;
  if (!ReadValue(HKEY_LOCAL_MACHINE, "System\\CurrentControlSet\\Control\\Session Manager",
                 "PendingFileRenameOperations", &type, &d))
    return out;
  std::vector<std::string> parts;
  // The value is a list of zero-terminated strings in which an empty target means "delete the
  // source". The split therefore runs to the end of the data instead of stopping at the first
  // empty string.
  for (size_t i = 0; i < d.size();) {
    std::string s(reinterpret_cast<char*>(d.data() + i), strnlen(reinterpret_cast<char*>(d.data() + i), d.size() - i));
    parts.push_back(s);
    i += s.size() + 1;
  }
  auto strip = [](std::string s) {
    if (s.rfind("\\??\\", 0) == 0) s = s.substr(4);
    if (!s.empty() && s[0] == '!') s = s.substr(1);
    if (s.rfind("\\??\\", 0) == 0) s = s.substr(4);
    return s;
  };
  // Strings are taken two at a time. The list's own closing zero adds one empty string at the end;
  // it has no partner, and the i + 1 test drops it.
  for (size_t i = 0; i + 1 < parts.size(); i += 2) out.push_back({strip(parts[i]), strip(parts[i + 1])});
  return out;
}
// Compared without regard to case, as Windows paths are. Entries left by other programs or earlier
// runs do no harm, since both source and target must match.
bool RenameScheduled(const std::string& from, const std::string& to) {
  for (auto& p : PendingRenames())
    if (CompareNoCase(p.first.c_str(), from.c_str()) == 0 && CompareNoCase(p.second.c_str(), to.c_str()) == 0) return true;
  return false;
}

std::vector<uint8_t> Table;  // the current item table of a test

// Entries are reached by stepping from the first with NextItem, not by indexing. There is no
// bounds check: i must be below the number of items given to UseTable.
ItemEntry* Entry(uint32_t i) {
  ItemEntry* e = FirstItem;
  while (i--) e = NextItem(e);
  return e;
}
// Builds the binary table the engine walks and points the engine's globals into it; the entries
// start four bytes in. Replacing Table invalidates every ItemEntry pointer taken earlier. The
// engine writes status and flags into this copy, so results are read through Entry or FirstItem,
// not from the Item objects.
void UseTable(const std::vector<Item>& items) {
  Table = fixture::Table(items);
  FirstItem = reinterpret_cast<ItemEntry*>(Table.data() + 4);
  CurrentItemCount = uint32_t(items.size());
}

std::vector<uint8_t> Language;
// The engine keeps a raw pointer to the block, which is why the bytes live in a namespace variable
// instead of a local one. Each call replaces the whole block, so messages set earlier are gone.
void UseMessages(const std::vector<std::string>& messages, uint16_t flags = 0,
                 const std::vector<std::string>& installing = {}) {
  Language = fixture::LanguageBlock(flags, messages, installing);
  CurrentLanguageBlock = Language.data();
}
// Messages 0 to 40, all empty but the given ones.
std::vector<std::string> Messages(std::initializer_list<std::pair<int, std::string>> set) {
  std::vector<std::string> m(41);
  for (auto& p : set) m[p.first] = p.second;
  return m;
}

class Engine : public ::testing::Test {
 protected:
  TempDir dir;
  testsupport::WorkBuffers buffers;
  std::string saved = CurrentDir();
  void SetUp() override {
    IsNT = true;
    OsClass = OsVista;
    IsVistaOrLater = false;
    RebootMode = 0;
    InstallResult = 0;
    Asked.clear();
    Answer = IDYES;
    Hooks.showMessage = RecordQuestion;
    UseMessages(Messages({}));
    CopyText(InstallDir, PathCapacity, (dir.path + "\\Prog\\").c_str());
  }
  void TearDown() override {
    SetCurrentDirectoryA(saved.c_str());  // lets the folder go
    Hooks.showMessage = nullptr;
    CurrentLanguageBlock = nullptr;
    FirstItem = nullptr;
    CurrentItemCount = 0;
    ReleaseAllHeldNames();
    FileClose(DataHandle);
    DataHandle = InvalidFile;
    DestinationChecked = false;
    InstallDirWasNew = false;
    ProgressPage = {};
    AcceptBadData = ForceRegistration = false;
  }
  std::string At(const std::string& name) { return dir / name; }
};

}  // namespace

// ---- File utilities --------------------------------------------------------------

TEST_F(Engine, FolderChainCreatesEveryMissingFolder) {
  ASSERT_TRUE(SetCurrentDirectoryA(dir.path.c_str()));
  struct Case { std::string path; std::vector<std::string> folders; std::string current; int result; };
  WriteFileText(At("plain"), "a file where a folder should be");
  // The cases depend on their order. Each successful call leaves the current folder at the end of
  // its chain, and the next relative path starts there: after "A\B\E\x" the current folder is
  // A\B\E, so "Rel\Sub\f.txt" creates A\B\E\Rel\Sub. The last case meets a plain file where a
  // folder is needed and must return 1.
  const Case cases[] = {
      {At("A\\B\\file.txt"), {"A", "A\\B"}, At("A\\B"), 0},
      {At("C\\D\\"), {"C", "C\\D"}, At("C\\D"), 0},
      {At("A\\B\\E\\x"), {"A\\B\\E"}, At("A\\B\\E"), 0},  // existing folders are entered
      {"Rel\\Sub\\f.txt", {"A\\B\\E\\Rel", "A\\B\\E\\Rel\\Sub"}, At("A\\B\\E\\Rel\\Sub"), 0},  // relative to the current folder
      {"Whole", {"A\\B\\E\\Rel\\Sub\\Whole"}, At("A\\B\\E\\Rel\\Sub\\Whole"), 0},  // no backslash: one folder
      {At("plain\\G\\f.txt"), {}, "", 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CreateFolderChain(c.path.c_str()), c.result) << c.path;
    for (const std::string& f : c.folders) {
      DWORD a = GetFileAttributesA(At(f).c_str());
      EXPECT_TRUE(a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY)) << c.path << " " << f;
    }
    // An empty expectation means the current folder after a failed chain is left open.
    if (!c.current.empty()) {
      EXPECT_EQ(CompareNoCase(CurrentDir().c_str(), c.current.c_str()), 0) << CurrentDir();
    }
  }
  EXPECT_FALSE(Exists(At("A\\B\\file.txt")));  // the file name is never made a folder
  // A drive root has nothing to create and must count as success, although no folder can be made
  // there.
  char root[4] = "C:\\";
  EXPECT_EQ(CreateFolderChain(root), 0);
}

// Folders made in place (their parent there), by the walk (their parent missing) or
// found there: the rollback removes the ones the chain made and only those, also when a
// file stands where a folder should be made.
TEST_F(Engine, FolderChainJournalsTheFoldersItMakes) {
  ASSERT_TRUE(SetCurrentDirectoryA(dir.path.c_str()));
  CreateDirectoryA(At("Tree").c_str(), nullptr);
  CreateDirectoryA(At("Tree\\Had").c_str(), nullptr);
  WriteFileText(At("Tree\\plain"), "a file where a folder should be");
  ASSERT_TRUE(BeginJournal());
  EXPECT_EQ(CreateFolderChain(At("Tree\\New\\f.txt").c_str()), 0);
  EXPECT_EQ(CreateFolderChain(At("Tree\\New\\Deeper\\g.txt").c_str()), 0);
  EXPECT_EQ(CreateFolderChain(At("Tree\\Walk\\A\\B\\h.txt").c_str()), 0);
  EXPECT_EQ(CompareNoCase(CurrentDir().c_str(), At("Tree\\Walk\\A\\B").c_str()), 0) << CurrentDir();
  EXPECT_EQ(CreateFolderChain(At("Tree\\Had\\i.txt").c_str()), 0);
  EXPECT_EQ(CreateFolderChain(At("Tree\\plain\\j.txt").c_str()), 1);
  for (const char* f : {"Tree\\New\\Deeper", "Tree\\Walk\\A\\B"}) {
    DWORD a = GetFileAttributesA(At(f).c_str());
    EXPECT_TRUE(a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY)) << f;
  }
  ASSERT_TRUE(SetCurrentDirectoryA(dir.path.c_str()));
  EndJournal(false);
  EXPECT_FALSE(Exists(At("Tree\\New")));
  EXPECT_FALSE(Exists(At("Tree\\Walk")));
  EXPECT_TRUE(GetFileAttributesA(At("Tree\\Had").c_str()) & FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_EQ(Text(At("Tree\\plain")), "a file where a folder should be");
}

// ---- Targets ------------------------------------------------------------------------

TEST_F(Engine, ResolveTargetByFolderKind) {
  char windows[MAX_PATH], fonts[MAX_PATH], desktop[MAX_PATH], documents[MAX_PATH], appdata[MAX_PATH];
  GetWindowsDirectoryA(windows, MAX_PATH);
  ASSERT_TRUE(GetSpecialFolderPath(fonts, 0x14));
  ASSERT_TRUE(GetSpecialFolderPath(desktop, 0x10));
  ASSERT_TRUE(GetSpecialFolderPath(documents, 5));
  ASSERT_TRUE(GetSpecialFolderPath(appdata, 0x1A));
  // The expected paths below add their own backslash, so a trailing one here would double it.
  for (char* f : {fonts, desktop, documents, appdata}) RemoveTrailingBackslash(f);
  std::string install = dir.path + "\\Prog\\";
  // The item with BesideSetup must resolve next to this path: "D:\setup.exe" and "readme.txt" give
  // "D:\readme.txt".
  CopyText(SourcePath, PathCapacity, "D:\\setup.exe");
  struct Case { uint32_t kind; uint32_t flags; std::string path; std::string folder9; std::string target; };
  // Kinds 0, 9 and 10 keep the subfolders of the item's path, while the other kinds listed use
  // just its file name: "Doc\Manual.pdf" becomes Prog\Doc\Manual.pdf for kind 0 but
  // Prog\Manual.pdf for kind 4. The unlisted number 77 behaves like 4. Kind 8 takes its folder
  // from a second string, expands the macro in it and accepts it with or without a closing
  // backslash.
  const Case cases[] = {
      {0, 0, "Doc\\Manual.pdf", "", install + "Doc\\Manual.pdf"},
      {4, 0, "Doc\\Manual.pdf", "", install + "Manual.pdf"},
      {6, 0, "Manual.pdf", "", install + "Manual.pdf"},
      {77, 0, "a\\b\\c.txt", "", install + "c.txt"},
      {1, 0, "sys\\x.dll", "", std::string(windows) + "\\x.dll"},
      {3, 0, "f\\Tarnel.ttf", "", std::string(fonts) + "\\Tarnel.ttf"},
      {5, 0, "x\\Link.txt", "", std::string(desktop) + "\\Link.txt"},
      {9, 0, "Sub\\Doc.txt", "", std::string(documents) + "\\Sub\\Doc.txt"},
      {10, 0, "Vendor\\app.ini", "", std::string(appdata) + "\\Vendor\\app.ini"},
      {8, 0, "x\\tool.exe", "#AppData#\\Tools", std::string(appdata) + "\\Tools\\tool.exe"},
      {8, 0, "tool.exe", "#AppData#\\Tools\\", std::string(appdata) + "\\Tools\\tool.exe"},
      {0, BesideSetup, "readme.txt", "", "D:\\readme.txt"},
      {0, 0, std::string(600, 'x'), "", ""},  // does not fit: no target at all
  };
  for (const Case& c : cases) {
    Item it;
    it.folderKind = c.kind;
    it.flags = OsBits | c.flags;
    it.strings = fixture::Strings(c.path);
    // For kind 8 the folder follows the path as a further string of the same item.
    if (c.kind == 8) it.strings.push_back(c.folder9);
    UseTable({it});
    // Resolving returns 0 even for the path of 600 characters; there the empty TargetPath is what
    // tells a caller that no target exists.
    EXPECT_EQ(ResolveTarget(FirstItem), 0) << c.path;
    EXPECT_EQ(CompareNoCase(TargetPath, c.target.c_str()), 0) << TargetPath << " / " << c.target;
  }
  // Kind 2: the folder VerFindFileA proposes for a shared file; here the System folder.
  Item shared;
  shared.folderKind = 2;
  shared.strings = fixture::Strings("lib\\tarnelshared.dll");
  UseTable({shared});
  EXPECT_EQ(ResolveTarget(FirstItem), 0);
  EXPECT_EQ(CompareNoCase(TargetPath, (SystemDir() + "\\tarnelshared.dll").c_str()), 0) << TargetPath;
}

TEST_F(Engine, ResolveTargetReportsFontsInUse) {
  char fonts[MAX_PATH];
  ASSERT_TRUE(GetSpecialFolderPath(fonts, 0x14));
  // The Fonts folder belongs to the whole system, so the name must not meet a real font or the
  // file of another run.
  std::string name = Unique("tarnelheld") + ".ttf";
  std::string path = std::string(fonts) + "\\" + name;
  ASSERT_TRUE(WriteFileText(path, "held"));
  Item it;
  it.folderKind = 3;
  it.strings = fixture::Strings(name);
  UseTable({it});
  EXPECT_EQ(ResolveTarget(FirstItem), 0);
  {
    // The same item is resolved before, during and after the hold. The answer goes 0, 1, 0, which
    // shows that it comes from the file's state at the moment of the call and is not remembered.
    Holder h(path, "none");
    ASSERT_TRUE(h.ok);
    EXPECT_EQ(ResolveTarget(FirstItem), 1);
  }
  EXPECT_EQ(ResolveTarget(FirstItem), 0);
  DeleteFileA(path.c_str());
}

// ---- Version rules ------------------------------------------------------------------

namespace {
struct RealVersion { std::string path; uint32_t ms = 0, ls = 0; uint32_t language = 0; };
// The first DLL of Wine's System folder that carries version and translation resources.
bool FindVersionedDll(RealVersion& out) {
  // The first candidate that yields everything wins; a DLL without version data or without a
  // translation table is passed over.
  for (const char* name : {"comctl32.dll", "kernel32.dll", "shell32.dll", "user32.dll", "version.dll"}) {
    std::string path = SystemDir() + "\\" + name;
    DWORD h = 0, n = GetFileVersionInfoSizeA(path.c_str(), &h);
    if (!n) continue;
    std::vector<BYTE> block(n);
    if (!GetFileVersionInfoA(path.c_str(), 0, n, block.data())) continue;
    VS_FIXEDFILEINFO* fixed;
    WORD* translation;
    UINT len;
    if (!VerQueryValueA(block.data(), "\\", reinterpret_cast<void**>(&fixed), &len) ||
        !VerQueryValueA(block.data(), "\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation), &len))
      continue;
    // The two queried pointers lead into block, so the values are copied out before the block is
    // freed. The first word of a translation entry is the language, the second the code page.
    out = {path, fixed->dwFileVersionMS, fixed->dwFileVersionLS, translation[0]};
    // The tests build an older version as ms - 1, which would wrap round to the largest version if
    // ms were 0.
    return out.ms > 0;
  }
  return false;
}
}  // namespace

TEST_F(Engine, CheckVersionAgainstRealSystemDlls) {
  RealVersion real;
  ASSERT_TRUE(FindVersionedDll(real));
  // Picks a language that differs from the DLL's own, whichever that is: US English normally,
  // French if the DLL itself is US English.
  uint32_t other = real.language == 0x409 ? 0x40C : 0x409;
  const uint32_t V = CompareVersion, L = CompareLanguage;
  struct Case {
    const char* what; uint32_t flags; uint32_t ms, ls, language; std::string msg29, msg30; int answer;
    int32_t result; std::vector<int> asked;  // which questions were shown, in order
  };
  // Result 1 means the file may be replaced, 0 that the existing one stays. The high part decides
  // first, so ms - 1 with a low part of 0xFFFFFFFF is still older. The declined low-word case
  // needs a low part above 0; if the DLL has 0 there, the versions are equal and no question is
  // due. An older version without question text is kept silently, and a version that is kept ends
  // the check before the language rule.
  const Case cases[] = {
      {"equal versions", V, real.ms, real.ls, 0, "Newer %s", "", IDYES, 1, {}},
      {"packaged newer", V, real.ms + 1, 0, 0, "Newer %s", "", IDNO, 1, {}},
      {"existing newer, no question text", V, real.ms - 1, 0xFFFFFFFF, 0, "", "", IDYES, 0, {}},
      {"existing newer (low word), declined", V, real.ms, real.ls ? real.ls - 1 : 0, 0, "Newer %s", "", IDNO,
       real.ls ? 0 : 1, real.ls ? std::vector<int>{29} : std::vector<int>{}},
      {"existing newer, agreed", V, real.ms - 1, 0, 0, "Newer %s", "", IDYES, 1, {29}},
      {"same language", L, 0, 0, real.language, "", "Lang %s", IDNO, 1, {}},
      {"other language, declined", L, 0, 0, other, "", "Lang %s", IDNO, 0, {30}},
      {"other language, agreed", L, 0, 0, other, "", "Lang %s", IDYES, 1, {30}},
      {"other language, no question text: kept", L, 0, 0, other, "", "", IDYES, 0, {}},
      {"both rules, both agreed", V | L, real.ms - 1, 0, other, "Newer %s", "Lang %s", IDYES, 1, {29, 30}},
      {"version declined: no language question", V | L, real.ms - 1, 0, other, "Newer %s", "Lang %s", IDNO, 0, {29}},
      {"version kept silently: no language question", V | L, real.ms - 1, 0, other, "", "Lang %s", IDYES, 0, {}},
  };
  for (const Case& c : cases) {
    Item it;
    it.flags = OsBits | c.flags;
    it.folderKind = 1;
    it.version.fileVersionHigh = c.ms;
    it.version.fileVersionLow = c.ls;
    it.version.languageId = c.language;
    it.strings = fixture::Strings(real.path);
    UseTable({it});
    UseMessages(Messages({{29, c.msg29}, {30, c.msg30}}));
    // CheckVersion judges the file named in TargetPath. ResolveTarget normally sets it; here it is
    // set by hand so that the real system DLL is examined in place.
    CopyText(TargetPath, LongPathCapacity, real.path.c_str());
    Asked.clear();
    Answer = c.answer;
    EXPECT_EQ(CheckVersion(FirstItem), c.result) << c.what;
    // An assertion rather than an expectation, because the loop below indexes c.asked by the
    // number of recorded questions.
    ASSERT_EQ(Asked.size(), c.asked.size()) << c.what;
    for (size_t i = 0; i < Asked.size(); i++) {
      std::string expected = (c.asked[i] == 29 ? "Newer " : "Lang ") + real.path;
      EXPECT_EQ(Asked[i].text, expected) << c.what;
      // 0x124 is MB_YESNO (4), MB_ICONQUESTION (0x20) and MB_DEFBUTTON2 (0x100), so pressing Enter
      // keeps the existing file.
      EXPECT_EQ(Asked[i].style, 0x124u) << c.what;  // Yes/No, No by default
    }
  }
  // Files without version information, and missing files, are always replaceable.
  WriteFileText(At("plain.dll"), "no resources here");
  // Both rules are on and the packaged version is 0, the lowest possible. If the check took
  // missing version data for a version, a question would show up here.
  for (std::string path : {At("plain.dll"), At("missing.dll")}) {
    Item it;
    it.flags = OsBits | V | L;
    it.version.fileVersionHigh = 0;
    it.version.languageId = other;
    it.strings = fixture::Strings("x");
    UseTable({it});
    UseMessages(Messages({{29, "Newer %s"}, {30, "Lang %s"}}));
    CopyText(TargetPath, LongPathCapacity, path.c_str());
    Asked.clear();
    EXPECT_EQ(CheckVersion(FirstItem), 1) << path;
    EXPECT_TRUE(Asked.empty());
  }
}

// ---- Files in use, replacement, shared counts -----------------------------------

TEST_F(Engine, LockedFilesAreRecognised) {
  std::string plain = At("plain.dll"), readOnly = At("ro.dll");
  WriteFileText(plain, "p");
  WriteFileText(readOnly, "r");
  MakeReadOnly(readOnly);
  EXPECT_EQ(IsFileLocked(At("missing.dll").c_str()), 0);
  EXPECT_EQ(IsFileLocked(plain.c_str()), 0);
  EXPECT_EQ(IsFileLocked(readOnly.c_str()), 0);
  EXPECT_TRUE(ReadOnly(readOnly));  // the test gives the attribute back
  // Both share modes deny writing, and that is enough to count as locked, even though a file held
  // with "read" can still be opened for reading.
  for (const char* share : {"none", "read"}) {
    // The read-only file is held as well, since its attribute alone would make a write attempt
    // fail and could be mistaken for a lock, or hide one.
    Holder a(plain, share), b(readOnly, share);
    ASSERT_TRUE(a.ok && b.ok);
    EXPECT_EQ(IsFileLocked(plain.c_str()), 1) << share;
    EXPECT_EQ(IsFileLocked(readOnly.c_str()), 1) << share;
    EXPECT_TRUE(ReadOnly(readOnly)) << share;
  }
  MakeWritable(readOnly);
}

TEST_F(Engine, ReplaceTargetKeepsWhatTheUserHad) {
  // Says what stands at the target before the call. The three NoTemporary kinds leave out the
  // temporary file, which makes the final rename fail. Within this test Folder means the
  // enumerator and hides the helper function of that name.
  enum Existing { None, Writable, ReadOnlyFile, HeldReadable, HeldExclusive, Folder, NoTemporary,
                  WritableNoTemporary, ReadOnlyNoTemporary };
  struct Case { const char* what; Existing existing; std::string old, fresh; uint16_t status; bool readOnlyAfter;
                std::string content; bool tempKept; int reboot; };
  // A held file that others may read can be compared: with equal content the new copy is dropped
  // and nothing waits for a restart. With different content, or when it cannot be read at all, the
  // temporary file stays, a rename is scheduled and RebootMode becomes 1. The failed renames check
  // that the old file, and its read-only attribute, survive the attempt.
  const Case cases[] = {
      {"absent", None, "", "new", StatusInstalled, false, "new", false, 0},
      {"writable", Writable, "old", "new", StatusReplaced, false, "new", false, 0},
      {"read-only", ReadOnlyFile, "old", "new", StatusReplaced, true, "new", false, 0},
      {"in use, same content", HeldReadable, "same", "same", StatusReplaced, false, "same", false, 0},
      {"in use, other content", HeldReadable, "old", "new!", StatusAtRestart, false, "old", true, 1},
      {"in use exclusively", HeldExclusive, "old", "new", StatusAtRestart, false, "old", true, 1},
      {"a folder of that name", Folder, "", "new", StatusAccessDenied, false, "", true, 0},
      {"the rename fails: not reported as installed", NoTemporary, "", "", StatusAccessDenied, false, "", false, 0},
      {"the rename fails: the old file stays", WritableNoTemporary, "old", "", StatusAccessDenied, false, "old", false, 0},
      {"the rename fails: the old read-only file stays", ReadOnlyNoTemporary, "old", "", StatusAccessDenied, true,
       "old", false, 0},
  };
  int n = 0;
  for (const Case& c : cases) {
    std::string target = At("target" + std::to_string(n) + ".dll");
    std::string temp = At("target" + std::to_string(n++) + ".$$A");
    if (c.existing == Folder) CreateDirectoryA(target.c_str(), nullptr);
    else if (c.existing != None) WriteFileText(target, c.old);
    if (c.existing == ReadOnlyFile || c.existing == ReadOnlyNoTemporary) MakeReadOnly(target);
    bool noTemporary = c.existing == NoTemporary || c.existing == WritableNoTemporary || c.existing == ReadOnlyNoTemporary;
    if (!noTemporary) WriteFileText(temp, c.fresh);
    Item it;
    // The item's size agrees with the temporary file, as it would after a real copy.
    it.fileSize = uint32_t(c.fresh.size());
    it.strings = fixture::Strings("x");
    UseTable({it});
    CopyText(TargetPath, LongPathCapacity, target.c_str());
    RebootMode = 0;
    {
      // The hold covers just the call to ReplaceTarget. It has to end before the checks, because
      // Text could not read a target that is held exclusively.
      std::optional<Holder> h;
      if (c.existing == HeldReadable || c.existing == HeldExclusive) {
        h.emplace(target, c.existing == HeldExclusive ? "none" : "read");
        ASSERT_TRUE(h->ok);
      }
      ReplaceTarget(FirstItem, temp.c_str());
    }
    EXPECT_EQ(FirstItem->status, c.status) << c.what;
    EXPECT_EQ(Text(target), c.content) << c.what;
    EXPECT_EQ(ReadOnly(target), c.readOnlyAfter) << c.what;
    EXPECT_EQ(Exists(temp), c.tempKept) << c.what;
    EXPECT_EQ(RebootMode, c.reboot) << c.what;
    // A kept temporary file must still be whole, and the rename must be scheduled exactly when a
    // restart was requested. For the folder case that means kept but not scheduled.
    if (c.tempKept) {
      EXPECT_EQ(Text(temp), c.fresh) << c.what;
      EXPECT_EQ(RenameScheduled(temp, target), c.reboot == 1) << c.what;
    }
    MakeWritable(target);
  }
}

TEST_F(Engine, SharedFileCountsInTheRegistry) {
  HKEY key;
  // Creates the key if it is missing, as on a fresh system, and opens it otherwise.
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, SharedDllsKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  std::string fresh = At("fresh.dll"), counted = At("counted.dll"), odd = At("odd.dll");
  DWORD three = 3;
  RegSetValueExA(key, counted.c_str(), 0, REG_DWORD, reinterpret_cast<BYTE*>(&three), 4);
  BYTE two[2] = {7, 7};
  RegSetValueExA(key, odd.c_str(), 0, REG_BINARY, two, 2);
  RegCloseKey(key);
  struct Case { std::string path; int times; DWORD type; std::vector<BYTE> value; };
  // Run in order against the same registry values. The path "fresh" first gets a new count of 1,
  // then two more calls bring it to 3; "counted" goes from its seeded 3 to 4. The bytes are the
  // little-endian form of the number.
  const Case cases[] = {
      {fresh, 1, REG_DWORD, {1, 0, 0, 0}},
      {counted, 1, REG_DWORD, {4, 0, 0, 0}},
      {fresh, 2, REG_DWORD, {3, 0, 0, 0}},  // two more
      {odd, 1, REG_BINARY, {7, 7}},         // someone else's value of another size stays
  };
  for (const Case& c : cases) {
    CopyText(TargetPath, LongPathCapacity, c.path.c_str());
    for (int i = 0; i < c.times; i++) CountSharedFile();
    DWORD type = 0;
    std::vector<BYTE> data;
    ASSERT_TRUE(ReadValue(HKEY_LOCAL_MACHINE, SharedDllsKey, c.path.c_str(), &type, &data)) << c.path;
    EXPECT_EQ(type, c.type) << c.path;
    EXPECT_EQ(data, c.value) << c.path;
  }
  // The key is shared with the whole system, so the test's entries must not stay behind.
  for (const std::string& p : {fresh, counted, odd}) DeleteValue(HKEY_LOCAL_MACHINE, SharedDllsKey, p.c_str());
}

// ---- Fonts ---------------------------------------------------------------------------

TEST_F(Engine, FontsEnterAndLeaveTheSystemFontList) {
  std::string font = At("tarnelsans.ttf");
  // Z: is Wine's view of the host's root folder, so the test needs the DejaVu fonts installed on
  // the host.
  ASSERT_TRUE(CopyFileA("Z:\\usr\\share\\fonts\\truetype\\dejavu\\DejaVuSans.ttf", font.c_str(), FALSE));
  const char* value = "DejaVu Sans (TrueType)";
  // The system may list this very font already. Its entry is saved here because registering
  // overwrites it and unregistering removes it; the end of the test writes it back.
  std::string before = ReadString(HKEY_LOCAL_MACHINE, FontListKey(), value);
  EXPECT_NE(RegisterFont(font.c_str()), 0);
  // The list stores the bare file name, without the folder the font was loaded from.
  EXPECT_EQ(ReadString(HKEY_LOCAL_MACHINE, FontListKey(), value), "tarnelsans.ttf");
  UnregisterFont(font.c_str());
  EXPECT_EQ(ReadString(HKEY_LOCAL_MACHINE, FontListKey(), value), "<absent>");
  EXPECT_TRUE(DeleteFileA(font.c_str()));  // the resource let the file go

  // A file with a naming table but no font in it: nothing is added or recorded.
  std::string fake = At("fake.ttf");
  std::vector<unsigned char> f = {0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 'n', 'a', 'm', 'e', 0, 0, 0, 0, 0, 0, 0, 28,
                                  0, 0, 0, 0, 0, 0, 0, 1, 0, 18, 0, 1, 0, 0, 0, 0, 0, 4, 0, 11, 0, 0};
  const char fakeName[] = "Tarnel Fake";
  // Appends the 11 characters without their terminating zero, so the reader has to go by the
  // length in the table.
  f.insert(f.end(), fakeName, fakeName + 11);
  testsupport::WriteFileBytes(fake, f);
  char name[FontNameCapacity];
  ReadFontName(fake.c_str(), name);
  // The name can be read, so the 0 from RegisterFont below comes from the system refusing the font
  // and not from a name that could not be found.
  EXPECT_STREQ(name, "Tarnel Fake");
  EXPECT_EQ(RegisterFont(fake.c_str()), 0);
  EXPECT_EQ(ReadString(HKEY_LOCAL_MACHINE, FontListKey(), "Tarnel Fake (TrueType)"), "<absent>");

  if (before != "<absent>") {  // give the system its own entry back
    HKEY k;
    RegOpenKeyA(HKEY_LOCAL_MACHINE, FontListKey(), &k);
    // For text values the size includes the terminating zero, hence the + 1.
    RegSetValueExA(k, value, 0, REG_SZ, reinterpret_cast<const BYTE*>(before.c_str()), DWORD(before.size() + 1));
    RegCloseKey(k);
  }
}

// ---- Registration ----------------------------------------------------------------------

namespace {
// The volatile read forces a real access violation; an ordinary read through null could be
// optimised away.
int Faults() { return *static_cast<volatile int*>(nullptr); }
int Returns() { return 7; }
// Gets 1 from the inner call and returns 11. The outer CallContained must still answer 0: it tells
// whether the called code faulted and does not pass on what that code returned, as Returns with
// its 7 shows too.
int Nested() { return CallContained(reinterpret_cast<void*>(&Faults)) + 10; }
}  // namespace

TEST_F(Engine, ExceptionsOfCalledCodeAreContained) {
  EXPECT_EQ(CallContained(reinterpret_cast<void*>(&Returns)), 0);
  EXPECT_EQ(CallContained(reinterpret_cast<void*>(&Faults)), 1);
  EXPECT_EQ(CallContained(reinterpret_cast<void*>(&Nested)), 0);  // the inner frame caught it
  EXPECT_EQ(CallContained(reinterpret_cast<void*>(&Faults)), 1);  // and the chain is sound after all that
}

TEST_F(Engine, ComponentsRegisterInAndOutOfProcess) {
  // The components go into a folder of their own, so that the current folder during registration
  // can be told apart from the one the test started in.
  CreateDirectoryA(At("bin").c_str(), nullptr);
  for (const char* kind : {"ok", "crash"}) {
    std::string dll = At(std::string("bin\\engine_reg") + kind + ".dll");
    ASSERT_TRUE(CopyFileA((ExeDir() + "\\engine_reg" + kind + ".dll").c_str(), dll.c_str(), FALSE));
    std::string marker = dll + ".registered";
    CopyText(TargetPath, LongPathCapacity, dll.c_str());
    // A fault inside regsvr32 is that program's own (and Wine answers it with a debugger).
    std::vector<bool> ways = {false};
    if (std::string(kind) == "ok") ways.push_back(true);
    for (bool outOfProcess : ways) {
      // This global selects the way: false calls the component inside this process, true goes
      // through regsvr32.
      IsVistaOrLater = outOfProcess;
      std::string where = std::string(kind) + (outOfProcess ? " through regsvr32" : " in process");
      RegisterComponent(1);  // a fault inside the component does not end this process
      // The test component leaves a file next to itself when it is registered and removes it when
      // unregistered. Even the crashing one gets as far as this file before its fault.
      EXPECT_TRUE(Exists(marker)) << where;
      if (!outOfProcess) {
        // The file holds the folder that was current during the call. It must be the component's
        // own, so that a component can find the files beside it.
        EXPECT_EQ(CompareNoCase(Text(marker).c_str(), At("bin").c_str()), 0) << where << ": " << Text(marker);
        EXPECT_EQ(CurrentDir(), saved) << where;  // the folder is given back
      }
      RegisterComponent(0);
      EXPECT_FALSE(Exists(marker)) << where;
    }
  }
}

TEST_F(Engine, RegistryScriptsAndRegistrationAtTheRestart) {
  // A registry script merged by the system's registry editor.
  std::string key = Unique("Software\\TarnelEngineTest\\Script");
  std::string script = At("values.reg");
  WriteFileText(script, "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\" + key + "]\r\n\"Merged\"=\"yes\"\r\n");
  Item reg;
  // SelfRegister asks for registration and RegFile says how: the item is a script to merge, not a
  // component to load.
  reg.flags = OsBits | SelfRegister;
  reg.extraFlags = RegFile;
  reg.status = StatusReplaced;
  reg.strings = fixture::Strings("values.reg");
  UseTable({reg});
  CopyText(TargetPath, LongPathCapacity, script.c_str());
  EXPECT_EQ(RegisterItem(FirstItem), 1);
  EXPECT_EQ(ReadString(HKEY_CURRENT_USER, key.c_str(), "Merged"), "yes");

  // A script replaced at the restart: the new content, under its temporary name, is merged now.
  std::string fresh = At("values.$$A");
  WriteFileText(fresh, "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\" + key + "]\r\n\"Merged\"=\"new\"\r\n");
  // With this status TargetPath still holds the old script, so the engine has to take the new
  // content from WorkPath. The merged value changes from "yes" to "new", which shows which of the
  // two files was read.
  FirstItem->status = StatusAtRestart;
  CopyText(WorkPath, PathCapacity, fresh.c_str());
  EXPECT_EQ(RegisterItem(FirstItem), 1);
  EXPECT_EQ(ReadString(HKEY_CURRENT_USER, key.c_str(), "Merged"), "new");
  // Emptied so that the component case below cannot pick up the script's temporary file.
  WorkPath[0] = 0;

  // A component replaced at the restart: a launch command in the system's launch key,
  // and the old copy unregistered now. The numbers used lie far above other tests' ones.
  char launch[64];
  LaunchKeyPath(launch);
  HKEY k;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, launch, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
            ERROR_SUCCESS);
  // Number 97 is occupied and 98 is free. Starting from a counter of 97, the engine must leave the
  // foreign value alone, store its command as QXLaunch098 and end with the counter at 99. The size
  // 6 covers "taken" and its zero.
  RegSetValueExA(k, "QXLaunch097", 0, REG_SZ, reinterpret_cast<const BYTE*>("taken"), 6);  // another run's
  RegDeleteValueA(k, "QXLaunch098");
  RegCloseKey(k);
  LaunchValueCounter = 97;
  std::string dll = At("engine_regok.dll");
  ASSERT_TRUE(CopyFileA((ExeDir() + "\\engine_regok.dll").c_str(), dll.c_str(), FALSE));
  // Writing this file by hand makes the old copy look registered; its disappearance later proves
  // that the unregistration really ran.
  WriteFileText(dll + ".registered", "old copy registered");
  Item component;
  component.flags = OsBits | SelfRegister;
  component.status = StatusAtRestart;
  component.strings = fixture::Strings("engine_regok.dll");
  UseTable({component});
  CopyText(TargetPath, LongPathCapacity, dll.c_str());
  EXPECT_EQ(RegisterItem(FirstItem), 1);
  EXPECT_EQ(ReadString(HKEY_LOCAL_MACHINE, launch, "QXLaunch097"), "taken");
  EXPECT_EQ(ReadString(HKEY_LOCAL_MACHINE, launch, "QXLaunch098"), "regsvr32 /s \"" + dll + "\"");
  EXPECT_EQ(LaunchValueCounter, 99);
  DeleteValue(HKEY_LOCAL_MACHINE, launch, "QXLaunch097");
  DeleteValue(HKEY_LOCAL_MACHINE, launch, "QXLaunch098");
  EXPECT_FALSE(Exists(dll + ".registered"));
  // Already present (501): a component is not registered again, even when forced.
  ForceRegistration = true;
  FirstItem->status = StatusNotCopied;
  EXPECT_EQ(RegisterItem(FirstItem), 1);
  EXPECT_FALSE(Exists(dll + ".registered"));
  // Every launch number taken: nothing stored, still success.
  LaunchValueCounter = 100;
  FirstItem->status = StatusAtRestart;
  EXPECT_EQ(RegisterItem(FirstItem), 1);
  RegDeleteKeyA(HKEY_CURRENT_USER, key.c_str());
}

// ---- The journal's rollback of what is not a file -------------------------------------

TEST_F(Engine, RollbackTakesBackRestartRegistrationsLargeValuesAndWininitLines) {
  // Everything below is one run's journal, rolled back at its end.
  char launch[64];
  LaunchKeyPath(launch);
  HKEY k;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, launch, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
            ERROR_SUCCESS);
  RegSetValueExA(k, "QXLaunch095", 0, REG_SZ, reinterpret_cast<const BYTE*>("taken"), 6);  // another run's
  RegDeleteValueA(k, "QXLaunch096");
  RegCloseKey(k);
  std::string key = Unique("Software\\TarnelEngineTest\\Large");
  std::vector<BYTE> large(50000);
  for (size_t i = 0; i < large.size(); i++) large[i] = BYTE((i * 7) ^ (i >> 9));
  ASSERT_EQ(RegCreateKeyA(HKEY_CURRENT_USER, key.c_str(), &k), ERROR_SUCCESS);
  RegSetValueExA(k, "Big", 0, REG_BINARY, large.data(), DWORD(large.size()));
  RegCloseKey(k);
  char windows[MAX_PATH];
  GetWindowsDirectoryA(windows, MAX_PATH);
  const std::string wininit = std::string(windows) + "\\WININIT.INI";
  std::optional<std::vector<unsigned char>> hadWininit;
  if (Exists(wininit)) hadWininit = ReadFileBytes(wininit), DeleteFileA(wininit.c_str());

  ASSERT_TRUE(BeginJournal());
  // A component replaced at the restart: its launch value stored, the old copy unregistered.
  std::string dll = At("engine_regok.dll");
  ASSERT_TRUE(CopyFileA((ExeDir() + "\\engine_regok.dll").c_str(), dll.c_str(), FALSE));
  WriteFileText(dll + ".registered", "old copy registered");
  Item component;
  component.flags = OsBits | SelfRegister;
  component.status = StatusAtRestart;
  component.strings = fixture::Strings("engine_regok.dll");
  UseTable({component});
  CopyText(TargetPath, LongPathCapacity, dll.c_str());
  LaunchValueCounter = 95;
  EXPECT_EQ(RegisterItem(FirstItem), 1);
  EXPECT_EQ(ReadString(HKEY_LOCAL_MACHINE, launch, "QXLaunch096"), "regsvr32 /s \"" + dll + "\"");
  EXPECT_FALSE(Exists(dll + ".registered"));
  // A value larger than a record's data overwritten, a new value written.
  JournalOldValue(HKEY_CURRENT_USER, key.c_str(), "Big");
  JournalOldValue(HKEY_CURRENT_USER, key.c_str(), "Fresh");
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, key.c_str(), 0, KEY_ALL_ACCESS, &k), ERROR_SUCCESS);
  RegSetValueExA(k, "Big", 0, REG_SZ, reinterpret_cast<const BYTE*>("new"), 4);
  RegSetValueExA(k, "Fresh", 0, REG_SZ, reinterpret_cast<const BYTE*>("new"), 4);
  RegCloseKey(k);
  // The 95 family's restart operations: a replacement and a deletion, in a WININIT.INI
  // that this run creates.
  WriteFileText(At("a.$$A"), "new");
  WriteFileText(At("a.dll"), "old");
  WriteFileText(At("b.txt"), "goes");
  IsNT = false;
  EXPECT_EQ(ScheduleOnRestartJournaled(At("a.dll").c_str(), At("a.$$A").c_str()), 1);
  EXPECT_EQ(ScheduleOnRestartJournaled(nullptr, At("b.txt").c_str()), 1);
  EXPECT_NE(Text(wininit).find("NUL="), std::string::npos) << Text(wininit);
  EndJournal(false);
  IsNT = true;

  EXPECT_EQ(ReadString(HKEY_LOCAL_MACHINE, launch, "QXLaunch096"), "<absent>");
  EXPECT_EQ(ReadString(HKEY_LOCAL_MACHINE, launch, "QXLaunch095"), "taken");
  EXPECT_TRUE(Exists(dll + ".registered"));  // the old copy registered again
  DWORD type = 0;
  std::vector<BYTE> back;
  EXPECT_TRUE(ReadValue(HKEY_CURRENT_USER, key.c_str(), "Big", &type, &back));
  EXPECT_EQ(type, DWORD(REG_BINARY));
  EXPECT_TRUE(back == large) << back.size();
  EXPECT_EQ(ReadString(HKEY_CURRENT_USER, key.c_str(), "Fresh"), "<absent>");
  EXPECT_FALSE(Exists(wininit)) << Text(wininit);
  DeleteValue(HKEY_LOCAL_MACHINE, launch, "QXLaunch095");
  RegDeleteKeyA(HKEY_CURRENT_USER, key.c_str());
  if (hadWininit) WriteFileText(wininit, std::string(hadWininit->begin(), hadWininit->end()));
}

TEST_F(Engine, WininitLinesOfOthersStayWhenOursAreTakenOut) {
  // Ours as ScheduleInWininit writes them (short names), among lines of others and of
  // other sections; the same names in another section are not ours.
  WriteFileText(At("a.$$A"), "new");
  WriteFileText(At("a.dll"), "old");
  WriteFileText(At("gone.txt"), "goes");
  char shortA[MAX_PATH], shortDll[MAX_PATH], shortGone[MAX_PATH];
  GetShortPathNameA(At("a.$$A").c_str(), shortA, MAX_PATH);
  GetShortPathNameA(At("a.dll").c_str(), shortDll, MAX_PATH);
  GetShortPathNameA(At("gone.txt").c_str(), shortGone, MAX_PATH);
  const std::string other = "[Other]\r\n" + std::string(shortDll) + "=" + shortA + "\r\n";
  const std::string ini = At("wininit.ini");
  WriteFileText(ini, other + "[Rename]\r\nC:\\X.DLL=C:\\X.NEW\r\n");
  EXPECT_EQ(ScheduleInWininit(ini.c_str(), At("a.dll").c_str(), At("a.$$A").c_str()), 1);
  EXPECT_EQ(ScheduleInWininit(ini.c_str(), nullptr, At("gone.txt").c_str()), 1);
  EXPECT_NE(Text(ini).find(std::string("NUL=") + shortGone), std::string::npos) << Text(ini);
  EXPECT_TRUE(UnscheduleInWininit(ini.c_str(), At("a.$$A").c_str(), At("a.dll").c_str()));
  EXPECT_TRUE(UnscheduleInWininit(ini.c_str(), At("gone.txt").c_str(), ""));
  EXPECT_EQ(Text(ini), other + "[Rename]\r\nC:\\X.DLL=C:\\X.NEW\r\n");
  // Not there (any more): nothing changes, and that is no failure.
  EXPECT_TRUE(UnscheduleInWininit(ini.c_str(), At("gone.txt").c_str(), ""));
  EXPECT_EQ(Text(ini), other + "[Rename]\r\nC:\\X.DLL=C:\\X.NEW\r\n");
  EXPECT_TRUE(UnscheduleInWininit(At("none.ini").c_str(), At("gone.txt").c_str(), ""));
}

// ---- Disk space and the installation folder ------------------------------------------

TEST_F(Engine, FreeSpaceOfTheDrive) {
  uint32_t cluster = 0;
  // The system's figure in KB, read just before and just after each query: other tests
  // write to the same drive meanwhile, so the query lies between the two (within 1 MB).
  auto systemKb = [] {
    ULARGE_INTEGER available, total, free;
    EXPECT_TRUE(GetDiskFreeSpaceExA("C:\\", &available, &total, &free));
    uint64_t kb = available.QuadPart >> 10;
    return kb >= (uint64_t(0x400) << 22) ? 0xFFFFFFFEu : uint32_t(kb);
  };
  auto expectBetween = [&](const char* path, uint32_t* clusterOut) {
    uint32_t before = systemKb(), got = QueryFreeSpace(path, clusterOut), after = systemKb();
    EXPECT_GE(double(got) + 1024, double(before < after ? before : after)) << path;
    EXPECT_LE(double(got), double(before < after ? after : before) + 1024) << path;
  };
  expectBetween((dir.path + "\\").c_str(), &cluster);
  EXPECT_GE(cluster, 1u);
  expectBetween("C:\\", nullptr);
  EXPECT_EQ(QueryFreeSpace("", &cluster), 0xFFFFFFFFu);
  EXPECT_EQ(cluster, 1u);
  EXPECT_EQ(QueryFreeSpace(nullptr, nullptr), 0xFFFFFFFFu);
}

TEST_F(Engine, InstallationFolderIsCheckedAndCreated) {
  // isNew: the folder was absent, so nothing inside it can be there (InstallDirWasNew).
  struct Case { const char* what; std::string folder; std::string question; int answer; bool preview;
                int32_t result; bool created; std::string after; bool isNew; };
  std::string made = dir.path + "\\Made\\Deep";
  const Case cases[] = {
      {"empty", "", "Create?", IDYES, false, 5, false, "", false},
      {"declined", made + "\\", "Create?", IDNO, false, -1, false, made, false},
      {"preview never creates", made, "Create?", IDYES, true, 0, false, made + "\\", true},
      {"agreed", made + "\\", "Create?", IDYES, false, 0, true, made + "\\", true},
      {"exists: no question", made, "Create?", IDNO, false, 0, true, made + "\\", false},
      {"no question text: created", dir.path + "\\Quiet", "", IDNO, false, 0, true, dir.path + "\\Quiet\\", true},
      {"relative to the current folder", "Rel\\Dir", "", IDNO, false, 0, true, dir.path + "\\Rel\\Dir\\", true},
  };
  for (const Case& c : cases) {
    SetCurrentDirectoryA(dir.path.c_str());
    CopyText(InstallDir, PathCapacity, c.folder.c_str());
    UseMessages(Messages({{6, c.question}}));
    Answer = c.answer;
    PreviewMode = c.preview;
    InstallDirWasNew = !c.isNew;
    EXPECT_EQ(PrepareInstallDir(), c.result) << c.what;
    EXPECT_EQ(InstallDirWasNew, c.isNew) << c.what;
    PreviewMode = false;
    if (!c.after.empty()) {
      EXPECT_EQ(std::string(InstallDir), c.after) << c.what;
    }
    DWORD a = GetFileAttributesA(c.after.empty() ? "" : c.after.c_str());
    EXPECT_EQ(a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY), c.created) << c.what;
    if (c.created) {
      EXPECT_EQ(CompareNoCase((CurrentDir() + "\\").c_str(), c.after.c_str()), 0) << c.what;
    }
  }
}

TEST_F(Engine, DiskSpaceMarksFontsAndReadOnlyTargets) {
  char fonts[MAX_PATH];
  ASSERT_TRUE(GetSpecialFolderPath(fonts, 0x14));
  std::string fontName = Unique("tarnelpresent") + ".ttf";
  std::string font = std::string(fonts) + "\\" + fontName;
  WriteFileText(font, "present");
  // The read-only file must lie where its item resolves, so the installation folder is created by
  // hand here.
  CreateDirectoryA(At("Prog").c_str(), nullptr);
  WriteFileText(At("Prog\\ro.txt"), "ro");
  MakeReadOnly(At("Prog\\ro.txt"));
  std::vector<Item> items(4);
  items[0].folderKind = 3;
  items[0].strings = fixture::Strings(fontName);  // present: the uninstaller must leave it
  items[1].folderKind = 3;
  items[1].strings = fixture::Strings("tarnelabsent.ttf");
  items[2].strings = fixture::Strings("plain.txt");
  items[3].strings = fixture::Strings("ro.txt");
  UseTable(items);
  EXPECT_EQ(CheckDiskSpace(), 0u);  // a few bytes always fit
  // The flag lands on the table entry of the font that is already there, and not on the absent
  // one, which the installation itself will bring.
  EXPECT_TRUE(Entry(0)->flags & NotLogged);
  EXPECT_FALSE(Entry(1)->flags & NotLogged);
  EXPECT_TRUE(ReadOnlyTargetSeen);
  MakeWritable(At("Prog\\ro.txt"));
  EXPECT_EQ(CheckDiskSpace(), 0u);
  EXPECT_FALSE(ReadOnlyTargetSeen);  // recomputed every time
  // The estimate counts 4 GB for an item of that size: more than any test drive holds
  // only when the drive is small, so only the sum's wrap is ruled out here.
  DeleteFileA(font.c_str());
}

// The space check looks for the targets that can be there: inside a folder the
// preparation found in place (a read-only file to overwrite is seen), and outside the
// installation folder (a font present) even when that folder is new.
TEST_F(Engine, DiskSpaceLooksWhereTargetsCanBe) {
  char fonts[MAX_PATH];
  ASSERT_TRUE(GetSpecialFolderPath(fonts, 0x14));
  std::string fontName = Unique("tarnelthere") + ".ttf";
  std::string font = std::string(fonts) + "\\" + fontName;
  WriteFileText(font, "present");
  CreateDirectoryA(At("Kept").c_str(), nullptr);
  WriteFileText(At("Kept\\ro.txt"), "ro");
  MakeReadOnly(At("Kept\\ro.txt"));
  std::vector<Item> items(2);
  items[0].folderKind = 3;
  items[0].strings = fixture::Strings(fontName);
  items[1].strings = fixture::Strings("ro.txt");
  UseTable(items);
  UseMessages(Messages({}));
  SetCurrentDirectoryA(dir.path.c_str());
  CopyText(InstallDir, PathCapacity, At("Kept").c_str());
  ASSERT_EQ(PrepareInstallDir(), 0);
  EXPECT_EQ(CheckDiskSpace(), 0u);
  EXPECT_TRUE(ReadOnlyTargetSeen);
  EXPECT_TRUE(Entry(0)->flags & NotLogged);
  Entry(0)->flags &= ~NotLogged;
  SetCurrentDirectoryA(dir.path.c_str());
  CopyText(InstallDir, PathCapacity, At("Fresh\\Sub").c_str());
  ASSERT_EQ(PrepareInstallDir(), 0);
  EXPECT_TRUE(InstallDirWasNew);
  EXPECT_EQ(CheckDiskSpace(), 0u);
  EXPECT_FALSE(ReadOnlyTargetSeen);
  EXPECT_TRUE(Entry(0)->flags & NotLogged);  // outside the new folder: looked up
  SetCurrentDirectoryA(dir.path.c_str());
  MakeWritable(At("Kept\\ro.txt"));
  DeleteFileA(font.c_str());
}

// ---- The installation loop -------------------------------------------------------------

namespace {
struct Packaged {
  Item item;
  std::string content;
  bool corrupt = false, wrongSum = false;
  int block = 0;  // > 0: a member of the solid block of that number
  std::vector<uint8_t> stream;  // not empty: the item's stream in place of its content's
};

// What is wrong with the solid blocks of a setup: their stream decodes to more than their
// members hold, or to less, or it is cut short.
enum class BlockFault { None, ExtraData, MissingData, CutShort };

std::vector<uint8_t> Compressed(const std::string& content) {
  // compressBound gives the largest size the result can have. compress2 then lowers n to the real
  // size, and the buffer is cut to that plus the one byte in front that names the method.
  uLongf n = compressBound(uLong(content.size()));
  std::vector<uint8_t> out(n + 1);
  out[0] = 1;  // zlib
  compress2(out.data() + 1, &n, reinterpret_cast<const Bytef*>(content.data()), uLong(content.size()), 9);
  out.resize(n + 1);
  return out;
}

// The program file: a stub of 512 bytes, then the file data. Fills the items' data fields
// and the loader's state, and makes the items the current table. The members of a solid
// block share one stream in `method`, placed where the first of them is.
void BuildSetup(const std::string& program, std::vector<Packaged>& packaged,
                writer::Method method = writer::Method::Zlib, BlockFault fault = BlockFault::None) {
  std::vector<uint8_t> data;
  std::vector<Item> items;
  std::vector<int> placed;
  for (Packaged& p : packaged) {
    if (p.block) {
      bool first = std::find(placed.begin(), placed.end(), p.block) == placed.end();
      if (first) {
        placed.push_back(p.block);
        std::string joined;
        for (const Packaged& m : packaged)
          if (m.block == p.block) joined += m.content;
        if (fault == BlockFault::ExtraData) joined += "more than the members hold";
        if (fault == BlockFault::MissingData) joined.resize(joined.size() - 3);
        writer::Bytes stream = writer::CompressStream(reinterpret_cast<const uint8_t*>(joined.data()),
                                                      joined.size(), writer::Compression{method, 9});
        if (fault == BlockFault::CutShort) stream.resize(stream.size() * 2 / 3);
        uint32_t at = uint32_t(data.size());
        for (Packaged& m : packaged)
          if (m.block == p.block) {
            m.item.dataOffset = at;
            m.item.dataLength = uint32_t(stream.size());
            m.item.extraFlags |= SolidMember;
          }
        data.insert(data.end(), stream.begin(), stream.end());
      }
      p.item.fileSize = uint32_t(p.content.size());
      p.item.checksum = RollingChecksum(0, p.content.data(), p.content.size());
      items.push_back(p.item);
      continue;
    }
    std::vector<uint8_t> stream = p.stream.empty() ? Compressed(p.content) : p.stream;
    if (p.corrupt) stream[stream.size() / 2] ^= 0x55, stream[3] ^= 0x77;
    p.item.fileSize = uint32_t(p.content.size());
    p.item.checksum = RollingChecksum(0, p.content.data(), p.content.size()) + (p.wrongSum ? 1 : 0);
    p.item.dataOffset = uint32_t(data.size());
    p.item.dataLength = uint32_t(stream.size());
    data.insert(data.end(), stream.begin(), stream.end());
    items.push_back(p.item);
  }
  std::vector<unsigned char> file(512, 'S');
  file.insert(file.end(), data.begin(), data.end());
  testsupport::WriteFileBytes(program, file);
  Archive.dataSizeOffset = 508;  // the u32 DataSize field ends where the data begins
  Archive.dataStart = 512;
  Archive.dataSize = uint32_t(data.size());
  CopyText(SourcePath, PathCapacity, program.c_str());
  UseTable(items);
}

// OsBits makes the item fit every system by default. To leave one out, a test overwrites the flags
// of the returned item before it calls BuildSetup.
Packaged File(const std::string& path, const std::string& content, uint32_t flags = 0, uint32_t extra = 0) {
  Packaged p;
  p.item.flags = OsBits | flags;
  p.item.extraFlags = extra;
  p.item.strings = fixture::Strings(path);
  p.content = content;
  return p;
}

std::vector<std::pair<int, std::string>> Shown;
// Stands in for the function that sets texts on the progress page and keeps the control number
// with each text. Tests pick out 1010, the percentage, by that number.
void RecordText(void*, int id, const char* text) { Shown.push_back({id, text}); }

// Temporary files left anywhere below the folder.
int Leftovers(const std::string& folder) {
  int n = 0;
  WIN32_FIND_DATAA d;
  HANDLE h = FindFirstFileA((folder + "\\*").c_str(), &d);
  // A folder that does not exist counts as holding nothing.
  if (h == INVALID_HANDLE_VALUE) return 0;
  do {
    std::string name = d.cFileName;
    // Without this the search would enter the same folder through "." without end and climb out of
    // the tree through "..".
    if (name == "." || name == "..") continue;
    // Folders are searched but not counted themselves, so a folder named like a temporary file
    // does not add to the result.
    if (d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) n += Leftovers(folder + "\\" + name);
    else if (name.find(".$$") != std::string::npos) n++;
  } while (FindNextFileA(h, &d));
  FindClose(h);
  return n;
}
}  // namespace

// The progress counts items: with more items than percent steps it shows each figure
// once (a figure that has not changed is not set again), never goes back and ends at
// 100, however large the files (their sizes are not part of it).
TEST_F(Engine, ProgressOnlyGrowsAndEndsAtAHundred) {
  std::vector<Packaged> p;
  for (int i = 0; i < 257; ++i) p.push_back(File("many\\f" + std::to_string(i) + ".txt", std::to_string(i)));
  BuildSetup(At("setup.exe"), p);
  Shown.clear();
  ProgressPage = {reinterpret_cast<void*>(1), nullptr, RecordText};
  InstallUnattended();
  EXPECT_EQ(InstallResult, 0);
  std::vector<int> percents;
  for (auto& s : Shown)
    if (s.first == 1010) percents.push_back(atoi(s.second.c_str()));
  // Item i (from 0) is at (i + 1) * 100 / 257 percent: every figure from 0 to 100, once.
  ASSERT_EQ(percents.size(), 101u);
  for (size_t i = 0; i < percents.size(); ++i) EXPECT_EQ(percents[i], int(i)) << i;
  EXPECT_EQ(Text(dir.path + "\\Prog\\many\\f256.txt"), "256");
  // A second installation shows its first figure again, though it is the last one shown.
  std::vector<Packaged> one;
  one.push_back(File("again.txt", "again"));
  BuildSetup(At("setup2.exe"), one);
  Shown.clear();
  InstallUnattended();
  EXPECT_EQ(InstallResult, 0);
  ASSERT_EQ(Shown.size(), 1u);
  EXPECT_EQ(Shown[0], (std::pair<int, std::string>{1010, "100%"}));
}

// One unattended run over eleven items, each of a different kind, against a folder with files the
// user already has. The position of each item counts: the status table, the percentages and
// Entry(10) below all refer to it.
TEST_F(Engine, InstallsEveryKindOfItem) {
  std::string prog = dir.path + "\\Prog";
  CreateDirectoryA(prog.c_str(), nullptr);
  WriteFileText(prog + "\\keep.txt", "kept by the user");
  WriteFileText(prog + "\\over.txt", "old over");
  WriteFileText(prog + "\\ro.txt", "old read-only");
  MakeReadOnly(prog + "\\ro.txt");
  std::string key = Unique("Software\\TarnelEngineTest\\Install");
  // Much larger than the other items, with values that shift as the file goes on, so a lost or
  // repeated piece would show in the comparison.
  std::string big(300000, 0);
  for (size_t i = 0; i < big.size(); i++) big[i] = char((i * 31) ^ (i >> 7));

  std::vector<Packaged> p;
  p.push_back(File("readme.txt", "read me", HasFileTimes));
  // Three pairs of low and high words for creation, access and write time; the check further down
  // looks at the last pair.
  p.back().item.times = {0x11111111, 0x01D00000, 0x22222222, 0x01D00000, 0x33333333, 0x01D00000};
  p.push_back(File("Doc\\Manual.pdf", big, 0, ReadOnlyAfter));
  p.push_back(File("Data\\Cache\\", "", FolderItem));
  p.push_back(File("beside.txt", "not copied", BesideSetup));
  p.push_back(File("other-os.txt", "not here", 0));
  // Replaces the bits from File altogether, so the item fits Windows 95 alone while SetUp has
  // declared a later system.
  p.back().item.flags = OsWin95;
  p.push_back(File("keep.txt", "packaged", KeepExisting));
  p.push_back(File("over.txt", "new over"));
  p.push_back(File("ro.txt", "new read-only"));
  // These 32 characters follow the 4 inline ones. Of the 36, the last 8 give way to the log, so
  // the check below compares the first 28.
  p.push_back(File("uninst.exe", "-tail-of-the-uninstaller-program"));
  p.back().item.status = StatusUninstaller;
  p.push_back(File("values.reg", "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\" + key + "]\r\n\"Held\"=\"merged\"\r\n",
                   SelfRegister, RegFile));
  p.push_back(File("saver.scr", "screen saver", ScreenSaver));
  BuildSetup(At("setup.exe"), p);
  // Static because Archive keeps just a pointer. The pointer is cleared right after the run, so
  // that no later test gets this block in front of its uninstaller.
  static uint8_t inlineData[] = {'S', 'T', 'U', 'B'};
  Archive.inlineFileData = inlineData;
  Archive.inlineFileDataSize = 4;
  UseMessages(Messages({}), 0, {"", "", "Copying"});
  Shown.clear();
  // The 1 points at no object; it merely makes the page count as present. Nothing in the recording
  // function touches it.
  ProgressPage = {reinterpret_cast<void*>(1), nullptr, RecordText};
  ScreenSaverItem = nullptr;

  InstallUnattended();
  Archive.inlineFileData = nullptr;
  EXPECT_EQ(InstallResult, 0);
  EXPECT_FALSE(InstallInProgress);
  EXPECT_EQ(Hooks.stopInstallation, &StopInstallation);

  EXPECT_EQ(Text(prog + "\\readme.txt"), "read me");
  FileOwner f(FileOpenRead((prog + "\\readme.txt").c_str()));
  FILETIME creation, access, write;
  GetFileTime(HANDLE(f.h), &creation, &access, &write);
  // Closes the file now; an open handle could get in the way of the steps that follow.
  f.reset();
  EXPECT_EQ(write.dwLowDateTime, 0x33333333u);  // (Wine's file systems keep no creation time)
  EXPECT_EQ(write.dwHighDateTime, 0x01D00000u);
  EXPECT_EQ(Text(prog + "\\Doc\\Manual.pdf"), big);
  EXPECT_TRUE(ReadOnly(prog + "\\Doc\\Manual.pdf"));
  EXPECT_TRUE(GetFileAttributesA((prog + "\\Data\\Cache").c_str()) & FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_FALSE(Exists(At("beside.txt")));
  EXPECT_FALSE(Exists(prog + "\\other-os.txt"));
  EXPECT_EQ(Text(prog + "\\keep.txt"), "kept by the user");
  EXPECT_EQ(Text(prog + "\\over.txt"), "new over");
  EXPECT_EQ(Text(prog + "\\ro.txt"), "new read-only");
  EXPECT_TRUE(ReadOnly(prog + "\\ro.txt"));
  // The inline block, then the decoded stream; the completion replaces the last 8 bytes
  // by the uninstall log it appends.
  EXPECT_EQ(Text(prog + "\\uninst.exe").substr(0, 28), "STUB-tail-of-the-uninstaller");
  EXPECT_EQ(std::string(UninstallerPath), prog + "\\uninst.exe");
  EXPECT_EQ(std::string(UninstallerFolder), prog + "\\");
  EXPECT_EQ(ReadString(HKEY_CURRENT_USER, key.c_str(), "Held"), "merged");
  EXPECT_EQ(ScreenSaverItem, Entry(10));
  EXPECT_EQ(Leftovers(dir.path), 0);

  // An entry that installs no ordinary file ends at 0: the folder, the item beside the setup, the
  // one for another system, and the uninstaller, whose special status is used up. The kept file
  // reads StatusNotCopied, and files that had a predecessor read StatusReplaced.
  const uint16_t statuses[] = {StatusInstalled, StatusInstalled, 0, 0, 0, StatusNotCopied, StatusReplaced,
                               StatusReplaced, 0, StatusInstalled, StatusInstalled};
  for (uint32_t i = 0; i < 11; i++) {
    EXPECT_EQ(Entry(i)->status, statuses[i]) << i;
  }

  std::vector<std::string> percents, labels;
  for (auto& s : Shown) (s.first == 1010 ? percents : labels).push_back(s.second);
  // After item i the text is (i + 1) * 100 / 11, rounded down: 9, 18, 27 and so on. Skipped items
  // advance it as well, which is why there are eleven reports for fewer copied files.
  const char* expected[] = {"9%", "18%", "27%", "36%", "45%", "54%", "63%", "72%", "81%", "90%", "100%"};
  ASSERT_EQ(percents.size(), 11u);
  for (size_t i = 0; i < 11; i++) {
    EXPECT_EQ(percents[i], expected[i]);
  }
  ASSERT_FALSE(labels.empty());  // the file label, fitted to the page
  for (const std::string& l : labels) {
    EXPECT_NE(l.find("..."), std::string::npos) << l;
  }
  MakeWritable(prog + "\\ro.txt");
  MakeWritable(prog + "\\Doc\\Manual.pdf");
  RegDeleteKeyA(HKEY_CURRENT_USER, key.c_str());
}

TEST_F(Engine, FailuresLeaveTheExistingTargetUntouched) {
  enum Fault { Corrupt, WrongSum, TempNamesTaken, DataMissing, Bzip2TooLong, ZlibPast4GiB };
  struct Case { const char* what; Fault fault; std::string question; int answer; bool accept;
                int32_t result; bool installed; bool asked; };
  const Case cases[] = {
      {"invalid stream", Corrupt, "", IDYES, false, 31, false, false},
      {"wrong checksum, declined", WrongSum, "Damaged: %s", IDNO, false, 21, false, true},
      {"wrong checksum, no question text", WrongSum, "", IDYES, false, 21, false, false},
      {"wrong checksum, kept by the user", WrongSum, "Damaged: %s", IDYES, false, 0, true, true},
      {"wrong checksum, /R", WrongSum, "Damaged: %s", IDNO, true, 0, true, false},
      {"no free temporary name", TempNamesTaken, "", IDYES, false, 17, false, false},
      {"stream beyond the data", DataMissing, "", IDYES, false, 18, false, false},
      // Streams of more than their item: refused at once, never asked about, even with /R.
      {"bzip2 of 16 MiB for 5,000 bytes", Bzip2TooLong, "Damaged: %s", IDYES, true, 21, false, false},
      {"zlib of 4 GiB and 10 bytes for 10 bytes", ZlibPast4GiB, "Damaged: %s", IDYES, true, 21, false, false},
  };
  const std::vector<uint8_t> bomb = oversized::Bzip2OfZeros(16u << 20);
  const std::vector<uint8_t> wrap = oversized::ZlibOfZerosThen(4096, "ten bytes!");
  std::string prog = dir.path + "\\Prog";
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string sub = "run" + std::to_string(n++);
    std::string folder = prog + "\\" + sub;
    std::string key = Unique("Software\\TarnelEngineTest\\Fail") + sub;
    CreateDirectoryA(prog.c_str(), nullptr);
    CreateDirectoryA(folder.c_str(), nullptr);
    WriteFileText(folder + "\\target.txt", "the user's file");
    if (c.fault == TempNamesTaken)
      for (char l = 'A'; l <= 'Z'; l++) WriteFileText(folder + "\\target.$$" + l, "someone's");
    std::vector<Packaged> p;
    p.push_back(File(sub + "\\first.txt", "first"));
    p.push_back(File(sub + "\\held.reg", "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\" + key + "]\r\n\"V\"=\"1\"\r\n",
                     SelfRegister, RegFile));
    p.push_back(File(sub + "\\target.txt", "packaged content"));
    p.back().corrupt = c.fault == Corrupt;
    p.back().wrongSum = c.fault == WrongSum;
    if (c.fault == Bzip2TooLong) {
      p.back().content.assign(5000, 0);
      p.back().stream = bomb;
    }
    if (c.fault == ZlibPast4GiB) {
      p.back().content = "ten bytes!";  // what the 32-bit count and the checksum see at the end
      p.back().stream = wrap;
    }
    p.push_back(File(sub + "\\after.txt", "after"));
    BuildSetup(At("setup.exe"), p);
    if (c.fault == DataMissing) Entry(2)->dataOffset = 1u << 30;
    UseMessages(Messages({{32, c.question}}));
    Answer = c.answer;
    AcceptBadData = c.accept;
    Asked.clear();
    DestinationChecked = false;
    // Every 128 KiB of output serves the windows: a stream stopped at its bound gets there
    // at most once (a whole 16 MiB would 128 times, 4 GiB 32,768 times).
    static int pumps;
    pumps = 0;
    Hooks.pumpMessages = [](bool) { pumps++; };
    InstallUnattended();
    Hooks.pumpMessages = nullptr;
    if (!c.installed) {
      EXPECT_LE(pumps, 1);
    }
    EXPECT_EQ(InstallResult, c.result);
    // Items before the failure are rolled back; on success they stay.
    EXPECT_EQ(Exists(folder + "\\first.txt"), c.result == 0);
    EXPECT_EQ(Text(folder + "\\target.txt"), c.installed ? "packaged content" : "the user's file");
    EXPECT_EQ(Exists(folder + "\\after.txt"), c.result == 0);
    // The held file is discarded on failure and put in place (and merged) on success.
    EXPECT_EQ(Exists(folder + "\\held.reg"), c.result == 0);
    EXPECT_EQ(ReadString(HKEY_CURRENT_USER, key.c_str(), "V"), c.result == 0 ? "1" : "<absent>");
    EXPECT_EQ(Leftovers(folder), c.fault == TempNamesTaken ? 26 : 0);
    EXPECT_EQ(Asked.size(), c.asked ? 1u : 0u);
    if (c.asked && !Asked.empty()) {
      EXPECT_EQ(Asked[0].text, "Damaged: " + folder + "\\target.txt");
    }
    if (c.result == 21) {
      EXPECT_EQ(std::string(ErrorArgument), folder + "\\target.txt");
    }
    if (c.result == 31) {
      EXPECT_EQ(std::string(ErrorArgument), sub + "\\target.txt");
    }
    RegDeleteKeyA(HKEY_CURRENT_USER, key.c_str());
  }
}

// An item whose target does not fit fails the installation (the file cannot be created,
// named by the item's own path) instead of being passed over as done; one that is not
// due here (beside the setup, for another system) is passed over as before.
TEST_F(Engine, ATargetThatDoesNotFitFails) {
  const std::string longName = std::string(600, 'x') + ".txt";
  struct Case {
    const char* what;
    uint32_t flags, folderKind;
    std::string folder;  // string 9, for the custom folder
    int32_t result;
  };
  const Case cases[] = {
      {"below the installation folder", OsBits, FolderInstall, "", 17},
      {"in the Windows folder", OsBits, FolderWindows, "", 17},
      {"a folder item", OsBits | FolderItem, FolderInstall, "", 17},
      {"a custom folder too long", OsBits, FolderCustom, "C:\\" + std::string(300, 'f'), 17},
      {"for another system", OsWin95, FolderInstall, "", 0},
      {"beside the setup", OsBits | BesideSetup, FolderInstall, "", 0},
  };
  std::string prog = dir.path + "\\Prog";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Packaged> p;
    p.push_back(File("first.txt", "first"));
    p.push_back(File(c.folderKind == FolderCustom ? "short.txt" : longName, "long", 0));
    p.back().item.flags = c.flags;
    p.back().item.folderKind = c.folderKind;
    if (c.folderKind == FolderCustom) {
      p.back().item.strings.resize(10);
      p.back().item.strings[9] = c.folder;
    }
    p.push_back(File("after.txt", "after"));
    BuildSetup(At("setup.exe"), p);
    UseMessages(Messages({}));
    DestinationChecked = false;
    DeleteFileA((prog + "\\after.txt").c_str());
    InstallUnattended();
    EXPECT_EQ(InstallResult, c.result);
    // A failure rolls back what came before it.
    EXPECT_EQ(Text(prog + "\\first.txt"), c.result == 0 ? "first" : "");
    EXPECT_EQ(Exists(prog + "\\after.txt"), c.result == 0);
    if (c.result) {
      std::string named = c.folderKind == FolderCustom ? "short.txt" : longName.substr(0, PathCapacity - 1);
      EXPECT_EQ(std::string(ErrorArgument), named);
    }
    EXPECT_EQ(Leftovers(dir.path), 0);
  }
}

// A temporary name in use, by a file or by a folder, is skipped and left as it is.
TEST_F(Engine, TemporaryNamesPassOverWhatExists) {
  std::string prog = dir.path + "\\Prog";
  CreateDirectoryA(prog.c_str(), nullptr);
  // With A taken by a file and B by a folder, the engine must arrive at .$$C for notes.txt. The
  // second item has no such obstacles and serves as a comparison.
  WriteFileText(prog + "\\notes.$$A", "someone's file");
  CreateDirectoryA((prog + "\\notes.$$B").c_str(), nullptr);
  WriteFileText(prog + "\\notes.txt", "old notes");
  std::vector<Packaged> p;
  p.push_back(File("notes.txt", "new notes"));
  p.push_back(File("fresh.txt", "fresh"));
  BuildSetup(At("setup.exe"), p);
  UseMessages(Messages({}));
  DestinationChecked = false;
  InstallUnattended();
  EXPECT_EQ(InstallResult, 0);
  EXPECT_EQ(Text(prog + "\\notes.txt"), "new notes");
  EXPECT_EQ(Text(prog + "\\fresh.txt"), "fresh");
  // The obstacles concern the temporary name alone; the status still goes by whether the target
  // itself existed.
  EXPECT_EQ(Entry(0)->status, StatusReplaced);
  EXPECT_EQ(Entry(1)->status, StatusInstalled);
  EXPECT_EQ(Text(prog + "\\notes.$$A"), "someone's file");
  EXPECT_TRUE(GetFileAttributesA((prog + "\\notes.$$B").c_str()) & FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_FALSE(Exists(prog + "\\notes.$$C"));  // the name used, renamed into place
  RemoveDirectoryA((prog + "\\notes.$$B").c_str());
}

// A folder where the file should go is never replaced, however the file is put in place.
TEST_F(Engine, AFolderInTheTargetsPlaceStays) {
  std::string prog = dir.path + "\\Prog";
  CreateDirectoryA(prog.c_str(), nullptr);
  CreateDirectoryA((prog + "\\taken.txt").c_str(), nullptr);
  std::vector<Packaged> p;
  p.push_back(File("first.txt", "first"));
  p.push_back(File("taken.txt", "the file"));
  BuildSetup(At("setup.exe"), p);
  UseMessages(Messages({}));
  DestinationChecked = false;
  InstallUnattended();
  EXPECT_EQ(InstallResult, 22);
  EXPECT_EQ(std::string(ErrorArgument), prog + "\\taken.txt");
  EXPECT_FALSE(Exists(prog + "\\first.txt"));  // rolled back
  EXPECT_TRUE(GetFileAttributesA((prog + "\\taken.txt").c_str()) & FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_EQ(Leftovers(prog), 0);
  RemoveDirectoryA((prog + "\\taken.txt").c_str());
}

TEST_F(Engine, TargetsInUseAreComparedOrReplacedAtTheRestart) {
  std::string prog = dir.path + "\\Prog";
  CreateDirectoryA(prog.c_str(), nullptr);
  WriteFileText(prog + "\\same.dll", "identical content");
  WriteFileText(prog + "\\busy.dll", "old busy content");
  std::vector<Packaged> p;
  p.push_back(File("same.dll", "identical content"));
  p.push_back(File("busy.dll", "new busy content", 0, ReadOnlyAfter));
  BuildSetup(At("setup.exe"), p);
  {
    // The first file can be read while held and turns out identical. The second cannot be opened
    // at all, so it has to wait for the restart.
    Holder same(prog + "\\same.dll", "read"), busy(prog + "\\busy.dll", "none");
    ASSERT_TRUE(same.ok && busy.ok);
    InstallUnattended();
  }
  EXPECT_EQ(InstallResult, 0);
  EXPECT_EQ(Entry(0)->status, StatusReplaced);  // recognised as identical: nothing to do
  EXPECT_EQ(Entry(1)->status, StatusAtRestart);
  EXPECT_EQ(RebootMode, 1);
  EXPECT_EQ(Text(prog + "\\busy.dll"), "old busy content");  // untouched until the restart
  // The first free temporary name, which is why the letter is known in advance. The other item's
  // temporary copy is gone, since nothing needed replacing.
  std::string waiting = prog + "\\busy.$$A";
  EXPECT_EQ(Text(waiting), "new busy content");
  EXPECT_TRUE(ReadOnly(waiting));  // the file that will be put in place is the read-only one
  EXPECT_TRUE(RenameScheduled(waiting, prog + "\\busy.dll"));
  EXPECT_FALSE(Exists(prog + "\\same.$$A"));
  MakeWritable(waiting);
}

// Solid blocks decode forward once and split into their files in table order, each file
// under the rules of a file of its own: kept files, files for other systems, identical
// files in use and files in use due at the restart have their bytes decoded and passed over.
TEST_F(Engine, SolidBlocksSplitIntoTheirFilesInTableOrder) {
  // A member far larger than its neighbours, so that its data passes through the decoder in many
  // pieces before the next file begins.
  std::string big(300000, 0);
  for (size_t i = 0; i < big.size(); i++) big[i] = char((i * 2654435761u) >> 13);
  int run = 0;
  // Both formats must give the same files and statuses, although they hand out decoded data in
  // different portions.
  for (writer::Method method : {writer::Method::Zlib, writer::Method::Bzip2}) {
    SCOPED_TRACE(int(method));
    std::string prog = dir.path + "\\Solid" + std::to_string(run++);
    InstallDir[0] = 0;
    CopyText(InstallDir, PathCapacity, (prog + "\\").c_str());
    CreateDirectoryA(prog.c_str(), nullptr);
    WriteFileText(prog + "\\keep.txt", "kept by the user");
    WriteFileText(prog + "\\same.dll", "identical content");
    WriteFileText(prog + "\\busy.dll", "old busy content");
    WriteFileText(prog + "\\c-keep.txt", "also the user's");
    std::vector<Packaged> p;
    // A file of solid block n (1 and up); other items are outside every block.
    auto member = [&p](int block, Packaged file) {
      file.block = block;
      p.push_back(std::move(file));
    };
    p.push_back(File("first.txt", "an item of its own"));
    p.push_back(File("a.txt", "the block's first file", HasFileTimes));
    p.back().item.times = {0x11111111, 0x01D00000, 0x22222222, 0x01D00000, 0x33333333, 0x01D00000};
    p.back().block = 1;
    p.push_back(File("Folder\\", "", FolderItem));  // no data, between two members
    member(1, File("keep.txt", "packaged, not wanted", KeepExisting));
    p.push_back(File("other-os.txt", "for another system"));
    p.back().item.flags = OsWin95;
    // Left out for this system, but its bytes still lie in the block. If they were not passed
    // over, Data\big.bin would begin with this text.
    p.back().block = 1;
    member(1, File("Data\\big.bin", big));
    member(1, File("same.dll", "identical content"));
    member(1, File("busy.dll", "new busy content"));
    // An empty member takes nothing from the stream and must neither disturb the one after it nor
    // be skipped as a file.
    member(1, File("empty.txt", ""));
    member(1, File("last.txt", "the block's last file"));
    p.push_back(File("between.txt", "between two blocks"));
    member(2, File("b1.txt", "second block, first"));
    member(2, File("b2.txt", "second block, second"));
    // A block whose last member is kept: nothing reads it to its end.
    member(3, File("c1.txt", "third block"));
    member(3, File("c-keep.txt", "third block, kept", KeepExisting));
    // Comes after a block that was left before its end, and shows that the reader finds the next
    // stream by its offset and not by where the last one stopped.
    p.push_back(File("end.txt", "after the blocks"));
    // The program file has a new name in each round, as run has already been raised: setup1.exe,
    // then setup2.exe.
    BuildSetup(At("setup" + std::to_string(run) + ".exe"), p, method);
    UseMessages(Messages({}));
    DestinationChecked = false;
    {
      Holder same(prog + "\\same.dll", "read"), busy(prog + "\\busy.dll", "none");
      ASSERT_TRUE(same.ok && busy.ok);
      InstallUnattended();
    }
    EXPECT_EQ(InstallResult, 0);
    EXPECT_EQ(Text(prog + "\\first.txt"), "an item of its own");
    EXPECT_EQ(Text(prog + "\\a.txt"), "the block's first file");
    FileOwner f(FileOpenRead((prog + "\\a.txt").c_str()));
    FILETIME creation, access, write;
    GetFileTime(HANDLE(f.h), &creation, &access, &write);
    f.reset();
    EXPECT_EQ(write.dwLowDateTime, 0x33333333u);
    EXPECT_TRUE(GetFileAttributesA((prog + "\\Folder").c_str()) & FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_EQ(Text(prog + "\\keep.txt"), "kept by the user");
    EXPECT_FALSE(Exists(prog + "\\other-os.txt"));
    EXPECT_EQ(Text(prog + "\\Data\\big.bin"), big);
    EXPECT_EQ(Text(prog + "\\same.dll"), "identical content");
    EXPECT_EQ(Text(prog + "\\busy.dll"), "old busy content");  // until the restart
    EXPECT_EQ(Text(prog + "\\busy.$$A"), "new busy content");
    EXPECT_TRUE(RenameScheduled(prog + "\\busy.$$A", prog + "\\busy.dll"));
    EXPECT_EQ(Text(prog + "\\empty.txt"), "");
    EXPECT_EQ(Text(prog + "\\last.txt"), "the block's last file");
    EXPECT_EQ(Text(prog + "\\between.txt"), "between two blocks");
    EXPECT_EQ(Text(prog + "\\b1.txt"), "second block, first");
    EXPECT_EQ(Text(prog + "\\b2.txt"), "second block, second");
    EXPECT_EQ(Text(prog + "\\c1.txt"), "third block");
    EXPECT_EQ(Text(prog + "\\c-keep.txt"), "also the user's");
    EXPECT_EQ(Text(prog + "\\end.txt"), "after the blocks");
    EXPECT_EQ(Leftovers(prog), 1);  // the file that waits for the restart
    // An identical file that others may read is recognised as such (as a file of its own is).
    const uint16_t statuses[] = {StatusInstalled, StatusInstalled, 0, StatusNotCopied, 0, StatusInstalled,
                                 StatusReplaced, StatusAtRestart, StatusInstalled, StatusInstalled, StatusInstalled,
                                 StatusInstalled, StatusInstalled, StatusInstalled, StatusNotCopied, StatusInstalled};
    for (uint32_t i = 0; i < 16; i++) {
      EXPECT_EQ(Entry(i)->status, statuses[i]) << i;
    }
  }
  // Both rounds scheduled a replacement, so the request for a restart is withdrawn here.
  RebootMode = RebootNone;
}

// A solid block that does not hold what its members say is a clear failure: the member
// being written is removed, the user's file in its place stays, and the files installed
// before it are rolled back.
TEST_F(Engine, SolidBlockFailuresRemoveTheHalfWrittenFile) {
  std::string big(200000, 0);
  for (size_t i = 0; i < big.size(); i++) big[i] = char((i * 2654435761u) >> 13);
  struct Case { const char* what; BlockFault fault; };
  const Case cases[] = {
      {"the block holds more than its members", BlockFault::ExtraData},
      {"the block holds less than its members", BlockFault::MissingData},
      {"the block's stream is cut short", BlockFault::CutShort},
  };
  int n = 0;
  for (writer::Method method : {writer::Method::Zlib, writer::Method::Bzip2})
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      SCOPED_TRACE(int(method));
      std::string sub = "run" + std::to_string(n++);
      std::string folder = dir.path + "\\Prog\\" + sub;
      CreateDirectoryA((dir.path + "\\Prog").c_str(), nullptr);
      CreateDirectoryA(folder.c_str(), nullptr);
      WriteFileText(folder + "\\target.bin", "the user's file");
      std::vector<Packaged> p;
      p.push_back(File(sub + "\\first.txt", "first"));
      p.push_back(File(sub + "\\member.txt", "a member that is whole"));
      p.back().block = 1;
      p.push_back(File(sub + "\\target.bin", big));
      p.back().block = 1;
      p.push_back(File(sub + "\\after.txt", "after"));
      BuildSetup(At("setup.exe"), p, method, c.fault);
      UseMessages(Messages({}));
      DestinationChecked = false;
      InstallUnattended();
      // bzip2 gives nothing of a block (of its own) before it has all of it: a stream
      // cut short fails at the first member there.
      bool whole = !(c.fault == BlockFault::CutShort && method == writer::Method::Bzip2);
      EXPECT_EQ(InstallResult, 31);
      EXPECT_EQ(std::string(ErrorArgument), sub + (whole ? "\\target.bin" : "\\member.txt"));
      EXPECT_FALSE(Exists(folder + "\\first.txt"));
      EXPECT_FALSE(Exists(folder + "\\member.txt"));
      EXPECT_EQ(Text(folder + "\\target.bin"), "the user's file");
      EXPECT_FALSE(Exists(folder + "\\after.txt"));
      EXPECT_EQ(Leftovers(folder), 0);
    }
}

TEST_F(Engine, PreparationAsksTheVersionQuestionsFirst) {
  RealVersion real;
  ASSERT_TRUE(FindVersionedDll(real));
  std::string prog = dir.path + "\\Prog";
  CreateDirectoryA(prog.c_str(), nullptr);
  // A real DLL with real version data stands in for the user's newer copy. The packaged content is
  // plain text, since the engine compares with the version stored in the table.
  ASSERT_TRUE(CopyFileA(real.path.c_str(), (prog + "\\newer.dll").c_str(), FALSE));
  std::vector<Packaged> p;
  p.push_back(File("newer.dll", "an older build", CompareVersion));
  p.back().item.version.fileVersionHigh = real.ms - 1;
  p.push_back(File("uninst.exe", "unwritten", CompareVersion));  // the uninstaller never reaches the rule
  p.back().item.status = StatusUninstaller;
  BuildSetup(At("setup.exe"), p);
  UseMessages(Messages({}));  // message 29 empty: kept without asking
  InstallUnattended();
  EXPECT_EQ(InstallResult, 0);
  // Preparation turns the outcome of the version rule into this flag on the entry. The copying
  // step then treats the item like any other file to be kept and need not ask again.
  EXPECT_TRUE(Entry(0)->flags & KeepExisting);
  EXPECT_EQ(Entry(0)->status, StatusNotCopied);
  EXPECT_NE(Text(prog + "\\newer.dll"), "an older build");
  EXPECT_FALSE(Entry(1)->flags & KeepExisting);

  // With the question, the answer comes before any file is copied.
  std::vector<Packaged> q;
  // A second file in front of the DLL makes the order visible: it must still be missing after the
  // question has been answered.
  q.push_back(File("first.txt", "first"));
  q.push_back(File("newer.dll", "an older build", CompareVersion));
  q.back().item.version.fileVersionHigh = real.ms - 1;
  BuildSetup(At("setup.exe"), q);
  UseMessages(Messages({{29, "Replace %s?"}}));
  Answer = IDYES;
  Asked.clear();
  DestinationChecked = true;
  ASSERT_EQ(PrepareInstallation(), 1);
  EXPECT_EQ(Asked.size(), 1u);
  EXPECT_FALSE(Exists(prog + "\\first.txt"));
  // The same stages as an unattended run, taken one by one: prepare, step until nothing is left,
  // complete. Splitting them lets the test look at the state in between.
  while (InstallStep()) {
  }
  CompleteInstallation();
  EXPECT_EQ(Text(prog + "\\newer.dll"), "an older build");
  // Still the one question from the preparation: copying and completing did not ask a second time.
  EXPECT_EQ(Asked.size(), 1u);
}

TEST_F(Engine, PreparationFailures) {
  std::vector<Packaged> p;
  p.push_back(File("a.txt", "a"));
  BuildSetup(At("setup.exe"), p);
  // The program file holding the data cannot be opened.
  CopyText(SourcePath, PathCapacity, At("gone.exe").c_str());
  EXPECT_EQ(PrepareInstallation(), 0);
  EXPECT_EQ(InstallResult, 16);
  // The message for error 16 needs the name of the file that failed to open, and finds it in
  // ErrorArgument.
  EXPECT_EQ(std::string(ErrorArgument), At("gone.exe"));
  EXPECT_FALSE(InstallInProgress);
  // The user declines creating the folder: not started, nothing asked a second time.
  CopyText(SourcePath, PathCapacity, At("setup.exe").c_str());
  CopyText(InstallDir, PathCapacity, At("NotYet\\").c_str());
  DestinationChecked = false;
  UseMessages(Messages({{6, "Create %s?"}}));
  Answer = IDNO;
  EXPECT_EQ(PrepareInstallation(), 0);
  // The folder check's own result is handed on: -1 stands for a refusal by the user, as opposed to
  // the positive error numbers.
  EXPECT_EQ(InstallResult, -1);
  EXPECT_FALSE(Exists(At("NotYet")));
  // The destination page passed: no second folder check.
  DestinationChecked = true;
  Asked.clear();
  // The answer is still No, so a second folder check would have ended this preparation too. It
  // succeeds because the flag skips that check.
  EXPECT_EQ(PrepareInstallation(), 1);
  EXPECT_TRUE(Asked.empty());
  StopInstallation();
  // Stopping closes the program file and marks the handle, and an installation that was prepared
  // but never stepped is ended by it.
  EXPECT_EQ(DataHandle, InvalidFile);
  EXPECT_FALSE(InstallInProgress);
}

namespace {
// The installing page as the user cancels it while the second item is being decoded.
void CancelDuringSecondItem(bool) {
  // ItemIndex counts from 0, so 1 is the second item. The test of InstallInProgress keeps the
  // cancel from running again once the installation has been stopped.
  if (ItemIndex == 1 && InstallInProgress) {
    PageResult = 2;
    UserCancelled = true;
    StopInstallation();
  }
}
}  // namespace

TEST_F(Engine, CancelDuringACopyLosesNothing) {
  std::string prog = dir.path + "\\Prog";
  CreateDirectoryA(prog.c_str(), nullptr);
  WriteFileText(prog + "\\big.bin", "the user's big file");
  // Large enough for the reader to call the message hook while this item is under way; a tiny file
  // might be finished before the hook is called.
  std::string big(400000, 0);
  for (size_t i = 0; i < big.size(); i++) big[i] = char((i * 2654435761u) >> 13);
  std::string key = Unique("Software\\TarnelEngineTest\\Cancel");
  std::vector<Packaged> p;
  // Already unpacked and held when the cancel comes. It must vanish without being put in place or
  // merged, since held items wait for a completion that never takes place.
  p.push_back(File("held.reg", "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\" + key + "]\r\n\"V\"=\"1\"\r\n", SelfRegister, RegFile));
  p.push_back(File("big.bin", big));
  p.push_back(File("after.txt", "after"));
  BuildSetup(At("setup.exe"), p);
  Hooks.pumpMessages = CancelDuringSecondItem;
  InstallUnattended();
  Hooks.pumpMessages = nullptr;
  // Proves that the hook did reach its condition; otherwise the checks below would test an
  // ordinary run.
  EXPECT_EQ(PageResult, 2);
  // TearDown does not cover these two globals, so they are put back here for the next test.
  PageResult = 0;
  UserCancelled = false;
  EXPECT_EQ(InstallResult, 0);  // a cancel is not a failure
  EXPECT_FALSE(InstallInProgress);
  EXPECT_EQ(Text(prog + "\\big.bin"), "the user's big file");
  EXPECT_FALSE(Exists(prog + "\\held.reg"));
  EXPECT_FALSE(Exists(prog + "\\after.txt"));
  EXPECT_EQ(Leftovers(dir.path), 0);
  EXPECT_EQ(ReadString(HKEY_CURRENT_USER, key.c_str(), "V"), "<absent>");
}

// The bzip2 library, when built without stdio, expects the program to supply this function and
// calls it on internal errors. The test calls it directly to set off the same handling.
extern "C" void bz_internal_error(int errcode);

namespace {
// The bzip2 library reporting one of its internal faults while a file's data decodes
// (the reader's first calls come before the decoding proper starts).
void FaultDuringTheFile(bool) {
  static int calls;
  // The short-circuit order means that calls are counted only while the first item is being worked
  // on; the second such call raises the fault.
  if (InstallInProgress && ItemIndex == 0 && ++calls == 2) bz_internal_error(1007);
}
}  // namespace

// The fault ends the process (the library's state is corrupt and the handler never
// returns), so the test runs the installation in a second copy of this program.
TEST_F(Engine, DecoderFaultEndsTheRunAndRemovesTheHalfWrittenFile) {
  std::string big(2000000, 0);
  for (size_t i = 0; i < big.size(); i++) big[i] = char((i * 2654435761u) >> 13);
  // The variable marks the second copy. The same test body thus plays two parts: with the variable
  // set it runs the installation and should die in it, without it, it starts that copy and
  // inspects the remains.
  if (const char* folder = getenv("TARNEL_FAULT_FOLDER")) {
    CopyText(InstallDir, PathCapacity, (std::string(folder) + "\\Prog\\").c_str());
    std::vector<Packaged> p;
    p.push_back(File("big.bin", big));
    BuildSetup(std::string(folder) + "\\setup.exe", p);
    Hooks.pumpMessages = FaultDuringTheFile;
    InstallUnattended();
    // Reached only if the fault handler returned, and then the copy ends with a test failure and
    // not with the expected exit code.
    ADD_FAILURE() << "the installation ran on past the fault";
    return;
  }
  std::string prog = dir.path + "\\Prog";
  CreateDirectoryA(prog.c_str(), nullptr);
  WriteFileText(prog + "\\big.bin", "the user's big file");
  char self[MAX_PATH];
  GetModuleFileNameA(nullptr, self, sizeof self);
  // The filter must repeat this test's name exactly. After a rename, the copy would run no test
  // and the exit code below would not match.
  std::string command = std::string("\"") + self + "\" --gtest_filter=Engine.DecoderFaultEndsTheRunAndRemovesTheHalfWrittenFile";
  SetEnvironmentVariableA("TARNEL_FAULT_FOLDER", dir.path.c_str());  // the copy inherits it
  long code = testsupport::RunAndWait(command);
  // Removed again, or every process started later would inherit it, and a repeat of this test
  // would take itself for the copy.
  SetEnvironmentVariableA("TARNEL_FAULT_FOLDER", nullptr);
  EXPECT_EQ(code, long(DecoderFaultExitCode));
  EXPECT_EQ(Text(prog + "\\big.bin"), "the user's big file");
  // The copy died in the middle of writing, so the handler itself has to remove the temporary
  // file; no ordinary cleanup runs after it.
  EXPECT_EQ(Leftovers(dir.path), 0);
}

TEST_F(Engine, FontsSharedFilesAndTheKeptUninstaller) {
  std::string prog = dir.path + "\\Prog";
  CreateDirectoryA(prog.c_str(), nullptr);
  char fonts[MAX_PATH];
  ASSERT_TRUE(GetSpecialFolderPath(fonts, 0x14));
  RemoveTrailingBackslash(fonts);
  std::string fontName = Unique("tarnel") + ".ttf", sharedName = Unique("tarnelshared") + ".dll";
  std::string font = std::string(fonts) + "\\" + fontName, shared = SystemDir() + "\\" + sharedName;
  std::vector<unsigned char> dejavu = ReadFileBytes("Z:\\usr\\share\\fonts\\truetype\\dejavu\\DejaVuSans.ttf");
  ASSERT_FALSE(dejavu.empty());
  std::string key = Unique("Software\\TarnelEngineTest\\Forced");
  std::string script = "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\" + key + "]\r\n\"Again\"=\"yes\"\r\n";
  // Identical to the packaged script and marked to be kept, so nothing is copied. A merged value
  // can therefore only come from the forced registration.
  WriteFileText(prog + "\\present.reg", script);
  // An uninstaller whose log was closed: it ends with an end record that carries a log.
  std::string uninstaller = "MZ old uninstaller";
  // The length is given because the text contains zero bytes, at which the plain conversion from a
  // literal would stop.
  uninstaller += std::string("\x7F\x7F\x02\x00\x00\x00\x00\x00", 8);
  WriteFileText(prog + "\\uninst.exe", uninstaller);

  std::vector<Packaged> p;
  p.push_back(File("fonts\\" + fontName, std::string(dejavu.begin(), dejavu.end())));
  p.back().item.folderKind = 3;
  p.push_back(File("lib\\" + sharedName, "shared library", SharedFile));
  p.back().item.folderKind = 2;
  p.push_back(File("present.reg", script, SelfRegister | KeepExisting, RegFile));
  p.push_back(File("uninst.exe", "new uninstaller"));
  p.back().item.status = StatusUninstaller;
  BuildSetup(At("setup.exe"), p);
  HKEY counts;  // the system's key of shared-file counts (a fresh prefix may lack it)
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, SharedDllsKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &counts, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(counts);
  // This language flag makes the engine keep an uninstaller that is already there instead of
  // writing the packaged one.
  UseMessages(Messages({}), LangKeepUninstaller);
  ForceRegistration = true;
  Shown.clear();
  ProgressPage = {reinterpret_cast<void*>(1), nullptr, RecordText};

  // Run in stages, because the held state of the shared file can be seen only between the last
  // step and the completion.
  ASSERT_EQ(PrepareInstallation(), 1);
  while (InstallStep()) {
  }
  EXPECT_EQ(InstallResult, 0);
  // The shared file waits under its temporary name until the completion.
  EXPECT_EQ(Entry(1)->status, StatusHeld);
  EXPECT_FALSE(Exists(shared));
  ASSERT_NE(HeldName(Entry(1)), nullptr);
  EXPECT_TRUE(Exists(HeldName(Entry(1))));
  CompleteInstallation();

  EXPECT_EQ(Entry(0)->status, StatusInstalled);
  EXPECT_EQ(ReadString(HKEY_LOCAL_MACHINE, FontListKey(), "DejaVu Sans (TrueType)"), fontName);
  EXPECT_EQ(Entry(1)->status, StatusInstalled);
  EXPECT_EQ(Text(shared), "shared library");
  DWORD type;
  std::vector<BYTE> count;
  ASSERT_TRUE(ReadValue(HKEY_LOCAL_MACHINE, SharedDllsKey, shared.c_str(), &type, &count));
  // A count of 1 as little-endian bytes: the file was new, and it was counted once in spite of
  // passing through two stages.
  EXPECT_EQ(count, (std::vector<BYTE>{1, 0, 0, 0}));
  EXPECT_EQ(Entry(2)->status, StatusNotCopied);
  EXPECT_EQ(ReadString(HKEY_CURRENT_USER, key.c_str(), "Again"), "yes");  // merged again under /F
  std::string kept = Text(prog + "\\uninst.exe");  // kept; the completion appends its log
  // The first 18 characters are the whole of "MZ old uninstaller"; what follows them is the part
  // the log may replace.
  EXPECT_EQ(kept.substr(0, 18), "MZ old uninstaller");
  EXPECT_EQ(kept.find("new uninstaller"), std::string::npos);
  EXPECT_EQ(std::string(UninstallerPath), prog + "\\uninst.exe");
  int reports = 0;
  for (auto& s : Shown) reports += s.first == 1010;
  EXPECT_EQ(reports, 3);  // the kept uninstaller shows no progress of its own
  EXPECT_EQ(Leftovers(dir.path), 0);

  // Unregistered before it is deleted, because a font in use by the system keeps its file open.
  UnregisterFont(font.c_str());
  DeleteFileA(font.c_str());
  DeleteFileA(shared.c_str());
  DeleteValue(HKEY_LOCAL_MACHINE, SharedDllsKey, shared.c_str());
  RegDeleteKeyA(HKEY_CURRENT_USER, key.c_str());
}

TEST_F(Engine, TypeLibrariesRegisterThroughTheAutomationLibrary) {
  std::string system = SystemDir() + "\\activeds.tlb", copy = At("tarnel.tlb");
  ASSERT_TRUE(CopyFileA(system.c_str(), copy.c_str(), FALSE));
  Item lib;
  lib.flags = OsBits | SelfRegister;
  lib.extraFlags = TypeLibrary;
  lib.status = StatusInstalled;
  lib.strings = fixture::Strings("tarnel.tlb");
  UseTable({lib});
  CopyText(TargetPath, LongPathCapacity, copy.c_str());
  EXPECT_EQ(RegisterItem(FirstItem), 1);

  // Where the system now finds the library: the installed copy.
  std::wstring wide(copy.begin(), copy.end());
  // The widening copies character by character, which is right for plain ASCII paths such as
  // these.
  ITypeLib* tl = nullptr;
  // REGKIND_NONE loads the library without registering it. Any other kind might write the very
  // entry that the test is about to check.
  ASSERT_EQ(LoadTypeLibEx(wide.c_str(), REGKIND_NONE, &tl), S_OK);
  TLIBATTR* attr = nullptr;
  ASSERT_EQ(tl->GetLibAttr(&attr), S_OK);
  wchar_t guid[64];
  StringFromGUID2(attr->guid, guid, 64);
  char key[160];
  // The key is built from the library's id, its version in hexadecimal and its locale: version 1.0
  // with locale 0 gives "TypeLib\{id}\1.0\0\win32". The default value of that key is the path of
  // the file.
  wsprintfA(key, "TypeLib\\%ls\\%x.%x\\%x\\win32", guid, attr->wMajorVerNum, attr->wMinorVerNum, attr->lcid);
  // The attributes belong to the library object, so they are given back before the object is
  // released.
  tl->ReleaseTLibAttr(attr);
  tl->Release();
  std::string registered = ReadString(HKEY_CLASSES_ROOT, key, "");
  if (registered.rfind("\\\\?\\", 0) == 0) registered = registered.substr(4);  // Wine writes the long form
  EXPECT_EQ(CompareNoCase(registered.c_str(), copy.c_str()), 0) << key << ": " << registered;

  // Give the system its own registration back.
  std::wstring original(system.begin(), system.end());
  // The test's registration points into a temporary folder that is about to go; registering the
  // system's own file overwrites it.
  if (LoadTypeLibEx(original.c_str(), REGKIND_REGISTER, &tl) == S_OK) tl->Release();
}

namespace {
SIZE_T PeakPrivate;
SIZE_T PrivateBytes() {
  PROCESS_MEMORY_COUNTERS_EX m{};
  m.cb = sizeof m;
  GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&m), sizeof m);
  return m.PagefileUsage;  // committed private memory (Wine leaves PrivateUsage at 0)
}
// Runs as the message hook during the copy and keeps the highest reading, since memory that was
// freed again would not show in a measurement at the end.
void SampleMemory(bool) {
  SIZE_T now = PrivateBytes();
  if (now > PeakPrivate) PeakPrivate = now;
}
}  // namespace

TEST_F(Engine, LargeFilesAreCopiedInConstantMemory) {
  const size_t size = 96u << 20;
  std::vector<Packaged> p;
  {
    // The scope and the two calls at its end free the test's own copies of the 96 MB. They must be
    // gone before the base value is taken, or memory freed later could hide what the engine uses.
    std::string content(size, 0);
    // One changed byte in every 4096 gives neighbouring pages different content while the file
    // still compresses quickly and well.
    for (size_t i = 0; i < size; i += 4096) content[i] = char(i >> 12);
    p.push_back(File("large.bin", content));
    BuildSetup(At("setup.exe"), p);
    p[0].content.clear();
    p[0].content.shrink_to_fit();
  }
  PeakPrivate = 0;
  SIZE_T before = PrivateBytes();
  Hooks.pumpMessages = SampleMemory;  // the stream reader calls it every few kilobytes
  InstallUnattended();
  Hooks.pumpMessages = nullptr;
  EXPECT_EQ(InstallResult, 0);
  EXPECT_EQ(Entry(0)->status, StatusInstalled);
  // A peak of 0 would mean that the hook was never called, and the limit below would then hold
  // without proving anything.
  ASSERT_GT(PeakPrivate, 0u);
  // The limit is 4 MB above the base for a file of 96 MB, so neither the packed nor the unpacked
  // file could be held whole.
  EXPECT_LT(PeakPrivate, before + (4u << 20)) << "the copy must not hold the file in memory";
  FileOwner f(FileOpenRead((dir.path + "\\Prog\\large.bin").c_str()));
  ASSERT_TRUE(f.valid());
  EXPECT_EQ(FileSize(f.h), size);
  // The checksum is taken from the file on disk, so the test does not have to load the large
  // content for a comparison.
  EXPECT_EQ(FileChecksum(f.h), Entry(0)->checksum);
}

TEST_F(Engine, HeldFilesArePutInPlaceAtTheCompletion) {
  std::string prog = dir.path + "\\Prog";
  CreateDirectoryA(prog.c_str(), nullptr);
  // A component whose old copy is installed and registered.
  std::string component = prog + "\\engine_regok.dll";
  ASSERT_TRUE(CopyFileA((ExeDir() + "\\engine_regok.dll").c_str(), component.c_str(), FALSE));
  // Makes the old copy look registered. Unregistering removes this file and registering writes it
  // anew with the folder's name, so its content shows how far the engine got.
  WriteFileText(component + ".registered", "old registration");
  std::vector<unsigned char> dll = ReadFileBytes(ExeDir() + "\\engine_regok.dll");
  // A shared file that another program holds when the completion comes.
  std::string sharedName = Unique("tarnelbusy") + ".dll", shared = SystemDir() + "\\" + sharedName;
  WriteFileText(shared, "old shared");

  std::vector<Packaged> p;
  p.push_back(File("engine_regok.dll", std::string(dll.begin(), dll.end()), SelfRegister));
  p.push_back(File(sharedName, "new shared"));
  // Kind 2 leads to the System folder, outside the test's own folder, which is why the file has a
  // unique name and is deleted at the end.
  p.back().item.folderKind = 2;
  BuildSetup(At("setup.exe"), p);
  ASSERT_EQ(PrepareInstallation(), 1);
  while (InstallStep()) {
  }
  ASSERT_EQ(InstallResult, 0);
  EXPECT_EQ(Entry(0)->status, StatusHeld);
  EXPECT_EQ(Text(component + ".registered"), "old registration");  // nothing happens before the completion
  // Copied now, because the completion releases the held names and HeldName returns null
  // afterwards. The empty text avoids building a string from null if nothing was held.
  std::string heldShared = HeldName(Entry(1)) ? HeldName(Entry(1)) : "";
  {
    // The other program takes the file only after it has been unpacked, so the completion is the
    // first to meet the lock and must itself change over to replacement at the restart.
    Holder busy(shared, "none");
    ASSERT_TRUE(busy.ok);
    CompleteInstallation();
  }
  EXPECT_EQ(Entry(0)->status, StatusReplaced);
  // The component was held just like the shared file, but nothing blocks its target, so the same
  // completion puts it in place at once.
  EXPECT_EQ(ReadFileBytes(component), dll);
  // The old copy was unregistered and the new one registered in its folder.
  EXPECT_EQ(CompareNoCase(Text(component + ".registered").c_str(), prog.c_str()), 0) << Text(component + ".registered");
  EXPECT_EQ(Entry(1)->status, StatusAtRestart);
  EXPECT_EQ(RebootMode, 1);
  EXPECT_EQ(Text(shared), "old shared");
  EXPECT_EQ(Text(heldShared), "new shared");
  EXPECT_TRUE(RenameScheduled(heldShared, shared));
  EXPECT_EQ(HeldName(Entry(0)), nullptr);
  EXPECT_EQ(HeldName(Entry(1)), nullptr);
  DeleteFileA(shared.c_str());
  DeleteFileA(heldShared.c_str());
}

TEST_F(Engine, AnUninstallerWithoutInlineDataIsClosedBeforeItIsPutInPlace) {
  std::vector<Packaged> p;
  p.push_back(File("uninst.exe", "the stream alone is not the uninstaller"));
  p.back().item.status = StatusUninstaller;
  BuildSetup(At("setup.exe"), p);
  // Set explicitly, since an uninstaller is made of the inline block followed by the stream, and
  // an earlier test may have left a size behind.
  Archive.inlineFileData = nullptr;
  Archive.inlineFileDataSize = 0;
  ASSERT_EQ(PrepareInstallation(), 1);
  while (InstallStep()) {
  }
  EXPECT_EQ(InstallResult, 0);
  std::string path = dir.path + "\\Prog\\uninst.exe";
  // The entry gives up its special status and no error is raised, but the stream is not written:
  // the file exists and is empty.
  EXPECT_EQ(Entry(0)->status, 0);
  EXPECT_TRUE(Exists(path));
  EXPECT_EQ(Text(path), "");
  // Opening for writing would fail if the engine still had the file open without sharing it.
  FileOwner f(FileOpenWrite(path.c_str()));  // no handle of ours is left open on it
  EXPECT_TRUE(f.valid());
  EXPECT_EQ(std::string(UninstallerPath), path);
  // No completion follows here, so this closes the program file and ends the installation.
  StopInstallation();
}
