// The archive loader over archives made by the writer: every record kind, the
// background variant, the completeness rule, damaged and hostile archives, and the
// shape of the reading (one window read, skipped records never read).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "archive/archive.h"
#include "archive/installed.h"
#include "archive/language.h"
#include "archive/messages.h"
#include "archive/state.h"
#include "common/memory.h"
#include "common/path.h"
#include "common/state.h"
#include "format/components.h"
#include "engine/items.h"
#include "format/uninstall_log.h"
#include "loader/loader.h"
#include "loader/state.h"
#include "platform/hooks.h"
#include "platform/state.h"
#include "platform/switches.h"
#include "streams/state.h"
#include "streams/volume.h"
#include "support/testsupport.h"

using namespace writer;
using testsupport::TempDir;

namespace {

// The text is copied into a string, so a check made after the load doesn't depend on the buffer
// the message came from.
struct Shown { std::string text; uint32_t style; };
std::vector<Shown> Messages;
// Stands in for the message box: it notes the call and answers OK at once, so a failing load can't
// stop the test run to wait for a user.
int RecordMessage(const char* text, uint32_t style) {
  Messages.push_back({text, style});
  return AnswerOk;
}

// Makes payloads that differ by seed and by position. The term i * 13 repeats after 256 bytes, and
// i >> 7 shifts each 128-byte stretch, so a block read from a wrong offset shows. With seed 2,
// b[0] is 2, b[1] is 15 and b[256] is 4.
Bytes Pattern(size_t n, uint8_t seed) {
  Bytes b(n);
  for (size_t i = 0; i < n; i++) b[i] = uint8_t(seed + i * 13 + (i >> 7));
  return b;
}

// A null slot becomes an empty vector, so comparing a record that was not loaded fails as a plain
// mismatch instead of reading through null.
Bytes Block(const uint8_t* p, uint32_t n) { return p ? Bytes(p, p + n) : Bytes{}; }

// Loads setups from files in a temporary folder through the same entry point, LoadArchive, and
// lets the tests inspect the global Archive afterwards. Since the loader's inputs and results are
// globals, a test that loads more than once frees the archive between loads.
class Loader : public ::testing::Test {
 protected:
  testsupport::WorkBuffers buffers;
  TempDir dir;
  // Sets the globals that steer a load. The 1024 x 768 screen decides which background variant is
  // kept, and tests that don't set a screen of their own count on it.
  void SetUp() override {
    Messages.clear();
    Hooks.showMessage = RecordMessage;
    AfterRestartLanguage = 0;
    ScreenWidth = 1024;
    ScreenHeight = 768;
  }
  // Runs after tests that have already freed their archive too, so FreeArchive has to accept a
  // second call. The hook is removed so that later tests don't write into Messages.
  void TearDown() override {
    FreeArchive();
    Hooks.showMessage = nullptr;
    AfterRestartLanguage = 0;
  }
  // Writes the setup and loads it.
  int Load(const SetupImage& s, std::string name = "setup.exe") {
    std::string path = testsupport::WriteSetup(dir, s, name);
    return LoadPath(path);
  }
  int LoadPath(const std::string& path) {
    // LoadArchive takes no argument: it finds its file through SourcePath, which must be set
    // before the call.
    CopyText(SourcePath, PathCapacity, path.c_str());
    return LoadArchive();
  }
  // For files altered after layout, which WriteSetup could not produce. Repeated calls overwrite
  // the same raw.exe unless a name is given, and the test of 64-bit sizes relies on that name to
  // reopen the file.
  int LoadBytes(const Bytes& file, const std::string& name = "raw.exe") {
    std::string path = dir / name;
    EXPECT_TRUE(testsupport::WriteFileBytes(path, file));
    return LoadPath(path);
  }
  // Gives the program file as bytes, the file data at its end, so that a test can cut, extend or
  // patch it before LoadBytes. A layout error fails the test but still returns what there is.
  static Bytes Lay(const SetupImage& s) {
    LaidOutSetup out;
    std::string error;
    EXPECT_TRUE(LayOutSetup(s, out, error)) << error;
    return out.program;
  }
};

}  // namespace

// Loads the same set of records three times, stored, with zlib and with bzip2, and compares each
// kept block with the bytes that went into the writer. What the loader keeps must therefore be the
// decoded payload, whichever way the record was stored.
TEST_F(Loader, KeepsEveryRecordKindRawOrCompressed) {
  for (Method m : {Method::Stored, Method::Zlib, Method::Bzip2}) {
    SCOPED_TRACE(int(m));
    Compression c{m, 9};
    SetupImage s = testsupport::FixtureSetup();
    // The fixture's own records are dropped, since the list below sets out the complete archive in
    // its order.
    s.records.clear();
    SetupInfoFields info;
    PageLookFields look;
    look.headerControls = {{1, 1046}, {1, 1047}};
    info.pageLooks[PageWelcome] = BuildPageLook(look);
    info.pageLooks[PageFinished] = BuildPageLook(look);
    info.navControls = EncodeControls({{3, 1}, {3, 2}});
    Bytes setupInfo = BuildSetupInfo(info);
    Bytes images = BuildImageTable({SolidDib(16, 16, 24, 0xFF), {}, SolidDib(8, 4, 8, 0xFF00)});
    // The two pictures stand in the order of the resolution list, 1024 x 768 first. On the
    // fixture's screen the first matches exactly, and the second must not replace it.
    Bytes big = BitmapFileFromDib(SolidDib(1024, 768, 24, 0x123456));
    Bytes small = BitmapFileFromDib(SolidDib(800, 600, 24, 0x654321));
    uint8_t font[60] = {1, 2, 3};
    Bytes style = BuildTitleStyle(0, 0xFFFFFF, 1, font);
    LanguageFields l0 = testsupport::FixtureLanguage("C:\\Zero"), l1 = testsupport::FixtureLanguage("C:\\One");
    // Makes message 0 differ between the languages, so the later switch shows which block
    // GetString reads.
    l1.groups[GroupMessages] = std::vector<std::string>{"Eins"};
    Bytes lang0 = BuildLanguageBlock(l0), lang1 = BuildLanguageBlock(l1);
    ItemFields a, b;
    a.strings[0] = "a.txt";
    b.strings[0] = "b.txt";
    b.times = FileTimes{1, 2, 3, 4, 5, 6};
    Bytes items0 = BuildItemTable({a, b}), items1 = BuildItemTable({b});
    // Placed after language 0's block and before language 1's, so it belongs to language 0.
    // Language 1 gets no table, and its slot is checked to stay null.
    Bytes reg0 = BuildRegistryTable({.keys = {{LogRootCurrentUser, "Software\\My Tool"}},
                                     .values = {{LogRootLocalMachine, "Software\\My Tool", "Path"}},
                                     .texts = {"My Tool", "Remove My Tool?"}});
    Bytes inlineData = Pattern(30000, 2);
    s.records = {
        MakeRecord(TagSetupInfo, setupInfo, c),
        MakeRecord(TagImageTable, images, c),
        MakeRecord(TagTitleText, TitleTextPayload("My Tool\nSetup"), c),
        MakeRecord(TagTitleStyle, style, c),
        MakeRecord(TagResolutionList, BuildResolutionList({{1024, 768}, {800, 600}}), c),
        MakeRecord(TagBackgroundImage, big, c),
        MakeRecord(TagBackgroundImage, small, c),
        MakeRecord(0x1234, Pattern(100, 3), c),  // unknown: skipped
        MakeRecord(TagTitleStyle, {}),           // zero length: a bare header
        MakeRecord(TagLanguageBlock, lang0, c),
        MakeRecord(TagRegistryTable, reg0, c),
        MakeRecord(TagItemTable, items0, c),
        MakeRecord(TagInlineFileData, inlineData, c),
        MakeRecord(TagLanguageBlock, lang1, c),
        MakeRecord(TagItemTable, items1, c),
    };
    s.fileData = Pattern(5000, 4);
    // Laid out a second time beside the one Load makes, to learn the offsets the loader should
    // report. This holds as long as the same setup always gives the same layout.
    LaidOutSetup out;
    std::string error;
    ASSERT_TRUE(LayOutSetup(s, out, error));
    ASSERT_EQ(Load(s), 1);
    EXPECT_STREQ(ArchivePath, SourcePath);
    // The archive begins after the six signature bytes.
    EXPECT_EQ(Archive.archiveOffset, out.signatureOffset + 6);
    EXPECT_EQ(Block(Archive.setupInfo, Archive.setupInfoSize), setupInfo);
    EXPECT_EQ(Block(Archive.imageTable, Archive.imageTableSize), images);
    EXPECT_EQ(Block(Archive.backgroundImage, Archive.backgroundImageSize), big);  // 1024 x 768 screen
    EXPECT_EQ(Block(Archive.titleText, Archive.titleTextSize), TitleTextPayload("My Tool\nSetup"));
    EXPECT_EQ(Block(Archive.titleStyle, Archive.titleStyleSize), style);
    EXPECT_EQ(Block(Archive.inlineFileData, Archive.inlineFileDataSize), inlineData);
    EXPECT_EQ(Block(Archive.languageBlock[0], Archive.languageBlockSize[0]), lang0);
    EXPECT_EQ(Block(Archive.languageBlock[1], Archive.languageBlockSize[1]), lang1);
    EXPECT_EQ(Block(Archive.itemTable[0], Archive.itemTableSize[0]), items0);
    EXPECT_EQ(Block(Archive.itemTable[1], Archive.itemTableSize[1]), items1);
    EXPECT_EQ(Block(Archive.registryTable[0], Archive.registryTableSize[0]), reg0);
    EXPECT_EQ(Archive.registryTable[1], nullptr);
    EXPECT_EQ(Archive.dataSizeOffset, out.dataSizeOffset);
    // DataSize is a four-byte field, and the file data follows it directly.
    EXPECT_EQ(Archive.dataStart, out.dataSizeOffset + 4);
    EXPECT_EQ(Archive.dataSize, 5000u);
    // The setup has no further volumes, so the first piece is the complete data: 5000 bytes, none
    // consumed yet, starting at base 0.
    EXPECT_EQ(PieceSize, 5000u);
    EXPECT_EQ(PieceRemaining, 5000u);
    EXPECT_EQ(PieceBase, 0u);
    // Without a preview record no page is fixed, which 0xFFFF expresses, and preview mode stays
    // off.
    EXPECT_EQ(Archive.fixedPage, 0xFFFF);
    EXPECT_FALSE(PreviewMode);
    // Language 0 is current, each language has its own folder.
    EXPECT_EQ(LanguageCount, 2);
    EXPECT_EQ(CurrentLanguage, 0);
    EXPECT_STREQ(InstallDir, "C:\\Zero");
    EXPECT_STREQ(Archive.languageFolder[1], "C:\\One");
    EXPECT_EQ(CurrentItemCount, 2u);
    // An item table opens with its four-byte count, so the first entry is at offset 4. The
    // comparison also shows that items are used in place inside the kept block.
    EXPECT_EQ(reinterpret_cast<uint8_t*>(FirstItem), Archive.itemTable[0] + 4);
    EXPECT_STREQ(GetString(GroupMessages, 0), "message 0");
    EXPECT_STREQ(LanguageText(language_block::ProductName), "Tool");
    // Folder sources that the language block doesn't set read as null, not as an empty string.
    EXPECT_EQ(LanguageText(language_block::FolderIniFile), nullptr);
    EXPECT_EQ(LanguageText(language_block::FolderRegistryRoot), nullptr);
    // The welcome look is the first variable part of the payload, so it starts where the fixed
    // part ends. A page without a look, and a page number outside the range, give null.
    EXPECT_EQ(PageLookOf(PageWelcome), Archive.setupInfo + setup_info::FixedSize);
    EXPECT_EQ(PageLookOf(PageAgreement), nullptr);
    EXPECT_EQ(PageLookOf(10), nullptr);
    uint32_t left = 0;
    // Images are numbered from 1. Number 2 was built empty and number 4 is past the three, and
    // both give null, so a caller has to test the result in either case.
    ASSERT_NE(ImageTableEntry(3, &left), nullptr);
    EXPECT_EQ(ImageTableEntry(2, nullptr), nullptr);
    EXPECT_EQ(ImageTableEntry(4, nullptr), nullptr);
    // A DIB header keeps its width at offset 4; the third image was built 8 pixels wide.
    EXPECT_EQ(LoadU32(ImageTableEntry(3, &left) + 4), 8u);
    // `left` counts the bytes from the picture to the table's end. The count takes 4 bytes and the
    // offsets 4 each, so the third offset is at 4 + 2 * 4 = 12.
    EXPECT_EQ(left, Archive.imageTableSize - LoadU32(Archive.imageTable + 12));
    // The user's folder edit stays with its language.
    CopyText(InstallDir, PathCapacity, "D:\\Edited");
    // Leaving a language stores the current InstallDir in that language's folder before the other
    // one's is copied in. If the order were reversed, the edit would be lost and the check after
    // returning to language 0 would fail.
    SelectLanguage(1);
    EXPECT_STREQ(InstallDir, "C:\\One");
    EXPECT_STREQ(GetString(GroupMessages, 0), "Eins");
    EXPECT_EQ(CurrentItemCount, 1u);
    SelectLanguage(2);  // not in the archive: nothing changes
    EXPECT_EQ(CurrentLanguage, 1);
    SelectLanguage(0);
    EXPECT_STREQ(InstallDir, "D:\\Edited");
    EXPECT_TRUE(Messages.empty());
    // After freeing, pointers read as null, and GetString still answers with an empty string, so
    // text can be asked for with no archive loaded.
    FreeArchive();
    EXPECT_EQ(Archive.setupInfo, nullptr);
    EXPECT_EQ(Archive.scanWindow, nullptr);
    EXPECT_EQ(Archive.languageFolder[0], nullptr);
    EXPECT_EQ(CurrentLanguageBlock, nullptr);
    EXPECT_STREQ(GetString(GroupMessages, 0), "");
  }
}

// An exact match in the list wins wherever it stands. Otherwise the choice runs through the list,
// and a later variant has to be better than the one held so far to replace it, so ties go to the
// earlier one.
TEST_F(Loader, ChoosesTheBackgroundVariantForTheScreen) {
  struct Case {
    // The row number in this list is the number of the background record it describes: the first
    // picture belongs to the first row, the second to the second.
    std::vector<std::pair<int32_t, int32_t>> list;  // empty with `noList`: no 0x1444 record
    bool noList;
    int32_t W, H;
    int expected;  // index of the loaded variant, -1 = none
  } cases[] = {
      {{{1024, 768}, {800, 600}}, false, 800, 600, 1},    // exact match
      {{{1024, 768}, {800, 600}}, false, 1280, 1024, 0},  // the larger of two smaller ones
      {{{1024, 768}, {800, 600}}, false, 640, 480, 1},    // both reach the screen: the smaller
      {{{800, 600}, {1024, 768}}, false, 640, 480, 0},    // the later is not smaller: the earlier stays
      {{{640, 480}, {1280, 1024}}, false, 1024, 768, 1},  // reaching the screen beats smaller
      {{{1280, 600}, {1024, 768}}, false, 1024, 768, 1},  // exact match anywhere wins
      {{{1280, 600}, {900, 900}}, false, 1024, 768, 0},   // neither smaller in both: earlier stays
      {{}, false, 1024, 768, -1},                          // an empty list
      {{}, true, 1024, 768, -1},                           // no list at all
  };
  // For a 1280 x 1024 screen no row reaches the screen, so the larger, 1024 x 768 at index 0, is
  // taken. For 640 x 480 both reach it, and 800 x 600 at index 1 is enough.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.W << "x" << c.H << " case " << (&c - cases));
    SetupImage s = testsupport::FixtureSetup();
    if (!c.noList) s.records.push_back(MakeRecord(TagResolutionList, BuildResolutionList(c.list)));
    // Both pictures are written even in the cases without a usable list, so those cases show that
    // a picture without a row describing it is not loaded. The seed equals the index and tells the
    // two apart.
    for (int v = 0; v < 2; v++) s.records.push_back(MakeRecord(TagBackgroundImage, Pattern(64, uint8_t(v))));
    ScreenWidth = c.W;
    ScreenHeight = c.H;
    ASSERT_EQ(Load(s), 1);
    if (c.expected < 0) EXPECT_EQ(Archive.backgroundImage, nullptr);
    else EXPECT_EQ(Block(Archive.backgroundImage, Archive.backgroundImageSize), Pattern(64, uint8_t(c.expected)));
    FreeArchive();
  }
}

// After a restart the setup runs from a copy that ends where the file data would begin. Pictures
// are left out of that load while texts and items are kept, and the length of the copy is checked.
TEST_F(Loader, AfterRestartRunSkipsPicturesAndChecksTheRelaunchCopy) {
  SetupImage s = testsupport::FixtureSetup();
  s.records.push_back(MakeRecord(TagImageTable, BuildImageTable({SolidDib(4, 4, 24, 0)})));
  s.records.push_back(MakeRecord(TagResolutionList, BuildResolutionList({{1024, 768}})));
  s.records.push_back(MakeRecord(TagBackgroundImage, Pattern(64, 0)));
  s.records.push_back(MakeRecord(TagBackgroundScales, BuildBackgroundScales({{1, 144, SolidDib(6, 6, 24, 0)}})));
  s.records.push_back(MakeRecord(TagTitleText, TitleTextPayload("Title")));
  Bytes full = Lay(s);
  // The file data is the last part of the program file, so subtracting its size gives the offset
  // at which it starts.
  uint32_t dataStart = uint32_t(full.size() - s.fileData.size());
  // Has to be set before the load, since it decides both which records are kept and which
  // completeness rule applies.
  AfterRestartLanguage = 1;
  ASSERT_EQ(LoadBytes(Bytes(full.begin(), full.begin() + dataStart), "copy.exe"), 1);
  EXPECT_EQ(Archive.imageTable, nullptr);
  EXPECT_EQ(Archive.backgroundImage, nullptr);
  EXPECT_EQ(Archive.backgroundScales, nullptr);
  EXPECT_NE(Archive.titleText, nullptr);
  EXPECT_NE(Archive.itemTable[0], nullptr);
  // The data's start is still worked out from the records, although this file ends exactly there.
  EXPECT_EQ(Archive.dataStart, dataStart);
}

// Three rules meet here. A normal run needs at least DataStart + DataSize bytes, a relaunch copy
// must end exactly at DataStart, and a preview accepts either shortfall. A refusal shows message
// 31 of the archive's language, unless that text is empty.
TEST_F(Loader, CompletenessRule) {
  struct Case {
    bool afterRestart, preview;
    uint32_t dataSize;
    // Counted from the end of the complete file. With 100 bytes of data, a cut of 1 leaves 99 and
    // fails the normal rule, a cut of 100 leaves the file ending at DataStart, and -7 appends
    // seven zero bytes.
    int cut;  // bytes removed (+) from or added (-) to the end of the laid-out file
    bool keepMessage;
    int loaded;
    bool message;
  } cases[] = {
      {false, false, 100, 0, true, 1, false},   // data runs exactly to the end
      {false, false, 100, -7, true, 1, false},  // more bytes than needed are fine
      {false, false, 100, 1, true, 0, true},    // one byte short: message 31
      {false, false, 100, 100, true, 0, true},  // the file ends at DataStart
      {false, false, 0, 0, true, 1, false},     // ends at DataStart with no data
      {false, false, 100, 1, false, 0, false},  // message 31 empty: failure without a box
      {true, false, 100, 100, true, 1, false},  // relaunch copy: ends exactly at DataStart
      {true, false, 100, 0, true, 0, true},     // relaunch run on the whole file
      {true, false, 0, -1, true, 0, true},      // a byte past DataStart is not the copy
      {false, true, 100, 100, true, 1, false},  // preview: the data may be missing
      {true, true, 100, 30, true, 1, false},
  };
  // The last row cuts 30 of 100 bytes after a restart. The file then fits neither the normal rule
  // nor the copy's, and still loads because it is a preview.
  for (const Case& c : cases) {
    SCOPED_TRACE(&c - cases);
    SetupImage s = testsupport::FixtureSetup();
    s.fileData = Pattern(c.dataSize, 9);
    // The text of the box comes from the archive itself, so blanking it in the language block,
    // record 1 of the fixture, is what silences the failure.
    if (!c.keepMessage) {
      LanguageFields l = testsupport::FixtureLanguage();
      (*l.groups[GroupMessages])[31] = "";
      s.records[1] = MakeRecord(TagLanguageBlock, BuildLanguageBlock(l));
    }
    if (c.preview) s.records.push_back(MakeRecord(TagPreviewRecord, BuildPreviewRecord(PageAgreement, 0)));
    Bytes file = Lay(s);
    if (c.cut >= 0) file.resize(file.size() - size_t(c.cut));
    else file.insert(file.end(), size_t(-c.cut), 0);
    AfterRestartLanguage = c.afterRestart ? 1 : 0;
    // Cleared for each row because the count is checked exactly; a message from an earlier row
    // would otherwise be counted again.
    Messages.clear();
    EXPECT_EQ(LoadBytes(file), c.loaded);
    ASSERT_EQ(Messages.size(), c.message ? 1u : 0u);
    if (c.message) {
      EXPECT_EQ(Messages[0].text, "message 31");
      EXPECT_EQ(Messages[0].style, uint32_t(StyleInfo));
    }
    // A refused archive leaves no meaningful preview state, so the mode and the fixed page are
    // compared after successful loads alone.
    if (c.loaded) {
      EXPECT_EQ(PreviewMode, c.preview);
    }
    if (c.loaded && c.preview) {
      EXPECT_EQ(Archive.fixedPage, PageAgreement);
    }
    FreeArchive();
  }
}

// The preview record carries a page and a language. Here the page is 0xFFFF, meaning none, and the
// language is 1, which must become current in place of language 0.
TEST_F(Loader, PreviewRecordSelectsTheStartLanguage) {
  SetupImage s = testsupport::FixtureSetup();
  // Added after the fixture's item table, so the second language has no items of its own.
  // Selecting it must give a count of 0 and a null first item, not language 0's items.
  s.records.push_back(MakeRecord(TagLanguageBlock, BuildLanguageBlock(testsupport::FixtureLanguage("C:\\Second"))));
  // Only the four raw bytes count, whatever the flags say.
  Record preview{TagPreviewRecord, BuildPreviewRecord(0xFFFF, 1), {}, true, RecordCompressed};
  // The record is marked as compressed though its payload is raw. Taking the flag at its word
  // would try to decode four plain bytes and refuse the archive.
  s.records.push_back(preview);
  ASSERT_EQ(Load(s), 1);
  EXPECT_TRUE(PreviewMode);
  EXPECT_EQ(CurrentLanguage, 1);
  EXPECT_STREQ(InstallDir, "C:\\Second");
  EXPECT_EQ(Archive.itemTable[1], nullptr);
  EXPECT_EQ(CurrentItemCount, 0u);
  EXPECT_EQ(FirstItem, nullptr);
}

// A record kind with one slot may occur more than once, and the last one wins. For item tables the
// slot belongs to the language read last, so here the added table replaces the fixture's own for
// language 0.
TEST_F(Loader, RepeatedSingleSlotRecordsReplaceTheEarlierOnes) {
  // The earlier blocks are released (the leak checker of the native build watches).
  SetupImage s = testsupport::FixtureSetup();
  s.records.push_back(MakeRecord(TagTitleText, TitleTextPayload("first")));
  // The second title is compressed and the first is not, so the replacement also covers blocks
  // that came by different paths.
  s.records.push_back(MakeRecord(TagTitleText, TitleTextPayload("second"), {Method::Zlib, 9}));
  s.records.push_back(MakeRecord(TagItemTable, BuildItemTable({ItemFields{}, ItemFields{}})));
  s.records.push_back(MakeRecord(TagInlineFileData, Pattern(10, 0)));
  s.records.push_back(MakeRecord(TagInlineFileData, Pattern(20, 0)));
  ASSERT_EQ(Load(s), 1);
  EXPECT_STREQ(reinterpret_cast<char*>(Archive.titleText), "second");
  // Two entries show that the current items were taken from the replacing table, as the size of 20
  // does for the inline data.
  EXPECT_EQ(CurrentItemCount, 2u);
  EXPECT_EQ(Archive.inlineFileDataSize, 20u);
}

// Streams made by the standard tools, framed as compressed records by hand.
#ifndef _WIN32
TEST_F(Loader, DecodesRecordsCompressedByTheStandardTools) {
  Bytes lang = BuildLanguageBlock(testsupport::FixtureLanguage("C:\\From Tools"));
  std::string raw = dir / "lang.bin";
  ASSERT_TRUE(testsupport::WriteFileBytes(raw, lang));
  struct Tool { uint8_t method; std::string command; } tools[] = {
      {MethodZlib, "python3 -c 'import sys,zlib; sys.stdout.buffer.write(zlib.compress(open(sys.argv[1],\"rb\").read(), 9))' " + raw},
      {MethodBzip2, "bzip2 -9 -c " + raw},
  };
  for (const Tool& t : tools) {
    SCOPED_TRACE(t.command);
    std::string out = dir / "stream.bin";
    // The shell's status is required to be 0, so a missing tool stops the test here instead of
    // looking like a decoding error.
    ASSERT_EQ(system((t.command + " > " + out).c_str()), 0);
    Bytes stream = testsupport::ReadFileBytes(out);
    ASSERT_GT(stream.size(), 10u);
    // A compressed payload is the decoded size in four bytes, the method byte, and then the
    // stream.
    Bytes payload(4);
    StoreU32(payload.data(), uint32_t(lang.size()));
    payload.push_back(t.method);
    payload.insert(payload.end(), stream.begin(), stream.end());
    SetupImage s = testsupport::FixtureSetup();
    // Built field by field because the payload is already framed; passing it through MakeRecord
    // with a compression would compress it a second time.
    s.records[1] = Record{TagLanguageBlock, payload, {}, true, RecordCompressed};
    ASSERT_EQ(Load(s), 1);
    EXPECT_EQ(Block(Archive.languageBlock[0], Archive.languageBlockSize[0]), lang);
    EXPECT_STREQ(InstallDir, "C:\\From Tools");
    FreeArchive();
  }
}
#endif

// The signature is looked for from offset 1020 up to a window of 600000 bytes. All six bytes have
// to lie inside it, which makes 599994 the last accepted position, since 599994 + 6 = 600000.
TEST_F(Loader, FindsTheSignatureOnlyInsideTheScanWindow) {
  SetupImage s = testsupport::FixtureSetup();
  s.fileData.clear();
  struct Case { int64_t signatureAt; int loaded; } cases[] = {
      {1019, 0}, {1020, 1}, {4096, 1}, {599994, 1} /* ends exactly at the window's edge */, {599995, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.signatureAt);
    // The stub stays between 1020 and 599994 bytes. The two positions just outside are reached by
    // shifting the finished file by one byte: removing one gives 1019, adding one in front gives
    // 599995.
    s.stub.assign(size_t(c.signatureAt < 1020 ? 1020 : c.signatureAt > 599994 ? 599994 : c.signatureAt), 0x4D);
    Bytes file = Lay(s);
    if (c.signatureAt < 1020) file.erase(file.begin());
    if (c.signatureAt > 599994) file.insert(file.begin(), 0x4D);
    // Proves that the shifting put the signature where the row says. Without it, a refusal could
    // come from a misplaced signature rather than from the window's limits.
    ASSERT_EQ(memcmp(file.data() + c.signatureAt, ArchiveSignature, 6), 0);
    EXPECT_EQ(LoadBytes(file), c.loaded);
    if (c.loaded) {
      // Offsets are counted from the start of the file, past the signature: 1026 for a signature
      // at 1020.
      EXPECT_EQ(Archive.archiveOffset, uint32_t(c.signatureAt + 6));
    }
    FreeArchive();
  }
  // Files too short to hold a signature in the window, and a signature that the file cuts.
  for (size_t n : {size_t(0), size_t(1000), size_t(1025)}) {
    // The 1025-byte file holds five of the six signature bytes at 1020, so a search that compared
    // the sixth would read past what was loaded.
    Bytes file(n, 0);
    if (n == 1025) memcpy(file.data() + 1020, ArchiveSignature, 5);
    EXPECT_EQ(LoadBytes(file), 0) << n;
  }
  // A file without an archive is no damaged setup: the load returns 0 and shows nothing. The
  // missing file that follows has to return 0 as well.
  EXPECT_TRUE(Messages.empty());
  CopyText(SourcePath, PathCapacity, (dir / "missing.exe").c_str());
  EXPECT_EQ(LoadArchive(), 0);
}

namespace {
// A FixtureSetup whose record `index` is replaced (or, past the end, added).
SetupImage With(size_t index, Record r) {
  // The fixture has three records: the setup info at 0, the language block at 1 and the item table
  // at 2. An index of 3 or more, such as the 9 and 99 used below, therefore adds a record after
  // them.
  SetupImage s = testsupport::FixtureSetup();
  if (index < s.records.size()) s.records[index] = std::move(r);
  else s.records.push_back(std::move(r));
  return s;
}
// Works on its own copy, so one good payload serves many cases. If the field would lie past the
// end, the payload first grows with zeros to hold it.
Bytes Patched(Bytes b, uint32_t at, uint32_t value) {
  if (b.size() < at + 4) b.resize(at + 4);
  StoreU32(b.data() + at, value);
  return b;
}
}  // namespace

// Damage at the level of records: streams that don't decode to their declared size, records in an
// impossible order, missing or surplus records, and files cut at telling places. In each case the
// load must return 0 and leave no language block behind.
TEST_F(Loader, RejectsDamagedFramingAndStreams) {
  Bytes good = BuildLanguageBlock(testsupport::FixtureLanguage());
  Bytes zlib = CompressStream(good, {Method::Zlib, 9});
  // Takes the declared size apart from the stream, so a case can state a size that the stream
  // doesn't have. The stream already starts with its method byte.
  auto compressed = [&](uint32_t declared, Bytes stream) {
    Bytes p(4);
    StoreU32(p.data(), declared);
    p.insert(p.end(), stream.begin(), stream.end());
    return Record{TagLanguageBlock, p, {}, true, RecordCompressed};
  };
  Bytes garbage = zlib;
  // The first ten bytes stay intact, so the method byte and the start of the stream are still
  // accepted and the fault is met while decoding.
  for (size_t i = 10; i < garbage.size(); i += 7) garbage[i] ^= 0x5A;
  Bytes cut(zlib.begin(), zlib.begin() + long(zlib.size() / 2));
  Bytes methodZero = zlib;
  // The first byte of a stream names its method, and 0 is none that a compressed record may use.
  methodZero[0] = 0;
  struct Case { const char* what; SetupImage setup; } cases[] = {
      {"stream does not decode", With(1, compressed(uint32_t(good.size()), garbage))},
      {"stream cut short", With(1, compressed(uint32_t(good.size()), cut))},
      {"decodes to more than declared", With(1, compressed(uint32_t(good.size() - 1), zlib))},
      {"unknown method", With(1, compressed(uint32_t(good.size()), methodZero))},
      {"no room for a stream", With(1, Record{TagLanguageBlock, {1, 0, 0, 0}, {}, true, RecordCompressed})},
      {"declared size beyond any payload", With(1, compressed(0xFFFFFFF0u, zlib))},
      {"no language block", [] { SetupImage s = testsupport::FixtureSetup(); s.records.erase(s.records.begin() + 1, s.records.end()); return s; }()},
      {"item table before the language", [] { SetupImage s = testsupport::FixtureSetup(); std::swap(s.records[1], s.records[2]); return s; }()},
      {"registry table before the language", [] { SetupImage s = testsupport::FixtureSetup(); s.records.insert(s.records.begin() + 1, MakeRecord(TagRegistryTable, {1, 2, 3})); return s; }()},
      {"seventeen languages", [] {
         SetupImage s = testsupport::FixtureSetup();
         // Sixteen blocks are added to the fixture's one, making 17, one more than the loader has
         // slots for.
         for (int i = 0; i < 16; i++) s.records.push_back(MakeRecord(TagLanguageBlock, BuildLanguageBlock(testsupport::FixtureLanguage())));
         return s;
       }()},
      {"start language not in the archive", With(9, MakeRecord(TagPreviewRecord, BuildPreviewRecord(0xFFFF, 1)))},
      {"no setup info", [] { SetupImage s = testsupport::FixtureSetup(); s.records.erase(s.records.begin()); return s; }()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Load(c.setup), 0);
    // Blocks read before the fault was found have to be released by the failing load itself,
    // before the test calls FreeArchive.
    EXPECT_EQ(Archive.languageBlock[0], nullptr);  // nothing is kept from a failed load
    FreeArchive();
  }
  // Sixteen languages are fine.
  SetupImage s = testsupport::FixtureSetup();
  // Fifteen added blocks and the fixture's own make exactly 16, the largest number accepted, so
  // the limit is tested from both sides.
  for (int i = 0; i < 15; i++) s.records.push_back(MakeRecord(TagLanguageBlock, BuildLanguageBlock(testsupport::FixtureLanguage())));
  EXPECT_EQ(Load(s), 1);
  EXPECT_EQ(LanguageCount, 16);
  FreeArchive();

  // Truncations: inside a header, inside a payload, before the end record's DataSize,
  // and a chain without its end record.
  Bytes file = Lay(testsupport::FixtureSetup());
  // Comes to 2054: the 2048 bytes of the stub and the six of the signature. The first record
  // header starts there.
  uint32_t records = 1020 + 2048 - 1020 + 6;  // the stub is 2048 bytes
  // A record header is eight bytes long, with the payload length in its last four.
  uint32_t firstLength = LoadU32(file.data() + records + 4);
  // Counted back from the end of the file: first the file data, then the four bytes of DataSize in
  // front of it.
  uint32_t dataSizeAt = uint32_t(file.size()) - uint32_t(testsupport::FixtureSetup().fileData.size()) - 4;
  // The four ends leave 3 of the 8 bytes of the first header, half of the first payload, 2 of the
  // 4 bytes of DataSize, and a file that stops 8 bytes before DataSize, where the end record's
  // header would begin.
  for (uint32_t end : {records + 3, records + 8 + firstLength / 2, dataSizeAt + 2, dataSizeAt - 8}) {
    SCOPED_TRACE(end);
    EXPECT_EQ(LoadBytes(Bytes(file.begin(), file.begin() + end)), 0);
  }
  EXPECT_TRUE(Messages.empty());
}

// Here the framing is sound and the damage lies inside a payload. Offsets, counts and terminators
// are checked when the record is loaded, so code that later reads the kept blocks can follow them
// without checking again. Most cases change one field of a payload that loads when unpatched.
TEST_F(Loader, RejectsOffsetsAndCountsOutsideTheirPayload) {
  namespace si = setup_info;
  namespace lb = language_block;
  SetupInfoFields info;
  PageLookFields look;
  look.pageControls = {{1, 1000}};
  look.headerControls = {{1, 1046}};
  info.pageLooks[PageWelcome] = BuildPageLook(look);
  info.navControls = EncodeControls({{3, 1}});
  Bytes setup = BuildSetupInfo(info);
  // The first page look starts right after the fixed part, so adding a field's offset within a
  // look to `lookAt` reaches that field in the payload. `n` is the first offset outside it.
  uint32_t lookAt = si::FixedSize, n = uint32_t(setup.size());
  LanguageFields fields = testsupport::FixtureLanguage();
  Bytes lang = BuildLanguageBlock(fields);
  uint32_t ln = uint32_t(lang.size());
  // Reads the offset of the button strings from the table of groups, so that a case can overwrite
  // the count at the group's start.
  uint32_t group8 = LoadU32(lang.data() + lb::StringGroups + 4 * GroupButtons);
  Bytes unterminated = lang;
  unterminated.back() = 'x';  // the last string of the last group loses its NUL
  ItemFields item;
  Bytes items = BuildItemTable({item, item});
  // An entry begins with its own size, so the second entry is at 4 + entry. Writing entry + 1
  // there makes the last entry reach one byte past the payload.
  uint32_t entry = LoadU32(items.data() + 4);

  // Several values test the arithmetic and not just the comparison. For instance, 0x08000000 is
  // 2^27, and times 32 that is 2^32, which is zero in 32 bits; a check on the wrapped product
  // would accept the table.
  struct Case { const char* what; uint16_t tag; Bytes payload; } cases[] = {
      {"setup info shorter than its fixed part", TagSetupInfo, Bytes(setup.begin(), setup.begin() + 169)},
      {"page look beyond the payload", TagSetupInfo, Patched(setup, si::PageLooks + 4, n - 10)},
      {"page control table beyond", TagSetupInfo, Patched(setup, lookAt + 0x30, n)},
      {"header control table beyond", TagSetupInfo, Patched(setup, lookAt + 0x34, 0xFFFFFFF0u)},
      {"navigation table beyond", TagSetupInfo, Patched(setup, si::NavControlTable, n - 31)},
      {"navigation count wraps", TagSetupInfo, Patched(setup, si::NavControlCount, 0x08000000u)},
      {"language block shorter than its fixed part", TagLanguageBlock, Bytes(lang.begin(), lang.begin() + 101)},
      {"text offset beyond", TagLanguageBlock, Patched(lang, lb::ProductName, ln)},
      {"text without its NUL", TagLanguageBlock, [&] { Bytes b = lang; b.push_back('x'); return Patched(b, lb::FolderIniKey, ln); }()},
      {"group offset beyond", TagLanguageBlock, Patched(lang, lb::StringGroups + 4 * 3, ln - 1)},
      {"group count beyond its strings", TagLanguageBlock, [&] { Bytes b = lang; StoreU16(b.data() + group8, 0xFFFF); return b; }()},
      {"last string unterminated", TagLanguageBlock, unterminated},
      {"item count beyond", TagItemTable, Patched(items, 0, 3)},
      {"entry size below 40", TagItemTable, Patched(items, 4, 39)},
      {"entry running past the payload", TagItemTable, Patched(items, 4 + entry, entry + 1)},
      {"item table without its count", TagItemTable, {0, 0}},
      {"image count beyond", TagImageTable, Patched(BuildImageTable({SolidDib(2, 2, 24, 0)}), 0, 1000)},
      {"image offset beyond", TagImageTable, Patched(BuildImageTable({SolidDib(2, 2, 24, 0)}), 4, 5000)},
      {"title without its NUL", TagTitleText, {'a', 'b'}},
      {"title style too short", TagTitleStyle, Bytes(71, 0)},
      {"resolution count beyond", TagResolutionList, Patched(BuildResolutionList({{800, 600}}), 0, 2)},
      {"background scale rows beyond", TagBackgroundScales,
       Patched(BuildBackgroundScales({{1, 144, SolidDib(3, 3, 24, 0)}}), 0, 1000)},
      {"background scales without their count", TagBackgroundScales, {1, 0}},
      {"product info text without its NUL", TagProductInfo,
       [] { Bytes b = BuildProductInfo(0, {"1.0", "P"}); b.back() = 'x'; return b; }()},
      {"product info shorter than its texts", TagProductInfo, Bytes(6, 0)},
      {"product identity without its id", TagProductIdentity, Bytes(4, 0)},
      {"product identity with an empty id", TagProductIdentity, Bytes(5, 0)},
      {"product id without its NUL", TagProductIdentity, Bytes{0, 0, 0, 0, 'i', 'd'}},
      {"volume urls without a template", TagVolumeUrls, BuildVolumeUrls(200000, {})},
      {"volume urls over the count limit", TagVolumeUrls,
       BuildVolumeUrls(200000, std::vector<std::string>(volume_urls::CountLimit + 1, "https://h/{name}"))},
      {"volume urls counting more templates than they hold", TagVolumeUrls,
       Patched(BuildVolumeUrls(200000, {"https://h/{name}"}), volume_urls::Count, 2)},
      {"volume url without its NUL", TagVolumeUrls,
       [] { Bytes b = BuildVolumeUrls(200000, {"https://h/{name}"}); b.back() = 'x'; return b; }()},
      {"empty volume url", TagVolumeUrls, BuildVolumeUrls(200000, {""})},
      {"volume url at the template limit", TagVolumeUrls,
       BuildVolumeUrls(200000, {std::string(volume_urls::TemplateLimit, 'h')})},
      {"volume size without room for data", TagVolumeUrls, BuildVolumeUrls(4, {"https://h/{name}"})},
      {"volume urls cut before the count", TagVolumeUrls, Bytes(6, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Setup info, language block and item table take the place of the fixture's record, so the
    // damaged one is the only one of its kind. Other kinds are added at 3, behind the records they
    // depend on.
    size_t slot = c.tag == TagSetupInfo ? 0 : c.tag == TagLanguageBlock ? 1 : c.tag == TagItemTable ? 2 : 3;
    EXPECT_EQ(Load(With(slot, MakeRecord(c.tag, c.payload))), 0);
    FreeArchive();
  }
  EXPECT_TRUE(Messages.empty());
  // The unpatched payloads load, and a group may be absent: its strings read as empty.
  LanguageFields noGroup = fields;
  // An absent group is allowed and differs from a damaged one: the block loads, strings of that
  // group read as empty, and the next group keeps its own strings.
  noGroup.groups[2].reset();
  EXPECT_EQ(Load(With(1, MakeRecord(TagLanguageBlock, BuildLanguageBlock(noGroup)))), 1);
  EXPECT_STREQ(GetString(2, 0), "");
  EXPECT_STREQ(GetString(3, 0), "g3.0");
  FreeArchive();
  // A product id is kept, and read in place.
  EXPECT_EQ(Load(With(99, MakeRecord(TagProductIdentity, Bytes{1, 0, 0, 0, 'i', 'd', 0}))), 1);
  // The id is a string after the four bytes of flags, and ProductId points to it inside the kept
  // record, so the pointer is good until the archive is freed.
  ASSERT_NE(ProductId(), nullptr);
  EXPECT_STREQ(ProductId(), "id");
  // The four bytes 1, 0, 0, 0 are read as a little-endian number, giving the single flag of value
  // 1.
  EXPECT_EQ(LoadU32(Archive.productIdentity + product_identity::Flags), uint32_t(IdentityFolderChangeable));
}

// A web setup's templates load only beside the volumes' digests: nothing fetched is read
// unchecked. With them the record is kept as it is.
TEST_F(Loader, VolumeUrlsNeedTheVolumeDigests) {
  Bytes urls = BuildVolumeUrls(200000, {"https://cdn.example.com/{name}", "https://mirror.example.org/{name}"});
  // The templates are well formed, so what is refused here is the missing companion record. Unlike
  // the payload damage above, this refusal shows a message.
  EXPECT_EQ(Load(With(3, MakeRecord(TagVolumeUrls, urls))), 0);
  EXPECT_EQ(Archive.volumeUrls, nullptr);
  EXPECT_EQ(Messages.size(), 1u);  // the damaged-setup message
  FreeArchive();
  SetupImage s = With(3, MakeRecord(TagVolumeUrls, urls));
  // The digests come after the templates and the archive still loads, so the pair can't be judged
  // while the templates are being read; that has to wait until the later records are known.
  s.records.push_back(MakeRecord(TagVolumeDigests, Bytes(4 + 32, 0)));
  EXPECT_EQ(Load(s), 1);
  ASSERT_NE(Archive.volumeUrls, nullptr);
  ASSERT_EQ(Archive.volumeUrlsSize, urls.size());
  EXPECT_EQ(memcmp(Archive.volumeUrls, urls.data(), urls.size()), 0);
}

namespace {
// A table framed as the log one installation of it makes (start record, an empty
// FileList, the table, the closing end record), read by the uninstaller's reader.
bool LogOfTableIsWhole(const Bytes& table) {
  // Surrounds the table with the records an installation writes around it, because the
  // uninstaller's reader accepts a complete log, not a bare table.
  Bytes log = LogStartRecord();
  Bytes files = FileListRecord({});
  Bytes end = LogEndRecord(EndRecordCarriesLog);
  log.insert(log.end(), files.begin(), files.end());
  log.insert(log.end(), table.begin(), table.end());
  log.insert(log.end(), end.begin(), end.end());
  UninstallLog parsed;
  // Both conditions matter: the reader may accept a log as a whole and still skip entries it finds
  // unusable, and a table with one skipped entry doesn't count as whole.
  return ParseBesideLog(log.data(), uint32_t(log.size()), &parsed) == LogParsed && parsed.refusedEntries == 0;
}
Bytes Joined(std::initializer_list<Bytes> parts) {
  Bytes b;
  for (const Bytes& p : parts) b.insert(b.end(), p.begin(), p.end());
  return b;
}
}  // namespace

// An installation puts the registry table into the uninstall log as it stands, so damage in it
// would surface only when the program is removed. The loader applies the reader's rules
// beforehand, and the tests hold the two against each other with the same tables.
TEST_F(Loader, RefusesRegistryTablesThatWouldSpoilTheUninstallLog) {
  const Bytes keys = RegistryKeysRecord({{LogRootCurrentUser, "Software\\Tool"}, {LogRootLocalMachine, "Software\\Tool"}});
  const Bytes values = RegistryValuesRecord({{LogRootCurrentUser, "Software\\Tool", "Path"}});
  const Bytes texts = UninstallTextsRecord({"Tool", "Remove Tool?", "Removed.", "", "Some parts stay."});
  const Bytes good = Joined({keys, values, texts});
  auto key = [](uint32_t root, const char* path) { return RegistryKeysRecord({{root, path}}); };
  auto value = [](std::string k, std::string name) { return RegistryValuesRecord({{LogRootCurrentUser, k, name}}); };
  // Offsets are those of an encoded record: its length is at 4, and its payload, which begins with
  // the count of entries, is at 8. Unlike Patched, this does not enlarge a short buffer.
  auto patched = [](Bytes b, uint32_t at, uint32_t v) { StoreU32(b.data() + at, v); return b; };
  Bytes compressed = keys;
  // The flags are the third byte of the header. Setting the bit on a plain payload is enough,
  // since records inside a table may not be compressed at all.
  compressed[2] = RecordCompressed;

  // Damage the uninstaller's reader refuses, or entries it would skip: refused at load.
  struct Case { const char* what; Bytes table; } damaged[] = {
      {"record cut inside its payload", Bytes(good.begin(), good.end() - 1)},
      {"header cut after the last record", Joined({good, {0x37, 0x12, 0, 0, 4}})},
      {"length past the table", patched(keys, 4, uint32_t(good.size()))},
      {"list shorter than its count", Bytes{0x37, 0x12, 0, 0, 2, 0, 0, 0, 1, 0}},
      {"key count beyond its entries", patched(keys, 8, 3)},
      {"key count short of its payload", patched(keys, 8, 1)},
      {"compressed record", compressed},
      {"key path with an empty component", key(LogRootCurrentUser, "Software\\\\Tool")},
      {"key path ending with a backslash", key(LogRootCurrentUser, "Software\\Tool\\")},
      {"empty key path", key(LogRootLocalMachine, "")},
      {"key under no registry root", key(0x80000005u, "Software\\Tool")},
      {"value under a key path with a leading backslash", value("\\Software\\Tool", "Path")},
      {"value name with a NUL", value("Software\\Tool", std::string("Pa\0th", 5))},
      {"texts count beyond its texts", patched(texts, 8, UninstallTextCount + 1)},
      {"texts count beyond 64", patched(UninstallTextsRecord(std::vector<std::string>(65)), 8, 65)},
      {"text with a NUL", UninstallTextsRecord({std::string("To\0ol", 5)})},
      {"bad entry after good records", Joined({good, key(LogRootCurrentUser, "A\\\\B")})},
  };
  for (const Case& c : damaged) {
    SCOPED_TRACE(c.what);
    // Asked first, so the case is known to be one the uninstaller can't fully use. If the reader's
    // rules change, this line shows that the loader's have to follow.
    EXPECT_FALSE(LogOfTableIsWhole(c.table));
    EXPECT_EQ(Load(With(3, MakeRecord(TagRegistryTable, c.table))), 0);
    EXPECT_EQ(Archive.registryTable[0], nullptr);
    FreeArchive();
  }
  // Kinds that shape the log's chain (a new installation's group, a shortcut list of
  // none, a start or end record) never come from a builder: refused as well.
  Case shaping[] = {
      {"file list", Joined({FileListRecord({{".", "a.txt"}}), good})},
      {"shortcut list", Joined({good, ShortcutListRecord({{0, "C:\\Menu", "", "Tool.lnk"}})})},
      {"start record", Joined({LogStartRecord(), good})},
      {"end record", Joined({good, LogEndRecord(EndRecordCarriesLog)})},
  };
  // The reader is not consulted for these: the records are well formed, and it is their kind that
  // has no place inside a table.
  for (const Case& c : shaping) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Load(With(3, MakeRecord(TagRegistryTable, c.table))), 0);
    FreeArchive();
  }
  EXPECT_TRUE(Messages.empty());

  // What the builder writes loads, stored or compressed, and so does a kind this reader
  // does not know (passed by its length, as the uninstaller passes it): room for later kinds.
  Case usable[] = {
      {"keys, values and texts", good},
      {"one record", texts},
      {"lists without entries", Joined({RegistryKeysRecord({}), RegistryValuesRecord({}), UninstallTextsRecord({})})},
      {"a key's default value and empty texts", Joined({value("Software\\Tool", ""), UninstallTextsRecord({"", ""})})},
      {"an unknown kind between", Joined({keys, EncodeRecord(MakeRecord(0x123B, {1, 2, 3})), EncodeRecord(MakeRecord(0x2000, {})), texts})},
  };
  for (const Case& c : usable) {
    SCOPED_TRACE(c.what);
    EXPECT_TRUE(LogOfTableIsWhole(c.table));
    // Compression here is that of the archive record around the table, which is allowed; the
    // records inside stay plain in both passes.
    for (Compression m : {Compression{}, Compression{Method::Zlib, 9}}) {
      ASSERT_EQ(Load(With(3, MakeRecord(TagRegistryTable, c.table, m))), 1);
      // The table is kept byte for byte, the unknown kinds included, and not rebuilt from the
      // entries that were understood.
      EXPECT_EQ(Block(Archive.registryTable[0], Archive.registryTableSize[0]), c.table);
      FreeArchive();
    }
  }
}

#ifdef __linux__
namespace {
// Read calls and bytes of this process so far (the kernel's own count).
void ReadCounts(uint64_t& calls, uint64_t& bytes) {
  // The kernel lists one counter to a line, its name with a colon and then a number. `rchar` sums
  // the bytes returned by read calls, and `syscr` counts the calls.
  std::ifstream io("/proc/self/io");
  std::string key;
  uint64_t value;
  while (io >> key >> value) {
    if (key == "rchar:") bytes = value;
    if (key == "syscr:") calls = value;
  }
}
}  // namespace

// Guards the cost of starting a setup. The number of read calls is compared exactly, so an added
// read fails the test even when the loaded result is right.
TEST_F(Loader, ReadsTheWindowOnceAndNeverASkippedRecord) {
  // Two large background variants of which only the small one is chosen, and a large
  // unknown record: all three are passed over by seeking.
  SetupImage s = testsupport::FixtureSetup();
  // The fixture's 1024 x 768 screen matches the second row exactly, which selects the 1000-byte
  // picture between two of 3,000,000 bytes.
  s.records.push_back(MakeRecord(TagResolutionList, BuildResolutionList({{1600, 1200}, {1024, 768}, {1920, 1080}})));
  s.records.push_back(MakeRecord(TagBackgroundImage, Pattern(3000000, 1)));
  s.records.push_back(MakeRecord(TagBackgroundImage, Pattern(1000, 2)));
  s.records.push_back(MakeRecord(TagBackgroundImage, Pattern(3000000, 3)));
  s.records.push_back(MakeRecord(0x2000, Pattern(2000000, 4)));
  // The setup is written and its path copied before the counting starts, so LoadArchive is the
  // only work inside the measured stretch.
  std::string path = testsupport::WriteSetup(dir, s);
  CopyText(SourcePath, PathCapacity, path.c_str());
  // The counting itself reads: measure it over an empty stretch first.
  uint64_t calls0 = 0, bytes0 = 0, calls1 = 0, bytes1 = 0, idle0 = 0, idle1 = 0, unused = 0;
  // Two counts in a row give the cost of one ReadCounts. The same cost is contained in calls1 -
  // calls0 and is subtracted below.
  ReadCounts(idle0, unused);
  ReadCounts(idle1, unused);
  ReadCounts(calls0, bytes0);
  ASSERT_EQ(LoadArchive(), 1);
  ReadCounts(calls1, bytes1);
  EXPECT_EQ(Block(Archive.backgroundImage, Archive.backgroundImageSize), Pattern(1000, 2));
  // One read for the window, one per header (8 records and the end record), one per
  // raw payload read (language block, item table, resolution list, chosen variant),
  // the compressed setup info's size, method byte and stream, and the DataSize field.
  EXPECT_EQ(calls1 - calls0 - (idle1 - idle0), 1u + 9u + 4u + 3u + 1u);
  // Allows one full window and 20000 bytes for the headers and kept payloads. Reading even the
  // smallest skipped record, 2,000,000 bytes, would pass this limit.
  EXPECT_LT(bytes1 - bytes0, uint64_t(ScanWindowLimit) + 20000u);
}
#endif

// Calls the payload reader directly to fix its contract: 0 for success, 1 when the file ends too
// early and 31 when the stream doesn't decode. On failure the block is null, so the caller has
// nothing to release.
TEST_F(Loader, ReadRecordPayloadResultsAndSize) {
  Bytes text = TitleTextPayload("payload text");
  Bytes zlib = CompressStream(text, {Method::Zlib, 9});
  Bytes compressed(4);
  StoreU32(compressed.data(), uint32_t(text.size()));
  compressed.insert(compressed.end(), zlib.begin(), zlib.end());
  struct Case {
    const char* what;
    uint8_t flags;
    Bytes payload;
    // Kept apart from the payload's real size, so that a header can promise one byte more than the
    // file holds.
    uint32_t length;  // as the header states it
    int result;
    uint32_t size;    // reported size
  } cases[] = {
      {"raw", 0, text, uint32_t(text.size()), 0, uint32_t(text.size())},
      {"compressed", RecordCompressed, compressed, uint32_t(compressed.size()), 0, uint32_t(text.size())},
      {"raw, cut short: the size is still reported", 0, text, uint32_t(text.size()) + 1, 1, uint32_t(text.size()) + 1},
      {"compressed, not decoding", RecordCompressed, Patched(compressed, 6, 0x12345678), uint32_t(compressed.size()), 31,
       uint32_t(text.size())},
      {"compressed, size field cut", RecordCompressed, {1, 2}, 2, 1, 0xDEAD},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string path = dir / "payload.bin";
    ASSERT_TRUE(testsupport::WriteFileBytes(path, c.payload));
    FileOwner f(FileOpenRead(path.c_str()));
    ASSERT_TRUE(f.valid());
    // The file contains the payload alone. The header is handed over separately, and reading
    // starts at the current position, here 0.
    RecordHeader h{TagTitleText, c.flags, 0, c.length};
    // Starts as a pointer that is not null, so finding null after a failure proves that the
    // function has set it.
    uint8_t* block = reinterpret_cast<uint8_t*>(1);
    // A marker for "not written". It survives in the last case, where the file ends inside the
    // size field and no size is known.
    uint32_t size = 0xDEAD;
    EXPECT_EQ(ReadRecordPayload(f.h, h, &block, &size), c.result);
    EXPECT_EQ(size, c.size);
    if (c.result == 0) {
      // A successful read passes the block to the caller, which has to give it back with
      // ReleaseBlock.
      EXPECT_EQ(Block(block, size), text);
      ReleaseBlock(block);
    } else {
      EXPECT_EQ(block, nullptr);  // nothing is left allocated
    }
  }
}

namespace {

// A packed DIB header alone, w pixels wide: enough to tell the pictures apart.
Bytes DibOfWidth(int32_t w) {
  // Writes the header's own size, 40, at offset 0 and the width at 4, leaving the rest zero. There
  // are no pixels, so these pictures are fit for lookups but not for drawing.
  Bytes b(40, 0);
  b[0] = 40;
  memcpy(&b[4], &w, 4);
  return b;
}

// Gives -1 for a missing picture, a width none of the test pictures has, so a row can expect
// "none" in the same column as a width.
int32_t WidthAt(const uint8_t* dib) { return dib ? LoadI32(dib + 4) : -1; }

// The picture of an image for a screen's DPI: the set's picture for the smallest DPI at or
// above it, else its largest; the image's own at 96 DPI and in tables without a set.
TEST(LoaderImages, PicturesPerScaleAreChosenByTheScreensDpi) {
  // Image 1 is 10 pixels wide with pictures for 144 and 192 DPI; image 2 is 20 wide with one for
  // 120. The differing widths tell which picture was returned.
  Bytes table = BuildImageTable({DibOfWidth(10), DibOfWidth(20)},
                                {{1, 144, DibOfWidth(15)}, {1, 192, DibOfWidth(19)}, {2, 120, DibOfWidth(25)}});
  // The table is put into Archive directly, without a load, so it stays the property of the local
  // vector and must be taken out again before the test ends.
  Archive.imageTable = table.data();
  Archive.imageTableSize = uint32_t(table.size());
  // At 168 DPI, image 1 passes over 144 as too small and takes 192, width 19. Image 2 at 144 has
  // nothing large enough and takes its largest, 120, width 25. Image 3 doesn't exist: no picture,
  // and the DPI is reported as 96.
  struct { uint32_t image, dpi; int32_t width; uint32_t pictureDpi; } cases[] = {
      {1, 96, 10, 96},   {1, 72, 10, 96},   {1, 120, 15, 144}, {1, 144, 15, 144},
      {1, 168, 19, 192}, {1, 192, 19, 192}, {1, 288, 19, 192}, {2, 144, 25, 120},
      {2, 96, 20, 96},   {3, 144, -1, 96},
  };
  for (const auto& c : cases) {
    uint32_t dpi = 0;
    EXPECT_EQ(WidthAt(ImageTableEntryForDpi(c.image, c.dpi, &dpi, nullptr)), c.width) << c.image << " at " << c.dpi;
    EXPECT_EQ(dpi, c.pictureDpi) << c.image << " at " << c.dpi;
  }
  EXPECT_EQ(WidthAt(ImageTableEntry(1, nullptr)), 10) << "readers without scale sets see the images";
  // A table without a set gives the image itself, so does a set cut short; a row whose
  // picture lies past the table's end is passed over.
  auto use = [](Bytes& t) {
    // Keeps a pointer into the vector passed in, so the vector has to stay alive and unchanged in
    // size while it is in use.
    Archive.imageTable = t.data();
    Archive.imageTableSize = uint32_t(t.size());
  };
  uint32_t dpi = 0;
  Bytes plain = BuildImageTable({DibOfWidth(10)});
  use(plain);
  EXPECT_EQ(WidthAt(ImageTableEntryForDpi(1, 144, &dpi, nullptr)), 10);
  EXPECT_EQ(dpi, 96u);
  // Comes to 24 bytes. The rows start at 20 and take more than the 4 bytes left, so the whole set
  // is disregarded and the image's own picture is used.
  Bytes cut(table.begin(), table.begin() + 4 + 8 + 8 + 4);  // count, offsets, mark and rows, a third of a row
  use(cut);
  // Compares pointers: the fallback has to be the very picture the plain lookup gives.
  EXPECT_EQ(ImageTableEntryForDpi(1, 144, &dpi, nullptr), ImageTableEntry(1, nullptr));
  EXPECT_EQ(dpi, 96u);
  Bytes far = table;
  uint32_t past = uint32_t(far.size());
  // Position 28 is the third field of the first row, which starts at 20. An offset equal to the
  // table's size leaves no room for a picture.
  memcpy(&far[4 + 8 + 8 + 8], &past, 4);  // the first row's offset: the table's end
  use(far);
  // The row for 144 would have been the right one. With it unusable, the search goes on to 192 and
  // doesn't fall back to the image's own picture.
  EXPECT_EQ(WidthAt(ImageTableEntryForDpi(1, 144, &dpi, nullptr)), 19);
  EXPECT_EQ(dpi, 192u);
  // The vectors end with this test, and without the reset Archive would keep pointing into freed
  // memory for the tests that follow.
  Archive.imageTable = nullptr;
  Archive.imageTableSize = 0;
}

// Background pictures per scale: the chosen variant's set is drawn from, by the screen's
// DPI as panel sets are; the other variant's rows are passed over; without the record,
// at 96 DPI and after a restart the variant's own picture stays.
TEST_F(Loader, BackgroundPicturesPerScaleFollowTheChosenVariant) {
  // A background record holds a bitmap file, whose 14-byte file header stands before the DIB,
  // whereas the rows of the scale record hold the bare DIB.
  auto widthOfBitmapFile = [](int32_t w) {
    Bytes b = {'B', 'M'};
    b.resize(14);
    Bytes dib = DibOfWidth(w);
    b.insert(b.end(), dib.begin(), dib.end());
    return b;
  };
  struct Case {
    int32_t W, H;
    bool scales;
    uint32_t dpi;
    // Variant 1 is 100 wide, with 150 for 144 DPI and 200 for 192; variant 2 is 80 wide, with 160
    // for 192. On an 800 x 600 screen at 144 DPI the answer is 160: the 144 row belongs to the
    // other variant, so the next larger one of variant 2 is used.
    int32_t width;  // of the picture drawn
    uint32_t pictureDpi;
  } cases[] = {
      {1024, 768, true, 96, 100, 96},  {1024, 768, true, 144, 150, 144}, {1024, 768, true, 192, 200, 192},
      {1024, 768, true, 120, 150, 144}, {1024, 768, true, 288, 200, 192}, {800, 600, true, 96, 80, 96},
      {800, 600, true, 144, 160, 192}, {800, 600, true, 192, 160, 192},
      {1024, 768, false, 192, 100, 96},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.W << "x" << c.H << " at " << c.dpi << (c.scales ? "" : " without the record"));
    SetupImage s = testsupport::FixtureSetup();
    s.records.push_back(MakeRecord(TagResolutionList, BuildResolutionList({{1024, 768}, {800, 600}})));
    s.records.push_back(MakeRecord(TagBackgroundImage, widthOfBitmapFile(100)));
    s.records.push_back(MakeRecord(TagBackgroundImage, widthOfBitmapFile(80)));
    if (c.scales)
      s.records.push_back(MakeRecord(
          TagBackgroundScales,
          BuildBackgroundScales({{1, 144, DibOfWidth(150)}, {1, 192, DibOfWidth(200)}, {2, 192, DibOfWidth(160)}})));
    ScreenWidth = c.W;
    ScreenHeight = c.H;
    ASSERT_EQ(Load(s), 1);
    uint32_t dpi = 0;
    // WidthAt reads at offset 4 of what it is given, so the result has to point at the DIB, past
    // the file header where there is one.
    EXPECT_EQ(WidthAt(BackgroundForDpi(c.dpi, &dpi, nullptr)), c.width);
    EXPECT_EQ(dpi, c.pictureDpi);
    // The lookup is repeated after freeing to show that it returns null and doesn't keep a pointer
    // into the released picture.
    FreeArchive();
    EXPECT_EQ(Archive.backgroundScales, nullptr);
    EXPECT_EQ(BackgroundForDpi(c.dpi, &dpi, nullptr), nullptr) << "no background once freed";
  }
}

}  // namespace

// Components: the two records load after their language's block and item table and must
// fit them; the run's own mark of a left-out item never comes from the archive.
TEST_F(Loader, ComponentRecordsFitTheirTables) {
  Bytes table = BuildComponentTable({{ComponentNoParent, 0, "docs", "Docs", "The manual."}}, {{1, 0, "full", "Full"}});
  // The fixture's order is setup info, language block, item table. Position 2 puts the extra
  // records between the language and its items, position 3 after the items.
  auto setupWith = [&](std::vector<Record> extra, bool afterItems) {
    SetupImage s = testsupport::FixtureSetup();
    auto at = s.records.begin() + (afterItems ? 3 : 2);
    s.records.insert(at, extra.begin(), extra.end());
    return s;
  };
  Record good = MakeRecord(TagComponentTable, table);
  Record masks = MakeRecord(TagItemComponents, BuildItemComponents({1}));
  // Before the item table: the table alone loads; the masks need the item table first.
  EXPECT_EQ(Load(setupWith({good}, false)), 1);
  EXPECT_NE(Archive.componentTable[0], nullptr);
  FreeArchive();
  EXPECT_EQ(Load(setupWith({good, masks}, false)), 0);
  FreeArchive();
  EXPECT_EQ(Load(setupWith({masks}, true)), 0) << "masks without a component table";
  FreeArchive();
  // The fixture has one item and the table one component. A mask has a bit for each component, so
  // 1 is the valid value and 2 names a second component that doesn't exist, while two masks are
  // one more than there are items.
  struct Case { const char* what; Bytes table, masks; } cases[] = {
      {"a table cut short", Bytes(table.begin(), table.end() - 1), BuildItemComponents({1})},
      {"a parent after its child", Patched(table, 4, 0x00000001u), BuildItemComponents({1})},
      {"masks of another count", table, BuildItemComponents({1, 1})},
      {"a mask beyond the components", table, BuildItemComponents({2})},
      {"masks cut short", table, Bytes{1, 0, 0, 0, 1, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetupImage s = testsupport::FixtureSetup();
    // The component table goes before the items and the masks to the very end, the order that
    // loads when both are sound. The refusal is thus due to the payload alone.
    s.records.insert(s.records.begin() + 2, MakeRecord(TagComponentTable, c.table));
    s.records.push_back(MakeRecord(TagItemComponents, c.masks));
    EXPECT_EQ(Load(s), 0);
    FreeArchive();
  }
  EXPECT_TRUE(Messages.empty());
  // A whole pair loads, and an item entry's NotChosen bit is cleared.
  SetupImage s = testsupport::FixtureSetup();
  s.records.insert(s.records.begin() + 2, good);
  ItemFields item;
  item.flags = 0x000FE000;
  // Written into the archive on purpose. The bit records a choice made during the run, so one
  // coming from the file would leave the item out before anything was chosen.
  item.extraFlags = NotChosen;
  item.strings[0] = "readme.txt";
  // Inserting the component table at 2 has moved the item table to 3.
  s.records[3] = MakeRecord(TagItemTable, BuildItemTable({item}));
  s.records.push_back(masks);
  ASSERT_EQ(Load(s), 1);
  ASSERT_NE(Archive.itemComponents[0], nullptr);
  // Entries are read in place from the kept block, so the bit has to be cleared in the block
  // itself during loading.
  EXPECT_EQ(FirstItem->extraFlags & NotChosen, 0u);
}

// A registry table's component masks name only components its language has; a table
// with masks in a language without components is refused too.
TEST_F(Loader, RegistryTableMasksFitTheComponentTable) {
  // Two components make 0x1 and 0x2 the usable bits. The refused rows use 0x4 and 0x8, the third
  // and fourth bits.
  Bytes components = BuildComponentTable({{ComponentNoParent, 0, "docs", "Docs", ""}, {ComponentNoParent, 0, "more", "More", ""}},
                                         {{3, 0, "full", "Full"}});
  // Gives one key and the folder's ini record a mask each, so both places in which a table can
  // carry a mask are tried with values out of range.
  auto tableWith = [](uint32_t keyMask, uint32_t iniMask) {
    RegistryTableFields t;
    t.keys = {{LogRootCurrentUser, "Software\\Tool"}};
    t.componentMasks = true;
    t.keyMasks = {keyMask};
    t.folderIniMask = iniMask;
    return BuildRegistryTable(t);
  };
  auto setupWith = [&](const Bytes& table, bool withComponents) {
    SetupImage s = testsupport::FixtureSetup();
    // The registry table comes before the component table, so its masks can't be compared with the
    // components at the moment it is read; the check must wait for the later record.
    s.records.insert(s.records.begin() + 2, MakeRecord(TagRegistryTable, table));
    if (withComponents) {
      s.records.insert(s.records.begin() + 3, MakeRecord(TagComponentTable, components));
      s.records.push_back(MakeRecord(TagItemComponents, BuildItemComponents({0})));
    }
    return s;
  };
  struct Case { const char* what; Bytes table; bool withComponents; int loads; } cases[] = {
      {"masks of its components", tableWith(0x2, 0x1), true, 1},
      {"masks of none", tableWith(0, 0), true, 1},
      {"a key's mask beyond the components", tableWith(0x4, 0), true, 0},
      {"a folder record's mask beyond the components", tableWith(0x1, 0x8), true, 0},
      {"masks without a component table", tableWith(0x1, 0), false, 0},
      {"masks of none without a component table", tableWith(0, 0), false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The last two rows are refused even with masks of zero: carrying masks at all requires a
    // component table in that language.
    EXPECT_EQ(Load(setupWith(c.table, c.withComponents)), c.loads);
    if (c.loads) {
      EXPECT_EQ(Block(Archive.registryTable[0], Archive.registryTableSize[0]), c.table);
    }
    FreeArchive();
  }
}

namespace {
// The fixture as a large setup: SetupInfo with Setup2LargeData (unless `flag` is false),
// laid out with its LargeData record (unless `record` is false), and `items` as its table.
SetupImage LargeFixture(const std::vector<ItemFields>& items, bool flag = true, bool record = true) {
  // The flag in the setup info and the LargeData record belong together. They are separate
  // parameters so that a test can produce one without the other.
  SetupImage s = testsupport::FixtureSetup();
  SetupInfoFields info;
  info.setupFlags2 = flag ? uint32_t(Setup2LargeData) : 0u;
  s.records[0] = MakeRecord(TagSetupInfo, BuildSetupInfo(info));
  s.records[2] = MakeRecord(TagItemTable, BuildItemTable(items));
  // Tells the layout to write the LargeData record itself; it is not among s.records.
  s.largeData = record;
  return s;
}
// The numbers are only claims in the item table. No data of that size is written, so items of
// several GiB cost a test nothing.
ItemFields LargeItemOf(uint64_t size, uint64_t offset, uint64_t length, uint32_t extra = 0) {
  ItemFields i;
  i.flags = 0x000FE000;
  i.strings[0] = "big.bin";
  i.fileSize = size;
  i.dataOffset = offset;
  i.dataLength = length;
  i.extraFlags = extra;
  return i;
}
}  // namespace

TEST_F(Loader, LargeSetupsGiveTheirItemsAndDataSize64Bits) {
  const uint64_t GiB = uint64_t(1) << 30;
  ItemFields small = LargeItemOf(10, 0, 5);
  // 4 GiB is 2^32, the first size that doesn't fit in 32 bits, so this item needs the high halves
  // although its offset and length are small.
  ItemFields exact = LargeItemOf(4 * GiB, 5, 7);
  // All three values pass 2^32, and their low parts are not zero. A mix-up of halves or fields
  // would therefore show in the values read back.
  ItemFields beyond = LargeItemOf(4 * GiB + 1, 6 * GiB + 3, 5 * GiB + 9);
  ItemFields forced = LargeItemOf(3, 12, 4, LargeItem);  // the high halves asked for, all 0
  EXPECT_FALSE(NeedsLargePart(small));
  EXPECT_TRUE(NeedsLargePart(exact) && NeedsLargePart(beyond) && NeedsLargePart(forced));
  // An entry with the high halves is 12 bytes longer, its strings where they were.
  EXPECT_EQ(EncodeItem(exact).size(), EncodeItem(small).size() + large_data::ItemPartSize);
  ASSERT_EQ(Load(LargeFixture({small, exact, beyond, forced})), 1);
  EXPECT_EQ(CurrentItemCount, 4u);
  const uint64_t want[4][3] = {{10, 0, 5}, {4 * GiB, 5, 7}, {4 * GiB + 1, 6 * GiB + 3, 5 * GiB + 9}, {3, 12, 4}};
  const ItemEntry* e = FirstItem;
  // Entries with and without the high halves differ in length, so the walk has to go by each
  // entry's stated size. The large entries in the middle test that the ones after them are still
  // found.
  for (uint32_t i = 0; i < 4; i++, e = NextItem(const_cast<ItemEntry*>(e))) {
    SCOPED_TRACE(i);
    EXPECT_EQ(ItemFileSize(e), want[i][0]);
    EXPECT_EQ(ItemDataOffset(e), want[i][1]);
    EXPECT_EQ(ItemDataLength(e), want[i][2]);
    EXPECT_STREQ(ItemString(const_cast<ItemEntry*>(e), ItemPath), "big.bin");
  }
  EXPECT_TRUE(Archive.largeData);
  // The items' offsets lie far past the data of this fixture, and the archive loads nevertheless:
  // completeness is judged by DataSize, not by the items.
  EXPECT_EQ(Archive.dataSize, testsupport::FixtureSetup().fileData.size());
  FreeArchive();

  // The high half of DataSize comes from the LargeData record.
  SetupImage s = LargeFixture({small});
  s.fileData = Bytes(100, 0);
  LaidOutSetup laid;
  std::string error;
  ASSERT_TRUE(LayOutSetup(s, laid, error)) << error;
  ASSERT_NE(laid.largeDataOffset, 0u);
  // The low half stays 100, so the stated size becomes 2^32 + 100 while the file holds 100 bytes
  // of data.
  StoreU32(laid.program.data() + laid.largeDataOffset + large_data::DataSizeHigh, 1);
  // The 8 extra bytes would satisfy a loader that looked at the low half only; the load below has
  // to fail.
  laid.program.resize(laid.program.size() + 8);  // not the 4 GiB the size claims: incomplete
  EXPECT_EQ(LoadBytes(laid.program), 0);
  EXPECT_EQ(Messages.size(), 1u);  // the archive's "incomplete" message
  Messages.clear();
  // The program file extended (sparse) to hold it all: complete, its size read in 64 bits.
  std::string path = dir / "raw.exe";
  // Extends the raw.exe that LoadBytes just wrote to the exact end of the data: the 4 bytes of
  // DataSize, then 2^32 + 100. On a file system with sparse files the added part takes hardly any
  // space.
  std::filesystem::resize_file(path, laid.dataSizeOffset + 4 + (uint64_t(1) << 32) + 100);
  EXPECT_EQ(LoadPath(path), 1);
  EXPECT_EQ(Archive.dataSize, (uint64_t(1) << 32) + 100);
  FreeArchive();
  std::remove(path.c_str());
  // With the high half back at 0 the same file is complete again, with 100 bytes of data and 8 to
  // spare.
  StoreU32(laid.program.data() + laid.largeDataOffset + large_data::DataSizeHigh, 0);
  EXPECT_EQ(LoadBytes(laid.program), 1);
  EXPECT_EQ(Archive.dataSize, 100u);
}

TEST_F(Loader, RefusesLargeFieldsThatCannotHold) {
  // Each case breaks one rule that the 64-bit fields must keep, such as Max as the limit for a
  // single file and for the sum of a table. The sums are tested at their edges: an offset of 2^64
  // - 5 and a length of 9 come to 2^64 + 4, which would wrap to 4.
  const uint64_t GiB = uint64_t(1) << 30, Max = large_data::MaxFileSize;
  ItemFields ok = LargeItemOf(5 * GiB, 0, 9);
  ItemFields shortPart = ok;
  shortPart.strings[0] = "";  // the entry: 40 bytes, 9 NULs, the 12-byte part; made 1 byte short below
  Bytes cut = BuildItemTable({shortPart});
  // The entry has 40 + 9 + 12 = 61 bytes. Taking away 10 leaves 51, one less than the 52 that the
  // fixed part and the high halves need by themselves.
  StoreU32(cut.data() + 4, LoadU32(cut.data() + 4) - 10);
  // The table is shortened by the same 10 bytes, so the entry still ends with its payload and its
  // size is the sole fault.
  cut.resize(cut.size() - 10);
  // Holds a large setup with the one LargeData record its layout writes; it is loaded at the end
  // as a sound example.
  Bytes twoRecords = Lay(LargeFixture({ok}));
  struct Case { const char* what; SetupImage setup; } cases[] = {
      {"an entry with high halves in a setup without the flag", LargeFixture({ok}, false, false)},
      {"the flag without the LargeData record", LargeFixture({ok}, true, false)},
      {"a LargeData record in a setup without the flag", LargeFixture({LargeItemOf(1, 0, 1)}, false, true)},
      {"a file larger than the largest a setup takes", LargeFixture({LargeItemOf(Max + 1, 0, 9)})},
      {"offset and length that pass 2^64", LargeFixture({LargeItemOf(1, ~uint64_t(0) - 4, 9)})},
      {"a solid member of 4 GiB", LargeFixture({LargeItemOf(4 * GiB, 0, 9, SolidMember)})},
      {"a table whose sizes add up past the largest",
       LargeFixture({LargeItemOf(Max / 2 + 1, 0, 9), LargeItemOf(Max / 2 + 1, 0, 9)})},
      {"an entry too short for its high halves", [&] {
         SetupImage s = LargeFixture({});
         // The table is put in after the fixture is made, because the shortened entry can't be
         // described by item fields.
         s.records[2] = MakeRecord(TagItemTable, cut);
         return s;
       }()},
      {"two LargeData records", [] {
         SetupImage s = LargeFixture({LargeItemOf(1, 0, 1)});
         // The layout adds its own LargeData record to this one, which makes two.
         s.records.push_back(MakeRecord(TagLargeData, Bytes(large_data::Size, 0)));
         return s;
       }()},
      {"a LargeData record shorter than its fields", [] {
         // The layout's record is turned off here, so the short one is the only one and its length
         // is what gets refused.
         SetupImage s = LargeFixture({LargeItemOf(1, 0, 1)}, true, false);
         s.records.push_back(MakeRecord(TagLargeData, Bytes(large_data::Size - 1, 0)));
         return s;
       }()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Load(c.setup), 0);
    FreeArchive();
  }
  EXPECT_TRUE(Messages.empty());
  // The setups above but for their fault load.
  EXPECT_EQ(Load(LargeFixture({ok, LargeItemOf(Max / 2, 0, 9)})), 1);
  // Loading the sound bytes shows that the refusals above come from the changed fields and not
  // from the fixture.
  EXPECT_EQ(LoadBytes(twoRecords), 1);
}
