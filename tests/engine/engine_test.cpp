// The portable part of the installation engine: the item walk, the small utilities,
// the font name reader. Runs natively and under Wine.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/checksum.h"
#include "common/file.h"
#include "common/state.h"
#include "engine/fileutil.h"
#include "engine/fonts.h"
#include "engine/install.h"
#include "engine/items.h"
#include "engine/prepare.h"
#include "engine/target.h"
#include "items_fixture.h"
#include "support/testsupport.h"

using fixture::Item;
using testsupport::TempDir;

// The entries start after the table's first four bytes. The pointer leads into the vector and is
// good only until the vector is resized or destroyed.
static ItemEntry* At(std::vector<uint8_t>& table) { return reinterpret_cast<ItemEntry*>(table.data() + 4); }

// The strings have no stored offset: their place follows from the flags. The fixed part takes 40
// bytes, a version block 20 more and the file times 24 more, so both together put the strings at
// 40 + 20 + 24 = 84. A new optional part would shift them all.
TEST(ItemTable, StringsFollowTheOptionalParts) {
  struct Case { uint32_t flags; uint32_t folderKind; uint32_t stringsAt; };
  const Case cases[] = {
      {0x000FE000, 0, 40},
      {0x000FE008, 0, 64},                                    // file times only
      {0x000FE000 | CompareVersion, 0, 60},                   // version block only
      {0x000FE000 | CompareLanguage | HasFileTimes, 8, 84},   // both, and a string 9
  };
  for (const Case& c : cases) {
    Item it;
    // CompareLanguage alone brings the version block as well: either of the two compare flags is
    // enough.
    it.flags = c.flags;
    it.folderKind = c.folderKind;
    it.version.fileVersionHigh = 0x00020001;
    it.times.writeLow = 0xABCD;
    // Nine strings, numbers 0 to 8. Empty ones still take a NUL each, otherwise the numbers of
    // those behind them would shift.
    it.strings = {"Doc\\Manual.pdf", "Menu;Sub", "Manual", "", "", "Desk", "", "", "/q"};
    // String 9 exists only with folder kind 8. For the other kinds, asking for it has to give an
    // empty text and not the bytes that follow.
    if (c.folderKind == 8) it.strings.push_back("#AppData#\\Tool");
    std::vector<uint8_t> table = fixture::Table({it});
    const ItemEntry* e = At(table);
    // The addresses are compared, not the texts, so this checks the offset itself.
    EXPECT_EQ(ItemString(e, 0), reinterpret_cast<const char*>(e) + c.stringsAt) << c.flags;
    EXPECT_STREQ(ItemString(e, 0), "Doc\\Manual.pdf");
    EXPECT_STREQ(ItemString(e, 1), "Menu;Sub");
    EXPECT_STREQ(ItemString(e, 3), "");
    EXPECT_STREQ(ItemString(e, 5), "Desk");
    EXPECT_STREQ(ItemString(e, 8), "/q");
    EXPECT_STREQ(ItemString(e, 9), c.folderKind == 8 ? "#AppData#\\Tool" : "");
    EXPECT_EQ(ItemVersion(e) != nullptr, (c.flags & (CompareVersion | CompareLanguage)) != 0);
    // EXPECT_EQ does not end the test, so the pointer is tested again before it is used.
    if (ItemVersion(e)) {
      EXPECT_EQ(uint32_t(ItemVersion(e)->fileVersionHigh), 0x00020001u);
    }
    EXPECT_EQ(ItemFileTimes(e) != nullptr, (c.flags & HasFileTimes) != 0);
    if (ItemFileTimes(e)) {
      EXPECT_EQ(uint32_t(ItemFileTimes(e)->writeLow), 0xABCDu);
    }
  }
}

// The entry's size bounds each string read. A string counts only when its NUL lies inside too;
// otherwise the result is an empty text, never null and never a part of the string.
TEST(ItemTable, StringReadsStayInsideTheEntry) {
  // The second entry's strings follow directly: a cut first entry must not read them.
  Item cut;
  cut.strings = fixture::Strings("first.txt");
  cut.strings[7] = "seven";
  cut.strings[8] = "eight";
  cut.sizeAdjust = -3;  // entrySize ends inside string 8: "eig" lies inside, "ht" and its NUL outside
  Item next;
  next.strings = fixture::Strings("second.txt");
  std::vector<uint8_t> table = fixture::Table({cut, next});
  ItemEntry* e = At(table);
  EXPECT_STREQ(ItemString(e, 0), "first.txt");
  EXPECT_STREQ(ItemString(e, 7), "seven");  // still inside
  EXPECT_STREQ(ItemString(e, 8), "");       // would run past the end
  EXPECT_STREQ(ItemString(e, 9), "");
  // Numbers past the last string and negative ones are answered with an empty text as well.
  EXPECT_STREQ(ItemString(e, 10), "");
  EXPECT_STREQ(ItemString(e, -1), "");

  // A string that runs past the entry's end is empty, even when a NUL follows outside.
  Item open;
  open.strings = {"unterminated"};
  open.sizeAdjust = -1;  // the NUL of string 0 lies outside
  std::vector<uint8_t> t2 = fixture::Table({open, next});
  EXPECT_STREQ(ItemString(At(t2), 0), "");

  // An entry smaller than its announced optional parts has no strings and no parts.
  Item tiny;
  tiny.flags = OsBits | CompareVersion | HasFileTimes;
  tiny.strings = fixture::Strings("x");
  // Takes off the version block (20), the file times (24), "x" with its NUL (2) and the eight
  // empty strings (8). That leaves the 40 fixed bytes, while the flags still announce both parts.
  tiny.sizeAdjust = -(20 + 24 + 2 + 8);
  std::vector<uint8_t> t3 = fixture::Table({tiny, next});
  EXPECT_STREQ(ItemString(At(t3), 0), "");
  // The flag alone is not enough: the part must also fit into the entry's size.
  EXPECT_EQ(ItemFileTimes(At(t3)), nullptr);
}

// The names an archive gives an item, as the setup checks them before installing: the
// path (a folder item's may end with a backslash), the shortcuts' names and start-menu
// folders below their shell folders.
TEST(ItemTable, NamesThatLeaveTheirFolderAreRefused) {
  struct Case { uint32_t flags; std::vector<std::string> strings; bool pathStays, namesStay; };
  const Case cases[] = {
      {OsBits, {"sub\\a.txt", "Menu;#Start Menu#\\A\\B;#Startup#;#Desktop#;#desktop#x", "A.lnk", "", "", "D.lnk"}, true, true},
      {OsBits, {"..\\..\\..\\x.txt"}, false, false},
      {OsBits, {"../../x.txt"}, false, false},
      {OsBits, {"C:\\x.txt"}, false, false},
      {OsBits, {"x.txt:stream"}, false, false},
      {OsBits, {"nul.txt"}, false, false},
      {OsBits, {"a.txt."}, false, false},
      {OsBits, {""}, false, false},
      {OsBits | FolderItem, {"logs\\old\\"}, true, true},
      {OsBits | FolderItem, {"..\\..\\dir\\"}, false, false},
      {OsBits, {"a.txt\\"}, false, false},  // only a folder item ends with a backslash
      {OsBits, {"a.txt", "Menu", "..\\..\\x.lnk"}, true, false},
      {OsBits, {"a.txt", "Menu", "sub\\x.lnk"}, true, false},
      {OsBits, {"a.txt", "", "", "", "", "x.lnk."}, true, false},
      {OsBits, {"a.txt", "Menu;..\\..", "A.lnk"}, true, false},
      {OsBits, {"a.txt", "#Start Menu#\\..\\..", "A.lnk"}, true, false},
      {OsBits, {"a.txt", "#Startup#\\..", "A.lnk"}, true, false},
      {OsBits, {"a.txt", "C:\\Menu", "A.lnk"}, true, false},
  };
  for (const Case& c : cases) {
    Item it;
    it.flags = c.flags;
    it.strings = c.strings;
    std::vector<uint8_t> table = fixture::Table({it});
    EXPECT_EQ(ItemPathStays(At(table)), c.pathStays) << c.strings[0];
    EXPECT_EQ(ItemNamesStay(At(table)), c.namesStay) << c.strings[0] << " " << (c.strings.size() > 1 ? c.strings[1] : "");
  }
}

// The three entries differ in length, by a file times block and by a tenth string, so a step of a
// fixed size would miss the second or the third.
TEST(ItemTable, Walk) {
  std::vector<Item> items(3);
  items[0].strings = fixture::Strings("a.txt");
  items[1].strings = fixture::Strings("sub\\b.txt");
  items[1].flags = OsBits | HasFileTimes;
  items[2].strings = fixture::Strings("c.txt");
  items[2].folderKind = 8;
  // Folder kind 8 calls for string 9, so it has to be added here.
  items[2].strings.push_back("#InstallDir#");
  std::vector<uint8_t> table = fixture::Table(items);
  ItemEntry* e = At(table);
  const char* names[] = {"a.txt", "sub\\b.txt", "c.txt"};
  for (const char* n : names) {
    EXPECT_STREQ(ItemString(e, 0), n);
    e = NextItem(e);
  }
  // The step from the last entry must land exactly on the table's end. The pointer is only
  // compared there, not read through.
  EXPECT_EQ(reinterpret_cast<uint8_t*>(e), table.data() + table.size());
}

// An entry does not hold the name itself, only a slot number in heldPath, which leads to a copy
// kept elsewhere. The entry's layout thus stays the same however long the name is.
TEST(ItemTable, HeldNamesAreOwnedCopies) {
  std::vector<Item> items(40);
  for (Item& it : items) it.strings = fixture::Strings("f");
  std::vector<uint8_t> table = fixture::Table(items);
  // The pointers stay valid because the table is not resized after this.
  std::vector<ItemEntry*> entries;
  ItemEntry* e = At(table);
  for (size_t i = 0; i < items.size(); i++, e = NextItem(e)) entries.push_back(e);

  EXPECT_EQ(HeldName(entries[0]), nullptr);
  for (size_t i = 0; i < entries.size(); i++) {  // more than the first slot table holds
    // The buffer is gone after each round, so the names read back below can only come from copies.
    char name[32];
    snprintf(name, sizeof name, "C:\\t\\f%zu.$$A", i);
    ASSERT_TRUE(SetHeldName(entries[i], name));
  }
  // The first name must still be found after the slot table has grown for the later ones.
  EXPECT_STREQ(HeldName(entries[0]), "C:\\t\\f0.$$A");
  EXPECT_STREQ(HeldName(entries[39]), "C:\\t\\f39.$$A");
  ReleaseHeldName(entries[5]);
  EXPECT_EQ(HeldName(entries[5]), nullptr);
  // Zero stands for no held name, the state the entries start in.
  EXPECT_EQ(uint32_t(entries[5]->heldPath), 0u);
  ASSERT_TRUE(SetHeldName(entries[5], "again"));
  EXPECT_STREQ(HeldName(entries[5]), "again");
  ASSERT_TRUE(SetHeldName(entries[5], "replaced"));  // the earlier copy is released
  EXPECT_STREQ(HeldName(entries[5]), "replaced");
  // Releasing and replacing entry 5 must leave its neighbour's name alone.
  EXPECT_STREQ(HeldName(entries[6]), "C:\\t\\f6.$$A");
  ReleaseAllHeldNames();
  EXPECT_EQ(HeldName(entries[6]), nullptr);  // slot numbers no longer resolve
  // A slot number that was never handed out names nothing.
  entries[7]->heldPath = 12345;
  EXPECT_EQ(HeldName(entries[7]), nullptr);
}

// The uninstaller's mark is a status value: statuses that a file of an earlier attempt in
// the same run keeps (replaced, access denied, held) share its bit but are no mark.
TEST(ItemTable, UninstallerMarkIsAValue) {
  struct Case { uint16_t status; bool mark; };
  const Case cases[] = {{StatusNone, false},         {StatusUninstaller, true},  {StatusReplaced, false},
                        {StatusInstalled, false},    {StatusAccessDenied, false}, {StatusAtRestart, false},
                        {StatusNotCopied, false},    {StatusHeld, false},         {StatusKeptShared, false}};
  for (const Case& c : cases) EXPECT_EQ(HasUninstallerMark(c.status), c.mark) << c.status;
}

TEST(FileUtilities, SetExtension) {
  struct Case { const char* in; const char* out; };
  // Only a dot after the last backslash starts an extension: the one in "Data.old" is left and the
  // new extension is appended. Of several dots the last counts, and a final dot is replaced, not
  // doubled.
  const Case cases[] = {
      {"C:\\App\\readme.txt", "C:\\App\\readme.$$A"},
      {"C:\\App\\LICENSE", "C:\\App\\LICENSE.$$A"},
      {"C:\\Data.old\\LICENSE", "C:\\Data.old\\LICENSE.$$A"},
      {"C:\\App\\archive.tar.gz", "C:\\App\\archive.tar.$$A"},
      {"name.", "name.$$A"},
  };
  for (const Case& c : cases) {
    char buf[64];
    strcpy(buf, c.in);
    SetExtension(buf, sizeof buf, ".$$A");
    EXPECT_STREQ(buf, c.out) << c.in;
  }
  // "abcdef.$$A" would need ten characters and a NUL. Eight bytes leave room for seven.
  char small[8] = "abcdef";  // no room: cut, never overrun
  SetExtension(small, sizeof small, ".$$A");
  EXPECT_EQ(strlen(small), 7u);
}

TEST(FileUtilities, ShortenPath) {
  struct Case { const char* in; size_t limit; const char* out; };
  // The limit covers the kept folders and the file name, but not the "...\" between them. In the
  // case with limit 20, "C:\a\b\c\d\" and "name.txt" make 11 + 8 = 19 and another folder would
  // make 21; the result has 23 characters. The drive and the file name are kept even when they
  // alone exceed the limit.
  const Case cases[] = {
      {"C:\\Program Files\\Foo\\Bar\\file.txt", 30, "C:\\Program Files\\Foo\\...\\file.txt"},
      {"C:\\Program Files\\Foo\\Bar\\Baz\\Qux\\file.txt", 30, "C:\\Program Files\\Foo\\...\\file.txt"},
      {"C:\\Apps\\Tool\\file.txt", 30, "C:\\Apps\\Tool\\file.txt"},  // fits
      {"C:\\averyveryveryverylongfilename.txt", 30, "C:\\averyveryveryverylongfilename.txt"},  // one backslash
      {"C:\\a\\b\\c\\d\\e\\f\\g\\h\\i\\j\\k\\l\\m\\name.txt", 20, "C:\\a\\b\\c\\d\\...\\name.txt"},
      {"C:\\Folder\\averyveryveryverylongfilename.txt", 30, "C:\\...\\averyveryveryverylongfilename.txt"},
  };
  for (const Case& c : cases) {
    char buf[128];
    strcpy(buf, c.in);
    ShortenPath(buf, c.limit);
    EXPECT_STREQ(buf, c.out) << c.in;
    // The text is changed in place, so a result longer than the input could overrun a buffer that
    // just fits it.
    EXPECT_LE(strlen(buf), strlen(c.in));
  }
}

TEST(FileUtilities, FileChecksumMatchesTheRollingChecksum) {
  TempDir dir;
  // 49229 bytes, no multiple of 16384, so a last partial piece has to be counted with its true
  // length.
  std::vector<unsigned char> big(16384 * 3 + 77);
  // i * 7 alone repeats every 256 bytes. The second term changes the pattern every 512 bytes, so
  // blocks that were swapped or read twice are more likely to change the sum.
  for (size_t i = 0; i < big.size(); i++) big[i] = (unsigned char)(i * 7 + (i >> 9));
  struct Case { std::vector<unsigned char> bytes; uint32_t expected; };
  const Case cases[] = {
      {{'a', 'b', 'c'}, 0x000002ABu},
      {{}, 0u},
      {big, RollingChecksum(0, big.data(), big.size())},
  };
  // The same file is rewritten for each case. This works because the owner closes its handle at
  // the end of the round, before the next write.
  for (const Case& c : cases) {
    std::string path = dir / "sum.bin";
    ASSERT_TRUE(testsupport::WriteFileBytes(path, c.bytes));
    FileOwner f(FileOpenRead(path.c_str()));
    ASSERT_TRUE(f.valid());
    EXPECT_EQ(FileChecksum(f.h), c.expected) << c.bytes.size();
  }
}

// The format is data from the archive. Given to a printf function, a second %s or a %n would use
// arguments that were never passed. So only the first %s is replaced, %% becomes one percent sign,
// and the rest is copied as it stands.
TEST(FileUtilities, ArchiveTextsNeverActAsFormats) {
  struct Case { const char* format; const char* out; };
  const Case cases[] = {
      {"Replace %s?", "Replace C:\\x.dll?"},
      {"%s and %s %d %n %p", "C:\\x.dll and %s %d %n %p"},  // only the first %s takes the path
      {"100%% sure: %s", "100% sure: C:\\x.dll"},
      {"no placeholder", "no placeholder"},
  };
  for (const Case& c : cases) {
    char out[64];
    FormatWithPath(out, sizeof out, c.format, "C:\\x.dll");
    EXPECT_STREQ(out, c.out) << c.format;
  }
  // Six bytes hold "C:\lo" and the NUL: the result is cut when the path does not fit.
  char tiny[6];
  FormatWithPath(tiny, sizeof tiny, "%s", "C:\\long\\path");
  EXPECT_STREQ(tiny, "C:\\lo");
}

TEST(InstallLoop, DecodeFailuresMapToMessages) {
  // Holds the work buffers for the length of the test. ErrorArgument is one of them and is written
  // below.
  testsupport::WorkBuffers buffers;
  struct Case { int status; int32_t result; };
  // Status 0 is success and maps to 0. A status without a message of its own, here 9, shares 31
  // with status 1.
  const Case cases[] = {{0, 0}, {1, 31}, {2, 12}, {3, 18}, {4, 19}, {9, 31}};
  for (const Case& c : cases) {
    // Cleared in each round, otherwise the name left by the round before would satisfy the check.
    ErrorArgument[0] = 0;
    EXPECT_EQ(MapDecodeFailure(c.status, "bin\\tool.exe"), c.result) << c.status;
    EXPECT_STREQ(ErrorArgument, "bin\\tool.exe");
  }
  // Without a name the argument is emptied, so the message cannot show the file of an earlier
  // failure.
  EXPECT_EQ(MapDecodeFailure(3, nullptr), 18);
  EXPECT_STREQ(ErrorArgument, "");
}

// ---- Font names ---------------------------------------------------------------------

namespace {
// The last two fields make damaged records: offsetShift moves the stored offset away from the
// text, and length replaces the true length. 0xFFFF means the text's own size.
struct NameRecord { uint16_t platform, nameId; std::string text; int32_t offsetShift = 0; uint16_t length = 0xFFFF; };

// TrueType stores its numbers with the high byte first, whatever the machine.
void PutBig16(std::vector<unsigned char>& b, uint16_t v) { b.push_back((unsigned char)(v >> 8)); b.push_back((unsigned char)v); }
void PutBig32(std::vector<unsigned char>& b, uint32_t v) { PutBig16(b, uint16_t(v >> 16)); PutBig16(b, uint16_t(v)); }

// A minimal TrueType file: `tables` directory entries, the naming table being entry
// number nameIndex (0-based), holding the records.
std::vector<unsigned char> MakeFont(const std::vector<NameRecord>& records, uint16_t tables = 1, uint16_t nameIndex = 0) {
  std::vector<unsigned char> f;
  PutBig32(f, 0x00010000);
  PutBig16(f, tables);
  // The three search fields of the header are left at zero. The reader has to do without them.
  PutBig16(f, 0); PutBig16(f, 0); PutBig16(f, 0);
  // The header takes 12 bytes and each directory entry 16, so the naming table starts right behind
  // the directory: at 28 with one entry.
  uint32_t nameAt = 12 + 16u * tables;
  for (uint16_t i = 0; i < tables; i++) {
    // With nameIndex at or above the number of tables, no entry gets the tag. The naming table is
    // still written but nothing leads to it, which makes the case without a naming table.
    if (i == nameIndex) f.insert(f.end(), {'n', 'a', 'm', 'e'});
    else f.insert(f.end(), {'c', 'm', 'a', 'p'});
    PutBig32(f, 0);
    PutBig32(f, i == nameIndex ? nameAt : 0);
    // The table's length stays 0 even in the fonts whose name must be found, so a reader that
    // relied on it would fail those cases.
    PutBig32(f, 0);
  }
  PutBig16(f, 0);
  PutBig16(f, uint16_t(records.size()));
  // Six bytes of header and twelve for each record come before the strings. Record offsets count
  // from there.
  uint16_t stringOffset = uint16_t(6 + 12 * records.size());
  PutBig16(f, stringOffset);
  std::string strings;
  for (const NameRecord& r : records) {
    PutBig16(f, r.platform); PutBig16(f, 0); PutBig16(f, 0); PutBig16(f, r.nameId);
    PutBig16(f, r.length == 0xFFFF ? uint16_t(r.text.size()) : r.length);
    // The offset is the length of the strings gathered so far, so it must be written before this
    // record's text is added.
    PutBig16(f, uint16_t(int32_t(strings.size()) + r.offsetShift));
    strings += r.text;
  }
  f.insert(f.end(), strings.begin(), strings.end());
  return f;
}
}  // namespace

TEST(FontName, RealTrueTypeFonts) {
  struct Case { const char* file; const char* name; };
  // These fonts must be installed on the machine that runs the test.
  const Case cases[] = {
      {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "DejaVu Sans"},
      {"/usr/share/fonts/truetype/dejavu/DejaVuSerif-Bold.ttf", "DejaVu Serif Bold"},
  };
#ifdef _WIN32
  // Wine maps the drive Z: to the root of the host's file system.
  std::string root = "Z:";
#else
  std::string root;
#endif
  for (const Case& c : cases) {
    std::string path = root + c.file;
#ifdef _WIN32
    for (char& ch : path) if (ch == '/') ch = '\\';
#endif
    char name[FontNameCapacity];
    // An old text in the buffer shows that the name is really written.
    strcpy(name, "stale");
    ReadFontName(path.c_str(), name);
    EXPECT_STREQ(name, c.name) << c.file;
  }
}

// Only name 4 of platform 1 counts, and the last such record wins. Platform 3 is no fallback: with
// nothing else there the name is empty. The directory is searched up to its 40th entry, so index
// 39 is found and 41 is not. A record that reaches past the file's end gives no name at all, not a
// part of one.
TEST(FontName, DamagedAndHostileFiles) {
  TempDir dir;
  // Longer than the buffer: 519 characters and the NUL are what remains.
  std::string longName(700, 'N');
  struct Case { const char* what; std::vector<unsigned char> bytes; std::string name; };
  std::vector<Case> cases = {
      {"platform 1 wins over 3", MakeFont({{3, 4, "Windows Name"}, {1, 4, "Mac Name"}, {3, 4, "Windows Again"}}), "Mac Name"},
      {"the last platform 1 full name wins", MakeFont({{1, 4, "First"}, {1, 1, "Family"}, {1, 4, "Second"}}), "Second"},
      {"no full-name record", MakeFont({{1, 1, "Family"}, {3, 4, "Win"}}), ""},
      {"name table after the 40th entry", MakeFont({{1, 4, "Hidden"}}, 45, 41), ""},
      {"name table as the 40th entry", MakeFont({{1, 4, "Found"}}, 45, 39), "Found"},
      {"a name longer than the buffer is cut", MakeFont({{1, 4, longName}}), longName.substr(0, 519)},
      {"a record beyond the file's end", MakeFont({{1, 4, "Gone", 5000}}), ""},
      {"a record longer than the file", MakeFont({{1, 4, "Short", 0, 400}}), ""},
      {"no naming table", MakeFont({}, 3, 7), ""},
      {"empty file", {}, ""},
      {"offset table only", {0, 1, 0, 0, 0, 9}, ""},
  };
  // A naming table offset far beyond the file.
  std::vector<unsigned char> far = MakeFont({{1, 4, "Far"}});
  // Byte 8 of the first directory entry is the high byte of the table's offset, after four bytes
  // of tag and four of checksum. The offset 28 becomes 0x7F00001C.
  far[12 + 8] = 0x7F;
  cases.push_back({"naming table offset beyond the file", far, ""});
  // A count that promises more records than the file holds: the ones present still count.
  std::vector<unsigned char> many = MakeFont({{1, 4, "Present"}});
  // The naming table starts at 12 + 16 = 28 and its count at byte 2, so the count becomes 65535.
  // After the one true record only the 7 bytes of "Present" are left, too few for another 12-byte
  // record, and reading has to stop there without losing the name.
  many[12 + 16 + 2] = 0xFF;
  many[12 + 16 + 3] = 0xFF;
  cases.push_back({"record count beyond the file", many, "Present"});
  for (const Case& c : cases) {
    std::string path = dir / "font.ttf";
    ASSERT_TRUE(testsupport::WriteFileBytes(path, c.bytes));
    char name[FontNameCapacity];
    // The buffer has no NUL at the start, so the reader must write one in every case, or the
    // comparison below would run past the array.
    memset(name, 'x', sizeof name);
    ReadFontName(path.c_str(), name);
    EXPECT_EQ(std::string(name), c.name) << c.what;
  }
  char name[FontNameCapacity] = "stale";
  // A file that cannot be opened gives an empty name, not the old content.
  ReadFontName((dir / "missing.ttf").c_str(), name);
  EXPECT_STREQ(name, "");
}

TEST(DiskSpace, EstimateArithmetic) {
  const uint32_t c = 4096;
  // Three files of 1 byte, nothing installed yet: 3 x 4 KB and 4 KB for the largest copy.
  uint32_t need = 0, largest = 0;
  for (int i = 0; i < 3; i++) {
    need += AddedSpace(1, false, 0, c);
    largest = RoundToCluster(1, c) > largest ? RoundToCluster(1, c) : largest;
  }
  EXPECT_EQ(need + largest, 16u * 1024);
  EXPECT_TRUE(SpaceIsShort(16, need, largest));   // exactly the free space is not enough
  EXPECT_FALSE(SpaceIsShort(17, need, largest));
  struct Case { uint32_t packaged; bool exists; uint32_t existing; uint32_t added; };
  const Case cases[] = {
      {12000, true, 10000, 0},       // both round to 12 KB
      {13000, true, 10000, 4096},    // 16 KB against 12 KB
      {5000, true, 50000, 0},        // a smaller file never gives space back
      {0, false, 0, 0},
      {4096, false, 0, 4096},
      {4097, false, 0, 8192},
  };
  for (const Case& k : cases) EXPECT_EQ(AddedSpace(k.packaged, k.exists, k.existing, c), k.added) << k.packaged;
  // Files of 4 GiB and more, and sums past 32 bits, count whole.
  const uint64_t GiB = uint64_t(1) << 30;
  EXPECT_EQ(RoundToCluster(4 * GiB + 1, c), 4 * GiB + c);
  EXPECT_EQ(AddedSpace(5 * GiB, true, 4 * GiB + 1, c), GiB - c);
  EXPECT_EQ(AddedSpace(4 * GiB, true, 3 * GiB, c), GiB);
  EXPECT_TRUE(SpaceIsShort(uint32_t(6 * GiB / 1024), 5 * GiB, GiB));  // 6 GiB needed, 6 GiB free
  EXPECT_FALSE(SpaceIsShort(uint32_t(6 * GiB / 1024) + 1, 5 * GiB, GiB));
  EXPECT_TRUE(SpaceIsShort(1024, 4 * GiB, 0));  // not the 0 that 32 bits would leave
  EXPECT_EQ(RoundToCluster(1, 3 * 1024), 4096u);  // a cluster size that is no power of two rounds up
  EXPECT_FALSE(SpaceIsShort(0xFFFFFFFFu, 0xFFFFF000u, 0xFFFFF000u));  // unknown counts as enough
  EXPECT_FALSE(SpaceIsShort(0xFFFFFFFEu, 0x7FFFF000u, 0x7FFFF000u));  // 4 TiB or more
  EXPECT_TRUE(SpaceIsShort(0, 0, 0));
}
