// The stored-file corpus (README.md): setups and uninstall logs written by an earlier
// builder and setup, checked in as they were made. Today's loader reads every stored
// archive (records, item table, strings) and decodes every file to its size and checksum;
// today's log reader reads every stored log, with the contents the table expects.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "archive/language.h"
#include "archive/messages.h"
#include "archive/state.h"
#include "common/file.h"
#include "common/path.h"
#include "common/state.h"
#include "engine/items.h"
#include "format/uninstall_log.h"
#include "loader/loader.h"
#include "platform/state.h"
#include "platform/switches.h"
#include "streams/decode.h"
#include "streams/state.h"
#include "streams/volume.h"
#include "support/testsupport.h"

namespace {

using Bytes = std::vector<unsigned char>;
using testsupport::TempDir;

std::string Stored(const std::string& name) { return std::string(TARNEL_COMPAT_DIR) + "/" + name; }

Bytes StoredBytes(const std::string& name) {
  Bytes b = testsupport::ReadFileBytes(Stored(name));
  EXPECT_FALSE(b.empty()) << "no stored file " << name;
  return b;
}

// Every stored setup is built from compat.toml: these items, in this order, each with
// its folder kind and its source below src/ (empty: no content of its own).
struct ExpectedItem {
  const char* path;
  uint32_t folderKind;
  const char* source;
};
const ExpectedItem Items[] = {
    {"uninstall.exe", FolderInstall, ""},
    {"Logs\\", FolderInstall, ""},
    {"app.exe", FolderInstall, "app.exe"},
    {"Documentation\\guide.txt", FolderInstall, "doc/guide.txt"},
    {"Documentation\\sub\\notes.txt", FolderInstall, "doc/sub/notes.txt"},
    {"Data\\data.txt", FolderInstall, "data.txt"},
    {"common.dll", FolderCustom, "shared/common.dll"},
};

struct StoredSetup {
  const char* name;
  const char* archive;  // the stored file: a whole setup (.exe) or its archive part alone
  const char* volume;   // its volume file, or null
  bool solid;
};
const StoredSetup Setups[] = {
    {"zlib", "setup-zlib.exe", nullptr, false},
    {"bzip2", "bzip2.archive", nullptr, false},
    {"lzma", "lzma.archive", nullptr, false},
    {"solid", "solid.archive", nullptr, true},
    {"volumes", "volumes.archive", "volumes.D01", false},
};

class StoredArchive : public ::testing::TestWithParam<StoredSetup> {
 protected:
  testsupport::WorkBuffers buffers;
  TempDir dir;
  void SetUp() override {
    AfterRestartLanguage = 0;
    ScreenWidth = 1024;
    ScreenHeight = 768;
  }
  void TearDown() override {
    CloseSolidBlock();
    FileClose(DataHandle);
    DataHandle = InvalidFile;
    FreeArchive();
  }
};

// The program file as today's setup would run it: an archive part goes behind a stub of
// zeros (the loader reads nothing of the stub but the signature scan's start).
std::string LayOut(const TempDir& dir, const StoredSetup& s) {
  Bytes file = StoredBytes(s.archive);
  if (std::string(s.archive).find(".archive") != std::string::npos) file.insert(file.begin(), 1024, 0);
  std::string path = dir / (std::string(s.name) + ".exe");
  EXPECT_TRUE(testsupport::WriteFileBytes(path, file));
  if (s.volume) {
    EXPECT_TRUE(testsupport::WriteFileBytes(dir / (std::string(s.name) + ".D01"), StoredBytes(s.volume)));
  }
  return path;
}

TEST_P(StoredArchive, LoadsAndDecodesEveryFile) {
  const StoredSetup& s = GetParam();
  std::string path = LayOut(dir, s);
  CopyText(SourcePath, PathCapacity, path.c_str());
  ASSERT_EQ(LoadArchive(), 1) << s.name;
  ASSERT_EQ(LanguageCount, 1);
  SelectLanguage(0);
  EXPECT_STREQ(LanguageText(language_block::ProductName), "Compat A");
  EXPECT_STREQ(GetString(GroupMessages, 0), "Compat A Setup");
  ASSERT_NE(Archive.registryTable[0], nullptr);
  // The registry table goes into the log as it is: the uninstall entry's keys (HKCU and
  // HKLM) and the project's two, its value, the uninstaller's texts.
  LogRecordWalk table = {Archive.registryTable[0], Archive.registryTable[0] + Archive.registryTableSize[0]};
  LogRecord r;
  std::vector<std::pair<uint16_t, uint32_t>> records;
  while (NextLogRecord(&table, &r)) {
    LogEntryWalk w;
    ASSERT_TRUE(BeginLogEntries(r, &w));
    records.push_back({r.tag, w.left});
  }
  EXPECT_EQ(table.p, table.end);
  const std::vector<std::pair<uint16_t, uint32_t>> expectedRecords = {
      {TagRegistryKeys, 4}, {TagRegistryValues, 1}, {TagUninstallTexts, UninstallTextCount}};
  EXPECT_EQ(records, expectedRecords);
  ASSERT_EQ(CurrentItemCount, std::size(Items));

  // The data is read as the installation reads it: from the first piece on.
  VolumeNumber = 0;
  InitVolumeState(Archive.dataSize);
  CopyText(ArchivePath, PathCapacity, SourcePath);
  DataHandle = FileOpenRead(ArchivePath);
  ASSERT_NE(DataHandle, InvalidFile);
  std::string out = dir / "out.bin";
  uint32_t solidStart = 0, solidBlock = 0xFFFFFFFF;
  ItemEntry* e = FirstItem;
  for (uint32_t k = 0; k < CurrentItemCount; k++, e = k < CurrentItemCount ? NextItem(e) : e) {
    const ExpectedItem& x = Items[k];
    SCOPED_TRACE(x.path);
    EXPECT_STREQ(ItemString(e, ItemPath), x.path);
    // Entries are packed: their fields are read by value.
    const uint32_t kind = e->folderKind, size = e->fileSize, checksum = e->checksum;
    EXPECT_EQ(kind, x.folderKind);
    EXPECT_EQ(HasUninstallerMark(e->status), std::string(x.path) == "uninstall.exe");
    if (x.folderKind == FolderCustom) {
      EXPECT_STREQ(ItemString(e, ItemFolderPath), "#Program Files#\\Compat Shared");
    }
    if (!*x.source) continue;
    EXPECT_EQ((e->extraFlags & SolidMember) != 0, s.solid);
    EXPECT_NE(ItemFileTimes(e), nullptr);
    Bytes source = testsupport::ReadFileBytes(Stored(std::string("src/") + x.source));
    ASSERT_EQ(size, source.size());

    FileHandle file = FileCreate(out.c_str());
    ASSERT_NE(file, InvalidFile);
    uint64_t count = 0;
    uint32_t sum = 0;
    int rc;
    if (e->extraFlags & SolidMember) {
      if (e->dataOffset != solidBlock) solidBlock = e->dataOffset, solidStart = 0;
      if (!SolidBlockOpenAt(e->dataOffset, solidStart)) {
        ASSERT_EQ(SeekData(e->dataOffset), 0);
      }
      // The last member of its block: no later item of the same block follows.
      bool last = true;
      ItemEntry* f = e;
      for (uint32_t j = k + 1; j < CurrentItemCount; j++) {
        f = NextItem(f);
        if ((f->extraFlags & SolidMember) && f->dataOffset == e->dataOffset) last = false;
      }
      rc = DecodeSolidMember(file, &DataHandle, e->dataOffset, e->dataLength, solidStart, e->fileSize, last, &count, &sum);
      solidStart += e->fileSize;
    } else {
      ASSERT_EQ(SeekData(e->dataOffset), 0);
      rc = DecodeStreamToFile(file, &DataHandle, e->dataLength, &count, &sum);
    }
    FileClose(file);
    EXPECT_EQ(rc, DecodeOk);
    EXPECT_EQ(count, size);
    EXPECT_EQ(sum, checksum);
    EXPECT_EQ(testsupport::ReadFileBytes(out), source);
  }
}

INSTANTIATE_TEST_SUITE_P(Corpus, StoredArchive, ::testing::ValuesIn(Setups),
                         [](const auto& test) { return std::string(test.param.name); });

// ---- Logs ------------------------------------------------------------------------------

struct Counts {
  uint32_t files, shortcuts, keys, values, texts;
};

Counts Walk(const UninstallLog& log, std::vector<std::string>* names) {
  Counts c = {};
  LogRecordWalk walk;
  LogRecord r;
  EXPECT_TRUE(OpenInstallation(log, 0, &walk));
  while (NextLogRecord(&walk, &r)) {
    LogEntryWalk w;
    if (!BeginLogEntries(r, &w)) continue;
    LogFileView f;
    LogShortcutView s;
    LogKeyView k;
    LogValueView v;
    LogText t;
    switch (r.tag) {
      case TagFileList:
        while (NextFileEntry(&w, &f)) {
          c.files++;
          names->push_back(std::string(f.folder.text, f.folder.length) + "|" + std::string(f.name.text, f.name.length) +
                           (f.attributes & LogShared ? "|shared" : ""));
        }
        break;
      case TagShortcutList:
        while (NextShortcutEntry(&w, &s)) c.shortcuts++, names->push_back(std::string(s.name.text, s.name.length));
        break;
      case TagRegistryKeys:
        while (NextRegistryKey(&w, &k)) c.keys++, names->push_back(std::string(k.path.text, k.path.length));
        break;
      case TagRegistryValues:
        while (NextRegistryValue(&w, &v)) c.values++, names->push_back(std::string(v.name.text, v.name.length));
        break;
      case TagUninstallTexts:
        while (NextLogText(&w, &t)) c.texts++;
        break;
    }
  }
  return c;
}

struct StoredLog {
  const char* name;
  bool beside;  // the chain alone (uninstall.dat), else on the uninstaller
};
const StoredLog Logs[] = {{"zlib-uninstall.exe", false}, {"lzma-uninstall.dat", true}};

class StoredUninstallLog : public ::testing::TestWithParam<StoredLog> {};

TEST_P(StoredUninstallLog, ReadsEveryRecord) {
  const StoredLog& s = GetParam();
  Bytes file = StoredBytes(s.name);
  UninstallLog log;
  int rc = s.beside ? ParseBesideLog(file.data(), uint32_t(file.size()), &log)
                    : ParseUninstallLog(file.data(), uint32_t(file.size()), &log);
  ASSERT_EQ(rc, LogParsed);
  EXPECT_EQ(log.installations, 1u);
  EXPECT_EQ(log.endFlags, EndRecordCarriesLog);
  std::vector<std::string> names;
  Counts c = Walk(log, &names);
  // The uninstaller is not listed: it removes itself last, whatever the log says.
  const std::vector<std::string> expected = {
      ".\\Logs|",
      ".|app.exe",
      ".\\Documentation|guide.txt",
      ".\\Documentation\\sub|notes.txt",
      ".\\Data|data.txt",
      "C:\\Program Files (x86)\\Compat Shared|common.dll|shared",
  };
  std::vector<std::string> files(names.begin(), names.begin() + c.files);
  EXPECT_EQ(files, expected);
  EXPECT_EQ(c.shortcuts, 2u);
  EXPECT_EQ(c.keys, 4u);
  EXPECT_EQ(c.values, 1u);
  EXPECT_EQ(c.texts, UninstallTextCount);
  char text[128];
  EXPECT_NE(InstallationText(log, 0, TextQuestion, text, sizeof text), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Corpus, StoredUninstallLog, ::testing::ValuesIn(Logs), [](const auto& test) {
  return std::string(test.param.beside ? "beside" : "on_uninstaller");
});

}  // namespace
