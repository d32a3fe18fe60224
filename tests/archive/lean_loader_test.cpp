// The loader of a lean setup program (format/features.h): this test links the files that
// read the feature switches as the lean variants compile them. An archive with a record
// or flag of a feature the program lacks (components, web setups, upgrades, a scope or
// architecture, large data, background pictures per scale, the background window) is
// refused whole, as a damaged one: the
// damaged-setup message, a run-log line that names the feature, nothing kept. Every
// other archive loads as in the full program.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/archive.h"
#include "archive/messages.h"
#include "archive/state.h"
#include "common/path.h"
#include "common/state.h"
#include "engine/components.h"
#include "format/components.h"
#include "format/format.h"
#include "format/messages.h"
#include "loader/loader.h"
#include "platform/hooks.h"
#include "platform/state.h"
#include "streams/volume.h"
#include "support/testsupport.h"

using namespace writer;
using testsupport::TempDir;

namespace {

std::vector<std::string> Shown, Logged;
int RecordMessage(const char* text, uint32_t) {
  Shown.push_back(text);
  return AnswerOk;
}
void RecordLine(const char* line) { Logged.push_back(line); }

class LeanLoader : public ::testing::Test {
 protected:
  testsupport::WorkBuffers buffers;
  TempDir dir;
  void SetUp() override {
    Shown.clear();
    Logged.clear();
    Hooks.showMessage = RecordMessage;
    Hooks.logLine = RecordLine;
    AfterRestartLanguage = 0;
  }
  void TearDown() override {
    FreeArchive();
    Hooks.showMessage = nullptr;
    Hooks.logLine = nullptr;
  }
  int Load(const SetupImage& s) {
    CopyText(SourcePath, PathCapacity, testsupport::WriteSetup(dir, s).c_str());
    return LoadArchive();
  }
};

SetupImage WithFlags2(uint32_t flags2) {
  SetupImage s = testsupport::FixtureSetup();
  SetupInfoFields info;
  info.setupFlags2 = flags2;
  s.records[0] = MakeRecord(TagSetupInfo, BuildSetupInfo(info));
  return s;
}

}  // namespace

TEST_F(LeanLoader, RefusesEveryMarkOfAFeatureItLacks) {
  const Bytes table = BuildComponentTable({{ComponentNoParent, 0, "docs", "Docs", "The manual."}}, {{1, 0, "full", "Full"}});
  const Bytes urls = BuildVolumeUrls(200000, {"https://cdn.example.com/{name}"});
  // The full program loads each of these (loader_test); the damaged-setup message is the
  // fixture language's text of MessageInvalidData.
  auto components = [&](bool masks, uint32_t flags2) {
    SetupImage s = WithFlags2(flags2);
    s.records.insert(s.records.begin() + 2, MakeRecord(TagComponentTable, table));
    if (masks) s.records.push_back(MakeRecord(TagItemComponents, BuildItemComponents({1})));
    return s;
  };
  auto web = [&] {
    SetupImage s = testsupport::FixtureSetup();
    s.records.push_back(MakeRecord(TagVolumeUrls, urls));
    s.records.push_back(MakeRecord(TagVolumeDigests, Bytes(4 + 32, 0)));
    return s;
  };
  struct Case {
    const char* what;
    SetupImage setup;
    const char* feature;
  } cases[] = {
      {"components with their flag", components(true, Setup2Components), "components"},
      {"a component table alone", components(false, 0), "components"},
      {"the components flag alone", WithFlags2(Setup2Components), "components"},
      {"a compressed component table",
       [&] {
         SetupImage s = components(false, 0);
         s.records[2] = MakeRecord(TagComponentTable, table, {Method::Zlib, 9});
         return s;
       }(),
       "components"},
      {"volume urls with their digests", web(), "web setup"},
      {"a registry table with component masks",
       [&] {
         RegistryTableFields t;
         t.keys = {{0x80000001u, "Software\\Tool"}};
         t.componentMasks = true;
         SetupImage s = testsupport::FixtureSetup();
         s.records.insert(s.records.begin() + 2, MakeRecord(TagRegistryTable, BuildRegistryTable(t)));
         return s;
       }(),
       "components"},
      {"a product identity", [] {
         SetupImage s = testsupport::FixtureSetup();
         s.records.push_back(MakeRecord(TagProductIdentity, Bytes{1, 0, 0, 0, 'i', 'd', 0}));
         return s;
       }(), "upgrades"},
      {"the user's scope", WithFlags2(Setup2ScopeUser), "scope or architecture"},
      {"the scope asked", WithFlags2(Setup2ScopeAsk | Setup2ScopeUser), "scope or architecture"},
      {"x64", WithFlags2(Setup2Native64), "scope or architecture"},
      {"arm64", WithFlags2(Setup2Native64 | Setup2Arm64), "scope or architecture"},
      {"a large setup", [] {
         SetupImage s = WithFlags2(Setup2LargeData);
         ItemFields big;
         big.flags = 0x000FE000;
         big.strings[0] = "big.bin";
         big.fileSize = uint64_t(5) << 30;
         big.dataLength = 9;
         s.records[2] = MakeRecord(TagItemTable, BuildItemTable({big}));
         s.largeData = true;
         return s;
       }(), "beyond 4 GiB"},
      {"the large flag alone", WithFlags2(Setup2LargeData), "beyond 4 GiB"},
      {"background pictures per scale", [] {
         SetupImage s = testsupport::FixtureSetup();
         s.records.push_back(MakeRecord(TagResolutionList, BuildResolutionList({{1024, 768}})));
         s.records.push_back(MakeRecord(TagBackgroundImage, Bytes(64, 7)));
         s.records.push_back(MakeRecord(TagBackgroundScales, BuildBackgroundScales({{1, 144, SolidDib(6, 6, 24, 0)}})));
         return s;
       }(), "per scale"},
      {"the background window", [] {
         SetupImage s = testsupport::FixtureSetup();
         SetupInfoFields info;
         info.setupFlags = SetupBackgroundMode | SetupGradient;
         s.records[0] = MakeRecord(TagSetupInfo, BuildSetupInfo(info));
         return s;
       }(), "background window"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Shown.clear();
    Logged.clear();
    EXPECT_EQ(Load(c.setup), 0);
    ASSERT_EQ(Shown.size(), 1u);
    EXPECT_EQ(Shown[0], "message " + std::to_string(MessageInvalidData));
    ASSERT_EQ(Logged.size(), 1u);
    EXPECT_NE(Logged[0].find(c.feature), std::string::npos) << Logged[0];
    EXPECT_NE(Logged[0].find("built without"), std::string::npos) << Logged[0];
    // Nothing of it stays: no language, no table, no items.
    EXPECT_EQ(Archive.setupInfo, nullptr);
    EXPECT_EQ(Archive.componentTable[0], nullptr);
    EXPECT_EQ(Archive.volumeUrls, nullptr);
    EXPECT_EQ(Archive.productIdentity, nullptr);
    EXPECT_EQ(Archive.backgroundScales, nullptr);
    EXPECT_EQ(Archive.backgroundImage, nullptr);
    EXPECT_FALSE(Archive.largeData);
    EXPECT_EQ(FirstItem, nullptr);
    EXPECT_EQ(CurrentComponents(), nullptr);
    FreeArchive();
  }
}

TEST_F(LeanLoader, LoadsSetupsWithoutThoseFeatures) {
  EXPECT_EQ(Load(testsupport::FixtureSetup()), 1);
  EXPECT_TRUE(Shown.empty());
  EXPECT_TRUE(Logged.empty());
  EXPECT_EQ(CurrentComponents(), nullptr);
  FreeArchive();
  // Volumes without URLs, and the flags of other features, are no web setup.
  SetupImage volumes = WithFlags2(Setup2InsecureHttp | Setup2ThemedControls);
  volumes.records.push_back(MakeRecord(TagVolumeDigests, Bytes(4 + 32, 0)));
  EXPECT_EQ(Load(volumes), 1);
  EXPECT_NE(Archive.volumeDigests, nullptr);
  EXPECT_EQ(FullVolumeSize(), 0u);
  EXPECT_TRUE(Shown.empty());
  EXPECT_TRUE(Logged.empty());
  FreeArchive();
  // A background picture without pictures per scale, and panel pictures per scale (the
  // image table's scale set), are no feature.
  SetupImage pictures = WithFlags2(Setup2StandardExitCodes);
  {
    SetupInfoFields info;
    info.setupFlags = SetupGradient;  // read in background mode only
    info.setupFlags2 = Setup2StandardExitCodes;
    pictures.records[0] = MakeRecord(TagSetupInfo, BuildSetupInfo(info));
  }
  pictures.records.push_back(MakeRecord(TagImageTable, BuildImageTable({SolidDib(4, 4, 24, 0)}, {{1, 144, SolidDib(6, 6, 24, 0)}})));
  pictures.records.push_back(MakeRecord(TagResolutionList, BuildResolutionList({{1024, 768}})));
  pictures.records.push_back(MakeRecord(TagBackgroundImage, Bytes(64, 7)));
  EXPECT_EQ(Load(pictures), 1);
  EXPECT_NE(Archive.backgroundImage, nullptr);
  EXPECT_NE(Archive.imageTable, nullptr);
  EXPECT_TRUE(Shown.empty());
  EXPECT_TRUE(Logged.empty());
}
