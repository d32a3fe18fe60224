// The builder's project reading: defaults of a minimal project, the default look,
// source patterns, overrides, version resources, and the table of refused projects.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "look_layout.h"
#include "model.h"
#include "pe_version.h"
#include "support/testsupport.h"
#include "texts.h"

namespace fs = std::filesystem;
using mksetup::BuildError;
using mksetup::Bytes;
using mksetup::LoadProject;
using mksetup::Project;
using testsupport::TempDir;

namespace {
// Image n (from 1) of an image table payload, read in place as the setup reads it.
const uint8_t* TableImage(const std::vector<uint8_t>& table, uint32_t n) {
  uint32_t count = LoadU32(table.data() + image_table::Count);
  // Pictures are numbered from 1, so 0 is out of range just like a number above the count. The
  // check must come before the offset is read, since the table has no entry for either.
  if (n == 0 || n > count) return nullptr;
  // The offsets are 32-bit values in picture order, entry n - 1 for picture n, counted from the
  // start of the table. The pointer returned leads into the caller's buffer and is good only as
  // long as that buffer is unchanged.
  uint32_t offset = LoadU32(table.data() + image_table::Offsets + 4 * (n - 1));
  return offset ? table.data() + offset : nullptr;
}

// Tests call this again with the same name to give one folder a new project.toml, so they depend
// on the later text replacing the earlier one.
void Put(const TempDir& dir, const std::string& name, const std::string& text) {
  fs::path p = fs::path(dir.path) / name;
  fs::create_directories(p.parent_path());
  ASSERT_TRUE(testsupport::WriteFileText(p.string(), text));
}

// A count of zero or less gives an empty text.
std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// Error messages begin with the path handed to LoadProject, so tests that check that prefix keep
// this very string and compare against it.
std::string ProjectPath(const TempDir& dir) { return (fs::path(dir.path) / "project.toml").string(); }

// Neither the group nor the index is checked: the group must be present and the index inside it.
// The reference points into the language block, so the Project has to outlive it.
const std::string& Str(const writer::LanguageFields& l, int group, size_t index) {
  return (*l.groups[group])[index];
}

// The control ids of one page look's page (or header) table.
std::set<int> Ids(const Bytes& info, int page, bool header) {
  std::set<int> ids;
  // The setup info holds a row of 32-bit offsets, one per page. Zero stands for a page without a
  // look and gives an empty set, which lets a caller compare it like the others.
  uint32_t at = LoadU32(info.data() + setup_info::PageLooks + 4 * page);
  if (!at) return ids;
  PageLook look;
  // Copied out rather than read through a cast pointer, because a byte buffer promises no
  // alignment for the struct.
  memcpy(&look, info.data() + at, sizeof look);
  // The table offsets inside a PageLook count from the look itself, not from the start of the
  // setup info, so `at` has to be added.
  uint32_t table = at + (header ? look.headerControlTable : look.pageControlTable);
  int count = header ? look.headerControlCount : look.pageControlCount;
  for (int i = 0; i < count; ++i) {
    ControlEntry e;
    // Entries lie 32 bytes apart. The stride is written out here and in the other loops over
    // control tables, and must follow if the record changes.
    memcpy(&e, info.data() + table + 32 * i, sizeof e);
    ids.insert(e.id);
  }
  return ids;
}

}  // namespace

// The project gives a product and one file and nothing else, so the values checked here are the
// builder's defaults.
TEST(BuilderProject, MinimalProjectGetsACompleteEnglishSetup) {
  TempDir dir;
  Put(dir, "bin/hello.exe", "MZ not really");
  Put(dir, "project.toml", "product = \"Hello\"\n[[file]]\nsource = \"bin/hello.exe\"\n");
  Project p = LoadProject(ProjectPath(dir), {});
  ASSERT_EQ(p.languages.size(), 1u);
  const writer::LanguageFields& l = p.languages[0].block;
  EXPECT_EQ(*l.productName, "Hello");
  EXPECT_EQ(*l.defaultFolder, "#Program Files#\\Hello");
  EXPECT_EQ(l.pageSequence, (std::vector<uint8_t>{0, 3, 4, 5, 6}));  // no licence, no information
  // Compared with the whole mask because a plain truth test would pass with just one of the two
  // bits set.
  EXPECT_EQ(l.languageFlags & 0x2002, 0x2002);  // folder may change; picking appends the product
  EXPECT_EQ(l.languageFlags & 0x20, 0);        // no uninstaller, so no uninstall entry
  // Every group of the catalogue is there in full, with the product and title filled in;
  // of the messages the base ones, those a feature of the project words come only with it.
  // The destination page's gigabytes format waits aside: only a large setup carries it.
  for (int g = 0; g < 9; ++g) {
    // The messages group is left out because it is stored shorter than its catalogue. For the
    // destination group the comparison adds 1 to what is subtracted, which accounts for the one
    // text held apart.
    if (g != GroupMessages) {
      EXPECT_EQ(l.groups[g]->size(), mksetup::GroupSlots(g).size() - (g == PageDestination)) << g;
    }
  }
  EXPECT_EQ(p.languages[0].gigabytes, "%s GB");
  EXPECT_EQ(mksetup::GroupSlots(GroupMessages).size(), size_t(MessageCount));
  // The catalogue has MessageCount slots, but a project without special features stores the first
  // 33. WebSetupTemplates shows the group growing.
  EXPECT_EQ(l.groups[7]->size(), 33u);
  EXPECT_EQ(Str(l, 7, 0), "Hello Setup");
  EXPECT_EQ(Str(l, 7, 28), "Please insert disk %d and click OK.");
  EXPECT_NE(Str(l, 3, 1).find("Hello"), std::string::npos);
  EXPECT_EQ(Str(l, 8, 1), "&Next >");
  ASSERT_EQ(p.commonItems.size(), 1u);
  const writer::ItemFields& e = p.commonItems[0].entry;
  // A single file given by path is installed under its base name: the "bin" of the source does not
  // reach the target.
  EXPECT_EQ(e.strings[0], "hello.exe");
  // Exact equality: without an `os` key the item carries the whole set of system bits, and no
  // other flag may be set by default.
  EXPECT_EQ(e.flags, uint32_t(OsBits));
  EXPECT_EQ(e.folderKind, 0u);
  EXPECT_TRUE(p.commonItems[0].fileTimes);
}

// A project without any files is enough here, since the look is built from defaults alone. The
// test checks which controls exist, then that they lie inside the areas they are drawn in.
TEST(BuilderProject, DefaultLookHasEveryPageWithItsControls) {
  TempDir dir;
  Put(dir, "project.toml", "product = \"Hello\"\n");
  Project p = LoadProject(ProjectPath(dir), {});
  const Bytes& info = p.setupInfo;
  // The reads below use fixed offsets without a length check, so the size has to be settled first
  // with an ASSERT.
  ASSERT_GE(info.size(), size_t(setup_info::FixedSize));
  EXPECT_EQ(LoadU32(info.data() + setup_info::FrameWidth), 496u);
  EXPECT_EQ(LoadU32(info.data() + setup_info::Flags) & SetupBackgroundMode, 0u);
  struct Want { int page; std::set<int> ids; };
  // The sets are compared whole, so an extra control fails as well as a lacking one. The order of
  // the entries in the table plays no part.
  const Want wants[] = {
      {PageWelcome, {1000, 1001, 1002, 1003}},
      {PageInformation, {1000}},
      {PageAgreement, {1000, 1001, 1002, 1003}},
      {PageDestination, {1000, 1001, 1002, 1003, 1004, 1005, 1016, 1017, 1018, 1019}},
      {PageReady, {1000, 1001}},
      {PageInstalling, {1000, 1001, 1002, 1003, 1008, 1009, 1010}},
      {PageFinished, {1000, 1001, 1002, 1003, 1014, 1015}},
  };
  for (const Want& w : wants) {
    EXPECT_EQ(Ids(info, w.page, false), w.ids) << "page " << w.page;
    // The first and the last page go without a header and must have an empty header table. The
    // other five share the same two header controls.
    bool header = w.page != PageWelcome && w.page != PageFinished;
    std::set<int> want = header ? std::set<int>{1046, 1047} : std::set<int>{};
    EXPECT_EQ(Ids(info, w.page, true), want) << w.page;
  }
  // The seven pages use slots 0 to 6; the three after them must hold zero, the mark for "no look".
  for (int slot = 7; slot < 10; ++slot) EXPECT_EQ(LoadU32(info.data() + setup_info::PageLooks + 4 * slot), 0u);
  // The navigation bar: Back, Next and Cancel, inside the bar.
  uint32_t count = LoadU32(info.data() + setup_info::NavControlCount);
  // Unlike the tables of a page look, this offset counts from the start of the setup info.
  uint32_t table = LoadU32(info.data() + setup_info::NavControlTable);
  std::set<int> nav;
  for (uint32_t i = 0; i < count; ++i) {
    ControlEntry e;
    memcpy(&e, info.data() + table + 32 * i, sizeof e);
    nav.insert(e.id);
    EXPECT_LE(e.right, 496);
    EXPECT_LE(e.bottom, int(LoadU32(info.data() + setup_info::NavHeight)));
  }
  EXPECT_EQ(nav, (std::set<int>{1, 2, 1045}));
  // Every page control lies inside its page area.
  for (const Want& w : wants) {
    uint32_t at = LoadU32(info.data() + setup_info::PageLooks + 4 * w.page);
    PageLook look;
    memcpy(&look, info.data() + at, sizeof look);
    // Works out the room left for the page: 496 less the side part in width, and 360 - 46 = 314
    // less the header in height. A header of 60, for example, would leave 254.
    int32_t pw = 496 - look.sideWidth, ph = 360 - 46 - look.headerHeight;
    for (uint32_t i = 0; i < look.pageControlCount; ++i) {
      ControlEntry e;
      memcpy(&e, info.data() + at + look.pageControlTable + 32 * i, sizeof e);
      // Besides the four borders, left < right and top < bottom refuse rectangles without an area,
      // which would pass the border checks and show nothing.
      EXPECT_TRUE(e.left >= 0 && e.top >= 0 && e.right <= pw && e.bottom <= ph && e.left < e.right &&
                  e.top < e.bottom)
          << "page " << w.page << " control " << e.id;
    }
  }
}

TEST(BuilderProject, PatternsKeepSubfoldersInSortedOrder) {
  TempDir dir;
  Put(dir, "payload/b.txt", "b");
  Put(dir, "payload/a/z.dll", "z");
  Put(dir, "payload/a/deep/y.txt", "y");
  Put(dir, "payload/c.dll", "c");
  // The first entry names a folder and takes the whole tree below it; the second names a pattern
  // and takes the libraries again for another place. Files in both do not count as installed
  // twice, since their targets differ.
  Put(dir, "project.toml",
      "product = \"P\"\n"
      "[[file]]\nsource = \"payload\"\ntarget = \"app\"\n"
      "[[file]]\nsource = \"payload/**/*.dll\"\nfolder = \"system\"\nshared = true\n");
  Project p = LoadProject(ProjectPath(dir), {});
  std::vector<std::string> names;
  for (const mksetup::Item& it : p.commonItems) names.push_back(it.entry.strings[0]);
  // Entries keep the project's order and sorting happens within one entry, so the list is not
  // sorted overall. What follows the fixed part "payload" is kept: payload/a/z.dll becomes
  // app\a\z.dll in the first entry and a\z.dll in the second. "**" also matches no folder at all,
  // which is how c.dll is found.
  EXPECT_EQ(names, (std::vector<std::string>{"app\\a\\deep\\y.txt", "app\\a\\z.dll", "app\\b.txt", "app\\c.dll",
                                             "a\\z.dll", "c.dll"}));
  // Index 4 is the first item of the second entry. `shared = true` turns the system folder into
  // the folder kind FolderShared as well as setting the flag.
  EXPECT_EQ(p.commonItems[4].entry.folderKind, uint32_t(FolderShared));
  EXPECT_TRUE(p.commonItems[4].entry.flags & SharedFile);
}

TEST(BuilderProject, ItemOptionsByName) {
  TempDir dir;
  Put(dir, "hello.exe", "x");
  // Nearly every option of one file is given at once, so that the checks below also show that the
  // options do not overwrite one another's bits.
  Put(dir, "project.toml",
      "product = \"P\"\n"
      "[[file]]\nsource = \"hello.exe\"\nos = [\"xp\", \"vista\"]\nrun = \"finished\"\nwait = true\n"
      "arguments = \"/quiet\"\nread-only = true\nregister = \"typelib\"\nkeep-existing = true\n"
      "compare-version = \"1.2.3.4\"\ncompare-language = 0x0409\ncompression = \"bzip2:5\"\n"
      "start-menu = { name = \"Hello\", folders = [\"Hello\", \"#Desktop#\"], show = \"maximised\", "
      "icon-index = 2 }\n"
      "desktop = { name = \"Hello.lnk\", arguments = \"-x\", show = \"minimised\" }\n");
  Project p = LoadProject(ProjectPath(dir), {});
  const mksetup::Item& it = p.commonItems.at(0);
  const writer::ItemFields& e = it.entry;
  // 0xC0000 is two bits, one for each system named; the remaining system bits must be off, where
  // the default sets them all.
  EXPECT_EQ(e.flags & OsBits, 0xC0000u);
  EXPECT_EQ(RunKindOf(e.flags), 2u);
  EXPECT_TRUE(e.flags & WaitForEnd);
  EXPECT_TRUE(e.flags & KeepExisting);
  EXPECT_TRUE(e.flags & SelfRegister);
  // Exact equality, so a stray bit fails. read-only and the typelib registration have named bits;
  // what remains, 2 | (1 << 2) = 6, carries the two `show` values of the shortcuts.
  EXPECT_EQ(e.extraFlags, uint32_t(ReadOnlyAfter | TypeLibrary | 2 | (1 << 2)));
  EXPECT_TRUE((e.flags & CompareVersion) && (e.flags & CompareLanguage));
  ASSERT_TRUE(e.version);
  // Two parts of the version share each 32-bit half, the earlier one in the upper 16 bits: 1.2
  // gives 0x00010002 and 3.4 gives 0x00030004.
  EXPECT_EQ(e.version->fileVersionHigh, 0x00010002u);
  EXPECT_EQ(e.version->fileVersionLow, 0x00030004u);
  EXPECT_EQ(e.version->languageId, 0x0409u);
  // A list of folders is stored as one text joined by semicolons.
  EXPECT_EQ(e.strings[1], "Hello;#Desktop#");
  // The start menu name was given as "Hello" and the desktop one as "Hello.lnk". Both end up the
  // same: the extension is added when absent and not doubled when present.
  EXPECT_EQ(e.strings[2], "Hello.lnk");
  EXPECT_EQ(e.strings[5], "Hello.lnk");
  EXPECT_EQ(e.strings[6], "-x");
  EXPECT_EQ(e.strings[8], "/quiet");
  EXPECT_EQ(e.iconIndex, 2);
  EXPECT_EQ(it.compression.method, writer::Method::Bzip2);
  EXPECT_EQ(it.compression.level, 5);
  EXPECT_TRUE(it.smallest);
  EXPECT_TRUE(p.smallestRecords);
}

// The switches an item turns on by name, each alone, so a swapped bit shows.
TEST(BuilderProject, ItemSwitchesByName) {
  // `bits` is compared within the set of switches under test, and `path` is the custom folder,
  // empty for the other folder kinds.
  struct Case { const char* options; uint32_t bits; uint32_t folderKind; const char* path; };
  // A leading '#' is a mark of this table, not project text: it stands for an item without a
  // source. Some rows carry a second option because the switch goes with it, such as after-restart
  // with a run time or shared with the system folder.
  const Case cases[] = {
      {"not-logged = true\n", NotLogged, FolderInstall, ""},
      {"screen-saver = true\n", ScreenSaver, FolderInstall, ""},
      {"deduct-existing = true\n", DeductExisting, FolderInstall, ""},
      {"#beside-setup = true\nname = \"a.scr\"\n", BesideSetup, FolderInstall, ""},
      {"run = \"install-end\"\nafter-restart = true\n", AfterRestart, FolderInstall, ""},
      {"run = \"finished\"\ndocument = true\n", OpenAsDocument, FolderInstall, ""},
      {"folder = \"system\"\nshared = true\n", SharedFile, FolderShared, ""},
      {"folder = \"custom\"\nfolder-path = \"#CommonFiles#\\\\Acme\"\n", 0, FolderCustom,
       "#CommonFiles#\\Acme"},
  };
  // The union of the switches in the table. Masking with it drops the system bits and the run
  // kind, while a switch that sets a neighbour's bit is still caught.
  const uint32_t named = NotLogged | ScreenSaver | DeductExisting | BesideSetup | AfterRestart |
                         OpenAsDocument | SharedFile;
  for (const Case& c : cases) {
    // Adds the row's options to the failures reported in this round, which the plain comparisons
    // below would not name.
    SCOPED_TRACE(c.options);
    TempDir dir;
    Put(dir, "a.scr", "x");
    // A beside-setup item names the file next to the setup and carries no data.
    std::string item = c.options[0] == '#' ? std::string(c.options + 1)
                                           : std::string("source = \"a.scr\"\n") + c.options;
    Put(dir, "project.toml", "product = \"P\"\n[[file]]\n" + item);
    // at(0) throws if the project came out without items, where [0] would read past the end.
    Project p = LoadProject(ProjectPath(dir), {});
    const writer::ItemFields& e = p.commonItems.at(0).entry;
    EXPECT_EQ(e.flags & named, c.bits);
    EXPECT_EQ(e.folderKind, c.folderKind);
    EXPECT_EQ(e.strings[9], c.path);
  }
}

TEST(BuilderProject, SmallestIsTheDefaultAndCanBeTurnedOff) {
  TempDir dir;
  Put(dir, "a.txt", "a");
  Put(dir, "b.txt", "b");
  // The table's value is the default for the items and also settles the records. a.txt says
  // nothing and follows it; b.txt has its own key, which wins.
  Put(dir, "project.toml",
      "product = \"P\"\n[compression]\nsmallest = false\n"
      "[[file]]\nsource = \"a.txt\"\n[[file]]\nsource = \"b.txt\"\nsmallest = true\n");
  Project p = LoadProject(ProjectPath(dir), {});
  EXPECT_FALSE(p.smallestRecords);
  EXPECT_FALSE(p.commonItems.at(0).smallest);
  EXPECT_TRUE(p.commonItems.at(1).smallest);
  // The same file is read again with the default replaced from outside, so the changed result for
  // a.txt and the records comes from the override alone.
  p = LoadProject(ProjectPath(dir), {"compression.smallest=true"});
  EXPECT_TRUE(p.smallestRecords);
  EXPECT_TRUE(p.commonItems.at(0).smallest);
}

TEST(BuilderProject, SolidTakesTrueFalseOrABlockSize) {
  TempDir dir;
  Put(dir, "project.toml", "product = \"P\"\n");
  // A null value means that no override is given, which tests the default of a project without the
  // key.
  struct Case { const char* value; uint32_t block; };
  // `true` stands for 64 MiB, the same as "64M". Units are taken in upper and lower case, and a
  // plain byte count may be a number or a quoted text: 1048576 is 1 << 20.
  const Case cases[] = {
      {nullptr, 0},          {"false", 0},          {"true", 64u << 20},       {"\"64M\"", 64u << 20},
      {"\"256k\"", 256u << 10}, {"\"1G\"", 1u << 30}, {"1048576", 1u << 20}, {"\"65536\"", 65536},
  };
  for (const Case& c : cases) {
    std::vector<std::string> overrides;
    // The value is passed as TOML, so the inner quotes matter: compression.solid="64M" is a text
    // and compression.solid=true a boolean.
    if (c.value) overrides.push_back(std::string("compression.solid=") + c.value);
    EXPECT_EQ(LoadProject(ProjectPath(dir), overrides).solidBlock, c.block) << (c.value ? c.value : "absent");
  }
  // Sizes just outside the accepted ones are here: 32K where 65536 is taken, 2G where 1G is taken.
  // Zero is refused as a size although `false` gives a block of 0, and "64MB" shows that one unit
  // letter is the whole unit.
  for (const char* bad : {"\"32K\"", "\"2G\"", "\"64MB\"", "\"M\"", "0", "-5", "\"\"", "1.5"}) {
    try {
      LoadProject(ProjectPath(dir), {std::string("compression.solid=") + bad});
      // Reached only when LoadProject returned without throwing. ADD_FAILURE does not end the
      // test, so the remaining values are still tried.
      ADD_FAILURE() << bad << " was taken";
    } catch (const BuildError& e) {
      EXPECT_NE(std::string(e.what()).find("compression.solid: expected true, false or a block size"),
                std::string::npos) << bad << ": " << e.what();
    }
  }
}

TEST(BuilderProject, OverridesReplaceAndAddValues) {
  TempDir dir;
  Put(dir, "project.toml", "product = \"Hello\"\n[compression]\nfiles = \"zlib\"\n");
  // Shows the forms an override can take: a bare word is read as text, a quoted value as a TOML
  // text, and C:\Bye keeps its backslash without escaping. folder.default has no table in the
  // file, so the missing one is made on the way.
  Project p = LoadProject(ProjectPath(dir), {"product=Bye", "compression.files=\"bzip2:3\"",
                                             "folder.default=C:\\Bye", "volume-size=1457664"});
  EXPECT_EQ(*p.languages[0].block.productName, "Bye");
  EXPECT_EQ(*p.languages[0].block.defaultFolder, "C:\\Bye");
  EXPECT_EQ(p.volumeSize, 1457664u);
  // `product` holds a text, so there is no table in which x could be set. The override is refused
  // instead of replacing the text.
  EXPECT_THROW(LoadProject(ProjectPath(dir), {"product.x=1"}), BuildError);
}

TEST(BuilderProject, LanguagesHaveTheirOwnTextsAndRegistryTables) {
  TempDir dir;
  Put(dir, "LICENSE.txt", "Terms\r\nMore terms\r\n");
  Put(dir, "liesmich.txt", "Hallo");
  Put(dir, "uninstall.exe", "MZ uninstaller");
  // In TOML the dotted `texts` keys and [[language.file]] belong to the last [[language]] opened,
  // here the German one. {product} in its caption has to take that language's product, "Hallo",
  // not the project's "Hello".
  Put(dir, "project.toml",
      "product = \"Hello\"\nlicence = \"LICENSE.txt\"\n"
      "[uninstall]\nprogram = \"uninstall.exe\"\nkeys = [{ root = \"HKCU\", key = \"Software\\\\Hello\" }]\n"
      "values = [{ root = \"HKCU\", key = \"Software\\\\Other\", value = \"Hello\" }]\n"
      "[[language]]\nname = \"English\"\n"
      "[[language]]\nname = \"Deutsch\"\nproduct = \"Hallo\"\n"
      "texts.buttons = { next = \"&Weiter >\" }\n"
      "texts.uninstaller = { caption = \"{product} entfernen\" }\n"
      "[[language.file]]\nsource = \"liesmich.txt\"\n");
  Project p = LoadProject(ProjectPath(dir), {});
  ASSERT_EQ(p.languages.size(), 2u);
  EXPECT_TRUE(p.commonItems.at(0).uninstaller);
  // The uninstaller becomes an item of its own, although no [[file]] names it. The project has no
  // other common file, since liesmich.txt belongs to one language.
  EXPECT_EQ(p.commonItems[0].entry.status, 2);
  // The licence file has CRLF line ends; the stored text has plain LF.
  EXPECT_EQ(Str(p.languages[0].block, 2, 3), "Terms\nMore terms\n");
  EXPECT_TRUE(p.warnings.empty());
  EXPECT_EQ(p.languages[0].block.pageSequence, (std::vector<uint8_t>{0, 2, 3, 4, 5, 6}));
  EXPECT_EQ(Str(p.languages[1].block, 8, 1), "&Weiter >");
  // The same slot in the other language keeps the built-in text, so one language's texts do not
  // reach its neighbour.
  EXPECT_EQ(Str(p.languages[0].block, 8, 1), "&Next >");
  // The counterpart of the minimal project, where this bit is clear because there is no
  // uninstaller.
  EXPECT_TRUE(p.languages[1].block.languageFlags & 0x20);
  EXPECT_EQ(p.languages[1].items.size(), 1u);
  // Record 0x1237: the uninstall entry key under HKCU and HKLM, then the project's key;
  // 0x1239 the project's value; 0x123A the uninstaller's texts in this language.
  const Bytes& r = *p.languages[1].registryTable;
  std::vector<std::pair<uint16_t, uint32_t>> records;  // tag, count
  std::vector<size_t> starts;
  // Walks the records: a 16-bit tag at 0, a 32-bit length at 4 and a count at 8. The length does
  // not include the 8 bytes before it ends, so the next record starts 8 + length further on. The
  // loop asks for 12 readable bytes, as much as the tag, length and count need.
  for (size_t at = 0; at + 12 <= r.size(); at += 8 + LoadU32(r.data() + at + 4)) {
    records.push_back({LoadU16(r.data() + at), LoadU32(r.data() + at + 8)});
    starts.push_back(at);
  }
  EXPECT_EQ(records, (std::vector<std::pair<uint16_t, uint32_t>>{{0x1237, 3}, {0x1239, 1}, {0x123A, 5}}));
  ASSERT_EQ(starts.size(), 3u);
  // The last record must end exactly where the table does; bytes left over, too few for the loop
  // above to see, would show here.
  EXPECT_EQ(starts[2] + 8 + LoadU32(r.data() + starts[2] + 4), r.size());
  // The first key entry follows the 12 bytes of the record's start: its root at 12, a 16-bit text
  // length at 16 and the text from 18. 0x80000001 is HKEY_CURRENT_USER.
  EXPECT_EQ(LoadU32(r.data() + 12), 0x80000001u);
  std::string first(reinterpret_cast<const char*>(r.data() + 18), LoadU16(r.data() + 16));
  EXPECT_EQ(first, "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Hallo");
  // Text entries have no root, so the length stands right after the count, at 12, and the text
  // begins at 14. The text is built from its length, not from a closing zero.
  std::string caption(reinterpret_cast<const char*>(r.data() + starts[2] + 14), LoadU16(r.data() + starts[2] + 12));
  EXPECT_EQ(caption, "Hallo entfernen");
}

// Each refused project names the file, the line and the key.
TEST(BuilderProject, RefusedProjectsNameFileLineAndKey) {
  // Joined with a backslash and "a.txt" this makes 300 + 1 + 5 = 306 bytes, the number in the
  // expected message: the limit applies to the finished path, not to `target` alone.
  const std::string longName(300, 'a');
  std::string seventeen = "product = \"P\"\n";
  // The names run from L0 to L16. Indexes in messages count from 0, so the seventeenth language is
  // reported as language[16].
  for (int i = 0; i < 17; ++i) seventeen += "[[language]]\nname = \"L" + std::to_string(i) + "\"\n";
  struct Case {
    const char* what;
    std::string project;
    std::string expect;  // fragment of the message after "project.toml:"
  };
  // Where a position is given it is that of the value for a wrong value and that of the key for an
  // unknown key: `read-only = ` puts the value at 4:13, while `run-at` is reported at 4:1. The
  // Japanese product is 70 characters of 3 bytes, 210 in all, so the limit counts bytes. For the
  // syntax error only the line is expected, which leaves the parser free in its wording.
  const Case cases[] = {
      {"missing source", "product = \"P\"\n[[file]]\nsource = \"nothere.exe\"\n", "3:10: file[0].source: the source"},
      {"no match", "product = \"P\"\n[[file]]\nsource = \"*.nothing\"\n", "file[0].source: no file matches"},
      {"unknown key", "product = \"P\"\nprodcut = \"Q\"\n", "2:1: prodcut: unknown key"},
      {"unknown nested key", "product = \"P\"\n[[file]]\nsource = \"a.txt\"\nrun-at = \"exit\"\n",
       "4:1: file[0].run-at: unknown key"},
      {"unknown text", "product = \"P\"\n[texts.messages]\nsetup-titel = \"x\"\n", "texts.messages.setup-titel: unknown key"},
      {"wrong type", "product = \"P\"\n[[file]]\nsource = \"a.txt\"\nread-only = \"yes\"\n",
       "4:13: file[0].read-only: expected true or false, found a text"},
      {"wrong type of table", "product = 5\n", "1:11: product: expected a text, found an integer"},
      {"path too long", "product = \"P\"\n[[file]]\nsource = \"a.txt\"\ntarget = \"" + longName + "\"\n",
       "file[0].target: the text is 306 bytes long; the setup holds at most 259"},
      {"arguments too long",
       "product = \"P\"\n[[file]]\nsource = \"a.txt\"\nrun = \"exit\"\narguments = \"" + std::string(600, 'x') + "\"\n",
       "file[0].arguments: the text is 600 bytes long; the setup holds at most 519"},
      {"seventeen languages", seventeen, "language[16]: at most 16 languages"},
      {"language without its name", "product = \"P\"\n[[language]]\nproduct = \"Q\"\n",
       "language[0].name: a language needs name"},
      {"placeholder of another kind", "product = \"P\"\n[texts.messages]\ninsert-disk = \"Disk %s\"\n",
       "texts.messages.insert-disk: the conversion '%s' is not allowed here (this text takes %d)"},
      {"placeholder in a plain message", "product = \"P\"\n[texts.messages]\ndisk-full = \"%s is full\"\n",
       "texts.messages.disk-full: this message takes no placeholder"},
      {"gigabytes as a number", "product = \"P\"\n[texts.destination]\ngigabytes = \"%d GB\"\n",
       "texts.destination.gigabytes: the conversion '%d' is not allowed here (this text takes %s)"},
      {"outside the code page", "encoding = \"windows-1252\"\nproduct = \"P\\u4e2d\"\n",
       "2:11: product: the text holds a character that Windows-1252 cannot represent"},
      {"unknown encoding", "encoding = \"utf-16\"\nproduct = \"P\"\n",
       "encoding: expected \"utf-8\" or \"windows-1252\", found \"utf-16\""},
      {"licence not UTF-8", "product = \"P\"\nlicence = \"latin1.txt\"\n", "licence: the file"},
      {"UTF-8 text too long in bytes", "product = \"" + Repeat("\xE6\x97\xA5", 70) + "\"\n",
       "product: the text is 210 bytes long; the setup holds at most 200"},
      {"agreement without text", "product = \"P\"\npages = [\"welcome\", \"agreement\"]\n",
       "pages: the agreement page has no agreement text"},
      {"unknown page", "product = \"P\"\npages = [\"welcome\", \"licence\"]\n", "pages: unknown page \"licence\""},
      {"installed twice", "product = \"P\"\n[[file]]\nsource = \"a.txt\"\n[[file]]\nsource = \"a.txt\"\n",
       "file[1].source: \"a.txt\" is installed twice"},
      {"same base name in the system folder",
       "product = \"P\"\n[[file]]\nsource = \"**/a.txt\"\nfolder = \"system\"\n",
       "file[0].source: \"sub\\a.txt\" is installed twice"},
      {"subfolder ignored", "product = \"P\"\n[[file]]\nsource = \"a.txt\"\nfolder = \"fonts\"\ntarget = \"x\"\n",
       "file[0].target: this folder kind installs files by their base name"},
      {"shortcut on a pattern",
       "product = \"P\"\n[[file]]\nsource = \"*.txt\"\nstart-menu = { name = \"A\" }\n",
       "file[0].source: a shortcut belongs to a single file"},
      {"unknown compression", "product = \"P\"\n[compression]\nfiles = \"xz\"\n", "compression.files: unknown compression"},
      {"lzma level unknown", "product = \"P\"\n[compression]\nfiles = \"lzma:9x\"\n",
       "compression.files: the level in \"lzma:9x\" must be 0 to 9, or 0e to 9e"},
      {"zlib level 0", "product = \"P\"\n[compression]\nrecords = \"zlib:0\"\n",
       "compression.records: the level in \"zlib:0\" must be 1 to 9"},
      {"smallest not a boolean", "product = \"P\"\n[compression]\nsmallest = \"yes\"\n",
       "compression.smallest: expected true or false"},
      {"missing uninstaller", "product = \"P\"\n[uninstall]\nprogram = \"gone.exe\"\n",
       "uninstall.program: the uninstaller"},
      {"no product", "title = \"T\"\n", "product: the project needs product"},
      {"bad registry key", "product = \"P\"\n[uninstall]\nkeys = [{ key = \"Software\\\\\\\\X\" }]\n",
       "uninstall.keys[0].key: a registry key path has no leading, trailing or doubled backslash"},
      {"syntax", "product = \"P\n", "1:"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    Put(dir, "a.txt", "a");
    Put(dir, "b.txt", "b");
    Put(dir, "sub/a.txt", "a");
    // Not valid UTF-8: 0xE9 opens a sequence of three bytes, but the 't' after it cannot continue
    // one.
    Put(dir, "latin1.txt", "\xE9t\xE9");
    Put(dir, "project.toml", c.project);
    std::string path = ProjectPath(dir);
    try {
      LoadProject(path, {});
      ADD_FAILURE() << c.what << ": accepted";
    } catch (const BuildError& e) {
      std::string m = e.what();
      // Checked apart from the fragment, since many fragments leave out the position and would
      // also be found in a message without the file name.
      EXPECT_EQ(m.rfind(path + ":", 0), 0u) << c.what << ": " << m;
      EXPECT_NE(m.find(c.expect), std::string::npos) << c.what << ": " << m;
    }
  }
}

// volume-url makes a web setup: the templates as given, the download texts in every
// language, plain http only with allow-insecure-http (a setup-info flag); bad templates
// are refused with their key.
TEST(BuilderProject, WebSetupTemplates) {
  TempDir dir;
  Put(dir, "a.txt", "a");
  // Holds the volume-size that a web setup must have, so the cases built on it are refused for
  // their template and not for a lacking size.
  const std::string base = "product = \"P\"\nvolume-size = 200000\n";
  Put(dir, "project.toml", base + "volume-url = [\"https://cdn.example.com/p/1.0/{name}\", "
                                  "\"https://mirror.example.org/p/{name}?from=setup\"]\n[[file]]\nsource = \"a.txt\"\n");
  Project p = LoadProject(ProjectPath(dir), {});
  EXPECT_EQ(p.volumeUrls, (std::vector<std::string>{"https://cdn.example.com/p/1.0/{name}",
                                                    "https://mirror.example.org/p/{name}?from=setup"}));
  // Checked here as well as below, so the flag is shown to depend on the key and not to be set for
  // web setups in general.
  EXPECT_EQ(LoadU32(p.setupInfo.data() + setup_info::Flags2) & Setup2InsecureHttp, 0u);
  const writer::LanguageFields& l = p.languages[0].block;
  // The messages are stored up to the last download text, so the size is that index plus 1. An
  // ASSERT, because the two lookups after it do not check their index.
  ASSERT_EQ(l.groups[7]->size(), size_t(MessageDownloadMismatch + 1));
  EXPECT_EQ(Str(l, 7, MessageDownloadFailed), "The file %s could not be downloaded.");
  EXPECT_EQ(Str(l, 7, MessageDownloading), "Downloading %s: %d of %d KB (%d KB/s, %d s left)");

  Put(dir, "project.toml", base + "allow-insecure-http = true\nvolume-url = \"http://intranet/p/{name}\"\n");
  Project insecure = LoadProject(ProjectPath(dir), {});
  // A single text is taken like a list with one entry.
  EXPECT_EQ(insecure.volumeUrls, (std::vector<std::string>{"http://intranet/p/{name}"}));
  EXPECT_EQ(LoadU32(insecure.setupInfo.data() + setup_info::Flags2) & Setup2InsecureHttp, uint32_t(Setup2InsecureHttp));

  struct Case { std::string project, expect; };
  const Case cases[] = {
      {"product = \"P\"\nvolume-url = \"https://h/{name}\"\n", "volume-url: a web setup needs volume-size"},
      {"product = \"P\"\nvolume-size = 4294967296\nvolume-url = \"https://h/{name}\"\n",
       "volume-url: a web setup's volume-size is below 4 GiB (4294967296 given)"},
      {base + "volume-url = \"http://h/{name}\"\n",
       "only https:// addresses are accepted (http:// needs allow-insecure-http = true)"},
      {base + "volume-url = \"ftp://h/{name}\"\n", "\"ftp://h/{name}\": only https:// addresses are accepted"},
      {base + "volume-url = \"file:///c:/x/{name}\"\n", "only https:// addresses are accepted"},
      {base + "volume-url = \"https://h/setup.D01\"\n", "the template needs {name}"},
      {base + "volume-url = \"https:///{name}\"\n", "the address names no server"},
      {base + "volume-url = \"https://h/my files/{name}\"\n", "printable ASCII without spaces"},
      {base + "volume-url = \"https://h/\u00e9/{name}\"\n", "printable ASCII without spaces"},
      {base + "volume-url = []\n", "expected 1 to 16 URL templates"},
      {base + "volume-url = [" + Repeat("\"https://h/{name}\", ", 17) + "]\n", "expected 1 to 16 URL templates"},
      {base + "volume-url = \"https://h/" + std::string(1100, 'x') + "/{name}\"\n", "a template is at most 1023 bytes"},
      {base + "volume-url = 5\n", "volume-url: expected"},
  };
  for (const Case& c : cases) {
    Put(dir, "project.toml", c.project);
    try {
      LoadProject(ProjectPath(dir), {});
      ADD_FAILURE() << c.project << ": accepted";
    } catch (const BuildError& e) {
      EXPECT_NE(std::string(e.what()).find(c.expect), std::string::npos) << c.project << ": " << e.what();
    }
  }
}

// A web setup's items lie together by data group (the order of each group's first item,
// each group's items in their own order); one group keeps the order as it is.
TEST(BuilderProject, WebSetupDataLiesTogetherByGroup) {
  // Builds items with just a name and a group number, the two things this test needs, so no
  // project has to be read.
  auto items = [](std::vector<std::pair<const char*, uint32_t>> list) {
    std::vector<mksetup::Item> v;
    for (auto& [name, group] : list) {
      mksetup::Item it;
      it.source = name;
      it.dataGroup = group;
      v.push_back(it);
    }
    return v;
  };
  // Puts a blank after each name, the last one too, which is why the expected texts end in a
  // blank.
  auto names = [](const std::vector<mksetup::Item>& v) {
    std::string s;
    for (const mksetup::Item& it : v) s += it.source + " ";
    return s;
  };
  std::vector<mksetup::Item> mixed = items({{"u", 0}, {"a1", 1}, {"b1", 2}, {"c", 0}, {"a2", 1}, {"b2", 2}, {"a3", 1}});
  // Reorders the vector in place. Groups appear in the order 0 (u), 1 (a1), 2 (b1); then c moves
  // up behind u, and a2 and a3 behind a1, without changing places among themselves.
  mksetup::GroupItemData(mixed);
  EXPECT_EQ(names(mixed), "u c a1 a2 a3 b1 b2 ");
  // Group 2 comes first here, so the result shows that the first appearance decides and not the
  // group's number.
  std::vector<mksetup::Item> later = items({{"b1", 2}, {"a1", 1}, {"b2", 2}});
  mksetup::GroupItemData(later);
  EXPECT_EQ(names(later), "b1 b2 a1 ");
  std::vector<mksetup::Item> one = items({{"z", 0}, {"y", 0}, {"x", 0}});
  mksetup::GroupItemData(one);
  EXPECT_EQ(names(one), "z y x ");
}

// In a web setup the components group the data: each component's files lie together (in
// the order of each set's first file), so a volume of unchosen ones is never fetched; a
// setup without volume-url keeps the project's order.
TEST(BuilderProject, WebSetupDataLiesTogetherByComponents) {
  TempDir dir;
  std::string project = "product = \"P\"\nvolume-size = 100000\n"
                        "[[component]]\nid = \"core\"\n[[component]]\nid = \"docs\"\n";
  // The components alternate and two files have none, so both orders expected below differ and the
  // files without a component can be seen to form a set of their own.
  const char* files[][2] = {{"a1", "core"}, {"d1", "docs"}, {"n1", ""}, {"a2", "core"}, {"d2", "docs"}, {"n2", ""}};
  for (auto& [name, component] : files) {
    Put(dir, std::string(name) + ".txt", name);
    project += std::string("[[file]]\nsource = \"") + name + ".txt\"\n";
    // Tests the first character, so the empty text means that no `component` key is written.
    if (*component) project += std::string("component = \"") + component + "\"\n";
  }
  Put(dir, "project.toml", project);
  // Reduces each item to its source's file name without extension. An uninstaller would be passed
  // over, being no file of the project's list.
  auto order = [](const mksetup::Project& p) {
    std::string s;
    for (const mksetup::Item& it : p.commonItems)
      if (!it.uninstaller) s += fs::path(it.source).stem().string() + " ";
    return s;
  };
  EXPECT_EQ(order(LoadProject(ProjectPath(dir), {})), "a1 d1 n1 a2 d2 n2 ");
  // The override is the single difference between the two reads; volume-size already stands in the
  // file because a web setup needs it. The sets follow their first files: core at a1, docs at d1,
  // the files without a component at n1.
  EXPECT_EQ(order(LoadProject(ProjectPath(dir), {"volume-url=[\"https://example.com/{name}\"]"})),
            "a1 a2 d1 d2 n1 n2 ");
}

// A project's texts are stored in Windows-1252 while they fit it, else in UTF-8, unless
// the project names its encoding; a UTF-8 setup says so in its setup info and in both
// programs' manifests.
TEST(BuilderProject, TextsChooseTheirCodePage) {
  struct Case {
    const char* what;
    std::string project;
    bool utf8;
    std::string product;  // as stored
  } cases[] = {
      {"fits Windows-1252", "product = \"Caf\\u00e9\"\n", false, "Caf\xE9"},
      {"asks for UTF-8", "encoding = \"utf-8\"\nproduct = \"Caf\\u00e9\"\n", true, "Caf\xC3\xA9"},
      {"asks for Windows-1252", "encoding = \"Windows-1252\"\nproduct = \"Caf\\u00e9\"\n", false, "Caf\xE9"},
      {"a text outside Windows-1252", "product = \"Caf\\u00e9\"\n[texts.welcome]\ntext1 = \"\\u65e5\"\n", true,
       "Caf\xC3\xA9"},
      {"a name outside the BMP", "product = \"P\"\n[[directory]]\npath = \"\\U0001F600\"\n", true, "P"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    Put(dir, "project.toml", c.project);
    Project p = LoadProject(ProjectPath(dir), {});
    // The choice covers the project as a whole: one character in the welcome text that does not
    // fit also changes how the product is stored, and a directory name counts as well as a text.
    EXPECT_EQ(p.utf8, c.utf8) << c.what;
    // Compares the optional with the text, so a product that is absent fails the check instead of
    // being read.
    EXPECT_EQ(p.languages.at(0).block.productName, c.product) << c.what;
    EXPECT_EQ((LoadU32(p.setupInfo.data() + setup_info::Flags2) & Setup2Utf8Texts) != 0, c.utf8) << c.what;
    // Joined with has_value, so a project without resources counts as not UTF-8 and nothing absent
    // is read.
    EXPECT_EQ(p.resources.has_value() && p.resources->utf8, c.utf8) << c.what;
    if (!c.utf8) {
      EXPECT_FALSE(p.resources.has_value()) << c.what;  // the programs stay as they are
    }
  }
}

// The LanguageChoice record: written only when the project gives ids or a choice key.
TEST(BuilderProject, LanguageChoiceRecord) {
  // The first language has an id and the second has none. Rows that add top-level keys put them
  // before this text, because after a [[language]] header they would belong to that language.
  const std::string two = "product = \"P\"\n[[language]]\nname = \"A\"\nid = 0x0419\n[[language]]\nname = \"B\"\n";
  // The record is a row of 16-bit little-endian values: the choice, the start language, then one
  // id per language with 0 for none. {1, 0, 1, 0, 0x19, 0x04, 0, 0} reads as choice 1, start
  // language 1, ids 0x0419 and 0.
  struct Case {
    const char* what;
    std::string project;
    std::vector<uint8_t> record;  // empty: none
  } cases[] = {
      {"no ids, no keys: as before", "product = \"P\"\n[[language]]\nname = \"A\"\n[[language]]\nname = \"B\"\n", {}},
      {"ids", two, {0, 0, 0, 0, 0x19, 0x04, 0, 0}},
      {"dialog and start language", "language-dialog = true\nstart-language = 1\n" + two, {1, 0, 1, 0, 0x19, 0x04, 0, 0}},
      {"fixed", "language-choice = \"fixed\"\n" + two, {2, 0, 0, 0, 0x19, 0x04, 0, 0}},
      {"one language with a dialog", "product = \"P\"\nlanguage-dialog = true\n", {1, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    TempDir dir;
    Put(dir, "project.toml", c.project);
    Project p = LoadProject(ProjectPath(dir), {});
    // A record that is not there is compared as an empty one, which lets the same line check the
    // rows that expect none.
    EXPECT_EQ(p.languageChoice.value_or(Bytes{}), Bytes(c.record.begin(), c.record.end())) << c.what;
  }
  // Languages count from 0, so with two of them 2 is the first start language out of range. An id
  // takes 16 bits in the record, at most 65535, and 70000 does not fit.
  for (auto [project, expect] : {std::pair{std::string("start-language = 2\n") + two, "start-language:"},
                                 {"language-choice = \"random\"\n" + two, "language-choice: unknown value"},
                                 {"product = \"P\"\n[[language]]\nname = \"A\"\nid = 70000\n", "language[0].id:"}}) {
    TempDir dir;
    Put(dir, "project.toml", project);
    try {
      LoadProject(ProjectPath(dir), {});
      ADD_FAILURE() << project << ": accepted";
    } catch (const BuildError& e) {
      EXPECT_NE(std::string(e.what()).find(expect), std::string::npos) << e.what();
    }
  }
}

// A text given by -D is checked as a text of the file is.
TEST(BuilderProject, InvalidUtf8IsRefusedWithItsKey) {
  TempDir dir;
  Put(dir, "project.toml", "product = \"P\"\n");
  // Four different faults: a lead byte without its continuation, an encoded surrogate (U+D800), a
  // slash written in two bytes instead of one, and a value above U+10FFFF. A check of the byte
  // pattern alone would let the last three through.
  for (const char* bad : {"\xC3\x28", "\xED\xA0\x80", "\xC0\xAF", "\xF4\x90\x80\x80"}) {
    try {
      // Given without quotes, so the bytes arrive as a bare override value, and the message still
      // has to name the key they were meant for.
      LoadProject(ProjectPath(dir), {std::string("title=x") + bad});
      ADD_FAILURE() << "accepted";
    } catch (const BuildError& e) {
      EXPECT_NE(std::string(e.what()).find("title: the text is not valid UTF-8"), std::string::npos) << e.what();
    }
  }
}

TEST(BuilderTexts, PlaceholderRules) {
  struct Case { const char* text; const char* expected; bool ok; };
  // `expected` lists the conversions a text may use. %u counts as d, "%%" is no conversion, a
  // width as in %-10s is allowed, and a text may leave the value out. More conversions than
  // listed, another kind, or a lone '%' are refused.
  const Case cases[] = {
      {"%d MB", "d", true},        {"%u MB", "d", true},      {"100%% of %s", "s", true},
      {"nothing", "s", true},      {"%s and %s", "s", false}, {"%d", "s", false},
      {"%s", "", false},           {"50%", "", false},        {"%-10s|", "s", true},
      {"%n", "d", false},
  };
  // CheckPlaceholders answers with the complaint, so an empty text means that the placeholders are
  // accepted.
  for (const Case& c : cases)
    EXPECT_EQ(mksetup::CheckPlaceholders(c.text, c.expected).empty(), c.ok) << c.text;
  std::string out;
  // The euro sign takes three bytes in UTF-8 and is 0x80 in Windows-1252, a place where that code
  // page differs from Latin-1.
  EXPECT_TRUE(mksetup::ToCodePage1252("caf\xC3\xA9 \xE2\x82\xAC", out));
  EXPECT_EQ(out, "caf\xE9 \x80");
  EXPECT_FALSE(mksetup::ToCodePage1252("\xE4\xB8\xAD", out));
  // A sequence that breaks off after its lead byte is refused too, not just characters the code
  // page lacks.
  EXPECT_FALSE(mksetup::ToCodePage1252("\xC3", out));
}

#ifdef MKSETUP_TEST_PE
// A program built by the mingw toolchain with a version resource.
TEST(BuilderPeVersion, ReadsFileVersionAndLanguage) {
  std::vector<unsigned char> image = testsupport::ReadFileBytes(MKSETUP_TEST_PE);
  // Stops here if the fixture could not be read; the checks after it would otherwise fail without
  // telling why.
  ASSERT_FALSE(image.empty());
  mksetup::PeVersion v = mksetup::ReadPeVersion(image.data(), image.size());
  ASSERT_TRUE(v.hasVersion);
  EXPECT_EQ(v.fileVersionHigh, 0x00020003u);
  EXPECT_EQ(v.fileVersionLow, 0x00040005u);
  ASSERT_TRUE(v.hasLanguage);
  EXPECT_EQ(v.languageId, 0x0407);
  // Cut anywhere, the image reads as "no version" or as the same values, never out of bounds.
  for (size_t n = 0; n < image.size(); n += 97) {
    // The length grows in steps of 97, an odd number, so the cuts fall at varying places within
    // the aligned fields while the loop stays short.
    mksetup::PeVersion cut = mksetup::ReadPeVersion(image.data(), n);
    // Either answer is allowed for a shortened image, but a version that is reported must be the
    // real one.
    if (cut.hasVersion) {
      EXPECT_EQ(cut.fileVersionHigh, 0x00020003u);
    }
  }
  std::vector<unsigned char> none = {'M', 'Z'};
  EXPECT_FALSE(mksetup::ReadPeVersion(none.data(), none.size()).hasVersion);
}
#endif

#ifdef MKSETUP_TEST_PE
// The example project, with the fixture program in place of the win32 build's.
TEST(BuilderProject, ExampleProjectReads) {
  std::string example = std::string(MKSETUP_SOURCE_DIR) + "/examples/hello/project.toml";
  // A number in the key picks an entry of an array, so file.0.source is the source of the first
  // [[file]]. Setting uninstall.program to false switches the uninstaller off, and with it the
  // need for its program.
  Project p = LoadProject(example, {std::string("file.0.source=") + MKSETUP_TEST_PE, "uninstall.program=false"});
  const writer::LanguageFields& l = p.languages.at(0).block;
  EXPECT_EQ(l.pageSequence, (std::vector<uint8_t>{0, 2, 3, 4, 5, 6}));
  EXPECT_EQ(*l.folderRegistryKey, "Software\\Tarnel Examples\\Hello");
  EXPECT_TRUE(l.languageFlags & 0x4);   // the folder is recorded
  EXPECT_TRUE(l.languageFlags & 0x80);  // the run-at-end check box
  std::vector<std::string> names;
  for (const mksetup::Item& it : p.commonItems) names.push_back(it.entry.strings[0]);
  // The directory entry comes before the files although it is no [[file]], and its name ends in a
  // backslash. The program is therefore item 1, named after the fixture's own file.
  EXPECT_EQ(names, (std::vector<std::string>{"Logs\\", "versioned.exe", "README.txt", "Documentation\\guide.txt",
                                             "Documentation\\tutorial\\first-steps.txt"}));
  const writer::ItemFields& program = p.commonItems[1].entry;
  EXPECT_EQ(program.strings[2], "Hello.lnk");
  EXPECT_EQ(program.strings[5], "Hello.lnk");
  EXPECT_EQ(RunKindOf(program.flags), 4u);
  EXPECT_TRUE(p.commonItems[1].versionFromFile);
}
#endif

namespace {
// A bottom-up 24-bit Windows bitmap file of w x h pixels.
std::string Bitmap(int w, int h) {
  // Rows in a bitmap are padded to a multiple of 4 bytes: 3 pixels take 9 bytes, stored as 12; 4
  // pixels take 12 and need no padding.
  int row = (w * 3 + 3) & ~3;
  // 54 bytes are the 14 of the file header and the 40 of the info header. The pixels stay zero,
  // which is black.
  std::string b(54 + row * h, '\0');
  // Writes the lowest n bytes of v, low byte first, as the bitmap headers need, whatever the byte
  // order of the machine running the test.
  auto put = [&](size_t at, uint32_t v, int n) { for (int i = 0; i < n; ++i) b[at + i] = char(v >> (8 * i)); };
  b[0] = 'B'; b[1] = 'M';
  // In order: file size, where the pixels begin, size of the info header, width and height. A
  // positive height is what makes the rows run from the bottom up.
  put(2, uint32_t(b.size()), 4); put(10, 54, 4); put(14, 40, 4); put(18, w, 4); put(22, h, 4);
  put(26, 1, 2); put(28, 24, 2); put(34, uint32_t(row * h), 4);
  return b;
}
}  // namespace

TEST(BuilderProject, LookOptionsReachTheRecords) {
  TempDir dir;
  // The file's real size, 4 x 3, differs from the 1024 x 768 given for it below, so a size taken
  // from the project and one taken from the bitmap can be told apart.
  Put(dir, "bg1024.bmp", Bitmap(4, 3));
  Put(dir, "side.bmp", Bitmap(2, 5));
  Put(dir, "top.bmp", Bitmap(3, 3));
  Put(dir, "project.toml",
      "product = \"P\"\n"
      "[look]\nmode = \"background\"\nframed = true\ncolour = \"#0000FF\"\ngradient-bottom = \"#000000\"\n"
      "image-placement = [\"centre\"]\nwidth = 600\nheight = 400\n"
      "background = [{ file = \"bg1024.bmp\", width = 1024, height = 768 }, { file = \"bg1024.bmp\" }]\n"
      "title = { text = \"P 1.0\", colour = \"#FFFF00\", right = true, size = 30 }\n"
      "navigation = { colour = \"#C0C0C0\", height = 50 }\n"
      "pages = { header-colour = \"#102030\", header-image = \"top.bmp\" }\n"
      "page.welcome = { side-image = \"side.bmp\", flags = [\"side-line\", \"side-image-centred\"] }\n"
      "page.ready = { header-image = \"top.bmp\", show = true }\n"
      "page.agreement = { header-image = \"side.bmp\" }\n"
      "page.installing = { show = false }\n");
  Project p = LoadProject(ProjectPath(dir), {});
  const Bytes& info = p.setupInfo;
  // Exact equality. The one word "centre" sets both the X and the Y bit, and the gradient bit
  // comes from naming gradient-bottom.
  EXPECT_EQ(LoadU32(info.data() + setup_info::Flags),
            uint32_t(SetupBackgroundMode | SetupFramedBackground | SetupGradient | SetupImageCentreX | SetupImageCentreY));
  // The project writes colours as #RRGGBB while a COLORREF keeps red in the lowest byte, so the
  // outer bytes change places: #102030 becomes 0x00302010 further down. The grey of the bar looks
  // the same either way and would not show a swap.
  EXPECT_EQ(LoadU32(info.data() + setup_info::BackColour), 0x00FF0000u);  // COLORREF: blue
  EXPECT_EQ(LoadU32(info.data() + setup_info::FrameWidth), 600u);
  EXPECT_EQ(LoadU32(info.data() + setup_info::NavColour), 0x00C0C0C0u);
  EXPECT_EQ(LoadU32(info.data() + setup_info::NavHeight), 50u);
  // `show = false` removes the look itself: the page's offset is zero, as for a slot without a
  // page.
  EXPECT_EQ(LoadU32(info.data() + setup_info::PageLooks + 4 * PageInstalling), 0u);
  PageLook welcome, ready;
  memcpy(&welcome, info.data() + LoadU32(info.data() + setup_info::PageLooks + 4 * PageWelcome), sizeof welcome);
  memcpy(&ready, info.data() + LoadU32(info.data() + setup_info::PageLooks + 4 * PageReady), sizeof ready);
  EXPECT_EQ(welcome.flags, uint32_t(LookSideLine | LookSideImageCentred));
  // Each picture once in the table: top.bmp (every page), then side.bmp.
  EXPECT_EQ(welcome.sideImage, 2);
  // The welcome page names no header image, so this one comes from `pages`, which gives its values
  // to pages that do not set their own.
  EXPECT_EQ(welcome.headerImage, 1);
  EXPECT_EQ(ready.headerImage, 1);
  EXPECT_EQ(ready.headerColour, 0x00302010u);
  // Pictures: the image table holds packed DIBs; backgrounds stay whole bitmap files.
  ASSERT_TRUE(p.imageTable);
  // The agreement page uses side.bmp as its header and the ready page names top.bmp again, yet the
  // count stays 2: a picture used twice is stored once.
  EXPECT_EQ(LoadU32(p.imageTable->data()), 2u);
  EXPECT_EQ(LoadI32(TableImage(*p.imageTable, 2) + dib::Height), 5);
  ASSERT_EQ(p.backgrounds.size(), 2u);
  EXPECT_EQ(p.backgrounds[0].width, 1024);
  // Width and height were left out for the second background, and the same file was given 1024 in
  // the first.
  EXPECT_EQ(p.backgrounds[1].width, 4);  // from the bitmap itself
  // The 'B' of the file header is still there, which a packed DIB would not have.
  EXPECT_EQ(p.backgrounds[1].bitmap[0], 'B');
  ASSERT_TRUE(p.titleText && p.titleStyle);
  // Read up to a closing zero, so the stored title has to carry one.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(p.titleText->data())), "P 1.0");
  TitleStyle ts;
  memcpy(&ts, p.titleStyle->data(), sizeof ts);
  EXPECT_EQ(ts.textColour, 0x0000FFFFu);
  EXPECT_EQ(ts.rightAligned, 1u);
  // 30 * 96 / 72 = 40. The minus sign is the Windows convention for a font height that means the
  // characters and not the whole cell.
  EXPECT_EQ(LoadI32(ts.font), -40);  // 30 points at 96 dots per inch
}

TEST(BuilderProject, BitmapsTheSetupWouldLeaveOutAreRefused) {
  TempDir dir;
  std::string whole = Bitmap(3, 3);
  struct Case { const char* what; std::string bitmap; };
  // The headers still announce 90 bytes (54 + 3 rows of 12) while `cut` holds 89. The other two
  // copies keep their length and get one header byte changed.
  std::string cut = whole.substr(0, whole.size() - 1), bits = whole, planes = whole;
  // Byte 28 is the low byte of the bits per pixel and byte 26 that of the planes; Bitmap wrote 24
  // and 1 there.
  bits[28] = 7;    // bits per pixel
  planes[26] = 2;  // planes
  const Case cases[] = {{"one byte short", cut}, {"7 bits per pixel", bits}, {"two planes", planes}};
  for (const Case& c : cases) {
    Put(dir, "side.bmp", c.bitmap);
    Put(dir, "project.toml", "product = \"P\"\n[look]\npage.welcome = { side-image = \"side.bmp\" }\n");
    try {
      LoadProject(ProjectPath(dir), {});
      ADD_FAILURE() << c.what << " was taken";
    } catch (const BuildError& e) {
      EXPECT_NE(std::string(e.what()).find("is cut short or of a kind the setup does not draw"), std::string::npos)
          << c.what << ": " << e.what();
    }
  }
}

#ifdef MKSETUP_TEST_PE
// The full example of docs/project-file.md reads as documented.
TEST(BuilderProject, DocumentedFullExampleReads) {
  std::vector<unsigned char> doc = testsupport::ReadFileBytes(std::string(MKSETUP_SOURCE_DIR) + "/docs/project-file.md");
  std::string text(doc.begin(), doc.end());
  // The heading is looked up first, so shorter toml snippets earlier in the document are passed
  // over.
  size_t section = text.find("## A full project");
  ASSERT_NE(section, std::string::npos);
  // The opening fence with its line end is 8 characters long, so `from` is the first character of
  // the project and `to` the closing fence after it.
  size_t from = text.find("```toml\n", section) + 8, to = text.find("```", from);
  TempDir dir;
  Put(dir, "project.toml", text.substr(from, to - from));
  // LoadProject refuses a project whose sources are missing, so each file the documented example
  // names has to be made. The program and the icon are copies of real ones; for the others a few
  // bytes will do.
  fs::create_directories(fs::path(dir.path) / "bin");
  fs::copy_file(MKSETUP_TEST_PE, fs::path(dir.path) / "bin" / "hello.exe", fs::copy_options::overwrite_existing);
  Put(dir, "LICENSE.txt", "licence");
  Put(dir, "README.txt", "read me");
  Put(dir, "doc/a.txt", "a");
  Put(dir, "doc/sub/b.txt", "b");
  Put(dir, "system/hellohelper.dll", "dll");
  Put(dir, "art/side.bmp", Bitmap(2, 2));
  Put(dir, "uninstall.exe", "MZ");
  fs::copy_file(std::string(MKSETUP_SOURCE_DIR) + "/src/resources/setup.ico", fs::path(dir.path) / "art" / "hello.ico");
  Project p = LoadProject(ProjectPath(dir), {});
  const writer::LanguageFields& l = p.languages.at(0).block;
  // The example gives both an information and an agreement text, so no page drops out and the
  // sequence is complete.
  EXPECT_EQ(l.pageSequence, (std::vector<uint8_t>{0, 1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(p.volumeSize, 1457664u);
  EXPECT_EQ(p.recordCompression.method, writer::Method::Bzip2);
  EXPECT_EQ(*l.folderIniSection, "Hello");
  // 0x4000: the entry's DisplayIcon, from setup.icon.
  EXPECT_EQ(l.languageFlags, 0x1 | 0x2 | 0x4 | 0x8 | 0x20 | 0x80 | 0x2000 | 0x4000);
  // Needed before the reads through p.resources: a project that asks for no icon, version or UTF-8
  // may have none, as the code page test shows.
  ASSERT_TRUE(p.resources);
  EXPECT_FALSE(p.resources->icon.empty());
  EXPECT_EQ(p.resources->fileHigh, 0x10000u);
  EXPECT_EQ(p.resources->company, u"Hello Software");
  EXPECT_EQ(l.wizardFlags, 0x20000000u);
  std::vector<std::string> names;
  for (const mksetup::Item& it : p.commonItems) names.push_back(it.entry.strings[0]);
  // The uninstaller leads, then the directories, then the files in the project's order.
  // hellohelper.dll appears without a subfolder of its own.
  EXPECT_EQ(names, (std::vector<std::string>{"uninstall.exe", "logs\\", "hello.exe", "Documentation\\a.txt",
                                             "Documentation\\sub\\b.txt", "hellohelper.dll"}));
  EXPECT_TRUE(p.imageTable);
}
#endif

TEST(BuilderProject, LongAgreementTextIsWarnedAbout) {
  TempDir dir;
  // A text this long is still accepted: it leaves one warning with its size, where a fault in the
  // project would throw. The short licence of the language test leaves no warning.
  Put(dir, "LICENSE.txt", std::string(40000, 'x'));
  Put(dir, "project.toml", "product = \"P\"\nlicence = \"LICENSE.txt\"\n");
  Project p = LoadProject(ProjectPath(dir), {});
  ASSERT_EQ(p.warnings.size(), 1u);
  EXPECT_NE(p.warnings[0].find("the agreement text is 40000 bytes"), std::string::npos) << p.warnings[0];
}

// A picture per scale: the list's first file is the image, the others its scale set,
// each for the DPI its size stands for; today's single file stays as it was.
TEST(BuilderProject, PicturesPerScaleFormTheImagesScaleSet) {
  TempDir dir;
  // The sizes are 100, 150 and 200 percent of 150 x 57. 96 dots per inch stand for 100 percent, so
  // the further two belong to 144 and 192.
  Put(dir, "head.bmp", Bitmap(150, 57));
  Put(dir, "head-150.bmp", Bitmap(225, 86));   // 225 x 85.5, rounded either way
  Put(dir, "head-200.bmp", Bitmap(300, 114));
  Put(dir, "side.bmp", Bitmap(2, 5));
  Put(dir, "project.toml",
      "product = \"P\"\n[look]\n"
      "pages = { header-image = [\"head.bmp\", \"head-150.bmp\", \"head-200.bmp\"] }\n"
      "page.welcome = { side-image = \"side.bmp\" }\n");
  Project p = LoadProject(ProjectPath(dir), {});
  ASSERT_TRUE(p.imageTable);
  const Bytes& t = *p.imageTable;
  // Counts the pictures that pages can refer to, head.bmp and side.bmp; the two larger versions
  // are not numbered.
  ASSERT_EQ(LoadU32(t.data() + image_table::Count), 2u);
  EXPECT_EQ(LoadI32(TableImage(t, 1) + dib::Width), 150);
  // The scale set follows the offsets of the 2 pictures: its mark first, then the number of rows 4
  // bytes on, and the rows from 8 bytes on.
  uint32_t at = image_table::Offsets + 4 * 2;
  ASSERT_EQ(LoadU32(t.data() + at), image_table::ScaleSetMark);
  ASSERT_EQ(LoadU32(t.data() + at + 4), 2u);
  struct { uint32_t dpi; int32_t width; } rows[] = {{144, 225}, {192, 300}};
  for (int i = 0; i < 2; ++i) {
    const uint8_t* row = t.data() + at + 8 + image_table::ScaleRowSize * i;
    // Each row names the picture it enlarges by its number from 1, so both rows say 1 for
    // head.bmp. The row's offset, like those of the pictures, counts from the start of the table.
    EXPECT_EQ(LoadU32(row + image_table::RowImage), 1u);
    EXPECT_EQ(LoadU32(row + image_table::RowDpi), rows[i].dpi);
    EXPECT_EQ(LoadI32(t.data() + LoadU32(row + image_table::RowOffset) + dib::Width), rows[i].width);
  }
  // Without a set the table has no scale set: its first picture follows the offsets.
  Put(dir, "project.toml", "product = \"P\"\n[look]\npages = { header-image = [\"head.bmp\"] }\n");
  Project single = LoadProject(ProjectPath(dir), {});
  ASSERT_TRUE(single.imageTable);
  // The count and a single offset take 4 bytes each, so a picture at 8 leaves no room for a scale
  // set between them.
  EXPECT_EQ(LoadU32(single.imageTable->data() + image_table::Offsets), 8u);
  const size_t dibSize = 40 + 452 * 57;  // rows of 150 pixels padded to 452 bytes
  // The expected table is built from picture 1 of the first project's table, which shows that a
  // list with one file stores the same bytes. `t` refers into `p`, so `p` must not be reassigned
  // before this line.
  EXPECT_EQ(*single.imageTable, writer::BuildImageTable({Bytes(TableImage(t, 1), TableImage(t, 1) + dibSize)}));
}

// A background picture given as a set per scale: the first file stays the variant's
// whole bitmap (its size the screen size by default), the others its pictures per scale;
// a set of wrong sizes names the key. A single file has none.
TEST(BuilderProject, BackgroundPicturesPerScale) {
  TempDir dir;
  Put(dir, "bg.bmp", Bitmap(160, 120));
  Put(dir, "bg-150.bmp", Bitmap(240, 180));
  Put(dir, "bg-200.bmp", Bitmap(320, 240));
  Put(dir, "odd.bmp", Bitmap(200, 120));
  // Two variants share bg.bmp, one with further sizes and a given screen size, the other with
  // neither, so the two results can be compared directly.
  Put(dir, "project.toml",
      "product = \"P\"\n[look]\nmode = \"background\"\n"
      "background = [{ file = [\"bg.bmp\", \"bg-150.bmp\", \"bg-200.bmp\"], width = 1024, height = 768 },\n"
      "              { file = \"bg.bmp\" }]\n");
  Project p = LoadProject(ProjectPath(dir), {});
  ASSERT_EQ(p.backgrounds.size(), 2u);
  EXPECT_EQ(p.backgrounds[0].bitmap[0], 'B');
  EXPECT_EQ(p.backgrounds[0].width, 1024);
  ASSERT_EQ(p.backgrounds[0].scaled.size(), 2u);
  EXPECT_EQ(p.backgrounds[0].scaled[0].first, 144u);
  // The scaled pictures are packed DIBs: the width is read from the start of the data, with no
  // file header before it, unlike the variant's own bitmap.
  EXPECT_EQ(LoadI32(p.backgrounds[0].scaled[0].second.data() + dib::Width), 240);
  EXPECT_EQ(p.backgrounds[0].scaled[1].first, 192u);
  EXPECT_EQ(LoadI32(p.backgrounds[0].scaled[1].second.data() + dib::Height), 240);
  EXPECT_TRUE(p.backgrounds[1].scaled.empty());
  EXPECT_EQ(p.backgrounds[1].width, 160);
  EXPECT_EQ(p.backgrounds[1].bitmap, p.backgrounds[0].bitmap);
  // odd.bmp is 125 percent as wide as bg.bmp but just as high, so no single scale fits it.
  Put(dir, "project.toml", "product = \"P\"\n[look]\nmode = \"background\"\n"
                           "background = [{ file = [\"bg.bmp\", \"odd.bmp\"] }]\n");
  std::string path = ProjectPath(dir);
  try {
    LoadProject(path, {});
    ADD_FAILURE() << "a set of wrong sizes accepted";
  } catch (const BuildError& e) {
    std::string m = e.what();
    EXPECT_EQ(m.rfind(path + ":4:", 0), 0u) << m;
    EXPECT_NE(m.find("file"), std::string::npos) << m;
    EXPECT_NE(m.find("\"odd.bmp\" is 200 x 120: each further picture of a set is \"bg.bmp\" (160 x 120)"),
              std::string::npos) << m;
  }
}

TEST(BuilderProject, APictureSetOfWrongSizesNamesItsKey) {
  struct Case { const char* list; const char* expect; };
  // A set has to grow from file to file, and each further picture needs one scale for both sides.
  // odd.bmp is wider but not higher, 225 after 300 goes back, and the same file twice is no
  // larger. An empty list has no first picture to measure by.
  const Case cases[] = {
      {"[\"head.bmp\", \"odd.bmp\"]", "\"odd.bmp\" is 200 x 57: each further picture of a set is \"head.bmp\" (150 x 57)"},
      {"[\"head.bmp\", \"head-200.bmp\", \"head-150.bmp\"]", "\"head-150.bmp\" is 225 x 86"},  // smaller than the one before
      {"[\"head.bmp\", \"head.bmp\"]", "\"head.bmp\" is 150 x 57"},                            // 100 % again
      {"[]", "expected a bitmap file or a list of them"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    Put(dir, "head.bmp", Bitmap(150, 57));
    Put(dir, "head-150.bmp", Bitmap(225, 86));
    Put(dir, "head-200.bmp", Bitmap(300, 114));
    Put(dir, "odd.bmp", Bitmap(200, 57));
    Put(dir, "project.toml", std::string("product = \"P\"\n[look]\npage.ready = { header-image = ") + c.list + " }\n");
    std::string path = ProjectPath(dir);
    try {
      LoadProject(path, {});
      ADD_FAILURE() << c.list << ": accepted";
    } catch (const BuildError& e) {
      std::string m = e.what();
      // The key stands on the third line, and the position has to point there and not at the
      // bitmap file.
      EXPECT_EQ(m.rfind(path + ":3:", 0), 0u) << m;
      EXPECT_NE(m.find("header-image"), std::string::npos) << m;
      EXPECT_NE(m.find(c.expect), std::string::npos) << c.list << ": " << m;
    }
  }
}
