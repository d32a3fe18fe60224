// The [install] table: the flags each scope and architecture gives the setup info, the
// per-user default folder, the later messages only where a setup may show them, the
// manifests without elevation, the package manifest's scope and architecture, and the
// refusal of what a per-user installation cannot do (each naming file:line:key).
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <set>

#include "format/look.h"
#include "format/messages.h"
#include "model.h"
#include "pe_resources.h"
#include "support/testsupport.h"

namespace fs = std::filesystem;
using mksetup::BuildError;
using mksetup::LoadProject;
using mksetup::Project;
using testsupport::TempDir;

namespace {

// Puts the two possible source files next to project.toml, since the cases name them by bare file
// name, and returns the project's path. The checks are EXPECT and not ASSERT because a fatal
// assertion can only stand in a function that returns void. The project's name is fixed, so a
// second call with the same dir takes the place of the first project.
std::string Write(const TempDir& dir, const std::string& text) {
  for (const char* name : {"a.txt", "b.dll"})
    EXPECT_TRUE(testsupport::WriteFileText((fs::path(dir.path) / name).string(), "x"));
  std::string path = (fs::path(dir.path) / "project.toml").string();
  EXPECT_TRUE(testsupport::WriteFileText(path, text));
  return path;
}

uint32_t Flags2(const Project& p) { return LoadU32(&p.setupInfo[setup_info::Flags2]); }
// Only the scope and architecture bits are compared. The same word holds other choices, such as
// Setup2StandardExitCodes, which must not disturb these cases.
const uint32_t TargetBits = Setup2ScopeUser | Setup2ScopeAsk | Setup2Native64 | Setup2Arm64;

// The radio buttons of the welcome page's look.
std::set<int> WelcomeRadios(const std::vector<uint8_t>& info) {
  // The setup info holds one 32-bit offset per page, four bytes apart, starting at PageLooks. An
  // offset of zero means the page has no look, and the set stays empty. As the result is a set, a
  // comparison checks which radio buttons exist, not how often or in what order they are listed.
  std::set<int> ids;
  uint32_t at = LoadU32(info.data() + setup_info::PageLooks + 4 * PageWelcome);
  if (!at) return ids;
  PageLook look;
  // Copied out rather than cast, because an offset into a byte vector promises no alignment for
  // the structure.
  memcpy(&look, info.data() + at, sizeof look);
  for (uint32_t i = 0; i < look.pageControlCount; ++i) {
    ControlEntry e;
    // The control table's offset counts from the start of this page look, not from the start of
    // the setup info, so both offsets are added.
    memcpy(&e, info.data() + at + look.pageControlTable + sizeof e * i, sizeof e);
    if (e.kind == ControlRadioButton) ids.insert(e.id);
  }
  return ids;
}

}  // namespace

TEST(BuilderTarget, ScopeAndArchitectureSetTheirFlags) {
  // Each row gives the [install] text and what must follow from it. Scope "user" alone moves the
  // default folder to #LocalAppData#\Programs; "ask" keeps Program Files even when default-scope
  // is "user". The architecture "arm64" sets two bits, Setup2Native64 and Setup2Arm64, while "x64"
  // sets only the first.
  const struct {
    const char* table;
    uint32_t flags;
    const char* folder;
    const char* scope;
    const char* arch;
  } cases[] = {
      {"", 0, "#Program Files#\\P", "machine", "x86"},
      {"[install]\nscope = \"machine\"\narch = \"x86\"\n", 0, "#Program Files#\\P", "machine", "x86"},
      {"[install]\nscope = \"user\"\n", Setup2ScopeUser, "#LocalAppData#\\Programs\\P", "user", "x86"},
      {"[install]\nscope = \"ask\"\n", Setup2ScopeAsk, "#Program Files#\\P", "ask", "x86"},
      {"[install]\nscope = \"ask\"\ndefault-scope = \"user\"\n", Setup2ScopeAsk | Setup2ScopeUser,
       "#Program Files#\\P", "ask", "x86"},
      {"[install]\narch = \"x64\"\n", Setup2Native64, "#Program Files#\\P", "machine", "x64"},
      {"[install]\narch = \"arm64\"\nscope = \"user\"\n", Setup2Native64 | Setup2Arm64 | Setup2ScopeUser,
       "#LocalAppData#\\Programs\\P", "user", "arm64"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.table);
    TempDir dir;
    // The order of the pieces matters: product is a top-level key, so it has to come before the
    // first table header, or TOML would count it as part of that table.
    Project p = LoadProject(Write(dir, std::string("product = \"P\"\n") + c.table + "[[file]]\nsource = \"a.txt\"\n"), {});
    EXPECT_EQ(Flags2(p) & TargetBits, c.flags);
    EXPECT_EQ(p.languages[0].block.defaultFolder, c.folder);
    EXPECT_EQ(p.scope, c.scope);
    EXPECT_EQ(p.arch, c.arch);
    // Neither program asks for elevation unless the setup installs for the machine alone.
    bool user = std::string(c.scope) != "machine";
    // A project without resources counts as not asInvoker, so a machine setup passes with no
    // resources or with resources that leave the flag off. For "user" and "ask" the resources must
    // exist and carry the flag.
    EXPECT_EQ(p.resources.has_value() && p.resources->asInvoker, user);
    // The later messages only where the setup may show them: others stay as before.
    size_t messages = p.languages[0].block.groups[GroupMessages]->size();
    bool later = std::string(c.scope) == "ask" || std::string(c.arch) != "x86";
    bool asked = std::string(c.scope) == "ask";
    // The list ends at the last message the setup may need, so its size is that index plus one.
    // "ask" reaches MessageScopeMe; a 64-bit architecture without "ask" stops at
    // MessageElevationFailed; "user" on x86 needs none of the later ones and keeps
    // BaseMessageCount.
    EXPECT_EQ(messages, asked ? size_t(MessageScopeMe + 1) : later ? size_t(MessageElevationFailed + 1)
                                                                   : size_t(BaseMessageCount));
    // An asked scope is chosen on the welcome page: two radio buttons with their captions,
    // the messages of features the project does not use empty between.
    const std::vector<std::string>& texts = *p.languages[0].block.groups[GroupMessages];
    std::set<int> welcome = WelcomeRadios(p.setupInfo);
    const std::set<int> choice = {IdScopeEveryone, IdScopeMe};
    EXPECT_EQ(welcome, asked ? choice : std::set<int>());
    if (asked) {
      EXPECT_EQ(texts[MessageScopeEveryone], "Install for all users of this computer (needs administrator rights)");
      EXPECT_EQ(texts[MessageScopeMe], "Install only for me");
      // Messages are found by index, so the unused ones keep their places; leaving them out would
      // shift the scope texts behind them.
      for (int m = MessageDowngrade; m <= MessageDownloadMismatch; ++m) EXPECT_EQ(texts[size_t(m)], "") << m;
    }
    // Guards the indexing below, as the short list of a plain x86 setup ends before these
    // messages. An "ask" row on x86 also gets here, and there the text names x64: only "arm64"
    // changes it.
    if (later) {
      EXPECT_EQ((*p.languages[0].block.groups[GroupMessages])[MessageNeeds64Bit],
                std::string("P needs a 64-bit version of Windows: this setup installs it for ") +
                    (std::string(c.arch) == "arm64" ? "ARM64." : "x64."));
      EXPECT_NE((*p.languages[0].block.groups[GroupMessages])[MessageScopeQuestion].find("for everyone"),
                std::string::npos);
    }
  }
}

// A text from [texts.messages] replaces the built-in one, and its {arch} is filled in while the
// project loads: "64-bit only ({arch})" becomes "64-bit only (x64)".
TEST(BuilderTarget, TheLaterMessagesTakeTheProjectsTexts) {
  TempDir dir;
  Project p = LoadProject(Write(dir, "product = \"P\"\n[install]\narch = \"x64\"\n[texts.messages]\n"
                                     "needs-64-bit = \"64-bit only ({arch})\"\n[[file]]\nsource = \"a.txt\"\n"),
                          {});
  EXPECT_EQ((*p.languages[0].block.groups[GroupMessages])[MessageNeeds64Bit], "64-bit only (x64)");
}

TEST(BuilderTarget, MachineOnlyItemsAreRefusedWithTheirKey) {
  struct Case {
    const char* what;
    std::string project;
    std::string expect;  // fragment after "project.toml:"
  };
  const std::string user = "product = \"P\"\n[install]\nscope = \"user\"\n";
  const std::string ask = "product = \"P\"\n[install]\nscope = \"ask\"\n";
  const Case cases[] = {
      {"system folder", user + "[[file]]\nsource = \"b.dll\"\nfolder = \"system\"\n",
       "6:10: file[0].folder: an item in the System folder needs the machine's rights"},
      {"fonts folder", ask + "[[file]]\nsource = \"a.txt\"\nfolder = \"fonts\"\n",
       "6:10: file[0].folder: an item in the Fonts folder needs the machine's rights, which a setup with "
       "install.scope = \"ask\" may not have"},
      {"windows folder", user + "[[file]]\nsource = \"a.txt\"\nfolder = \"windows\"\n", "file[0].folder: an item in the Windows"},
      {"custom below Program Files",
       user + "[[file]]\nsource = \"a.txt\"\nfolder = \"custom\"\nfolder-path = \"#program files#\\\\Acme\"\n",
       "7:15: file[0].folder-path: an item below #Program Files#"},
      {"shared count", user + "[[file]]\nsource = \"b.dll\"\nfolder = \"appdata\"\nshared = true\n",
       "7:10: file[0].shared: a shared-file count"},
      {"registration", ask + "[[file]]\nsource = \"b.dll\"\nregister = \"component\"\n",
       "6:12: file[0].register: a registration"},
      {"default folder", user + "[folder]\ndefault = \"#Program Files#\\\\P\"\n",
       "5:11: folder.default: a default folder below #Program Files#"},
      {"folder recorded under HKLM", user + "[folder]\nregistry = { root = \"HKLM\", key = \"Software\\\\P\" }\n",
       "folder.registry.root: recording the folder under HKLM"},
      {"folder recorded in a Windows INI file",
       user + "[folder]\nini = { file = \"#Windows#\\\\p.ini\", section = \"P\", key = \"Dir\" }\n",
       "folder.ini.file: recording the folder in an INI file below #Windows#"},
      {"uninstaller key under HKLM", user + "[uninstall]\nkeys = [{ root = \"HKLM\", key = \"Software\\\\P\" }]\n",
       "uninstall.keys[0].root: removing a key under HKLM"},
      {"uninstaller value under HKLM",
       user + "[uninstall]\nvalues = [{ root = \"HKLM\", key = \"Software\\\\P\", value = \"V\" }]\n",
       "uninstall.values[0].root: removing a value under HKLM"},
      {"all-users with a scope", ask + "[uninstall]\nall-users = true\n",
       "5:13: uninstall.all-users: with install.scope the scope decides"},
      {"unknown scope", "product = \"P\"\n[install]\nscope = \"everyone\"\n",
       "3:9: install.scope: unknown value \"everyone\""},
      {"unknown arch", "product = \"P\"\n[install]\narch = \"ia64\"\n", "3:8: install.arch: unknown value \"ia64\""},
      {"default scope without asking", user + "default-scope = \"user\"\n",
       "install.default-scope: default-scope needs scope = \"ask\""},
      {"asked default", ask + "default-scope = \"ask\"\n", "install.default-scope: the default of a scope that asks"},
      {"unknown install key", "product = \"P\"\n[install]\nscopes = \"user\"\n", "install.scopes: unknown key"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    std::string path = Write(dir, c.project);
    try {
      LoadProject(path, {});
      ADD_FAILURE() << c.what << ": accepted";
    } catch (const BuildError& e) {
      std::string m = e.what();
      // Searching backwards from position 0 can match only at the start, so this demands that the
      // message begins with the project's path.
      EXPECT_EQ(m.rfind(path + ":", 0), 0u) << c.what << ": " << m;
      // The fragment may stand anywhere in the message. Where a case leaves out line and column,
      // only the key and the wording are pinned.
      EXPECT_NE(m.find(c.expect), std::string::npos) << c.what << ": " << m;
    }
  }
  // A machine setup keeps every one of them; an asking one may record under HKLM and name
  // HKLM keys (a per-user run maps the record to HKCU, its uninstaller leaves the HKLM ones).
  TempDir dir;
  // No [install] table here: the scope defaults to the machine, and the same items that were
  // refused above load.
  EXPECT_NO_THROW(LoadProject(Write(dir, "product = \"P\"\n[[file]]\nsource = \"b.dll\"\nfolder = \"system\"\n"
                                         "shared = true\nregister = \"component\"\n"),
                              {}));
  EXPECT_NO_THROW(LoadProject(Write(dir, ask + "[folder]\nregistry = { root = \"HKLM\", key = \"Software\\\\P\" }\n"
                                               "[uninstall]\nkeys = [{ root = \"HKLM\", key = \"Software\\\\P\" }]\n"),
                              {}));
}

TEST(BuilderTarget, ManifestAsksForNoElevation) {
  const std::string m =
      "<assembly><trustInfo><security><requestedPrivileges>\n"
      "  <requestedExecutionLevel level=\"requireAdministrator\" uiAccess=\"false\"/>\n"
      "</requestedPrivileges></security></trustInfo></assembly>";
  // Only the level changes; the uiAccess attribute beside it has to survive.
  std::string changed = mksetup::WithoutElevation(m);
  EXPECT_NE(changed.find("<requestedExecutionLevel level=\"asInvoker\" uiAccess=\"false\"/>"), std::string::npos);
  EXPECT_EQ(changed.find("requireAdministrator"), std::string::npos);
  // A manifest that already says asInvoker comes back unchanged, so applying the function twice
  // does no harm.
  EXPECT_EQ(mksetup::WithoutElevation(changed), changed);
  EXPECT_EQ(mksetup::WithoutElevation("<assembly></assembly>"), "");
  // The level must belong to requestedExecutionLevel itself. Here it stands on the next element,
  // x, and the result is the same as for a manifest without the element.
  EXPECT_EQ(mksetup::WithoutElevation("<assembly><requestedExecutionLevel/><x level=\"a\"/></assembly>"), "");
}
