// The uninstall log reader: well-formed chains read back entry by entry; damaged or
// cut-off chains are refused whole, so the uninstaller removes nothing.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "uninstaller/log_writer.h"

using namespace logwriter;

namespace {

// Builds uninstaller files in memory, parses them and checks either the entries read back or the
// result code of a refused log. Most tests start from a minimal image with a fresh log, append
// installations to it and then spoil bytes, cut the file or insert records. Offsets into the file
// are counted from the 0x400-byte image, the start record and the 8-byte end record. A parsed log
// points into the bytes it was read from, so a test keeps its file buffer alive and unchanged
// while it walks the log.
std::string Str(LogText t) { return std::string(t.text, t.length); }

// The counts matter to the tests below: three files, so that a count of 4 or 2 is wrong, and two
// texts, so that a third one is absent. There are no values, so no values record is written.
Installation First() {
  Installation in;
  in.files = {{".", "app.exe", 0}, {".\\bin", "tool.dll", LogSelfRegistered},
              {"C:\\Windows\\System", "shared.dll", LogShared | LogDeductExisting}};
  in.shortcuts = {{1, "C:\\Start Menu\\Programs\\Product", "", "App.lnk"}};
  in.keys = {{LogRootCurrentUser, "Software\\Vendor\\Product"}};
  in.texts = {"Produkt entfernen", "Wirklich entfernen?"};
  return in;
}

// Leaves out shortcuts, texts and keys, whose records are then not written. The second value has
// an empty name, which must survive the round trip.
Installation Second() {
  Installation in;
  in.files = {{".", "app.exe", 0}, {"C:\\Windows\\Fonts", "face.ttf", LogFont}};
  in.values = {{LogRootLocalMachine, "Software\\Run", "Product"}, {LogRootCurrentUser, "Software\\A", ""}};
  return in;
}

// The second append overwrites the end record of the first, so the file holds a single end record,
// in its last 8 bytes. Installation 0 is First, installation 1 is Second.
Bytes TwoInstallations() {
  Bytes file = FreshUninstaller(MinimalImage());
  AppendInstallation(file, First());
  AppendInstallation(file, Second());
  return file;
}

// Without a log argument the result goes into a local one and is dropped, for tests that need just
// the code.
int Parse(const Bytes& file, UninstallLog* log = nullptr) {
  UninstallLog local;
  return ParseUninstallLog(file.data(), uint32_t(file.size()), log ? log : &local);
}

// The offset where the installations' records begin (after image and start record).
constexpr size_t ChainStart = 0x400 + LogStartRecordSize;

}  // namespace

TEST(UninstallLog, ReadsEveryInstallationAndEntryBack) {
  Bytes file = TwoInstallations();
  UninstallLog log;
  ASSERT_EQ(Parse(file, &log), LogParsed);
  EXPECT_EQ(log.installations, 2u);
  EXPECT_EQ(log.chainStart, ChainStart);
  EXPECT_EQ(log.endOffset, file.size() - 8);

  // Installation 0 (the older one): files, shortcut, key, texts, in the written order.
  LogRecordWalk walk;
  LogRecord r;
  ASSERT_TRUE(OpenInstallation(log, 0, &walk));
  // The tags are collected apart from the entries, so that the order of the records is checked
  // too, including the texts record, whose entries this loop does not read.
  std::vector<uint16_t> tags;
  std::vector<std::string> seen;
  while (NextLogRecord(&walk, &r)) {
    tags.push_back(r.tag);
    LogEntryWalk w;
    ASSERT_TRUE(BeginLogEntries(r, &w));
    if (r.tag == TagFileList) {
      LogFileView e;
      while (NextFileEntry(&w, &e)) seen.push_back(Str(e.folder) + "|" + Str(e.name) + "|" + std::to_string(e.attributes));
    } else if (r.tag == TagShortcutList) {
      LogShortcutView e;
      while (NextShortcutEntry(&w, &e))
        seen.push_back(std::to_string(e.depth) + "|" + Str(e.folder) + "|" + Str(e.actualFolder) + "|" + Str(e.name));
    } else if (r.tag == TagRegistryKeys) {
      LogKeyView e;
      while (NextRegistryKey(&w, &e)) seen.push_back(std::to_string(e.root) + "|" + Str(e.path));
    }
  }
  EXPECT_EQ(tags, (std::vector<uint16_t>{TagFileList, TagShortcutList, TagUninstallTexts, TagRegistryKeys}));
  // Attributes are printed as numbers: 4 is LogSelfRegistered, 9 is LogShared with
  // LogDeductExisting. The empty actual folder shows as two bars in a row.
  EXPECT_EQ(seen, (std::vector<std::string>{
                      ".|app.exe|0", ".\\bin|tool.dll|4", "C:\\Windows\\System|shared.dll|9",
                      "1|C:\\Start Menu\\Programs\\Product||App.lnk",
                      std::to_string(LogRootCurrentUser) + "|Software\\Vendor\\Product"}));

  // Installation 1 ends at the end record; its values are read back.
  ASSERT_TRUE(OpenInstallation(log, 1, &walk));
  // Compared as pointers: the walk runs directly over the bytes of file and stops where the 8-byte
  // end record starts.
  EXPECT_EQ(walk.end, file.data() + file.size() - 8);
  std::vector<std::string> values;
  while (NextLogRecord(&walk, &r)) {
    LogEntryWalk w;
    LogValueView v;
    if (r.tag == TagRegistryValues && BeginLogEntries(r, &w))
      while (NextRegistryValue(&w, &v)) values.push_back(Str(v.key) + "|" + Str(v.name));
  }
  EXPECT_EQ(values, (std::vector<std::string>{"Software\\Run|Product", "Software\\A|"}));
  EXPECT_FALSE(OpenInstallation(log, 2, &walk));

  // Texts: the installation's own, absent ones fall to the caller's default.
  char buffer[8];
  // Eight bytes hold seven characters and the NUL, so "Wirklich entfernen?" comes back as
  // "Wirklic".
  EXPECT_STREQ(InstallationText(log, 0, TextQuestion, buffer, sizeof buffer), "Wirklic");  // cut to the buffer
  // First has texts for the caption and the question but no third one; Second, asked next, has no
  // texts record at all. Both give null.
  EXPECT_EQ(InstallationText(log, 0, TextDone, buffer, sizeof buffer), nullptr);
  EXPECT_EQ(InstallationText(log, 1, TextCaption, buffer, sizeof buffer), nullptr);
}

TEST(UninstallLog, ClassifiesUnusableFiles) {
  Bytes fresh = FreshUninstaller(MinimalImage());
  Bytes good = TwoInstallations();
  // Offset of the end record's first byte: its tag starts here and its flags at end + 2.
  const size_t end = good.size() - 8;
  struct Case {
    const char* what;
    std::function<void(Bytes&)> damage;
    int expected;
  };
  // Returns a reference, so that a case can assign to a byte or flip a bit in it.
  auto at = [](Bytes& b, size_t i) -> uint8_t& { return b[i]; };
  // Each case changes one thing, so the expected code can be traced to it. In the first record
  // after ChainStart the tag is at 0, the flags at 2, the length ends at 7 and the payload starts
  // at 8 with the file count. The section case sets the third byte of SizeOfRawData, which turns
  // 0x200 into 0x100200, far past the end of the file.
  const Case cases[] = {
      {"a well-formed log", [](Bytes&) {}, LogParsed},
      {"the uninstaller as built", [&](Bytes& b) { b = fresh; }, LogEmpty},
      {"no MZ", [&](Bytes& b) { at(b, 0) = 'X'; }, LogNotExecutable},
      {"no PE signature", [&](Bytes& b) { at(b, 0x41) = 'X'; }, LogNotExecutable},
      {"a section past the file", [&](Bytes& b) { at(b, 0x58 + 0xE0 + 18) = 0x10; }, LogNotExecutable},
      {"a file shorter than its headers", [&](Bytes& b) { b.resize(0x30); }, LogNotExecutable},
      {"no start record", [&](Bytes& b) { at(b, 0x400) = 0x35; }, LogNoStart},
      {"a wrong start magic", [&](Bytes& b) { at(b, 0x408) ^= 1; }, LogNoStart},
      {"another log version", [&](Bytes& b) { at(b, 0x40C) = 2; }, LogNoStart},
      {"no end record", [&](Bytes& b) { at(b, end) = 0; }, LogNoEnd},
      {"the end record without Flags 2", [&](Bytes& b) { at(b, end + 2) = 0; }, LogBroken},
      {"a record longer than the chain", [&](Bytes& b) { at(b, ChainStart + 7) = 0x40; }, LogBroken},
      {"a compressed record", [&](Bytes& b) { at(b, ChainStart + 2) = RecordCompressed; }, LogBroken},
      {"a file count above its entries", [&](Bytes& b) { at(b, ChainStart + 8) = 4; }, LogBroken},
      {"a file count below its entries", [&](Bytes& b) { at(b, ChainStart + 8) = 2; }, LogBroken},
      {"a text length that does not fit its entry", [&](Bytes& b) { at(b, ChainStart + 12) = 0x30; }, LogBroken},
      {"an end record inside the chain", [&](Bytes& b) { at(b, ChainStart) = 0x7F; at(b, ChainStart + 1) = 0x7F; }, LogBroken},
      {"a second start record", [&](Bytes& b) { at(b, ChainStart) = 0x38; at(b, ChainStart + 1) = 0x12; }, LogBroken},
  };
  for (const Case& c : cases) {
    // A new copy for each case, so that damage does not add up.
    Bytes file = good;
    c.damage(file);
    EXPECT_EQ(Parse(file), c.expected) << c.what;
  }
}

TEST(UninstallLog, RefusesEveryCutOffChain) {
  // A setup that stopped while appending leaves a file cut anywhere: never usable.
  Bytes good = TwoInstallations();
  // Stops one short of the full size, since the whole file is the one length that parses. No
  // shorter cut ends in an end record, because each append overwrote the one before it.
  for (size_t n = 0; n < good.size(); n++) {
    Bytes cut(good.begin(), good.begin() + long(n));
    ASSERT_NE(Parse(cut), LogParsed) << "cut at " << n;
  }
  // The second installation's records appended, its end record not yet written.
  Bytes half = FreshUninstaller(MinimalImage());
  AppendInstallation(half, First());
  // Added behind First's end record rather than over it: that record now lies in the middle, and
  // the last 8 bytes of the file belong to Second's values.
  Bytes more = InstallationRecords(Second());
  half.insert(half.end(), more.begin(), more.end());
  EXPECT_NE(Parse(half), LogParsed);
}

// The setup logs a folder item (a path ending with a backslash) as its folder with an
// empty name: such an entry is read, and names the folder itself.
TEST(UninstallLog, ReadsAFolderItemAsAFolderWithAnEmptyName) {
  Installation in;
  in.files = {{".\\Logs", "", 0}, {".", "app.exe", 0}};
  Bytes b = FreshUninstaller(MinimalImage());
  AppendInstallation(b, in);
  EXPECT_EQ(Parse(b), LogParsed);
  char path[260];
  // LogText carries its length, and 6 counts the characters of ".\Logs" without the NUL.
  LogText folder = {".\\Logs", 6}, none = {"", 0};
  // The base has no trailing backslash here, while the path table further down passes one; both
  // must give a single separator. An empty name adds none after the folder.
  ASSERT_EQ(ComposeLogPath(path, sizeof path, "C:\\Product", folder, none), 0);
  EXPECT_STREQ(path, "C:\\Product\\Logs");
}

// An entry framed soundly whose texts could reach outside its place (or name another
// file than the one logged) is refused on its own: the log stays usable, the entry is
// counted and never usable, and the good entries beside it are.
TEST(UninstallLog, RefusesEntriesThatCouldReachOutsideTheirPlace) {
  struct Case {
    const char* what;
    Installation in;
  };
  auto files = [](std::string folder, std::string name, uint8_t attributes = 0) {
    Installation in;
    in.files = {{folder, name, attributes}};
    return in;
  };
  auto shortcut = [](std::string folder, std::string actual, std::string name) {
    Installation in;
    in.shortcuts = {{0, folder, actual, name}};
    return in;
  };
  auto key = [](uint32_t root, std::string path) {
    Installation in;
    in.keys = {{root, path}};
    return in;
  };
  const Case cases[] = {
      {"a parent folder step", files(".\\..\\Windows", "x.dll")},
      {"a parent step inside a full folder", files("C:\\App\\..\\Windows", "x.dll")},
      {"dots and blanks only", files(".\\. .", "x.dll")},
      {"a name with a backslash", files(".", "sub\\x.dll")},
      {"a name with a slash", files(".", "../x.dll")},
      {"a wildcard name", files(".", "*.*")},
      {"the name ..", files(".", "..")},
      {"an empty name with file attributes", files(".", "", LogShared)},
      {"an empty folder", files("", "x.dll")},
      {"a folder relative to the current drive", files("\\Windows", "x.dll")},
      {"a folder relative to the current folder", files("App", "x.dll")},
      {"a drive letter that is no letter", files("1:\\App", "x.dll")},
      {"a network path without share", files("\\\\server", "x.dll")},
      {"a NUL inside a name", files(".", std::string("a\0b", 3))},
      {"a name with a trailing dot", files(".", "a.txt.")},
      {"a name with a trailing blank", files(".\\sub", "a.txt ")},
      {"a device name", files(".", "nul.txt")},
      {"a device folder", files("C:\\App\\CON", "x.dll")},
      {"a stream", files(".", "a.txt:s")},
      {"a shortcut name with a trailing dot", shortcut("C:\\Menu", "", "App.lnk.")},
      {"a folder longer than a path", files("C:\\" + std::string(300, 'a'), "x")},
      {"a shortcut in a relative folder", shortcut(".", "", "App.lnk")},
      {"a relative actual folder", shortcut("C:\\Menu", ".\\x", "App.lnk")},
      {"a shortcut without name", shortcut("C:\\Menu", "", "")},
      {"an empty key path", key(LogRootCurrentUser, "")},
      {"a key path with an empty component", key(LogRootCurrentUser, "Software\\\\Vendor")},
      {"a key path with a trailing backslash", key(LogRootCurrentUser, "Software\\Vendor\\")},
      {"a root that is no root key", key(0x80000005, "Software\\Vendor")},
  };
  for (const Case& c : cases) {
    Installation in = c.in;
    in.files.insert(in.files.begin(), FileItem{".", "good.txt", 0});
    Bytes file = FreshUninstaller(MinimalImage());
    AppendInstallation(file, First());
    AppendInstallation(file, in);
    UninstallLog log;
    ASSERT_EQ(Parse(file, &log), LogParsed) << c.what;
    EXPECT_EQ(log.installations, 2u) << c.what;
    EXPECT_EQ(log.refusedEntries, 1u) << c.what;
    LogRecordWalk walk;
    LogRecord r;
    ASSERT_TRUE(OpenInstallation(log, 1, &walk));
    std::vector<std::string> usable, refused;
    while (NextLogRecord(&walk, &r)) {
      LogEntryWalk w;
      if (!BeginLogEntries(r, &w)) continue;
      LogFileView f;
      LogShortcutView s;
      LogKeyView k;
      if (r.tag == TagFileList)
        while (NextFileEntry(&w, &f)) (IsUsableFileEntry(f) ? usable : refused).push_back(Str(f.name));
      if (r.tag == TagShortcutList)
        while (NextShortcutEntry(&w, &s)) (IsUsableShortcutEntry(s) ? usable : refused).push_back(Str(s.name));
      if (r.tag == TagRegistryKeys)
        while (NextRegistryKey(&w, &k)) (IsUsableKeyEntry(k) ? usable : refused).push_back(Str(k.path));
    }
    EXPECT_EQ(usable, std::vector<std::string>{"good.txt"}) << c.what;
    EXPECT_EQ(refused.size(), 1u) << c.what;
  }
  // A folder typed with trailing dots or blanks is made and removed without them: such
  // folders are usable, as a name's dots are inside it.
  for (const char* folder : {".\\sub.", "C:\\App. ", "C:\\Data..\\x"}) {
    Installation in;
    in.files = {{folder, "a.b.txt", 0}};
    Bytes file = FreshUninstaller(MinimalImage());
    AppendInstallation(file, in);
    UninstallLog log;
    ASSERT_EQ(Parse(file, &log), LogParsed) << folder;
    EXPECT_EQ(log.refusedEntries, 0u) << folder;
  }
  // Records of no installation: a ShortcutList before the first FileList.
  Bytes file = FreshUninstaller(MinimalImage());
  AppendInstallation(file, First());
  Bytes stray = writer::ShortcutListRecord({});
  file.insert(file.begin() + ChainStart, stray.begin(), stray.end());
  EXPECT_EQ(Parse(file), LogBroken);
}

TEST(UninstallLog, SkipsRecordsOfKindsItDoesNotKnow) {
  Installation in = First();
  Bytes payload = {1, 2, 3};
  // InstallationRecords puts extra last, so the unknown record lies between the keys record and
  // the end record. It must neither break the chain nor count as an installation of its own.
  in.extra = Record(0x1300, payload);
  Bytes file = FreshUninstaller(MinimalImage());
  AppendInstallation(file, in);
  UninstallLog log;
  EXPECT_EQ(Parse(file, &log), LogParsed);
  EXPECT_EQ(log.installations, 1u);
}

TEST(UninstallLog, FindsTheImageEndPastSymbols) {
  // An unstripped image keeps its symbols after the sections; the log follows them.
  Bytes image = MinimalImage();
  // One symbol of 18 bytes, then a string table of 4 size bytes and 6 bytes of text: 0x400 + 28 in
  // all.
  image.resize(0x400 + 18 + 4 + 6, 0);
  image[0x4C] = 0x00; image[0x4D] = 0x04;  // PointerToSymbolTable 0x400
  image[0x50] = 1;                          // one symbol
  image[0x400 + 18] = 10;                   // string table of 10 bytes (its size field included)
  // The end found equals the image's size, which is where FreshUninstaller puts the start record.
  // ChainStart does not apply to this file, as its log begins 28 bytes later.
  EXPECT_EQ(FindImageEnd(image.data(), uint32_t(image.size())), 0x400u + 18 + 10);
  Bytes file = FreshUninstaller(image);
  AppendInstallation(file, First());
  EXPECT_EQ(Parse(file), LogParsed);
}

// A section or a string table whose end passes 4 GiB is no image, whatever its low 32 bits
// say, nor are headers larger than the file (found by fuzzing: the start record was then
// read past the file's end).
TEST(UninstallLog, AnImageEndPastTheFileIsNoImage) {
  const size_t section = 0x58 + 0xE0;
  Bytes wrapped = MinimalImage();
  StoreU32(wrapped.data() + section + 16, 0x200);        // SizeOfRawData
  StoreU32(wrapped.data() + section + 20, 0xFFFFFF00u);  // PointerToRawData: the end is 0x1'0000'0100
  Bytes symbols = MinimalImage();
  symbols.resize(0x400 + 18 + 4, 0);
  symbols[0x4C] = 0x00; symbols[0x4D] = 0x04;               // PointerToSymbolTable 0x400
  symbols[0x50] = 1;                                        // one symbol
  StoreU32(symbols.data() + 0x400 + 18, 0xFFFFFC00u + 4);   // a string table that wraps to 0x416
  Bytes headers = MinimalImage();
  headers[0x46] = 0;                                         // no section:
  StoreU32(headers.data() + 0x58 + 60, 0x6B000000u);         // the headers' size is the end
  for (const Bytes* image : {&wrapped, &symbols, &headers}) {
    EXPECT_EQ(FindImageEnd(image->data(), uint32_t(image->size())), 0u);
    Bytes file = FreshUninstaller(*image);
    AppendInstallation(file, First());
    EXPECT_EQ(Parse(file), LogNotExecutable);
  }
}

TEST(UninstallLog, ComposesPathsBelowTheirFolder) {
  struct Case {
    const char* folder;
    const char* name;
    const char* expected;  // null: does not fit
  };
  // With "C:\Product\" in front this makes 11 + 250 = 261 characters before the NUL, too many for
  // out. The table keeps a pointer into this string, so it must outlive the cases.
  const std::string longName(250, 'n');
  const Case cases[] = {
      {".", "app.exe", "C:\\Product\\app.exe"},
      {".\\bin\\x86", "tool.dll", "C:\\Product\\bin\\x86\\tool.dll"},
      {".", "", "C:\\Product"},
      {".\\bin", "", "C:\\Product\\bin"},
      {"C:\\Windows\\System", "shared.dll", "C:\\Windows\\System\\shared.dll"},
      {"C:", "boot.ini", "C:\\boot.ini"},
      {"C:\\App\\\\bin", "x.dll", "C:\\App\\bin\\x.dll"},
      {"\\\\server\\share\\d", "f.txt", "\\\\server\\share\\d\\f.txt"},
      {".", longName.c_str(), nullptr},
  };
  for (const Case& c : cases) {
    char out[MaxLogPath + 1];
    LogText folder = {c.folder, uint32_t(strlen(c.folder))}, name = {c.name, uint32_t(strlen(c.name))};
    // Returns 0 when the path was written and 1 when it does not fit; out is compared after a 0
    // alone.
    int r = ComposeLogPath(out, sizeof out, "C:\\Product\\", folder, name);
    if (!c.expected) {
      EXPECT_EQ(r, 1) << c.folder;
      continue;
    }
    ASSERT_EQ(r, 0) << c.folder << " " << c.name;
    EXPECT_STREQ(out, c.expected);
  }
}

// ---- A registry table with the components of its entries -------------------------------

namespace {

// Keys a (no component), b (component 0), c (components 1 and 2); values v (component 1)
// and w (none); the texts; then the masks, the folder's registry record of component 2.
writer::RegistryTableFields MaskedTable() {
  writer::RegistryTableFields t;
  t.keys = {{LogRootCurrentUser, "Software\\A"}, {LogRootCurrentUser, "Software\\B"},
            {LogRootLocalMachine, "Software\\C"}};
  t.values = {{LogRootCurrentUser, "Software\\A", "V"}, {LogRootCurrentUser, "Software\\A", "W"}};
  t.texts = {"Product"};
  t.componentMasks = true;
  t.keyMasks = {0, 0x1, 0x6};
  t.valueMasks = {0x2, 0};
  t.folderRegistryMask = 0x4;
  return t;
}

// The keys and values of a table, as "K path" and "V key\name", in order.
std::vector<std::string> EntriesOf(const Bytes& table) {
  std::vector<std::string> out;
  LogRecordWalk walk = {table.data(), table.data() + table.size()};
  LogRecord r;
  while (NextLogRecord(&walk, &r)) {
    LogEntryWalk w;
    if (!BeginLogEntries(r, &w)) continue;
    LogKeyView k;
    LogValueView v;
    if (r.tag == TagRegistryKeys)
      while (NextRegistryKey(&w, &k)) out.push_back("K " + Str(k.path));
    if (r.tag == TagRegistryValues)
      while (NextRegistryValue(&w, &v)) out.push_back("V " + Str(v.key) + "\\" + Str(v.name));
  }
  return out;
}

Bytes Filtered(const Bytes& table, uint32_t chosen) {
  Bytes out(table.size() + 1, 0xEE);
  uint32_t n = FilterRegistryTable(table.data(), uint32_t(table.size()), chosen, out.data());
  EXPECT_LE(n, table.size());
  EXPECT_EQ(out[table.size()], 0xEE) << "written past the table's size";
  out.resize(n);
  return out;
}

}  // namespace

TEST(RegistryTable, TheLogTakesOnlyTheEntriesOfChosenComponents) {
  const Bytes table = writer::BuildRegistryTable(MaskedTable());
  ASSERT_TRUE(IsUsableRegistryTable(table.data(), uint32_t(table.size())));
  TableComponents c;
  ASSERT_TRUE(FindTableComponents(table.data(), uint32_t(table.size()), &c));
  EXPECT_EQ(c.count, 5u);
  EXPECT_EQ(c.folderRegistry, 0x4u);
  EXPECT_EQ(c.folderIni, 0u);
  EXPECT_EQ(c.named, 0x7u);
  struct Case {
    uint32_t chosen;
    std::vector<std::string> entries;
  } cases[] = {
      {0, {"K Software\\A", "V Software\\A\\W"}},
      {0x1, {"K Software\\A", "K Software\\B", "V Software\\A\\W"}},
      {0x2, {"K Software\\A", "K Software\\C", "V Software\\A\\V", "V Software\\A\\W"}},
      {0x4, {"K Software\\A", "K Software\\C", "V Software\\A\\W"}},
      {0x7, {"K Software\\A", "K Software\\B", "K Software\\C", "V Software\\A\\V", "V Software\\A\\W"}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.chosen);
    Bytes log = Filtered(table, k.chosen);
    EXPECT_EQ(EntriesOf(log), k.entries);
    // What the log takes is a table of today's kinds alone: usable, with no masks left.
    EXPECT_TRUE(IsUsableRegistryTable(log.data(), uint32_t(log.size())));
    EXPECT_FALSE(FindTableComponents(log.data(), uint32_t(log.size()), &c));
    EXPECT_NE(Str({reinterpret_cast<const char*>(log.data()), uint32_t(log.size())}).find("Product"), std::string::npos);
  }
  // Everything chosen: the table the builder writes without masks, byte for byte.
  writer::RegistryTableFields plain = MaskedTable();
  plain.componentMasks = false;
  EXPECT_EQ(Filtered(table, 0x7), writer::BuildRegistryTable(plain));
  // Every value of a component left out: the values record goes whole.
  writer::RegistryTableFields values = MaskedTable();
  values.valueMasks = {0x1, 0x1};
  EXPECT_EQ(EntriesOf(Filtered(writer::BuildRegistryTable(values), 0x2)),
            (std::vector<std::string>{"K Software\\A", "K Software\\C"}));
  // Without masks, byte for byte whatever is chosen.
  EXPECT_EQ(Filtered(writer::BuildRegistryTable(plain), 0), writer::BuildRegistryTable(plain));
}

TEST(RegistryTable, MasksThatDoNotPairWithTheEntriesAreRefused) {
  const Bytes good = writer::BuildRegistryTable(MaskedTable());
  writer::RegistryTableFields plainFields = MaskedTable();
  plainFields.componentMasks = false;
  const Bytes plain = writer::BuildRegistryTable(plainFields);
  // The masks record alone: u32 count, the masks, the folder's two.
  auto masks = [](uint32_t count, uint32_t given) {
    Bytes p;
    for (uint32_t v : {count}) p.insert(p.end(), {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)});
    for (uint32_t i = 0; i < given; ++i) p.insert(p.end(), {1, 0, 0, 0});
    return Record(TagTableComponents, p);
  };
  auto joined = [](Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  Bytes compressed = masks(5, 7);
  compressed[2] = RecordCompressed;
  struct Case {
    const char* what;
    Bytes table;
    bool usable;
  } cases[] = {
      {"as the builder writes it", good, true},
      {"a count and masks of the table's five entries", joined(plain, masks(5, 7)), true},
      {"masks before the entries", joined(masks(5, 7), plain), true},
      {"masks alone for a table without entries", masks(0, 2), true},
      {"a count above the entries", joined(plain, masks(6, 8)), false},
      {"a count below the entries", joined(plain, masks(4, 6)), false},
      {"the folder's masks missing", joined(plain, masks(5, 5)), false},
      {"one folder mask missing", joined(plain, masks(5, 6)), false},
      {"a mask too many", joined(plain, masks(5, 8)), false},
      {"a count alone", joined(plain, Record(TagTableComponents, {5, 0, 0})), false},
      {"two masks records", joined(good, masks(5, 7)), false},
      {"a compressed masks record", joined(plain, compressed), false},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    EXPECT_EQ(IsUsableRegistryTable(k.table.data(), uint32_t(k.table.size())), k.usable);
  }
}
