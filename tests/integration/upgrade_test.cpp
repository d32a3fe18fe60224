// Finding the installed product by its id (archive/installed.h) and the upgrade decision
// (integration/upgrade.h), over a fake registry and file system, on both platforms.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "archive/installed.h"
#include "archive/messages.h"
#include "archive/state.h"
#include "common/path.h"
#include "common/state.h"
#include "engine/state.h"
#include "format/messages.h"
#include "integration/upgrade.h"
#include "platform/hooks.h"
#include "platform/state.h"
#include "support/testsupport.h"
#include "writer/writer.h"

namespace {

// The one key the fake registry knows. Its last part is the id that Setup writes into the identity
// block, so a lookup built from any other name ends in QueryNoKey.
const std::string Key = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{Tool-1}";

// What the fake system holds and records. The lookups and hooks are plain functions without a
// context argument, so they reach the running test's instance through the pointer, which SetUp
// sets.
struct Fake {
  std::map<std::pair<uint32_t, std::string>, std::string> values;  // (root, value name) below Key
  std::set<std::string> folders;
  std::vector<std::string> asked;
  int answer = AnswerNo;
} *fake;

// The root takes part only in the value lookup: a root with nothing listed answers QueryNoValue,
// not QueryNoKey. A null value name is looked up as the empty name.
int Query(uint32_t root, const char* key, const char* value, bool, char* out, uint32_t capacity) {
  if (Key != key) return QueryNoKey;
  auto it = fake->values.find({root, value ? value : ""});
  if (it == fake->values.end()) return QueryNoValue;
  CopyText(out, capacity, it->second.c_str());
  return QueryOk;
}
// Folders are kept without a trailing backslash, so one is stripped before the lookup: "D:\Tool\"
// and "D:\Tool" both find "D:\Tool". The comparison is case-sensitive.
int FolderExists(const char* path) {
  std::string p = path;
  if (!p.empty() && p.back() == '\\') p.pop_back();
  return fake->folders.count(p) ? 1 : 0;
}
// Keeps the finished text, so that a test can check both whether a question came and how it was
// worded.
int Answer(const char* text, uint32_t) {
  fake->asked.push_back(text);
  return fake->answer;
}

// The saved members are initialised when the fixture is constructed, before SetUp replaces the
// globals, and are not written again. That is why SetUp and TearDown can run several times within
// one test.
class Upgrade : public ::testing::Test {
 protected:
  testsupport::WorkBuffers buffers;
  Fake f;
  SystemLookups savedLookups = Lookups;
  HookTable savedHooks = Hooks;
  bool savedNT = IsNT;
  // These own the bytes that Archive and CurrentLanguageBlock point into. Setup assigns them anew,
  // which may move the bytes, so it has to set the pointers again afterwards.
  writer::Bytes identity, info, block;

  // The setup: version `own`, the product id, folder changeable on upgrade or not.
  void Setup(const std::string& own, bool changeable = false) {
    // Identity layout: four bytes of flags, the id, a closing zero. For "{Tool-1}" that is 4 + 8 +
    // 1 = 13 bytes. Only the first flag byte is filled, so the flag has to fit in it.
    identity = {uint8_t(changeable ? uint32_t(IdentityFolderChangeable) : 0u), 0, 0, 0};
    for (char c : std::string("{Tool-1}")) identity.push_back(uint8_t(c));
    identity.push_back(0);
    info = writer::BuildProductInfo(0, {own, "", "", ""});
    writer::LanguageFields l;
    l.productName = "Tool";
    // Sized to the full message count so that the index below is valid; the other messages stay
    // empty.
    std::vector<std::string> messages(MessageCount);
    messages[MessageDowngrade] = "Replace the newer %s?";
    l.groups[GroupMessages] = messages;
    block = writer::BuildLanguageBlock(l);
    Archive.productIdentity = identity.data();
    Archive.productIdentitySize = uint32_t(identity.size());
    Archive.productInfo = info.data();
    Archive.productInfoSize = uint32_t(info.size());
    CurrentLanguageBlock = block.data();
  }
  // An installation listed under root.
  void Installed(uint32_t root, const std::string& version, const std::string& folder = "C:\\Apps\\Tool") {
    f.values[{root, "UninstallString"}] = folder + "\\uninstall.exe";
    f.values[{root, "InstallLocation"}] = folder + "\\";
    f.values[{root, "DisplayVersion"}] = version;
    f.folders.insert(folder);
  }
  // Leaves the Fake's contents alone, as well as KeepInstalledLog and InstallFolderFixed, which
  // TearDown resets. InstallDir starts in a folder that Installed never uses by default, so a test
  // can see whether the decision moved it.
  void SetUp() override {
    fake = &f;
    Lookups = SystemLookups{};
    Lookups.queryValue = Query;
    Lookups.folderExists = FolderExists;
    Hooks.showMessage = Answer;
    IsNT = true;
    QuietMode = true;
    QuietFolder[0] = 0;
    AllowDowngrade = false;
    InstallResult = 0;
    CopyText(InstallDir, PathCapacity, "C:\\Program Files\\Tool\\");
  }
  // The archive and language pointers are cleared because the buffers behind them go away with the
  // fixture.
  void TearDown() override {
    Archive.productIdentity = Archive.productInfo = nullptr;
    CurrentLanguageBlock = nullptr;
    Lookups = savedLookups;
    Hooks = savedHooks;
    IsNT = savedNT;
    QuietMode = AllowDowngrade = KeepInstalledLog = InstallFolderFixed = false;
    QuietFolder[0] = 0;
    InstallResult = 0;
  }
};

}  // namespace

// The setup's own version comes first, the installed one second. Parts compare as numbers (1.10 is
// above 1.9), missing parts count as zero, and an installed version that is empty or not a number
// gives way to the setup.
TEST_F(Upgrade, UpgradeKindFollowsTheVersionRule) {
  EXPECT_EQ(UpgradeKindOf("2.0", "1.9.9"), UpgradeNewer);
  EXPECT_EQ(UpgradeKindOf("1.10", "1.9"), UpgradeNewer);
  EXPECT_EQ(UpgradeKindOf("1.2", "1.2.0.0"), UpgradeSame);
  EXPECT_EQ(UpgradeKindOf("1.9", "1.10"), UpgradeDowngrade);
  EXPECT_EQ(UpgradeKindOf("1.0", "edited by hand"), UpgradeNewer);
  EXPECT_EQ(UpgradeKindOf("1.0", ""), UpgradeNewer);
}

// The steps build on each other: entries and folders added or erased early still count further
// down, so their order matters.
TEST_F(Upgrade, FindsTheEntryUnderEitherRootWithItsFolderAndLog) {
  Setup("2.0");
  InstalledProduct found;
  EXPECT_FALSE(FindInstalledProduct(found));  // nothing listed

  Installed(RootLocalMachine, "1.5", "D:\\Tool");  // the other root than a per-user setup's
  ASSERT_TRUE(FindInstalledProduct(found));
  EXPECT_EQ(found.root, uint32_t(RootLocalMachine));
  EXPECT_STREQ(found.folder, "D:\\Tool\\");
  EXPECT_STREQ(found.version, "1.5");
  EXPECT_STREQ(found.uninstaller, "D:\\Tool\\uninstall.exe");
  EXPECT_STREQ(found.log, "D:\\Tool\\uninstall.exe");  // no file beside it

  Installed(RootCurrentUser, "1.7", "E:\\Mine");  // the setup's own root comes first
  ASSERT_TRUE(FindInstalledProduct(found));
  EXPECT_EQ(found.root, uint32_t(RootCurrentUser));
  EXPECT_STREQ(found.folder, "E:\\Mine\\");

  // Without InstallLocation: the uninstaller's folder; a quoted uninstaller is read inside its quotes.
  f.values.erase({RootCurrentUser, "InstallLocation"});
  f.values[{RootCurrentUser, "UninstallString"}] = "\"E:\\Mine\\uninstall.exe\"";
  ASSERT_TRUE(FindInstalledProduct(found));
  EXPECT_STREQ(found.folder, "E:\\Mine\\");
  EXPECT_STREQ(found.uninstaller, "E:\\Mine\\uninstall.exe");

  // An entry whose folder is gone does not count: the machine's is found instead.
  f.folders.erase("E:\\Mine");
  ASSERT_TRUE(FindInstalledProduct(found));
  EXPECT_EQ(found.root, uint32_t(RootLocalMachine));
  f.folders.erase("D:\\Tool");
  EXPECT_FALSE(FindInstalledProduct(found));
  // The struct still held the previous match; a failed search has to empty the folder.
  EXPECT_EQ(found.folder[0], 0);

  // Without a product id nothing is looked for, and the entry is named by the product.
  Archive.productIdentity = nullptr;
  // The folder is back and the machine's entry is still listed, so only the missing id can make
  // the search fail.
  f.folders.insert("D:\\Tool");
  EXPECT_FALSE(FindInstalledProduct(found));
  char key[2 * PathCapacity];
  ASSERT_TRUE(UninstallEntryKey(key, sizeof key));
  EXPECT_STREQ(key, "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Tool");
}

// Each row is a run of its own, with SetUp and TearDown called by hand around it.
TEST_F(Upgrade, DecisionsOfTheUnattendedRun) {
  struct Case {
    const char* what;
    const char* installed;  // null: nothing installed
    bool changeable, folderSwitch, allow;
    int answer;
    bool goOn, keep, fixed;
    const char* folder;  // InstallDir after the decision
    bool asked;
  };
  const Case cases[] = {
      {"nothing installed", nullptr, false, false, false, AnswerNo, true, false, false, "C:\\Program Files\\Tool\\", false},
      {"older installed", "1.4", false, false, false, AnswerNo, true, true, true, "C:\\Apps\\Tool\\", false},
      {"the same again", "2.0.0", false, false, false, AnswerNo, true, true, true, "C:\\Apps\\Tool\\", false},
      {"no version installed", "beta", false, false, false, AnswerNo, true, true, true, "C:\\Apps\\Tool\\", false},
      {"/T left aside", "1.4", false, true, false, AnswerNo, true, true, true, "C:\\Apps\\Tool\\", false},
      {"/T with change-folder", "1.4", true, true, false, AnswerNo, true, true, false, "F:\\Other\\", false},
      {"newer installed, refused", "2.1", false, false, false, AnswerNo, false, false, false, "C:\\Program Files\\Tool\\", true},
      {"newer installed, agreed", "2.1", false, false, false, AnswerYes, true, true, true, "C:\\Apps\\Tool\\", true},
      {"newer installed, /DOWNGRADE", "2.1", false, false, true, AnswerNo, true, true, true, "C:\\Apps\\Tool\\", false},
  };
  for (const Case& c : cases) {
    SetUp();
    // SetUp does not empty the fake, so the previous row's entry would still be found. Leftover
    // folders do no harm, since only a listed entry leads to them.
    f.values.clear();
    f.asked.clear();
    Setup("2.0", c.changeable);
    if (c.installed) Installed(RootCurrentUser, c.installed);
    f.answer = c.answer;
    AllowDowngrade = c.allow;
    if (c.folderSwitch) {
      CopyText(QuietFolder, sizeof QuietFolder, "F:\\Other");
      CopyText(InstallDir, PathCapacity, "F:\\Other\\");
    }
    EXPECT_EQ(MeetInstalledProduct(), c.goOn) << c.what;
    EXPECT_EQ(KeepInstalledLog, c.keep) << c.what;
    EXPECT_EQ(InstallFolderFixed, c.fixed) << c.what;
    EXPECT_STREQ(InstallDir, c.folder) << c.what;
    // QuietMode is on in every row, yet a downgrade without AllowDowngrade still has to reach the
    // message hook, exactly once.
    EXPECT_EQ(f.asked.size(), c.asked ? 1u : 0u) << c.what;
    if (c.asked) {
      EXPECT_EQ(f.asked[0], "Replace the newer 2.1?") << c.what;
    }
    EXPECT_EQ(InstallResult, c.goOn ? 0 : int32_t(MessageDowngradeRefused)) << c.what;
    if (!c.goOn) {
      // The argument is the installed version, 2.1, not the setup's own 2.0.
      EXPECT_STREQ(ErrorArgument, "2.1") << c.what;
    }
    // Resets KeepInstalledLog and InstallFolderFixed; otherwise the true left by one row could
    // show up in the refused row, which expects both false.
    TearDown();
  }
}
