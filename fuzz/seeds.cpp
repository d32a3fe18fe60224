// The fuzz targets' seed corpus, made afresh by the archive writer: seeds FOLDER writes
// FOLDER/<target>/ for each target (emptied first), each file an input in the target's own
// shape, so that the fuzzer starts from what the builder and the setup really write.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "format/components.h"
#include "format/format.h"
#include "format/uninstall_log.h"
#include "log_image.h"
#include "sample_text.h"
#include "writer/writer.h"

namespace fs = std::filesystem;
using writer::Bytes;

namespace {

int Failures = 0;

void Save(const fs::path& folder, const std::string& name, uint8_t first, const Bytes& rest) {
  Bytes b(1, first);
  b.insert(b.end(), rest.begin(), rest.end());
  FILE* f = fopen((folder / name).c_str(), "wb");
  if (!f || fwrite(b.data(), 1, b.size(), f) != b.size()) Failures++;
  if (f) fclose(f);
}

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// ---- Archives ------------------------------------------------------------------------

writer::LanguageFields Language(const std::string& name, const std::string& folder) {
  writer::LanguageFields l;
  l.productName = "Seed #Date#";
  l.languageName = name;
  l.defaultFolder = folder;
  l.folderRegistryRoot = 1;
  l.folderRegistryKey = "Software\\Seed";
  l.folderRegistryValue = "InstallDir";
  l.folderIniFile = "#Windows#\\seed.ini";
  l.folderIniSection = "Seed";
  l.folderIniKey = "Folder";
  l.pageSequence = {PageWelcome, PageDestination, PageReady, PageInstalling, PageFinished};
  for (uint32_t g = 0; g < language_block::StringGroupCount; g++) {
    std::vector<std::string> texts;
    int count = g == GroupMessages ? 33 : g == 9 ? 0 : 4;
    for (int n = 0; n < count; n++) texts.push_back(name + " text " + std::to_string(g) + "." + std::to_string(n) + " #InstallDir#");
    l.groups[g] = texts;
  }
  return l;
}

// The piece tables of the items Items made last.
std::vector<writer::PieceSizes> PieceTable;

// Items of every shape the reader meets: plain, with a version block, with file times,
// with both, a custom folder, a folder item, solid members, the uninstaller and a file in
// pieces.
std::vector<writer::ItemFields> Items(Bytes& fileData, writer::Compression c) {
  std::vector<writer::ItemFields> items(6);
  const Bytes text = SampleText(3000);
  items[0].strings[ItemPath] = "readme.txt";
  items[0].strings[ItemStartMenuFolders] = "Seed;Seed\\Tools";
  items[0].strings[ItemStartMenuName] = "Read me";
  items[0].strings[ItemDesktopName] = "Read me";
  items[0].strings[ItemRunArguments] = "/x \"#SourceDir#\\a b\" #Year#-#Month#-#Day#";
  writer::AppendFileData(fileData, items[0], text.data(), 1000, c);
  items[1].flags |= CompareVersion;
  items[1].version = VersionBlock{0x00020005, 0x00000007, 0, 0, 0x0409};
  items[1].strings[ItemPath] = "bin\\tool.exe";
  items[1].strings[ItemStartMenuIcon] = "#InstallDir#\\bin\\tool.exe";
  writer::AppendFileData(fileData, items[1], text.data() + 1000, 500, c);
  items[2].times = FileTimes{1, 2, 3, 4, 0x5A5A5A5A, 0x01C00000};
  items[2].folderKind = FolderCustom;
  items[2].strings[ItemPath] = "shared.dll";
  items[2].strings[ItemFolderPath] = "#CommonFiles#\\Seed #Unknown# #Program Files (x64)#";
  writer::AppendFileData(fileData, items[2], text.data() + 1500, 700, c);
  items[3].flags |= CompareVersion | CompareLanguage;
  items[3].version = VersionBlock{1, 2, 0, 0, 0x0407};
  items[3].times = FileTimes{5, 6, 7, 8, 9, 10};
  items[3].folderKind = FolderAppData;
  items[3].strings[ItemPath] = "data\\one.txt";
  items[3].strings[ItemDesktopArguments] = "#AppData# #LocalAppData# #UserDir# #MyDocuments# #Desktop#";
  items[4].folderKind = FolderInstall;
  items[4].strings[ItemPath] = "data\\two.txt";
  writer::AppendSolidBlock(fileData, {&items[3], &items[4]}, {Bytes(text.begin(), text.begin() + 400), Bytes(text.begin() + 400, text.end())}, c);
  items[5].status = StatusUninstaller;
  items[5].strings[ItemPath] = "uninstall.exe";
  writer::AppendFileData(fileData, items[5], text.data(), 64, c);
  // A file in two independent pieces (format/pieces.h): its table is PieceTable's.
  writer::ItemFields& pieced = items.emplace_back();
  pieced.strings[ItemPath] = "data\\pieced.txt";
  writer::ItemFields first, second;
  writer::AppendFileData(fileData, first, text.data(), 1200, c);
  writer::AppendFileData(fileData, second, text.data() + 1200, 1300, c);
  writer::AppendFileData(fileData, pieced, text.data(), 2500, c);  // for its size and checksum
  fileData.resize(fileData.size() - pieced.dataLength);
  pieced.dataOffset = first.dataOffset;
  pieced.dataLength = first.dataLength + second.dataLength;
  pieced.extraFlags |= PiecedStream;
  PieceTable = {{{uint32_t(first.dataLength), 1200}, {uint32_t(second.dataLength), 1300}}};
  items.emplace_back();
  items.back().strings[ItemPath] = "Logs\\";
  items.back().padding = 7;
  return items;
}

// A whole setup: stub, every record kind, two languages, the file data.
// A large one (format.h, large_data) has an item of 4 GiB and more, another whose data
// offset and length have high halves, the LargeData record and u64 volume headers.
writer::LaidOutSetup Setup(writer::Compression records, writer::Compression files, uint32_t volumeSize,
                           bool large = false) {
  writer::SetupImage s;
  s.stub = Bytes(1024, 0);  // no image headers: the loader would look for a signature in them
  s.volumeSize = volumeSize;
  s.largeData = large;
  writer::SetupInfoFields info;
  writer::PageLookFields look;
  look.pageControls = {{15, 1000, 0, 0, 0, 10, 10, 0xFFFF, 0}};
  look.headerControls = {{1, 1001, 0, 0, 0, 0, 0, 100, 20}};
  look.sideImage = 1;
  info.pageLooks[PageWelcome] = writer::BuildPageLook(look);
  info.pageLooks[PageFinished] = writer::BuildPageLook(look);
  info.navControls = writer::EncodeControls({{3, 1045}, {3, 1}, {3, 2}});
  writer::MakeLogFont(info.dialogFont, "Tahoma", -11, writer::LogFontNormal, false);
  if (large) info.setupFlags2 |= Setup2LargeData;
  s.records.push_back(writer::MakeRecord(TagSetupInfo, writer::BuildSetupInfo(info), records));
  s.records.push_back(writer::MakeRecord(TagImageTable, writer::BuildImageTable({writer::SolidDib(4, 3, 8, 0x336699), {}, writer::SolidDib(2, 2, 24, 0xFF0000)}), records));
  s.records.push_back(writer::MakeRecord(TagBackgroundImage, writer::BitmapFileFromDib(writer::SolidDib(8, 6, 24, 0x00FF00)), records));
  s.records.push_back(writer::MakeRecord(TagTitleText, writer::TitleTextPayload("Seed setup #Year#"), records));
  s.records.push_back(writer::MakeRecord(TagTitleStyle, writer::BuildTitleStyle(0, 0xFFFFFF, 0, info.dialogFont), records));
  s.records.push_back(writer::MakeRecord(TagResolutionList, writer::BuildResolutionList({{640, 480}, {1024, 768}}), records));
  s.records.push_back(writer::MakeRecord(TagProductIdentity, Bytes{1, 0, 0, 0, '{', 'S', 'e', 'e', 'd', '}', 0}, records));
  const char* languages[2][2] = {{"English", "#Program Files#\\Seed"}, {"Deutsch", "#ProgramFiles#\\Saat"}};
  for (auto& l : languages) {
    s.records.push_back(writer::MakeRecord(TagLanguageBlock, writer::BuildLanguageBlock(Language(l[0], l[1])), records));
    std::vector<writer::ItemFields> items = Items(s.fileData, files);
    // Components: a tree of three levels with an exclusive group, two types.
    s.records.push_back(writer::MakeRecord(
        TagComponentTable,
        writer::BuildComponentTable({{ComponentNoParent, ComponentRequired, "core", "Core", "Always."},
                                     {ComponentNoParent, ComponentExclusive, "lang", "Languages", ""},
                                     {1, 0, "de", "German", "Deutsch"},
                                     {1, 0, "fr", "French", ""},
                                     {3, ComponentDefault, "fr-ca", "Canadian", ""}},
                                    {{0b00101, 0, "full", "Full"}, {0b00001, SetupTypeCustom, "custom", "Custom"}}),
        records));
    if (large) {
      items[0].fileSize += uint64_t(1) << 32;
      items[1].dataOffset += uint64_t(3) << 32;
      items[1].dataLength += uint64_t(1) << 32;
    }
    s.records.push_back(writer::MakeRecord(TagItemTable, writer::BuildItemTable(items), records));
    std::vector<uint32_t> masks(items.size());
    for (size_t i = 0; i < masks.size(); ++i) masks[i] = i % 3 == 0 ? 0 : 1u << (i % 5);
    s.records.push_back(writer::MakeRecord(TagItemComponents, writer::BuildItemComponents(masks), records));
    s.records.push_back(writer::MakeRecord(TagStreamPieces, writer::BuildStreamPieces(PieceTable), records));
    writer::RegistryTableFields table;
    table.keys = {{LogRootCurrentUser, "Software\\Seed"}};
    table.values = {{LogRootCurrentUser, "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Seed", "UninstallString"}};
    table.texts = {"Seed", "Remove Seed?", "Removed.", "", "Some files stay."};
    // The entries' components: the key of the docs, the value of none, the INI record of
    // the languages.
    table.componentMasks = true;
    table.keyMasks = {0b00010};
    table.folderIniMask = 0b00100;
    s.records.push_back(writer::MakeRecord(TagRegistryTable, writer::BuildRegistryTable(table)));
  }
  writer::LaidOutSetup out;
  std::string error;
  if (!writer::LayOutSetup(s, out, error)) {
    fprintf(stderr, "seeds: %s\n", error.c_str());
    Failures++;
  }
  return out;
}

void ArchiveSeeds(const fs::path& folder) {
  struct Case { const char* name; writer::Compression records, files; uint32_t volumeSize; bool large = false; };
  const Case cases[] = {
      {"stored", {}, {writer::Method::Zlib, 9}, 0},
      {"zlib", {writer::Method::Zlib, 9}, {writer::Method::Zlib, 9}, 0},
      {"bzip2", {writer::Method::Bzip2, 9}, {writer::Method::Bzip2, 9}, 0},
      {"lzma", {writer::Method::Lzma, 6}, {writer::Method::Lzma, 6}, 0},
      {"volumes", {writer::Method::Zlib, 9}, {writer::Method::Zlib, 1}, 5000},
      {"large", {}, {writer::Method::Zlib, 9}, 0, true},
      {"large-volumes", {writer::Method::Zlib, 9}, {writer::Method::Zlib, 1}, 5000, true},
  };
  for (const Case& c : cases) {
    writer::LaidOutSetup s = Setup(c.records, c.files, c.volumeSize, c.large);
    if (s.program.empty()) continue;
    // 'R': the whole program file; 'S': the copy that runs after a restart, which ends
    // where the file data would start; 0: the record chain behind the signature.
    Save(folder, std::string("whole-") + c.name, 'R', s.program);
    Save(folder, std::string("restart-") + c.name, 'S', Bytes(s.program.begin(), s.program.begin() + s.dataSizeOffset + 4));
    Save(folder, std::string("chain-") + c.name, 0,
         Bytes(s.program.begin() + s.signatureOffset + sizeof ArchiveSignature, s.program.end()));
  }
}

// ---- Uninstall logs ------------------------------------------------------------------

Bytes LogRecords(int variant) {
  Bytes b;
  auto add = [&](const Bytes& r) { b.insert(b.end(), r.begin(), r.end()); };
  add(writer::FileListRecord({{".", "app.exe", 0}, {".\\doc\\sub", "notes.txt", 0},
                              {"C:\\Windows\\Fonts", "seed.ttf", LogFont},
                              {"C:\\Program Files\\Common Files\\Seed", "shared.dll", LogShared | LogSelfRegistered},
                              {".", "kept.ini", LogDeductExisting}, {".\\Logs", "", 0}}));
  add(writer::ShortcutListRecord({{2, "C:\\Users\\me\\Start Menu\\Programs\\Seed\\Tools", "", "App.lnk"},
                                  {0, "C:\\Users\\me\\Desktop", "C:\\Users\\Public\\Desktop", "App.lnk"}}));
  add(writer::RegistryKeysRecord({{LogRootCurrentUser, "Software\\Seed\\Sub"}, {LogRootLocalMachine, "Software\\Seed"}}));
  add(writer::RegistryValuesRecord({{LogRootCurrentUser, "Software\\Seed", "InstallDir"},
                                    {LogRootClasses, ".seed", ""}, {LogRootUsers, "S-1-5-18\\Software\\Seed", "x"}}));
  add(writer::UninstallTextsRecord({"Seed", "Remove Seed?", "Removed.", "", "Some files stay."}));
  if (variant == 1) add(writer::FileListRecord({{".", "second.exe", 0}}));
  return b;
}

void LogSeeds(const fs::path& folder) {
  const Bytes end = writer::LogEndRecord(EndRecordCarriesLog);
  for (int variant = 0; variant < 2; variant++) {
    std::string n = std::to_string(variant);
    Bytes records = LogRecords(variant);
    // 2: the records alone, closed by the target; 0: the records and their end record.
    Save(folder, "records-" + n, 2, records);
    Bytes closed = records;
    closed.insert(closed.end(), end.begin(), end.end());
    Save(folder, "closed-" + n, 0, closed);
    Bytes whole = LogImageAndStart();
    whole.insert(whole.end(), closed.begin(), closed.end());
    Save(folder, "whole-" + n, 1, whole);
    Bytes beside = writer::LogStartRecord();
    beside.insert(beside.end(), closed.begin(), closed.end());
    Save(folder, "beside-" + n, 5, beside);
  }
  // A setup's registry table with its entries' components, as the target reads the same
  // bytes (after the first) once more.
  writer::RegistryTableFields table;
  table.keys = {{LogRootCurrentUser, "Software\\Seed"}, {LogRootCurrentUser, "Software\\Seed\\Docs"}};
  table.values = {{LogRootCurrentUser, "Software\\Seed", "Lang"}};
  table.texts = {"Seed"};
  table.componentMasks = true;
  table.keyMasks = {0, 0x2};
  table.valueMasks = {0x5};
  table.folderRegistryMask = 0x8;
  Save(folder, "table", 2, writer::BuildRegistryTable(table));
}

// ---- Streams -------------------------------------------------------------------------

Bytes X86Program(Bytes text) {
  const uint8_t pe[] = {'M', 'Z', 0x40, 0, 'P', 'E', 0, 0, 0x4C, 0x01};
  memcpy(text.data(), pe, 2);
  memcpy(text.data() + 0x3C, pe + 2, 2);
  memcpy(text.data() + 0x3E, "\0\0", 2);
  memcpy(text.data() + 0x40, pe + 4, 6);
  return text;
}

void DecodeSeeds(const fs::path& folder) {
  const Bytes text = SampleText(40000);
  struct Case { const char* name; Bytes content; writer::Compression c; };
  const Case cases[] = {
      {"zlib", text, {writer::Method::Zlib, 9}},
      {"bzip2", text, {writer::Method::Bzip2, 1}},
      {"lzma", text, {writer::Method::Lzma, 6}},
      {"lzma-x86", X86Program(text), {writer::Method::Lzma, 6}},
      {"zlib-short", Text("Read me.\r\n"), {writer::Method::Zlib, 9}},
  };
  for (const Case& c : cases) {
    Bytes stream = writer::CompressStream(c.content, c.c);
    // Capacity 40000 (5) or 300000 (7), the length known (8) or not: the stream as it stands.
    Save(folder, std::string(c.name) + "-known", 0x08 | 5, stream);
    Save(folder, std::string(c.name) + "-open", 7, stream);
  }
  // The targets' own real streams, undamaged (modes 1 and 2, LZMA by bit 6).
  Save(folder, "real-zlib", 0x10 | 0x08 | 5, {});
  Save(folder, "real-bzip2", 0x20 | 0x08 | 5, {});
  Save(folder, "real-lzma", 0x40 | 0x10 | 0x08 | 5, {});
}

void SolidSeeds(const fs::path& folder) {
  const Bytes text = SampleText(40000);
  // Four members of 10000 bytes; the second one passed over as a kept file.
  Bytes head = {3, 0x02};
  for (int k = 0; k < 4; k++) head.push_back(0x10), head.push_back(0x27);
  const writer::Compression methods[] = {{writer::Method::Zlib, 9}, {writer::Method::Bzip2, 1}, {writer::Method::Lzma, 6}};
  const char* names[] = {"zlib", "bzip2", "lzma"};
  for (int m = 0; m < 3; m++) {
    Bytes b = head;
    Bytes stream = writer::CompressStream(text, methods[m]);
    b.insert(b.end(), stream.begin(), stream.end());
    Save(folder, std::string("block-") + names[m], 4, b);
    Save(folder, std::string("real-") + names[m], uint8_t(4 | (m + 1)), head);
  }
  // x86 code through BCJ2: as it stands, and the target's own stream (bit 3).
  Bytes b = head;
  Bytes stream = writer::CompressStream(SampleProgram(40000), {writer::Method::Lzma, 6, false, true, true});
  b.insert(b.end(), stream.begin(), stream.end());
  Save(folder, "block-lzma-bcj2", 4, b);
  Save(folder, "real-lzma-bcj2", 4 | 8 | 3, head);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: seeds FOLDER\n");
    return 2;
  }
  const fs::path root = argv[1];
  struct Target { const char* name; void (*make)(const fs::path&); };
  const Target targets[] = {{"archive_fuzz", ArchiveSeeds}, {"archive_lean_fuzz", ArchiveSeeds}, {"uninstall_log_fuzz", LogSeeds},
                            {"decode_fuzz", DecodeSeeds}, {"solid_fuzz", SolidSeeds}};
  for (const Target& t : targets) {
    std::error_code e;
    fs::remove_all(root / t.name, e);
    fs::remove_all(root / "found" / t.name, e);
    fs::create_directories(root / t.name);
    fs::create_directories(root / "found" / t.name);
    t.make(root / t.name);
  }
  return Failures ? 1 : 0;
}
