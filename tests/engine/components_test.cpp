// The components of a run, on an archive loaded as the setup loads it: the default
// choice, the switches of an unattended run (a table of lists), the items they leave
// out, and the space each component and the choice take.
#include <gtest/gtest.h>

#include <string>

#include "archive/archive.h"
#include "archive/language.h"
#include "archive/state.h"
#include "common/path.h"
#include "common/state.h"
#include "engine/components.h"
#include "engine/items.h"
#include "engine/state.h"
#include "format/components.h"
#include "format/messages.h"
#include "format/uninstall_log.h"
#include "loader/loader.h"
#include "support/testsupport.h"

using namespace writer;

namespace {

// 0 core (required), 1 docs, 2 manual (docs), 3 lang (exclusive), 4 de, 5 fr; types
// full (core docs manual lang de) and custom (core). Items: one of none, manual (1500
// bytes), de, fr, a folder of docs.
class Components : public ::testing::Test {
 protected:
  testsupport::WorkBuffers buffers;
  testsupport::TempDir dir;
  void SetUp() override {
    SetupImage s = testsupport::FixtureSetup();
    s.records.insert(s.records.begin() + 2,
                     MakeRecord(TagComponentTable,
                                BuildComponentTable({{ComponentNoParent, ComponentRequired, "core", "Core", ""},
                                                     {ComponentNoParent, 0, "docs", "Docs", ""},
                                                     {1, 0, "manual", "Manual", ""},
                                                     {ComponentNoParent, ComponentExclusive, "lang", "Lang", ""},
                                                     {3, 0, "de", "German", ""},
                                                     {3, 0, "fr", "French", ""}},
                                                    {{0b011111, 0, "full", "Full"}, {0b1, SetupTypeCustom, "custom", "Custom"}})));
    std::vector<ItemFields> items(5);
    const char* names[] = {"readme.txt", "manual.txt", "de.lng", "fr.lng", "docs\\"};
    const uint32_t sizes[] = {10, 1500, 2048, 2049, 0};
    for (size_t i = 0; i < items.size(); ++i) {
      items[i].flags = OsBits | (i == 4 ? uint32_t(FolderItem) : 0u);
      items[i].strings[0] = names[i];
      items[i].fileSize = sizes[i];
    }
    s.records[3] = MakeRecord(TagItemTable, BuildItemTable(items));
    // The uninstaller's keys and values: one of none, one of the docs, one of the
    // languages; the folder's registry record of the manual.
    RegistryTableFields table;
    table.keys = {{LogRootCurrentUser, "Software\\P"}, {LogRootCurrentUser, "Software\\P\\Docs"}};
    table.values = {{LogRootCurrentUser, "Software\\P", "Lang"}};
    table.componentMasks = true;
    table.keyMasks = {0, 1u << 1};
    table.valueMasks = {1u << 4 | 1u << 5};
    table.folderRegistryMask = 1u << 2;
    s.records.insert(s.records.begin() + 2, MakeRecord(TagRegistryTable, BuildRegistryTable(table)));
    s.records.push_back(MakeRecord(TagItemComponents, BuildItemComponents({0, 1u << 2, 1u << 4, 1u << 5, 1u << 1})));
    std::string path = testsupport::WriteSetup(dir, s, "setup.exe");
    CopyText(SourcePath, PathCapacity, path.c_str());
    OsClass = OsWinXp;
    ASSERT_EQ(LoadArchive(), 1);
    ASSERT_TRUE(StartComponentChoice());
  }
  void TearDown() override { FreeArchive(); }
  // The items left out, as a bit per item.
  static uint32_t LeftOut() {
    uint32_t out = 0;
    ItemEntry* e = FirstItem;
    for (uint32_t i = 0; i < CurrentItemCount; i++, e = NextItem(e))
      if (!ItemForThisSystem(e)) out |= 1u << i;
    return out;
  }
};

}  // namespace

TEST_F(Components, TheFirstTypeIsTheDefaultAndMarksTheItems) {
  EXPECT_EQ(ChosenType, 0);
  EXPECT_EQ(ChosenComponents, 0b011111u);
  EXPECT_EQ(LeftOut(), 0b01000u);  // fr only
  // Kilobytes: each file rounded up; a folder takes none; the choice counts the readme.
  EXPECT_EQ(ComponentKilobytes(2), 2u);
  EXPECT_EQ(ComponentKilobytes(5), 3u);
  EXPECT_EQ(ComponentKilobytes(1), 0u);
  EXPECT_EQ(ChosenKilobytes(), 1u + 2u + 2u);
  ChooseSetupType(1);
  EXPECT_EQ(ChosenComponents, 0b1u);
  EXPECT_EQ(LeftOut(), 0b11110u);
  EXPECT_EQ(ChosenKilobytes(), 1u);
}

TEST_F(Components, SwitchesChooseOrAreRefused) {
  struct Case {
    const char* type;
    const char* list;
    int32_t result;
    uint32_t chosen;        // when accepted
    const char* argument;   // when refused
  } cases[] = {
      {"", "", 0, 0b011111, ""},
      {"CUSTOM", "", 0, 0b000001, ""},
      {"custom", "manual", 0, 0b000111, ""},           // the parent comes along
      {"", "manual", 0, 0b000111, ""},                 // the named ones alone, and the required
      {"", "fr", 0, 0b101001, ""},
      {"full", "fr", 0, 0b101111, ""},                 // replaces the type's member of the group
      {"full", "!docs", 0, 0b011001, ""},              // with its children
      {"", " manual , !manual", 0, 0b000001, ""},     // blanks around names
      {"", "!lang", 0, 0b000111, ""},                  // from the default type
      {"huge", "", MessageUnknownType, 0, "huge"},
      {"", "docs,nosuch", MessageUnknownComponent, 0, "nosuch"},
      {"", "man", MessageUnknownComponent, 0, "man"},  // no prefixes
      {"", "!core", MessageComponentFixed, 0, "core"},
      {"", "de,fr", MessageComponentFixed, 0, "fr"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " / " + c.list);
    ASSERT_TRUE(StartComponentChoice());
    char argument[64] = "x";
    EXPECT_EQ(ChooseFromSwitches(c.type, c.list, argument, sizeof argument), c.result);
    EXPECT_STREQ(argument, c.argument);
    if (c.result == 0) {
      EXPECT_EQ(ChosenComponents, c.chosen);
    }
  }
}

TEST_F(Components, AnEarlierChoiceFindsItsType) {
  ChooseEarlierComponents(0b011111);
  EXPECT_EQ(ChosenType, 0);
  ChooseEarlierComponents(0b100100);  // manual and fr: under the custom type, made whole
  EXPECT_EQ(ChosenType, 1);
  EXPECT_EQ(ChosenComponents, 0b101111u);
  EXPECT_EQ(FindComponent("MANUAL", 6), 2);
  EXPECT_EQ(FindComponent("manual", 3), -1);
}

// The log takes the registry table's entries of the chosen components alone, and the
// folder's record is written only with its component.
TEST_F(Components, TheLogTakesTheChosenRegistryEntries) {
  auto logged = [] {
    std::vector<uint8_t> out(Archive.registryTableSize[CurrentLanguage]);
    uint32_t size = 0;
    EXPECT_EQ(ChosenRegistryTable(out.data(), &size), out.data());
    out.resize(size);
    std::string text(out.begin(), out.end());
    TableComponents none;
    EXPECT_FALSE(FindTableComponents(out.data(), size, &none)) << "the masks stay out of the log";
    return std::string(text.find("P\\Docs") != std::string::npos ? "docs " : "") +
           (text.find("Lang") != std::string::npos ? "lang" : "");
  };
  EXPECT_EQ(logged(), "docs lang");  // the full type
  EXPECT_TRUE(FolderRecordChosen(false));
  EXPECT_TRUE(FolderRecordChosen(true));  // no component: always
  ChooseSetupType(1);                      // custom: core alone
  EXPECT_EQ(logged(), "");
  EXPECT_FALSE(FolderRecordChosen(false));
  EXPECT_TRUE(FolderRecordChosen(true));
  ChooseComponents(1u << 5);  // fr: the languages' value, not the docs' key
  EXPECT_EQ(logged(), "lang");
  EXPECT_FALSE(FolderRecordChosen(false));
}
