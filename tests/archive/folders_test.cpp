// Folder macros, the installation-folder rules and path spelling. The rules run over
// fake system look-ups (on both platforms); under Wine the real look-ups are checked
// against the real registry, INI files, shell folders and file system.
#ifdef _WIN32
// The shell's headers come before the archive layout (both name a FolderItem).
#include <windows.h>
#include <shlobj.h>
#endif
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "archive/language.h"
#include "common/path.h"
#include "common/state.h"
#include "platform/hooks.h"
#include "platform/macros.h"
#include "support/testsupport.h"
#include "writer/writer.h"

namespace {

// Registry, INI and file names ignore case on Windows, so the fake stores its keys lowered and
// lowers what it is asked for. The cast to unsigned char matters: tolower is undefined for
// negative values, which a plain char can hold.
std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return s;
}

// A small Windows: folders, registry values, INI entries and shell folders.
struct FakeSystem {
  std::string windows = "C:\\WINDOWS", system = "C:\\WINDOWS\\system32";
  // Keyed by root, key, value name and the 64-bit flag, so the same value can hold different data
  // in the two views. The key and value name are stored in lower case.
  std::map<std::tuple<uint32_t, std::string, std::string, bool>, std::string> registry;
  // Kept apart from the values so that a key can exist without the value asked for: the look-up
  // then answers QueryNoValue instead of QueryNoKey.
  std::set<std::string> keys;  // lower-case "root:key" of keys that exist
  std::map<std::tuple<std::string, std::string, std::string>, std::string> ini;
  // Entries made directly, without Folder, must use a lower-case path themselves, or the look-ups
  // miss them.
  std::map<std::string, std::string> names;  // lower-case path -> stored name of its last part
  std::map<int, std::string> shell;
  // Holds the caller's spelling, not the lowered one, and also the queries that found nothing, so
  // a test can compare the exact order of attempts.
  std::vector<std::string> queries;  // "root:key:value" in order
  uint32_t year = 2024, month = 3, day = 5;

  void Folder(const std::string& path) {
    // Registers path and its parents with their stored spelling.
    for (size_t at = path.find('\\', 3); ; at = path.find('\\', at + 1)) {
      std::string p = at == std::string::npos ? path : path.substr(0, at);
      names[Lower(p)] = p.substr(p.rfind('\\') + 1);
      if (at == std::string::npos) break;
    }
  }
  void Value(uint32_t root, const std::string& key, const std::string& value, const std::string& data, bool wow64 = false) {
    // The set of keys has no 64-bit flag: a value added for either view makes the key exist in
    // both.
    keys.insert(std::to_string(root) + ":" + Lower(key));
    registry[{root, Lower(key), Lower(value), wow64}] = data;
  }
};
// The look-ups below are lambdas without captures, so this pointer is how they reach the test's
// system. It must point to a living FakeSystem whenever one of them runs.
FakeSystem* Fake;

const char CurrentVersion[] = "Software\\Microsoft\\Windows\\CurrentVersion";

SystemLookups FakeLookups() {
  SystemLookups l{};
  l.localDate = [](uint32_t* y, uint32_t* m, uint32_t* d) { *y = Fake->year; *m = Fake->month; *d = Fake->day; };
  l.windowsFolder = [](char* b, uint32_t cap) -> uint32_t {
    // An empty name stands for a system that gives no answer, which is reported as length 0 with
    // the buffer left alone.
    if (Fake->windows.empty()) return 0;
    CopyText(b, cap, Fake->windows.c_str());
    return uint32_t(strlen(b));
  };
  l.systemFolder = [](char* b, uint32_t cap) -> uint32_t {
    CopyText(b, cap, Fake->system.c_str());
    return uint32_t(strlen(b));
  };
  l.queryValue = [](uint32_t root, const char* key, const char* value, bool wow64, char* b, uint32_t cap) -> int {
    // Logged before the look-up, so failed attempts count too. A null value name appears as
    // "(default)". The 64-bit flag is not logged, so the list cannot tell the two views apart.
    Fake->queries.push_back(std::to_string(root) + ":" + key + ":" + (value ? value : "(default)"));
    // The key is tested before the value because the two failures have different results, and code
    // that falls back may treat them differently.
    if (!Fake->keys.count(std::to_string(root) + ":" + Lower(key))) return QueryNoKey;
    auto it = Fake->registry.find({root, Lower(key), Lower(value ? value : ""), wow64});
    if (it == Fake->registry.end()) return QueryNoValue;
    CopyText(b, cap, it->second.c_str());
    return QueryOk;
  };
  l.readIni = [](const char* file, const char* section, const char* key, char* b, uint32_t cap) -> uint32_t {
    auto it = Fake->ini.find({Lower(file), Lower(section), Lower(key)});
    // A missing entry gives an empty text and length 0; there is no separate failure result.
    CopyText(b, cap, it == Fake->ini.end() ? "" : it->second.c_str());
    return uint32_t(strlen(b));
  };
  l.folderExists = [](const char* path) -> int {
    std::string p = Lower(path);
    // A trailing backslash is dropped because names has none, but "c:\", at three characters,
    // keeps it.
    if (p.size() > 3 && p.back() == '\\') p.pop_back();
    // The fake has no file attribute: a stored name with a dot counts as a file. "tool.exe" is
    // therefore known to foundName but is no folder here, and neither is "My.App". The count comes
    // first because operator[] would otherwise add an empty entry.
    return Fake->names.count(p) && Fake->names[p].find('.') == std::string::npos;
  };
  l.foundName = [](const char* path, char* name) -> int {
    // Finds files and folders alike and gives only the last part in its stored spelling. The path
    // must come without a trailing backslash, which is not removed here.
    auto it = Fake->names.find(Lower(path));
    if (it == Fake->names.end()) return 0;
    CopyText(name, PathCapacity, it->second.c_str());
    return 1;
  };
  l.specialFolder = [](char* b, int folder) -> int {
    auto it = Fake->shell.find(folder);
    // The buffer stays untouched on failure, as the test on the real system expects of
    // GetSpecialFolderPath.
    if (it == Fake->shell.end()) return 0;
    CopyText(b, PathCapacity, it->second.c_str());
    return 1;
  };
  return l;
}

class Folders : public ::testing::Test {
 protected:
  testsupport::WorkBuffers buffers;
  FakeSystem fake;
  // Initialised when the fixture is constructed, before SetUp replaces the globals, so these two
  // hold the values that TearDown puts back.
  SystemLookups saved = Lookups;
  bool savedNT = IsNT;
  void SetUp() override {
    Fake = &fake;
    Lookups = FakeLookups();
    IsNT = true;
    fake.Value(2, CurrentVersion, "ProgramFilesDir", "C:\\Program Files");
    // The trailing backslash is deliberate: "#CommonFiles#" must come out without it.
    fake.Value(2, CurrentVersion, "CommonFilesDir", "C:\\Program Files\\Common Files\\");
    // The same value name in the 64-bit view, with data that shows in the result which view a
    // macro has read.
    fake.Value(2, CurrentVersion, "ProgramFilesDir", "C:\\Program Files (64)", true);
    // The numbers are CSIDL values: 5 personal documents, 16 desktop directory, 26 application
    // data, 28 local application data, 40 profile. RealSystem checks the same five macros through
    // the named constants.
    fake.shell = {{5, "C:\\Users\\me\\Documents"}, {16, "C:\\Users\\me\\Desktop"}, {26, "C:\\Users\\me\\AppData\\Roaming"},
                  {28, "C:\\Users\\me\\AppData\\Local"}, {40, "C:\\Users\\me"}};
    // The folder name contains a '#' so that scanning an inserted value again for macros would
    // change the result.
    CopyText(InstallDir, PathCapacity, "D:\\Apps\\Tool#1");
    CopyText(SourcePath, PathCapacity, "C:\\setup.exe");
  }
  void TearDown() override {
    Lookups = saved;
    IsNT = savedNT;
    Fake = nullptr;
  }
  // Expands twice: a null buffer gives the length n, then a buffer of exactly n + 1 bytes must
  // give the same length. The buffer is filled with 'x' because zeros would hide a missing
  // terminator.
  static std::string Expand(const std::string& text) {
    uint32_t n = ExpandMacros(nullptr, text.c_str(), 65500);
    std::vector<char> out(n + 1, 'x');
    EXPECT_EQ(ExpandMacros(out.data(), text.c_str(), n + 1), n);
    return out.data();
  }
};

}  // namespace

TEST_F(Folders, ExpandsEveryMacroOfTheTable) {
  // Besides the names, the rows fix how '#' pairs up. A closing '#' does not open the next token,
  // so "#Windows#System#" leaves "System#" as text. A lone '#' stays, while an unknown or empty
  // token vanishes together with both signs: "a#b#c" gives "ac". "#Date#" pads month and day to
  // two digits, "#Month#" and "#Day#" do not.
  struct Case { const char* text; const char* expected; } cases[] = {
      {"#Windows#", "C:\\WINDOWS"},
      {"#System#\\drivers", "C:\\WINDOWS\\system32\\drivers"},
      {"#CommonFiles#", "C:\\Program Files\\Common Files"},  // its trailing backslash goes
      {"#Program Files#\\Tool", "C:\\Program Files\\Tool"},
      {"#Program Files (x64)#\\Tool", "C:\\Program Files (64)\\Tool"},
      {"#MyDocuments#", "C:\\Users\\me\\Documents"},
      {"#Desktop#", "C:\\Users\\me\\Desktop"},
      {"#AppData#", "C:\\Users\\me\\AppData\\Roaming"},
      {"#LocalAppData#", "C:\\Users\\me\\AppData\\Local"},
      {"#UserDir#", "C:\\Users\\me"},
      {"#installdir#\\bin", "D:\\Apps\\Tool#1\\bin"},  // any case; the value is not scanned again
      {"#INSTALLDIR#\\bin", "D:\\Apps\\Tool#1\\bin"},
      {"#SourceDir#\\readme.txt", "C:\\readme.txt"},
      {"#Date#", "20240305"},
      {"#Year#-#Month#-#Day#", "2024-3-5"},
      {"no macro here", "no macro here"},
      {"Rate 100#", "Rate 100#"},
      {"a#b#c", "ac"},
      {"x##y", "xy"},
      {"#Windows#System#", "C:\\WINDOWSSystem#"},
      {"#Windows##System#", "C:\\WINDOWSC:\\WINDOWS\\system32"},
      {"#Unknown Folder (old)#end", "end"},
      {"#a token far longer than any name of the table#!", "!"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(Expand(c.text), c.expected) << c.text;
}

TEST_F(Folders, FallbacksWhenTheSystemDoesNotAnswer) {
  // Each row takes something away from the system and names the substitute. With NT and no profile
  // folder, "#UserDir#" is the application data folder less its last part:
  // "C:\Users\me\AppData\Roaming" gives "C:\Users\me\AppData". Local application data replaces
  // that last part instead. A token without a substitute stays in the text, and for
  // "#CommonFiles#" the unresolved text even gets "\Common Files" appended.
  struct Case {
    const char* what;
    bool nt;
    // CSIDL numbers removed from the fixture's shell folders for this row.
    std::vector<int> missingShell;
    // With noCurrentVersion the key itself is absent, so noCommonFiles makes no difference then;
    // alone, it removes just the one value.
    bool noCurrentVersion, noCommonFiles;
    std::string windows;
    const char* text;
    const char* expected;
  } cases[] = {
      {"no current-version key", true, {}, true, false, "C:\\WINDOWS", "#Program Files#\\Tool", "#Program Files#\\Tool"},
      {"common files from program files", true, {}, false, true, "C:\\WINDOWS", "#CommonFiles#", "C:\\Program Files\\Common Files"},
      {"common files with no key at all", true, {}, true, false, "C:\\WINDOWS", "#CommonFiles#", "#CommonFiles#\\Common Files"},
      {"unknown shell folder keeps the token", true, {5}, false, false, "C:\\WINDOWS", "#MyDocuments#\\a", "#MyDocuments#\\a"},
      {"app data, NT", true, {26}, false, false, "C:\\WINDOWS", "#AppData#", "C:\\WINDOWS\\Profiles\\Administrator\\Application Data"},
      {"app data, 95", false, {26}, false, false, "C:\\WINDOWS\\", "#AppData#", "C:\\WINDOWS\\Application Data"},
      {"local app data from app data, NT", true, {28}, false, false, "C:\\WINDOWS", "#LocalAppData#",
       "C:\\Users\\me\\AppData\\Local Settings\\Application Data"},
      {"local app data, NT, neither", true, {26, 28}, false, false, "C:\\WINDOWS", "#LocalAppData#",
       "C:\\WINDOWS\\Profiles\\Administrator\\Local Settings\\Application Data"},
      {"local app data, 95", false, {28}, false, false, "C:\\WINDOWS", "#LocalAppData#", "C:\\WINDOWS\\Application Data"},
      {"user folder, 95", false, {40}, false, false, "C:\\WINDOWS", "#UserDir#", "C:\\WINDOWS"},
      {"user folder, NT", true, {40}, false, false, "C:\\WINDOWS", "#UserDir#", "C:\\Users\\me\\AppData"},
      {"user folder, NT, no app data", true, {26, 40}, false, false, "C:\\WINDOWS", "#UserDir#", "c:\\"},
      {"a drive root keeps its backslash", true, {}, false, false, "C:\\", "#Windows#", "C:\\"},
      {"one trailing backslash goes", true, {}, false, false, "C:\\WIN\\\\", "#Windows#", "C:\\WIN\\"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh system for each row, so that what one row lacks is not supplied by an earlier one.
    // Fake points to it only while the loop body runs.
    FakeSystem f;
    f.windows = c.windows;
    if (!c.noCurrentVersion) {
      f.Value(2, CurrentVersion, "ProgramFilesDir", "C:\\Program Files");
      if (!c.noCommonFiles) f.Value(2, CurrentVersion, "CommonFilesDir", "C:\\Common");
    }
    f.shell = fake.shell;
    for (int m : c.missingShell) f.shell.erase(m);
    Fake = &f;
    IsNT = c.nt;
    EXPECT_EQ(Expand(c.text), c.expected);
  }
  // The last row's system ended with the loop body, so the pointer must return to the fixture's
  // before the next expansion.
  Fake = &fake;
  CopyText(SourcePath, PathCapacity, "setup.exe");
  EXPECT_EQ(Expand("#SourceDir#"), "setup.exe");  // no backslash: the whole path
}

TEST_F(Folders, ExpansionLengthCapacityAndPlace) {
  const char* text = "#Windows#\\#InstallDir#";
  const std::string whole = "C:\\WINDOWS\\D:\\Apps\\Tool#1";
  // The length excludes the terminator: 10 characters of Windows folder, a backslash and 14 of
  // installation folder make 25.
  EXPECT_EQ(ExpandMacros(nullptr, text, 65500), whole.size());
  char small[8];
  memset(small, 'x', sizeof small);
  // The result is still the full 25, not the 7 characters that fit, so a caller can notice the cut
  // by comparing it with the capacity.
  EXPECT_EQ(ExpandMacros(small, text, sizeof small), whole.size());  // cut, still terminated
  EXPECT_STREQ(small, whole.substr(0, 7).c_str());
  EXPECT_EQ(ExpandMacros(small, text, 0), whole.size());  // capacity 0: not touched
  // The 'C' is left from the call before; a terminator written despite capacity 0 would have
  // replaced it.
  EXPECT_EQ(small[0], 'C');
  // In place, as the target path is expanded, gives what a separate buffer gets.
  CopyText(TargetPath, LongPathCapacity, text);
  // Source and destination are the same buffer, so the text being read must not be overwritten
  // while macros are still to be expanded.
  ExpandMacros(TargetPath, TargetPath, PathCapacity);
  EXPECT_EQ(std::string(TargetPath), whole);
  // An expansion beyond the work area is cut at its last character.
  std::string many;
  for (int i = 0; i < 5000; i++) many += "#Program Files#";  // 16 characters each, 80,000 in all
  EXPECT_EQ(ExpandMacros(nullptr, many.c_str(), 65500), 65499u);
  std::string longText(70000, 'a');
  // Plain text has the same limit as macro values. The length returned here is that of the cut
  // text, 65499 characters, with one byte of the 65500 left for the terminator.
  EXPECT_EQ(ExpandMacros(nullptr, longText.c_str(), 65500), 65499u);
}

TEST_F(Folders, LanguageFolderRules) {
  namespace lb = language_block;
  struct Case {
    const char* what;
    writer::LanguageFields fields;
    const char* expected;
    // When given, the list must match completely and in order, so an additional look-up fails the
    // test as well.
    std::vector<std::string> queries;  // empty: not checked
  };
  // Builds the registry form of the rule. An argument left out stays an absent optional, which the
  // language block stores as offset 0; that differs from a string that is present.
  auto lang = [](std::optional<std::string> def, uint32_t root = 0, std::optional<std::string> key = {},
                 std::optional<std::string> value = {}) {
    writer::LanguageFields l;
    l.defaultFolder = def;
    l.folderRegistryRoot = root;
    l.folderRegistryKey = key;
    l.folderRegistryValue = value;
    return l;
  };
  // Registers "C:\Apps" and "C:\Apps\Tool" as folders too, and the program file itself, whose dot
  // makes folderExists reject it.
  fake.Folder("C:\\Apps\\Tool\\tool.exe");
  fake.Folder("C:\\Program Files\\Tool");
  fake.Folder("C:\\My.App");
  // A short name with its long spelling as the stored name. The folder below it gets its own
  // entry, so "c:\progra~1\TOOL" is found and comes out as "c:\Program Files\Tool".
  fake.names["c:\\progra~1"] = "Program Files";
  fake.names["c:\\progra~1\\tool"] = "Tool";
  // Lower case on purpose: the result "c:\Apps\Tool" shows that the folders take their stored
  // spelling while the drive letter stays as written.
  fake.Value(1, "Software\\Tool", "Path", "c:\\apps\\tool\\tool.exe");
  fake.Value(1, "Software\\Tool", "Quoted", "\"C:\\Apps\\Tool\\tool.exe\" /run \"x\"");
  fake.Value(1, "Software\\Tool", "Open", "\"C:\\Apps\\Tool");
  fake.Value(1, "Software\\Tool", "Gone", "C:\\Apps\\Old");
  fake.Value(1, "Software\\Tool", "Short", "c:\\progra~1\\TOOL");
  fake.Value(1, "Software\\Tool", "", "C:\\Program Files\\Tool");
  // The dot is in the parent, not in the last part. No entry exists for "C:\My.App\tool", so the
  // rule has no folder to take and the default applies.
  fake.Value(1, "Software\\Tool", "Dotted", "C:\\My.App\\tool");
  fake.Value(2, "Software\\Tool", "InstallPath", "C:\\Program Files\\Tool");
  fake.Value(0, "Software\\Tool", "Path", "C:\\Apps");
  fake.Value(3, "Software\\Tool", "Path", "C:\\Apps\\Tool");
  // The key exists for the machine but holds no values, so the first query ends in QueryNoValue
  // and the rule must go on to the current user.
  fake.keys.insert("2:software\\hkcu-only");
  fake.Value(1, "Software\\HKCU-only", "Path", "C:\\Apps");
  // Section and key are written in lower case here because the fake lowers the "Setup" and "Dir"
  // of the rule before looking.
  fake.ini[{Lower("C:\\WINDOWS\\tool.ini"), "setup", "dir"}] = "C:\\Apps\\Tool";
  writer::LanguageFields ini = lang("C:\\Default");
  ini.folderIniFile = "#Windows#\\tool.ini";
  ini.folderIniSection = "Setup";
  ini.folderIniKey = "Dir";
  writer::LanguageFields iniAndRegistry = ini;
  iniAndRegistry.folderRegistryRoot = 1;
  iniAndRegistry.folderRegistryKey = "Software\\Tool";
  iniAndRegistry.folderRegistryValue = "";
  writer::LanguageFields iniMissing = ini;
  iniMissing.folderIniKey = "Other";
  writer::LanguageFields iniIncomplete = ini;
  // An absent section makes the rule incomplete, although the file and key alone would point to an
  // existing entry.
  iniIncomplete.folderIniSection.reset();

  // Root 4 asks root 2 first, then root 1, and a backslash splits the value name between them:
  // "Missing\Path" asks the machine for "Missing" and the user for "Path". Without a backslash
  // both get the same name. "#parent#" as the default means the folder above the one found:
  // "c:\apps\tool\tool.exe" names "c:\Apps\Tool", so the result is "c:\Apps".
  Case cases[] = {
      {"a drive root as written", lang("c:\\"), "c:\\", {}},
      {"macros of the default", lang("#Program Files#\\Tool"), "C:\\Program Files\\Tool", {}},
      {"parent of a program file", lang("#parent#", 1, "Software\\Tool", "Path"), "c:\\Apps", {"1:Software\\Tool:Path"}},
      {"#PARENT# in any case", lang("#PARENT#", 1, "Software\\Tool", "Path"), "c:\\Apps", {}},
      {"a program file names its folder", lang("C:\\Default", 1, "Software\\Tool", "Path"), "c:\\Apps\\Tool", {}},
      {"only the quoted part", lang("C:\\Default", 1, "Software\\Tool", "Quoted"), "C:\\Apps\\Tool", {}},
      {"an unclosed quote stays", lang("C:\\Default", 1, "Software\\Tool", "Open"), "C:\\Default", {}},
      {"a missing folder is ignored", lang("C:\\Default", 1, "Software\\Tool", "Gone"), "C:\\Default", {}},
      {"a dot in a folder is no file", lang("C:\\Default", 1, "Software\\Tool", "Dotted"), "C:\\Default", {}},
      {"a missing value", lang("C:\\Default", 1, "Software\\Tool", "None"), "C:\\Default", {}},
      {"a missing key", lang("C:\\Default", 1, "Software\\None", "Path"), "C:\\Default", {}},
      {"the default value", lang("C:\\Default", 1, "Software\\Tool"), "C:\\Program Files\\Tool", {"1:Software\\Tool:(default)"}},
      {"found folders take their stored spelling", lang("C:\\Default", 1, "Software\\Tool", "Short"), "c:\\Program Files\\Tool", {}},
      {"classes root", lang("C:\\Default", 0, "Software\\Tool", "Path"), "C:\\Apps", {"0:Software\\Tool:Path"}},
      {"users", lang("C:\\Default", 3, "Software\\Tool", "Path"), "C:\\Apps\\Tool", {"3:Software\\Tool:Path"}},
      {"other roots are the current user", lang("C:\\Default", 9, "Software\\Tool", "Path"), "c:\\Apps\\Tool", {"1:Software\\Tool:Path"}},
      {"machine first", lang("C:\\Default", 4, "Software\\Tool", "InstallPath\\Path"), "C:\\Program Files\\Tool",
       {"2:Software\\Tool:InstallPath"}},
      {"then the user's value name", lang("C:\\Default", 4, "Software\\Tool", "Missing\\Path"), "c:\\Apps\\Tool",
       {"2:Software\\Tool:Missing", "1:Software\\Tool:Path"}},
      {"one name for both", lang("C:\\Default", 4, "Software\\HKCU-only", "Path"), "C:\\Apps",
       {"2:Software\\HKCU-only:Path", "1:Software\\HKCU-only:Path"}},
      {"INI file with macros", ini, "C:\\Apps\\Tool", {}},
      {"the registry wins over the INI file", iniAndRegistry, "C:\\Program Files\\Tool", {}},
      {"a missing INI key", iniMissing, "C:\\Default", {}},
      {"an INI rule needs all three parts", iniIncomplete, "C:\\Default", {}},
      {"#parent# without a find leaves the folder", lang("#parent#"), "D:\\Apps\\Tool#1", {}},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Reset for each row: the last one expects the folder to stay as it was, so an earlier result
    // must not remain.
    CopyText(InstallDir, PathCapacity, "D:\\Apps\\Tool#1");
    // Cleared so that the comparison below sees this row's queries alone.
    fake.queries.clear();
    writer::Bytes block = writer::BuildLanguageBlock(c.fields);
    ResolveLanguageFolder(block.data());
    EXPECT_STREQ(InstallDir, c.expected);
    if (!c.queries.empty()) {
      EXPECT_EQ(fake.queries, c.queries);
    }
  }
}

TEST_F(Folders, NormalizePathCaseTakesTheStoredSpelling) {
  fake.Folder("c:\\Program Files\\Tool\\Data");
  // Only the short name is registered, not "c:\progra~1\tool". The expected "c:\Program
  // Files\Tool" therefore needs each part to be looked up below the prefix already corrected.
  fake.names["c:\\progra~1"] = "Program Files";
  fake.names["\\program files"] = "Program Files";
  fake.names["\\program files\\tool"] = "Tool";
  // The correction is all or nothing: with "missing" unknown, even the known "program files" keeps
  // its lower case. A trailing backslash goes, except at a drive root, and a network path is left
  // alone.
  struct Case { const char* path; const char* expected; } cases[] = {
      {"c:\\program files\\TOOL", "c:\\Program Files\\Tool"},
      {"C:\\PROGRAM FILES\\tool\\data", "C:\\Program Files\\Tool\\Data"},
      {"c:\\progra~1\\tool", "c:\\Program Files\\Tool"},
      {"c:\\program files\\tool\\", "c:\\Program Files\\Tool"},
      {"c:\\program files\\missing", "c:\\program files\\missing"},
      {"c:\\missing\\tool", "c:\\missing\\tool"},
      {"\\\\server\\share\\tool", "\\\\server\\share\\tool"},
      {"\\program files\\tool", "\\Program Files\\Tool"},
      {"c:\\", "c:\\"},
  };
  for (const Case& c : cases) {
    char path[PathCapacity];
    CopyText(path, sizeof path, c.path);
    NormalizePathCase(path);
    EXPECT_STREQ(path, c.expected) << c.path;
  }
  // A stored name that would not fit leaves the path as it was.
  std::string deep = "c:\\program files\\" + std::string(230, 'a');
  // The path has 247 characters; with this stored name in place of the last part it would need
  // 267. The known first folder must stay in lower case as well, since nothing is changed on
  // failure.
  fake.names[Lower(deep)] = std::string(250, 'A');
  char path[PathCapacity];
  CopyText(path, sizeof path, deep.c_str());
  NormalizePathCase(path);
  EXPECT_EQ(std::string(path), deep);
}

#ifdef _WIN32
// The real look-ups, under Wine's Windows.
namespace {
class RealSystem : public ::testing::Test {
 protected:
  testsupport::WorkBuffers buffers;
  testsupport::TempDir dir;
  // The process id keeps test processes that run at the same time from sharing a key.
  std::string key = "Software\\TarnelTest\\folders-" + std::to_string(GetCurrentProcessId());
  // Runs after tests that never made the key too; the error this gives is ignored.
  void TearDown() override { RegDeleteKeyA(HKEY_CURRENT_USER, key.c_str()); }
  void SetValue(const char* name, const std::string& data) {
    HKEY k;
    // A failed assertion returns from this helper only, so the test calling it would carry on.
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &k, nullptr), ERROR_SUCCESS);
    // The size of a REG_SZ value counts its terminator, hence the + 1.
    RegSetValueExA(k, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()), DWORD(data.size() + 1));
    RegCloseKey(k);
  }
  static std::string Expand(const char* text) {
    char out[PathCapacity];
    ExpandMacros(out, text, sizeof out);
    return out;
  }
};
// Applies to the system's answer the rule the macros follow: one trailing backslash goes, but
// "C:\" keeps its own.
std::string Trimmed(std::string s) {
  if (s.size() > 3 && s.back() == '\\') s.pop_back();
  return s;
}
}  // namespace

TEST_F(RealSystem, MacrosAskWindows) {
  char expected[MAX_PATH];
  GetWindowsDirectoryA(expected, MAX_PATH);
  EXPECT_EQ(Expand("#Windows#"), Trimmed(expected));
  GetSystemDirectoryA(expected, MAX_PATH);
  EXPECT_EQ(Expand("#System#"), Trimmed(expected));
  struct { const char* token; int csidl; } shell[] = {
      {"#AppData#", CSIDL_APPDATA}, {"#Desktop#", CSIDL_DESKTOPDIRECTORY}, {"#MyDocuments#", CSIDL_PERSONAL},
      {"#LocalAppData#", CSIDL_LOCAL_APPDATA}, {"#UserDir#", CSIDL_PROFILE},
  };
  for (auto& s : shell) {
    // Must succeed before the comparison, as expected would otherwise still hold the previous
    // folder.
    ASSERT_EQ(SHGetFolderPathA(nullptr, s.csidl, nullptr, 0, expected), S_OK) << s.token;
    EXPECT_EQ(Expand(s.token), Trimmed(expected)) << s.token;
  }
  HKEY k;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion", 0, KEY_READ, &k), ERROR_SUCCESS);
  // In and out: the buffer size in bytes going in, the size of the data coming back.
  DWORD n = sizeof expected;
  ASSERT_EQ(RegQueryValueExA(k, "ProgramFilesDir", nullptr, nullptr, reinterpret_cast<BYTE*>(expected), &n), ERROR_SUCCESS);
  RegCloseKey(k);
  EXPECT_EQ(Expand("#Program Files#\\Tool"), Trimmed(expected) + "\\Tool");
  // The folders depend on the system, so here it is enough that no '#' is left, which would mean
  // an unresolved token.
  EXPECT_EQ(Expand("#Program Files (x64)#").find('#'), std::string::npos);
  EXPECT_EQ(Expand("#CommonFiles#").find('#'), std::string::npos);
  SYSTEMTIME t;
  GetLocalTime(&t);
  EXPECT_EQ(Expand("#Year#"), std::to_string(t.wYear));
  EXPECT_EQ(Expand("#Date#").size(), 8u);
  // A folder the shell does not know leaves the buffer as it was.
  char buffer[MAX_PATH] = "unchanged";
  EXPECT_EQ(GetSpecialFolderPath(buffer, 0x7E), 0);
  EXPECT_STREQ(buffer, "unchanged");
  EXPECT_EQ(GetSpecialFolderPath(buffer, CSIDL_APPDATA), 1);
}

TEST_F(RealSystem, LanguageFolderFromTheRegistryAndAnIniFile) {
  // Real folders with their stored spelling; the registry names them in lower case.
  std::string apps = dir / "Apps", tool = apps + "\\Tool";
  ASSERT_TRUE(CreateDirectoryA(apps.c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryA(tool.c_str(), nullptr));
  ASSERT_TRUE(testsupport::WriteFileText(tool + "\\tool.exe", "MZ"));
  // Lower changes the whole path, temporary folder included, so a correct result must take its
  // spelling from the disk.
  SetValue("Path", Lower(tool) + "\\tool.exe");
  SetValue("Missing", dir / "nowhere");
  char before[MAX_PATH], after[MAX_PATH];
  GetCurrentDirectoryA(MAX_PATH, before);

  writer::LanguageFields l;
  l.defaultFolder = "#parent#";
  l.folderRegistryRoot = 1;
  l.folderRegistryKey = key;
  l.folderRegistryValue = "Path";
  writer::Bytes block = writer::BuildLanguageBlock(l);
  CopyText(InstallDir, PathCapacity, "C:\\Before");
  ResolveLanguageFolder(block.data());
  // Compared without case because the spelling of the temporary folder's own parts is not under
  // the test's control; the next check covers the part that is.
  EXPECT_EQ(Lower(InstallDir), Lower(apps));
  EXPECT_EQ(std::string(InstallDir).substr(std::string(InstallDir).size() - 4), "Apps");  // stored spelling
  GetCurrentDirectoryA(MAX_PATH, after);
  EXPECT_STREQ(after, before);  // the existence test leaves the current directory

  // Root 4: no such key under HKEY_LOCAL_MACHINE, so the user's value name is read.
  l.defaultFolder = "C:\\Default";
  l.folderRegistryRoot = 4;
  l.folderRegistryValue = "Machine\\Path";
  block = writer::BuildLanguageBlock(l);
  ResolveLanguageFolder(block.data());
  EXPECT_EQ(Lower(InstallDir), Lower(tool));
  // No backslash, so the one name serves both roots. The user's value exists but names a folder
  // that was not created, so the default is taken.
  l.folderRegistryValue = "Missing";
  block = writer::BuildLanguageBlock(l);
  ResolveLanguageFolder(block.data());
  EXPECT_STREQ(InstallDir, "C:\\Default");

  // An INI file beside the setup program.
  CopyText(SourcePath, PathCapacity, (dir / "setup.exe").c_str());
  ASSERT_TRUE(testsupport::WriteFileText(dir / "tool.ini", "[Setup]\r\nDir=" + Lower(apps) + "\r\n"));
  writer::LanguageFields i;
  i.defaultFolder = "C:\\Default";
  i.folderIniFile = "#SourceDir#\\tool.ini";
  i.folderIniSection = "Setup";
  i.folderIniKey = "Dir";
  block = writer::BuildLanguageBlock(i);
  ResolveLanguageFolder(block.data());
  // The INI value was lowered, and a drive letter has no stored spelling to take, so the first two
  // characters are expected lowered and the rest as on disk.
  EXPECT_EQ(std::string(InstallDir), Lower(apps).substr(0, 2) + apps.substr(2));  // the drive as written
}

TEST_F(RealSystem, NormalizePathCaseOnRealFolders) {
  std::string top = dir / "Program Files", tool = top + "\\Tool";
  ASSERT_TRUE(CreateDirectoryA(top.c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryA(tool.c_str(), nullptr));
  // Only the part below the temporary folder changes case, so compare from there.
  std::string path = dir.path + "\\program files\\TOOL";
  char buffer[PathCapacity];
  CopyText(buffer, sizeof buffer, path.c_str());
  NormalizePathCase(buffer);
  // Cut at the length of the temporary path, which works because a change of case does not alter
  // the length.
  EXPECT_EQ(std::string(buffer).substr(dir.path.size()), "\\Program Files\\Tool");
  CopyText(buffer, sizeof buffer, (dir.path + "\\program files\\missing").c_str());
  NormalizePathCase(buffer);
  // The existing "Program Files" keeps the spelling given, because the part after it was not
  // found.
  EXPECT_EQ(std::string(buffer), dir.path + "\\program files\\missing");
}
#endif
