// The primitives every subsystem builds on, run natively and under Wine.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/checksum.h"
#include "common/file.h"
#include "common/memory.h"
#include "common/path.h"
#include "common/state.h"
#include "common/utf8.h"
#include "support/testsupport.h"

using testsupport::TempDir;

// For "abc" the value goes 0x61 = 97, then 2 * 97 + 98 = 292, then 2 * 292 + 99 = 683 = 0x2AB. The
// rotation acts as a plain doubling as long as the top bit is clear.
TEST(RollingChecksum, KnownValuesAndContinuation) {
  EXPECT_EQ(RollingChecksum(0, "abc", 3), 0x000002ABu);
  // No bytes leave the start value as it was.
  EXPECT_EQ(RollingChecksum(0, "", 0), 0u);
  // Continuing over pieces equals one pass over the whole.
  uint32_t whole = RollingChecksum(0, "hello, world", 12);
  // The result is the whole state, so it serves as the start value for the next piece: 5 bytes,
  // then 7, equal the 12 in one call.
  EXPECT_EQ(RollingChecksum(RollingChecksum(0, "hello", 5), ", world", 7), whole);
  // The rotation carries the top bit round.
  const unsigned char ff[] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                              0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                              0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                              0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01};
  // After 24 bytes of 0xFF the value is 255 * (2^24 - 1) = 0xFEFFFF01, the first with its top bit
  // set. From the 25th byte on the rotation differs from a shift.
  uint32_t v = 0;
  for (unsigned char b : ff) v = ((v << 1) | (v >> 31)) + b;
  EXPECT_EQ(RollingChecksum(0, ff, sizeof ff), v);
}

// The block-wise form must agree with the byte-wise definition for every start value
// and length, including the start values whose blocks take the byte-wise way.
TEST(RollingChecksum, AgreesWithTheDefinitionEverywhere) {
  // A fixed seed gives the same bytes, offsets and lengths on each run, so a failure can be
  // repeated.
  uint32_t seed = 12345;
  auto next = [&seed] { seed = seed * 1103515245u + 12345u; return seed; };
  unsigned char data[4096];
  // Bits 16 to 23 are taken because the low bits of such a generator repeat after short periods.
  for (unsigned char& b : data) b = (unsigned char)(next() >> 16);
  for (int i = 0; i < 512; i++) data[i] = 0xFF;  // long runs of set bits feed the carries
  // The definition itself, one byte at a time: rotate left by one bit, then add the byte modulo
  // 2^32.
  auto reference = [](uint32_t v, const unsigned char* p, size_t n) {
    for (size_t k = 0; k < n; k++) v = ((v << 1) | (v >> 31)) + p[k];
    return v;
  };
  const uint32_t starts[] = {0, 0xFFFFFFFFu, 0x0000FF00u, 0xFFFFFF00u, 0x7FFFFFFFu, 0x80000000u, 0x12345678u};
  // Steps of 7 give odd offsets as well as even ones. The last offset is 63 and the longest length
  // 4096 - 64 = 4032, so reads end at byte 4095 at the latest.
  for (uint32_t start : starts)
    for (size_t at = 0; at < 64; at += 7)
      for (size_t n : {size_t(0), size_t(1), size_t(15), size_t(16), size_t(17), size_t(1000), sizeof data - 64})
        ASSERT_EQ(RollingChecksum(start, data + at, n), reference(start, data + at, n)) << start << " " << at << " " << n;
  for (int i = 0; i < 2000; i++) {
    uint32_t start = next();
    // Both stay below 2048, so their sum is at most 4094 and lies inside the 4096 bytes.
    size_t at = next() % 2048, n = next() % 2048;
    ASSERT_EQ(RollingChecksum(start, data + at, n), reference(start, data + at, n));
  }
}

TEST(TrailingBackslash, AddAndRemove) {
  struct Case { const char* in; const char* added; const char* removed; };
  // An empty text gets no backslash, which would turn it into the root of the current drive. "C:\"
  // keeps its own for a like reason: "C:" names a drive's current folder.
  const Case cases[] = {
      {"", "", ""},
      {"C:\\", "C:\\", "C:\\"},
      {"C:", "C:\\", "C:"},
      {"C:\\Apps", "C:\\Apps\\", "C:\\Apps"},
      {"C:\\Apps\\", "C:\\Apps\\", "C:\\Apps"},
      {"ab\\", "ab\\", "ab\\"},  // three characters or fewer keep it
  };
  for (const Case& c : cases) {
    char buf[16];
    strcpy(buf, c.in);
    EXPECT_TRUE(AddTrailingBackslash(buf, sizeof buf));
    EXPECT_STREQ(buf, c.added) << c.in;
    // The text is copied afresh because the first half of the check has changed the buffer.
    strcpy(buf, c.in);
    RemoveTrailingBackslash(buf);
    EXPECT_STREQ(buf, c.removed) << c.in;
  }
  // Four characters and the NUL fill the array, so there is no room for a backslash: the call
  // fails and leaves the text alone.
  char full[5] = "abcd";
  EXPECT_FALSE(AddTrailingBackslash(full, sizeof full));
  EXPECT_STREQ(full, "abcd");
}

TEST(BoundedText, CopyAppendCut) {
  // The capacity counts the NUL: six bytes hold five characters.
  char buf[6];
  EXPECT_TRUE(CopyText(buf, sizeof buf, "abc"));
  EXPECT_TRUE(AppendText(buf, sizeof buf, "de"));
  EXPECT_STREQ(buf, "abcde");
  EXPECT_FALSE(AppendText(buf, sizeof buf, "f"));
  EXPECT_STREQ(buf, "abcde");
  // A text that is too long is cut to what fits and still ends in a NUL. The false result is what
  // tells of the cut.
  EXPECT_FALSE(CopyText(buf, sizeof buf, "0123456789"));
  EXPECT_STREQ(buf, "01234");
  EXPECT_STREQ(BaseName("a\\b\\c.txt"), "c.txt");
  EXPECT_STREQ(BaseName("c.txt"), "c.txt");
  EXPECT_EQ(CompareNoCase("#Parent#", "#parent#"), 0);
  // A text that is only the beginning of the other does not count as equal.
  EXPECT_NE(CompareNoCase("#parent", "#parent#"), 0);
}

// Each row: bytes, whether they are well-formed UTF-8, the first character's length.
struct Utf8Case {
  const char* bytes;
  bool valid;
  size_t first;
};
constexpr Utf8Case Utf8Cases[] = {
    {"A", true, 1},
    {"\xC3\xA9", true, 2},              // é
    {"\xD0\x98\xD0\xB2", true, 2},    // Ив
    {"\xE6\x97\xA5", true, 3},         // 日
    {"\xF0\x9F\x98\x80", true, 4},    // U+1F600, outside the BMP
    {"\xF4\x8F\xBF\xBF", true, 4},    // U+10FFFF, the last code point
    {"\xF4\x90\x80\x80", false, 0},   // above U+10FFFF
    {"\xC0\xAF", false, 0},             // an overlong '/'
    {"\xE0\x80\xAF", false, 0},        // the same in three bytes
    {"\xED\xA0\x80", false, 0},        // a surrogate
    {"\x80", false, 0},                  // a continuation byte alone
    {"\xE6\x97", false, 0},             // cut short
    {"\xE6\x41\xA5", false, 0},        // a lead byte before ASCII
    {"\xFF", false, 0},
    {"\xE9t\xE9", false, 0},            // Windows-1252 "été"
};

TEST(Utf8, DecodeAndValidate) {
  for (const Utf8Case& c : Utf8Cases) {
    SCOPED_TRACE(c.bytes);
    size_t n = strlen(c.bytes);
    uint32_t cp = 0;
    EXPECT_EQ(DecodeUtf8(c.bytes, n, &cp), c.first);
    EXPECT_EQ(IsValidUtf8(c.bytes, n), c.valid);
  }
  uint32_t cp = 0;
  EXPECT_EQ(DecodeUtf8("\xF0\x9F\x98\x80", 4, &cp), 4u);
  EXPECT_EQ(cp, 0x1F600u);
  EXPECT_EQ(DecodeUtf8("\xE6\x97\xA5", 2, &cp), 0u);  // the length given ends inside it
}

TEST(Utf8, CutPointKeepsCharactersWhole) {
  // "a日b😀" : a (0), 日 (1..3), b (4), U+1F600 (5..8), NUL (9).
  const char* s = "a\xE6\x97\xA5" "b\xF0\x9F\x98\x80";
  const size_t expected[] = {0, 1, 1, 1, 4, 5, 5, 5, 5, 9};
  for (size_t keep = 0; keep <= 9; ++keep) EXPECT_EQ(Utf8CutPoint(s, keep), expected[keep]) << keep;
  // Bytes that are no UTF-8 are cut where asked.
  EXPECT_EQ(Utf8CutPoint("\x80\x80\x80\x80\x80", 4), 4u);
  EXPECT_EQ(Utf8CutPoint("\xC3\xA9\x80", 2), 2u);
}

TEST(Utf8, WholePrefixDropsACharacterCutShort) {
  // "a日b😀": a (0), 日 (1..3), b (4), U+1F600 (5..8).
  const char* s = "a\xE6\x97\xA5" "b\xF0\x9F\x98\x80";
  const size_t expected[] = {0, 1, 1, 1, 4, 5, 5, 5, 5, 9};
  for (size_t n = 0; n <= 9; ++n) EXPECT_EQ(Utf8WholePrefix(s, n), expected[n]) << n;
  EXPECT_EQ(Utf8WholePrefix("\x80\x80\x80\x80\x80", 5), 5u);  // no UTF-8: as it is
  EXPECT_EQ(Utf8WholePrefix("\xE9t\xE9", 3), 2u);  // Windows-1252 bytes look cut: cut only for UTF-8 texts
}

// UTF-8 texts compare by the system's rules on Windows; natively only ASCII letters fold.
TEST(Utf8, CaseInsensitiveCompare) {
  Utf8Texts = true;
  const char* upper = "C:\\\xD0\x9F\xD0\xA0\xD0\x98\xD0\x92\xD0\x95\xD0\xA2\\\xCE\xA3\xCE\x95";  // C:\ПРИВЕТ\ΣΕ
  const char* lower = "c:\\\xD0\xBF\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82\\\xCF\x83\xCE\xB5";  // c:\привет\σε
#ifdef _WIN32
  EXPECT_EQ(CompareNoCase(upper, lower), 0);
#else
  EXPECT_NE(CompareNoCase(upper, lower), 0);
#endif
  EXPECT_NE(CompareNoCase(upper, "C:\\\xD0\x9F"), 0);
  EXPECT_EQ(CompareNoCase("A\xE6\x97\xA5", "a\xE6\x97\xA5"), 0);
  EXPECT_NE(CompareNoCase("\xE6\x97\xA5", "\xE6\x9C\xAC"), 0);
  Utf8Texts = false;
  // Windows-1252 texts: ASCII letters only, as before.
  EXPECT_NE(CompareNoCase("\xC9t\xE9", "\xE9t\xE9"), 0);
}

TEST(Utf8, BoundedCopiesCutBeforeACharacter) {
  Utf8Texts = true;
  char buf[6];
  // "Ив日" is 2 + 2 + 3 bytes: five fit, the third character does not.
  EXPECT_FALSE(CopyText(buf, sizeof buf, "\xD0\x98\xD0\xB2\xE6\x97\xA5"));
  EXPECT_STREQ(buf, "\xD0\x98\xD0\xB2");
  EXPECT_TRUE(CopyText(buf, sizeof buf, "a"));
  EXPECT_FALSE(AppendText(buf, sizeof buf, "\xF0\x9F\x98\x80\xF0\x9F\x98\x80"));
  EXPECT_STREQ(buf, "a\xF0\x9F\x98\x80");
  // Windows-1252 texts are cut byte for byte, as before.
  Utf8Texts = false;
  EXPECT_FALSE(CopyText(buf, sizeof buf, "\xD0\x98\xD0\xB2\xE6\x97\xA5"));
  EXPECT_STREQ(buf, "\xD0\x98\xD0\xB2\xE6");
}

TEST(FilePrimitives, ResultsAsStated) {
  TempDir dir;
  std::string path = dir / "data.bin";
  EXPECT_EQ(FileOpenRead(path.c_str()), InvalidFile);  // existing files only
  EXPECT_FALSE(FileExists(path.c_str()));

  FileHandle f = FileCreate(path.c_str());
  ASSERT_NE(f, InvalidFile);
  // Reads and writes return 0 for success, not a count of bytes.
  EXPECT_EQ(FileWrite(f, "0123456789", 10), 0);
  EXPECT_EQ(FileTell(f), 10u);
  // The handle must be closed before the file is opened for reading: on Windows a writer shares
  // with nobody.
  FileClose(f);
  EXPECT_TRUE(FileExists(path.c_str()));
  // A pattern is accepted too and is true when a file matches it.
  EXPECT_TRUE(FileExists((dir / "*.bin").c_str()));

  FileOwner r(FileOpenRead(path.c_str()));
  ASSERT_TRUE(r.valid());
  EXPECT_EQ(FileSize(r.h), 10u);
  EXPECT_EQ(FileSeek(r.h, 4, SeekStart), 4u);
  EXPECT_EQ(FileSize(r.h), 10u);
  EXPECT_EQ(FileTell(r.h), 4u);  // the size query keeps the position
  char buf[8] = {};
  EXPECT_EQ(FileRead(r.h, buf, 3), 0);
  EXPECT_EQ(std::string(buf, 3), "456");
  EXPECT_EQ(FileSeek(r.h, -2, SeekEnd), 8u);
  // Two bytes are left from position 8 and three are asked for. They are consumed all the same:
  // the position is then 10, which is why one step back gives 9.
  EXPECT_EQ(FileRead(r.h, buf, 3), 1);  // short read is a failure
  EXPECT_EQ(FileSeek(r.h, -1, SeekCurrent), 9u);

  // Create truncates; read-write keeps content.
  r.reset();
  FileOwner rw(FileOpenReadWrite(path.c_str()));
  ASSERT_TRUE(rw.valid());
  EXPECT_EQ(FileWrite(rw.h, "AB", 2), 0);
  rw.reset();
  // The file held ten bytes until here, so a size of 0 shows that creating emptied it.
  FileOwner c(FileCreate(path.c_str()));
  ASSERT_TRUE(c.valid());
  EXPECT_EQ(FileSize(c.h), 0u);
  // An invalid handle is reported by the failure codes, 2 for a write and 1 for a read.
  EXPECT_EQ(FileWrite(InvalidFile, "x", 1), 2);
  EXPECT_EQ(FileRead(InvalidFile, buf, 1), 1);
}

#ifdef _WIN32
TEST(FilePrimitives, WriteOpenIsNotShared) {
  TempDir dir;
  std::string path = dir / "locked.bin";
  FileOwner w(FileCreate(path.c_str()));
  ASSERT_TRUE(w.valid());
  EXPECT_EQ(FileOpenRead(path.c_str()), InvalidFile);  // a writer shares with nobody
  // The writer has to be gone before the two readers can open the file.
  w.reset();
  FileOwner r1(FileOpenRead(path.c_str()));
  FileOwner r2(FileOpenRead(path.c_str()));
  EXPECT_TRUE(r1.valid());
  EXPECT_TRUE(r2.valid());                            // readers share with readers
  // Both readers are still open here, and that is what refuses the writer.
  EXPECT_EQ(FileOpenWrite(path.c_str()), InvalidFile);
}
#endif

TEST(Memory, ZeroedBlocksAndRelease) {
  unsigned char* p = nullptr;
  ASSERT_TRUE(AllocateZero(p, 4096));
  for (int i = 0; i < 4096; i++) ASSERT_EQ(p[i], 0);
  // Release takes the pointer by reference and clears it, so a second call meets null.
  Release(p);
  EXPECT_EQ(p, nullptr);
  Release(p);  // releasing null does nothing
  HeapBlock<char> block(16);
  EXPECT_TRUE(block);
}

TEST(OsClassification, Table) {
  struct Case { uint32_t platform, major, minor, expected; };
  // Platform 1 is the Windows 9x line, 2 is NT. The major number decides before the minor: 3.95 is
  // OsWin95 although 95 is above 90. Within 4.x, minors from 10 count as OsWin98 and from 90 as
  // OsWinMe. NT versions from 6 up share OsVista, and the platforms 0 and 3 give OsWin95 whatever
  // their version.
  const Case cases[] = {
      {1, 3, 95, OsWin95}, {1, 4, 0, OsWin95}, {1, 4, 10, OsWin98}, {1, 4, 89, OsWin98},
      {1, 4, 90, OsWinMe}, {1, 5, 0, OsWinMe}, {2, 3, 51, OsNt4},   {2, 4, 0, OsNt4},
      {2, 5, 0, OsWin2000}, {2, 5, 1, OsWinXp}, {2, 5, 2, OsWinXp}, {2, 6, 1, OsVista},
      {2, 10, 0, OsVista}, {0, 3, 1, OsWin95}, {3, 10, 0, OsWin95},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ClassifyOs(c.platform, c.major, c.minor), c.expected) << c.platform << " " << c.major << "." << c.minor;
}

TEST(WorkBuffers, AllocatedZeroedAndReleased) {
  ASSERT_TRUE(AllocateWorkBuffers());
  for (char* p : {SourcePath, ArchivePath, InstallDir, WorkPath, ErrorArgument, UninstallerPath, UninstallerFolder})
    for (int i = 0; i < 260; i++) ASSERT_EQ(p[i], 0);
  // TargetPath is checked over 520 bytes, twice the length of the others.
  for (int i = 0; i < 520; i++) ASSERT_EQ(TargetPath[i], 0);
  // Releasing also clears the pointers, so a later use meets null and not freed memory.
  ReleaseWorkBuffers();
  EXPECT_EQ(SourcePath, nullptr);
  EXPECT_EQ(TargetPath, nullptr);
}

// Names joined below a folder: each case with the fault the system would act on.
TEST(NameBelowFolder, RefusesEveryWayOut) {
  struct Case { const char* name; unsigned rules; NameFault fault; };
  const Case cases[] = {
      {"a.txt", 0, NameStays},
      {"sub\\deeper\\a.txt", 0, NameStays},
      {"sub/a.txt", 0, NameStays},
      {"..a\\b..c\\.hidden", 0, NameStays},
      {"console.txt", 0, NameStays},
      {"com10", 0, NameStays},
      {"lpt", 0, NameStays},
      {"", 0, NameEmptyPart},
      {"", NameMayBeEmpty, NameStays},
      {"dir\\", NameMayEndInSlash, NameStays},
      {"dir/", NameMayEndInSlash, NameStays},
      {"dir\\", 0, NameEmptyPart},
      {"\\", NameMayEndInSlash, NameEmptyPart},
      {"\\Windows\\x.txt", 0, NameEmptyPart},
      {"/etc/x", 0, NameEmptyPart},
      {"a\\\\b", 0, NameEmptyPart},
      {"dir\\\\", NameMayEndInSlash, NameEmptyPart},
      {"\\\\server\\share\\x", 0, NameEmptyPart},
      {"..\\..\\..\\x.txt", 0, NameDotPart},
      {"../../x.txt", 0, NameDotPart},
      {"sub\\..\\..\\x.txt", 0, NameDotPart},
      {"..\\..\\dir\\", NameMayEndInSlash, NameDotPart},
      {".\\a.txt", 0, NameDotPart},
      {"sub/.", 0, NameDotPart},
      {"C:\\x.txt", 0, NameColon},
      {"C:x.txt", 0, NameColon},
      {"a.txt:stream", 0, NameColon},
      {"a.txt::$DATA", 0, NameColon},
      {"CON", 0, NameDevice},
      {"nul.txt", 0, NameDevice},
      {"sub\\Aux.tar.gz", 0, NameDevice},
      {"COM1", 0, NameDevice},
      {"lpt9.log", 0, NameDevice},
      {"PRN .txt", 0, NameDevice},
      {"conout$", 0, NameDevice},
      {"com\xB9", 0, NameDevice},
      {"a.txt.", 0, NameTrailingDot},
      {"a.txt ", 0, NameTrailingDot},
      {"sub.\\a.txt", 0, NameTrailingDot},
      {"...", 0, NameTrailingDot},
      {"dir \\", NameMayEndInSlash, NameTrailingDot},
  };
  for (const Case& c : cases) EXPECT_EQ(CheckNameBelowFolder(c.name, c.rules), c.fault) << c.name;
  // A counted text ends where its length says.
  EXPECT_EQ(CheckNameBelowFolder("a.txt..\\x", 5, 0), NameStays);
  EXPECT_EQ(CheckNameBelowFolder("a.txt..\\x", 6, 0), NameTrailingDot);
}
