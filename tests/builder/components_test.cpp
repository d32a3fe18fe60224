// Components and setup types: the builder's tables read back as the setup reads the
// records, the choices the setup completes, and the projects and payloads refused.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>

#include "format/components.h"
#include "format/uninstall_log.h"
#include "model.h"
#include "support/testsupport.h"

namespace fs = std::filesystem;
using mksetup::BuildError;
using mksetup::LoadProject;
using mksetup::Project;
using testsupport::TempDir;

namespace {

// Follows components and setup types from project text to the binary tables and back. Most tests
// write a project.toml with Put, load it with LoadProject, and check either the loaded Project,
// the table that ViewOf builds and reads back, or the text of the BuildError thrown. Two tests
// skip the project and hand hand-made records to the writer, to try damaged tables and the
// completion of choices. Throughout, a component is known by its index in the table, and a set of
// components is a mask in which bit i stands for index i.
void Put(const TempDir& dir, const std::string& name, const std::string& text) {
  fs::path p = fs::path(dir.path) / name;
  fs::create_directories(p.parent_path());
  ASSERT_TRUE(testsupport::WriteFileText(p.string(), text));
}

std::string ProjectPath(const TempDir& dir) { return (fs::path(dir.path) / "project.toml").string(); }

// A tree written out of order: the child before its parent, a group of two.
const char* const Tree =
    "product = \"P\"\n"
    "[[component]]\nid = \"manual\"\nparent = \"docs\"\n"
    "[[component]]\nid = \"core\"\nrequired = true\nname = \"Core files\"\ndescription = \"Always there.\"\n"
    "[[component]]\nid = \"docs\"\n"
    "[[component]]\nid = \"lang\"\nexclusive = true\ndefault = false\n"
    "[[component]]\nid = \"de\"\nparent = \"lang\"\n"
    "[[component]]\nid = \"fr\"\nparent = \"lang\"\n"
    "[[type]]\nid = \"full\"\ncomponents = [\"core\", \"docs\", \"manual\", \"lang\", \"de\"]\n"
    "[[type]]\nid = \"custom\"\ncustom = true\n"
    "[[file]]\nsource = \"a.txt\"\ncomponent = \"manual\"\n"
    "[[file]]\nsource = \"b.txt\"\ncomponent = [\"de\", \"fr\"]\n"
    "[[file]]\nsource = \"c.txt\"\n";

// Builds the table from the loaded project and reads it with the reader under test. The static
// buffer outlives the call, so text the view refers to in it stays readable; the next call
// replaces the buffer, so finish with one view before asking for another. ASSERT_TRUE cannot be
// used in a function that returns a value, so a failed read is only recorded here, and callers
// assert the count before they index.
ComponentView ViewOf(const Project& p) {
  std::vector<writer::ComponentFields> c;
  std::vector<writer::SetupTypeFields> t;
  for (auto& x : p.components) c.push_back(x.fields);
  for (auto& x : p.types) t.push_back(x.fields);
  writer::Bytes b = writer::BuildComponentTable(c, t);
  static writer::Bytes kept;
  kept = b;
  ComponentView v{};
  EXPECT_TRUE(ReadComponentTable(kept.data(), uint32_t(kept.size()), &v));
  return v;
}

}  // namespace

// Tree lists manual, core, docs, lang, de, fr. The top level keeps that order as core, docs, lang,
// and each group's children are slotted in behind their parent, which gives the six ids expected
// below. Every mask in this test counts its bits in this sorted order, not in the order of the
// project file.
TEST(BuilderComponents, TablesReadBackInTreeOrder) {
  TempDir dir;
  for (const char* f : {"a.txt", "b.txt", "c.txt"}) Put(dir, f, f);
  Put(dir, "project.toml", Tree);
  Project p = LoadProject(ProjectPath(dir), {});
  ComponentView v = ViewOf(p);
  ASSERT_EQ(v.count, 6u);
  // The top level in the file's order, each parent before its children.
  const char* ids[] = {"core", "docs", "manual", "lang", "de", "fr"};
  // Parents are indexes into the same table: manual, at 2, points to docs at 1, and de and fr
  // point to lang at 3.
  const uint8_t parents[] = {ComponentNoParent, ComponentNoParent, 1, ComponentNoParent, 3, 3};
  for (uint32_t i = 0; i < 6; ++i) {
    EXPECT_STREQ(v.text[i][ComponentIdText], ids[i]);
    EXPECT_EQ(v.parent[i], parents[i]) << ids[i];
  }
  EXPECT_STREQ(v.text[0][ComponentNameText], "Core files");
  EXPECT_STREQ(v.text[0][ComponentDescriptionText], "Always there.");
  EXPECT_STREQ(v.text[1][ComponentNameText], "docs");  // the id unless a name is given
  // core is marked as default although the project does not say so; only an explicit default =
  // false, as lang has, takes the flag away.
  EXPECT_EQ(v.flags[0], ComponentRequired | ComponentDefault);
  EXPECT_EQ(v.flags[3], ComponentExclusive);
  for (uint32_t i = 0; i < 6; ++i) EXPECT_FALSE(v.flags[i] & ComponentKeptWhenDropped) << ids[i];
  ASSERT_EQ(v.types, 2u);
  // "full" names core, docs, manual, lang and de, which are bits 0 to 4; fr, bit 5, stays clear.
  EXPECT_EQ(v.typeMask[0], 0b011111u);
  EXPECT_EQ(v.typeFlags[1], uint32_t(SetupTypeCustom));
  // The items' masks: manual; de or fr; none.
  const auto& items = p.commonItems;
  ASSERT_EQ(items.size(), 3u);
  // Bit 2 is manual. The next item names two components and gets both bits, 4 for de and 5 for fr.
  // An item that names none has the mask 0.
  EXPECT_EQ(items[0].componentMask, 0b000100u);
  EXPECT_EQ(items[1].componentMask, 0b110000u);
  EXPECT_EQ(items[2].componentMask, 0u);
  // The page follows the destination page; its texts, the three messages and the flag come along.
  const writer::LanguageFields& l = p.languages.at(0).block;
  EXPECT_EQ(l.pageSequence, (std::vector<uint8_t>{0, 3, PageComponents, 4, 5, 6}));
  // The group is optional, so its presence is asserted before the next line dereferences it.
  ASSERT_TRUE(l.groups[GroupComponents]);
  EXPECT_EQ((*l.groups[GroupComponents])[ComponentsSize], "%d KB");
  // The size is the last index plus one, so MessageComponentFixed is the final message here. The
  // test for projects without components expects the list to end just before
  // MessageUnknownComponent.
  EXPECT_EQ(l.groups[GroupMessages]->size(), size_t(MessageComponentFixed + 1));
  EXPECT_NE(LoadU32(p.setupInfo.data() + setup_info::Flags2) & Setup2Components, 0u);
  // PageLooks holds one 32-bit entry per page, so a page's number times 4 gives its offset.
  EXPECT_NE(LoadU32(p.setupInfo.data() + setup_info::PageLooks + 4 * PageComponents), 0u);
}

// The counterpart of the test above: the same fields are read from a project with no component
// table, so a change that adds component data to every setup shows up here.
TEST(BuilderComponents, ProjectsWithoutComponentsCarryNoneOfIt) {
  TempDir dir;
  Put(dir, "a.txt", "a");
  Put(dir, "project.toml", "product = \"P\"\n[[file]]\nsource = \"a.txt\"\n");
  Project p = LoadProject(ProjectPath(dir), {});
  const writer::LanguageFields& l = p.languages.at(0).block;
  EXPECT_TRUE(p.components.empty());
  EXPECT_EQ(l.groups[GroupMessages]->size(), size_t(MessageUnknownComponent));
  // Passes when the group is absent and also when it is present but empty.
  EXPECT_FALSE(l.groups[GroupComponents] && !l.groups[GroupComponents]->empty());
  EXPECT_EQ(LoadU32(p.setupInfo.data() + setup_info::Flags2) & Setup2Components, 0u);
  EXPECT_EQ(LoadU32(p.setupInfo.data() + setup_info::PageLooks + 4 * PageComponents), 0u);
}

// keep-removed-components marks every component, so an upgrade that drops one leaves its files.
TEST(BuilderComponents, KeepRemovedComponentsMarksEachComponent) {
  TempDir dir;
  for (const char* f : {"a.txt", "b.txt", "c.txt"}) Put(dir, f, f);
  // The key goes in front of Tree because a root key placed after its last [[file]] header would
  // belong to that file.
  Put(dir, "project.toml", std::string("keep-removed-components = true\n") + Tree);
  // The project is a temporary that is gone after this statement; the view remains usable because
  // ViewOf keeps the table's bytes itself.
  ComponentView v = ViewOf(LoadProject(ProjectPath(dir), {}));
  ASSERT_EQ(v.count, 6u);
  for (uint32_t i = 0; i < 6; ++i) EXPECT_TRUE(v.flags[i] & ComponentKeptWhenDropped) << i;
  // The mark is added to the flags that core already has and replaces none of them.
  EXPECT_EQ(v.flags[0], ComponentRequired | ComponentDefault | ComponentKeptWhenDropped);
}

// Each refused project names the file, the line and the key.
TEST(BuilderComponents, RefusedProjectsNameFileLineAndKey) {
  const std::string c = "product = \"P\"\n";
  auto comp = [](const std::string& id, const std::string& more = "") {
    return "[[component]]\nid = \"" + id + "\"\n" + more;
  };
  // Nine top-level components, c0 to c8: one more than the page shows, so the error names index 8.
  std::string nine = c;
  for (int i = 0; i < 9; ++i) nine += comp("c" + std::to_string(i));
  // "what" labels a failure, and "expect" is a piece of the message that must occur somewhere in
  // it. Some pieces begin with line and column, others only with the key. The "defined twice" case
  // uses "a" and "A", so ids that differ only in case count as the same.
  struct Case {
    const char* what;
    std::string project;
    std::string expect;
  } cases[] = {
      {"unknown component of a file", c + comp("a") + "[[file]]\nsource = \"a.txt\"\ncomponent = \"b\"\n",
       "6:13: file[0].component: no component is named \"b\""},
      {"component without any", c + "[[file]]\nsource = \"a.txt\"\ncomponent = \"b\"\n",
       "4:13: file[0].component: component needs [[component]] tables"},
      {"unknown component of a folder", c + comp("a") + "[[directory]]\npath = \"x\"\ncomponent = [\"a\", \"z\"]\n",
       "directory[0].component: no component is named \"z\""},
      {"unknown parent", c + comp("a", "parent = \"q\"\n"), "4:10: component[0].parent: no component is named \"q\""},
      {"a cycle", c + comp("a", "parent = \"b\"\n") + comp("b", "parent = \"a\"\n"),
       "component[0].parent: the parents of \"a\" make a cycle"},
      {"its own parent", c + comp("a", "parent = \"a\"\n"), "component[0].parent: the parents of \"a\" make a cycle"},
      {"a fourth level",
       c + comp("a") + comp("b", "parent = \"a\"\n") + comp("c", "parent = \"b\"\n") + comp("d", "parent = \"c\"\n"),
       "12:10: component[3].parent: \"d\" would be a fourth level"},
      {"type naming an unknown one", c + comp("a") + "[[type]]\nid = \"full\"\ncomponents = [\"a\", \"x\"]\n",
       "component...: no component is named \"x\""},
      {"required in an exclusive group",
       c + comp("g", "exclusive = true\n") + comp("a", "parent = \"g\"\nrequired = true\n") + comp("b", "parent = \"g\"\n"),
       "component[1].required: \"a\" is required in the exclusive group of \"g\""},
      {"type with two of a group",
       c + comp("g", "exclusive = true\n") + comp("a", "parent = \"g\"\n") + comp("b", "parent = \"g\"\n") +
           "[[type]]\nid = \"t\"\ncomponents = [\"a\", \"b\"]\n",
       "type[0].id: the setup type \"t\" chooses more than one component of the exclusive group \"g\""},
      {"defined twice", c + comp("a") + comp("A"), "component[1].id: the component \"A\" is defined twice"},
      {"an id with a blank", c + comp("a b"), "component[0].id: \"a b\": an id holds"},
      {"a size given", c + comp("a", "size = 5\n"), "component[0].size: a component's size is its files'"},
      {"types without components", c + "[[type]]\nid = \"t\"\n", "type: setup types need [[component]] tables"},
      {"keeping without components", c + "keep-removed-components = true\n",
       "2:27: keep-removed-components: keep-removed-components needs [[component]] tables"},
      {"keeping given as a text", "keep-removed-components = \"yes\"\n" + c + comp("a"), "1:27: keep-removed-components"},
      {"the page without components", c + "pages = [\"welcome\", \"components\"]\n",
       "pages: the components page needs [[component]] tables"},
      {"more than the page shows", nine, "component[8].id: the components page shows 8 components"},
      {"unknown component of an uninstall key",
       c + comp("a") + "[uninstall]\nkeys = [{ key = \"Software\\\\P\", component = \"b\" }]\n",
       "5:44: uninstall.keys[0].component: no component is named \"b\""},
      {"unknown component of an uninstall value",
       c + comp("a") + "[uninstall]\nvalues = [{ key = \"Software\\\\P\", value = \"V\", component = [\"a\", \"q\"] }]\n",
       "uninstall.values[0].component: no component is named \"q\""},
      {"uninstall key's component without any", c + "[uninstall]\nkeys = [{ key = \"Software\\\\P\", component = \"a\" }]\n",
       "uninstall.keys[0].component: component needs [[component]] tables"},
      {"unknown component of the folder's registry record",
       c + comp("a") + "[folder]\nregistry = { root = \"HKCU\", key = \"Software\\\\P\", value = \"Dir\", component = \"z\" }\n",
       "folder.registry.component: no component is named \"z\""},
      {"unknown component of the folder's INI record",
       c + comp("a") + "[folder]\nini = { file = \"p.ini\", section = \"P\", key = \"Dir\", component = \"z\" }\n",
       "folder.ini.component: no component is named \"z\""},
  };
  for (const Case& k : cases) {
    TempDir dir;
    // a.txt is there for every case, so a missing source cannot be the reason for a refusal.
    Put(dir, "a.txt", "a");
    Put(dir, "project.toml", k.project);
    std::string path = ProjectPath(dir);
    try {
      LoadProject(path, {});
      // Reached only when LoadProject returns without throwing. An exception of another type is
      // not caught below and fails the test as well.
      ADD_FAILURE() << k.what << ": accepted";
    } catch (const BuildError& e) {
      std::string m = e.what();
      // Searching backwards from position 0 can match only at the start, so this asks whether the
      // message begins with the project's path and a colon.
      EXPECT_EQ(m.rfind(path + ":", 0), 0u) << k.what << ": " << m;
      std::string expect = k.expect;
      // Everything up to and including "..." is dropped before the search. "component...: no
      // component is named "x"" becomes ": no component is named "x"", so that case checks the
      // wording but not the key.
      if (size_t dots = expect.find("..."); dots != std::string::npos) expect = expect.substr(dots + 3);
      EXPECT_NE(m.find(expect), std::string::npos) << k.what << ": " << m;
    }
  }
}

// A payload that does not fit its record is refused, as the loader refuses it.
TEST(BuilderComponents, DamagedTablesAreRefused) {
  // An exclusive group g with the children a and b, and a type that chooses g and a (0b011). The
  // damages below depend on there being exactly three components and on this order.
  std::vector<writer::ComponentFields> good = {{ComponentNoParent, ComponentExclusive, "g", "G", ""},
                                               {0, 0, "a", "A", "first"},
                                               {0, 0, "b", "B", ""}};
  std::vector<writer::SetupTypeFields> types = {{0b011, 0, "t", "T"}};
  writer::Bytes b = writer::BuildComponentTable(good, types);
  ComponentView v{};
  // The undamaged table has to be accepted first, or the refusals that follow would prove nothing.
  ASSERT_TRUE(ReadComponentTable(b.data(), uint32_t(b.size()), &v));
  // Tries every shorter length from 0 up to one byte less than the whole, so a table missing only
  // its last byte is refused too.
  for (uint32_t cut = 0; cut < b.size(); ++cut)
    EXPECT_FALSE(ReadComponentTable(b.data(), cut, &v)) << "cut to " << cut;
  // The offsets follow the layout: a 16-bit component count at 0, a 16-bit type count at 2, then
  // two bytes per component, parent and flags, from 4. Component 1 therefore has its parent at 4 +
  // 2 and its flags at 4 + 3, and after three components the first type's mask lies at 4 + 3 * 2 =
  // 10. The mask 0b1000 sets bit 3, while three components reach only bit 2.
  struct Case {
    const char* what;
    std::function<void(writer::Bytes&)> damage;
  } cases[] = {
      {"no components", [](writer::Bytes& d) { StoreU16(d.data(), 0); }},
      {"too many components", [](writer::Bytes& d) { StoreU16(d.data(), 33); }},
      {"too many types", [](writer::Bytes& d) { StoreU16(d.data() + 2, 17); }},
      {"a parent after its child", [](writer::Bytes& d) { d[4 + 2] = 2; }},
      {"its own parent", [](writer::Bytes& d) { d[4 + 2] = 1; }},
      {"a mask beyond the components", [](writer::Bytes& d) { StoreU32(d.data() + 10, 0b1000); }},
      {"required in the group", [](writer::Bytes& d) { d[4 + 3] = ComponentRequired; }},
  };
  for (const Case& k : cases) {
    // Each damage works on a fresh copy, so a refusal comes from that one change alone.
    writer::Bytes d = b;
    k.damage(d);
    EXPECT_FALSE(ReadComponentTable(d.data(), uint32_t(d.size()), &v)) << k.what;
  }
  // Four levels.
  std::vector<writer::ComponentFields> deep = {
      {ComponentNoParent, 0, "a", "", ""}, {0, 0, "b", "", ""}, {1, 0, "c", "", ""}, {2, 0, "d", "", ""}};
  writer::Bytes d = writer::BuildComponentTable(deep, {});
  EXPECT_FALSE(ReadComponentTable(d.data(), uint32_t(d.size()), &v));
  // Without d the same chain has three levels and is accepted, which shows that depth was the
  // reason for the refusal.
  deep.pop_back();
  d = writer::BuildComponentTable(deep, {});
  EXPECT_TRUE(ReadComponentTable(d.data(), uint32_t(d.size()), &v));

  // The item masks: the item table's count, and no bit beyond the components.
  writer::Bytes m = writer::BuildItemComponents({0, 1, 0b110});
  // The last two arguments are the number of items and the number of components. Three masks do
  // not fit four items, a missing byte is refused, and 0b110 uses bit 2, which does not exist when
  // there are only two components.
  EXPECT_TRUE(CheckItemComponents(m.data(), uint32_t(m.size()), 3, 3));
  EXPECT_FALSE(CheckItemComponents(m.data(), uint32_t(m.size()), 4, 3));
  EXPECT_FALSE(CheckItemComponents(m.data(), uint32_t(m.size()) - 1, 3, 3));
  EXPECT_FALSE(CheckItemComponents(m.data(), uint32_t(m.size()), 3, 2));
}

// The choice made whole: required ones in, parents of chosen ones in, one per exclusive
// group, children of a left-out parent out.
TEST(BuilderComponents, ChoicesAreCompleted) {
  // 0 core (required), 1 docs, 2 manual (docs), 3 lang (exclusive), 4 de, 5 fr, 6 deep (manual)
  std::vector<writer::ComponentFields> c = {
      {ComponentNoParent, ComponentRequired, "core", "", ""}, {ComponentNoParent, 0, "docs", "", ""},
      {1, 0, "manual", "", ""},        {ComponentNoParent, ComponentExclusive, "lang", "", ""},
      {3, 0, "de", "", ""},            {3, 0, "fr", "", ""},
      {2, 0, "deep", "", ""}};
  writer::Bytes b = writer::BuildComponentTable(c, {});
  ComponentView v{};
  ASSERT_TRUE(ReadComponentTable(b.data(), uint32_t(b.size()), &v));
  // "in" is the raw choice and "out" the completed one. Choosing only deep (bit 6) brings in
  // manual, docs and the required core: 0b1000111. Choosing de and fr keeps de, the lower index,
  // and adds lang and core: 0b0011001. With all bits set, the bits above 6 vanish and fr gives way
  // to de: 0b1011111.
  struct Case { uint32_t in, out; } cases[] = {
      {0, 0b0000001},          // the required one alone
      {0b1000000, 0b1000111},  // three levels up
      {0b0110000, 0b0011001},  // two of the group: the first stays, the parent comes along
      {0b0100000, 0b0101001},
      {0xFFFFFFFF, 0b1011111},  // nothing beyond the table; one of the group
  };
  for (const Case& k : cases) EXPECT_EQ(CompleteChoice(v, k.in), k.out) << std::hex << k.in;
}

// A language gives its own names and descriptions; the others keep the project's.
TEST(BuilderComponents, LanguagesNameComponentsInTheirWords) {
  TempDir dir;
  Put(dir, "project.toml",
      "product = \"P\"\n"
      "[[component]]\nid = \"docs\"\nname = \"Documentation\"\ndescription = \"The manual.\"\n"
      "[[type]]\nid = \"full\"\nname = \"Full\"\ncomponents = [\"docs\"]\n"
      "[[language]]\nname = \"English\"\n"
      "[[language]]\nname = \"Deutsch\"\n"
      "[language.components.DOCS]\nname = \"Dokumentation\"\n"
      "[language.types.full]\nname = \"Vollst\\u00e4ndig\"\n");
  Project p = LoadProject(ProjectPath(dir), {});
  ASSERT_EQ(p.languages.size(), 2u);
  EXPECT_TRUE(p.languages[0].components.empty());
  ASSERT_EQ(p.languages[1].components.size(), 1u);
  EXPECT_EQ(p.languages[1].components[0].name, "Dokumentation");
  EXPECT_EQ(p.languages[1].components[0].description, "The manual.");
  EXPECT_EQ(p.languages[1].components[0].id, "docs");
  EXPECT_EQ(p.languages[1].types.at(0).name, "Vollst\xE4ndig");
  // An id the project does not have is named by its key.
  Put(dir, "project.toml",
      "product = \"P\"\n[[component]]\nid = \"docs\"\n[[language]]\nname = \"Deutsch\"\n"
      "[language.components.doc]\nname = \"D\"\n");
  // "doc" is only the beginning of "docs", so this also shows that an id must match in full.
  try {
    LoadProject(ProjectPath(dir), {});
    ADD_FAILURE() << "accepted";
  } catch (const BuildError& e) {
    EXPECT_NE(std::string(e.what()).find("language[0].components.doc: no component is named \"doc\""), std::string::npos)
        << e.what();
  }
}

// The uninstall keys and values and the folder's records that name components: the
// registry table carries one mask per entry and the folder's two; the log takes only the
// chosen ones. A project whose entries name none carries no masks.
TEST(BuilderComponents, UninstallEntriesAndFolderRecordsCarryTheirComponents) {
  TempDir dir;
  for (const char* f : {"a.txt", "b.txt", "c.txt"}) Put(dir, f, f);
  // The first key and the INI record name no component on purpose, so entries with and without a
  // mask stand side by side in one table.
  const std::string entries =
      "[uninstall]\n"
      "keys = [{ key = \"Software\\\\P\" }, { key = \"Software\\\\P\\\\Docs\", component = \"manual\" }]\n"
      "values = [{ key = \"Software\\\\P\", value = \"Lang\", component = [\"de\", \"fr\"] }]\n"
      "[folder]\n"
      "registry = { root = \"HKCU\", key = \"Software\\\\P\", value = \"Dir\", component = \"docs\" }\n"
      "ini = { file = \"p.ini\", section = \"P\", key = \"Dir\" }\n";
  Put(dir, "project.toml", Tree + entries);
  Project p = LoadProject(ProjectPath(dir), {});
  ASSERT_TRUE(p.languages.at(0).registryTable);
  const writer::Bytes& t = *p.languages[0].registryTable;
  ASSERT_TRUE(IsUsableRegistryTable(t.data(), uint32_t(t.size())));
  TableComponents c;
  ASSERT_TRUE(FindTableComponents(t.data(), uint32_t(t.size()), &c));
  // Two keys, one value (the project has no uninstaller, so no uninstall entry of its own).
  ASSERT_EQ(c.count, 3u);
  // One mask per entry, the keys first and then the value: the plain key has 0, the Docs key has
  // manual (bit 2), and the value has de and fr (bits 4 and 5).
  const uint32_t expect[] = {0, 0b000100, 0b110000};  // core docs manual lang de fr
  for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(LoadU32(c.masks + 4 * i), expect[i]) << i;
  EXPECT_EQ(c.folderRegistry, 0b000010u);
  EXPECT_EQ(c.folderIni, 0u);
  // Only the manual's key goes when the manual is not chosen; the log holds no masks.
  writer::Bytes log(t.size());
  // 0b010011 chooses core, docs and de. The Docs key needs bit 2 and is dropped. The Lang value
  // has 0b110000, which shares bit 4 with the choice, so one chosen component of several is enough
  // to keep an entry.
  log.resize(FilterRegistryTable(t.data(), uint32_t(t.size()), 0b010011, log.data()));
  EXPECT_FALSE(FindTableComponents(log.data(), uint32_t(log.size()), &c));
  // Built from the whole byte range, so zero bytes inside the log do not end the searches early.
  std::string text(log.begin(), log.end());
  EXPECT_EQ(text.find("Docs"), std::string::npos);
  EXPECT_NE(text.find("Lang"), std::string::npos);

  // The same entries without components: no masks, and the table of a project without
  // any components at all.
  std::string none = entries;
  // Each piece must match the text of "entries" exactly; if one is not found, erase throws on the
  // npos position and the test fails instead of going on with a component still named.
  for (const char* cut : {", component = \"manual\"", ", component = [\"de\", \"fr\"]", ", component = \"docs\""})
    none.erase(none.find(cut), strlen(cut));
  Put(dir, "project.toml", Tree + none);
  // The table is copied because the loaded project is a temporary that ends with this statement.
  const writer::Bytes plain = *LoadProject(ProjectPath(dir), {}).languages.at(0).registryTable;
  EXPECT_FALSE(FindTableComponents(plain.data(), uint32_t(plain.size()), &c));
  writer::Bytes all(t.size());
  all.resize(FilterRegistryTable(t.data(), uint32_t(t.size()), 0xFFFFFFFFu, all.data()));
  // Compares byte for byte, so the filter has to remove the masks and leave exactly what the
  // builder writes when no entry names a component. A change to the table's layout must therefore
  // be made in both places.
  EXPECT_EQ(all, plain) << "every component chosen: the table of the same project without components";
}
