// The switch parser, on the command lines the program gives its own copies and on
// malformed ones (which never have an effect and never read past the text).
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "archive/archive.h"
#include "common/state.h"
#include "platform/state.h"
#include "platform/switches.h"
#include "startup/cmdline.h"
#include "streams/volume.h"
#include "support/testsupport.h"

namespace {

struct Switches {
  int language = 0;
  bool temporaryCopy = false, force = false, stay = false, acceptBad = false, runAtEnd = true;
  std::string source = "own.exe";
};

struct Case {
  const char* text;
  Switches expected;
};

Switches Parse(const char* text) {
  AfterRestartLanguage = 0;
  IsTemporaryCopy = ForceRegistration = StayInPlace = AcceptBadData = false;
  RunAtEnd = true;
  strcpy(SourcePath, "own.exe");
  ParseCommandLine(text);
  return {AfterRestartLanguage, IsTemporaryCopy, ForceRegistration, StayInPlace, AcceptBadData, RunAtEnd,
          SourcePath};
}

Switches With(int language, bool del, bool f, bool h, bool r, bool runAtEnd, std::string source = "own.exe") {
  return {language, del, f, h, r, runAtEnd, std::move(source)};
}

TEST(ParseCommandLine, SwitchTable) {
  testsupport::WorkBuffers buffers;
  const std::string longPath(300, 'p');
  const std::string longSwitch = "/S" + longPath + " /H";
  const Case cases[] = {
      {nullptr, With(0, false, false, false, false, true)},
      {"", With(0, false, false, false, false, true)},
      {"   ", With(0, false, false, false, false, true)},
      // the after-restart copy's own switches, with and without blanks between them
      {"/B2 /DEL", With(2, true, false, false, false, true)},
      {"/B1 /DEL /N", With(1, true, false, false, false, false)},
      {"/B1/DEL/N", With(1, true, false, false, false, false)},
      {"/b12", With(12, false, false, false, false, true)},
      {"/B123 /H", With(12, false, false, true, false, true)},  // digits after the second belong to the switch
      {"/B0", With(0, false, false, false, false, true)},
      {"/B", With(0, false, false, false, false, true)},
      {"/Bx /F", With(0, false, true, false, false, true)},
      // letters in either case, '-' as well as '/', leading blanks
      {"  -h -f -r", With(0, false, true, true, true, true)},
      {"/dEl", With(0, true, false, false, false, true)},
      {"/D /DE /DXL", With(0, false, false, false, false, true)},
      // /R only as a word of its own
      {"/RX /H", With(0, false, false, true, false, true)},
      {"/R/H", With(0, false, false, true, false, true)},
      {"/R", With(0, false, false, false, true, true)},
      // switches quoted whole, as callers that quote each argument with a blank pass them
      {"\"/R\" \"/H\"", With(0, false, false, true, true, true)},
      {"\"/S E:\\Disk 1\\setup.exe\" /DEL", With(0, true, false, false, false, true, "E:\\Disk 1\\setup.exe")},
      // the source path, quoted with a blank inside, unquoted, unterminated, overlong
      {"/S\"C:\\Program Files\\Disk 1\\setup.exe\" /DEL",
       With(0, true, false, false, false, true, "C:\\Program Files\\Disk 1\\setup.exe")},
      {"/S\"E:\\a b.exe\"/H", With(0, false, false, true, false, true, "E:\\a b.exe")},
      {"/S E:\\setup.exe /H", With(0, false, false, true, false, true, "E:\\setup.exe")},
      {"/S\"E:\\no end /H", With(0, false, false, false, false, true, "E:\\no end /H")},
      {longSwitch.c_str(), With(0, false, false, true, false, true, longPath.substr(0, 259))},
      {"/S", With(0, false, false, false, false, true, "")},
      // the first word that is not a switch ends the command line
      {"word /H", With(0, false, false, false, false, true)},
      {"/H word /F", With(0, false, false, true, false, true)},
      // unknown letters and bare switch characters are ignored
      {"/Q /Z9 /H", With(0, false, false, true, false, true)},
      {"/", With(0, false, false, false, false, true)},
      {"/H /", With(0, false, false, true, false, true)},
      {"/H-", With(0, false, false, true, false, true)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text ? c.text : "(null)");
    Switches got = Parse(c.text);
    EXPECT_EQ(got.language, c.expected.language);
    EXPECT_EQ(got.temporaryCopy, c.expected.temporaryCopy);
    EXPECT_EQ(got.force, c.expected.force);
    EXPECT_EQ(got.stay, c.expected.stay);
    EXPECT_EQ(got.acceptBad, c.expected.acceptBad);
    EXPECT_EQ(got.runAtEnd, c.expected.runAtEnd);
    EXPECT_EQ(got.source, c.expected.source);
  }
}

// /LANG=id or name is the one long switch; /L stays the log's.
TEST(ParseCommandLine, LanguageSwitch) {
  testsupport::WorkBuffers buffers;
  struct LanguageCase {
    const char* text;
    const char* language;
    const char* log;
    bool quiet;
  } cases[] = {
      {"/Q /LANG=0x0419", "0x0419", "", true},
      {"/lang=1049 /Q", "1049", "", true},
      {"/LANG=\"\xCE\x95\xCE\xBB\xCE\xBB\xCE\xB7\xCE\xBD\xCE\xB9\xCE\xBA\xCE\xAC\" /L\"C:\\run.log\"",
       "\xCE\x95\xCE\xBB\xCE\xBB\xCE\xB7\xCE\xBD\xCE\xB9\xCE\xBA\xCE\xAC", "C:\\run.log", false},
      {"/L\"LANG=x\" /Q", "", "LANG=x", true},
      {"/LANG /Q", "", "ANG", true},  // no '=': the log switch, its argument the rest of the word
  };
  for (const LanguageCase& c : cases) {
    SCOPED_TRACE(c.text);
    LanguageSwitch[0] = RunLogPath[0] = 0;
    QuietMode = false;
    ParseCommandLine(c.text);
    EXPECT_STREQ(LanguageSwitch, c.language);
    EXPECT_STREQ(RunLogPath, c.log);
    EXPECT_EQ(QuietMode, c.quiet);
  }
  LanguageSwitch[0] = RunLogPath[0] = 0;
  QuietMode = false;
}

// /TYPE= and /COMPONENTS= are words of their own; /T stays the folder's.
TEST(ParseCommandLine, ComponentSwitches) {
  testsupport::WorkBuffers buffers;
  struct ComponentCase {
    const char* text;
    const char* type;
    const char* components;
    const char* folder;
  } cases[] = {
      {"/Q /TYPE=compact", "compact", "", ""},
      {"/type=Full /COMPONENTS=\"docs,!samples\"", "Full", "docs,!samples", ""},
      {"/COMPONENTS=a,b /T\"C:\\Type=x\"", "", "a,b", "C:\\Type=x"},
      {"\"/COMPONENTS=docs, samples\" /Q", "", "docs, samples", ""},
      {"/TYPES=x", "", "", "YPES=x"},  // not the word: the folder switch, as before
      {"/TYPE /Q", "", "", "YPE"},
  };
  for (const ComponentCase& c : cases) {
    SCOPED_TRACE(c.text);
    TypeSwitch[0] = ComponentsSwitch[0] = QuietFolder[0] = 0;
    ParseCommandLine(c.text);
    EXPECT_STREQ(TypeSwitch, c.type);
    EXPECT_STREQ(ComponentsSwitch, c.components);
    EXPECT_STREQ(QuietFolder, c.folder);
  }
  TypeSwitch[0] = ComponentsSwitch[0] = QuietFolder[0] = 0;
}

// /ALLUSERS and /CURRENTUSER as whole words only, in any case; the last one given wins.
TEST(ParseCommandLine, ScopeSwitch) {
  testsupport::WorkBuffers buffers;
  const struct {
    const char* text;
    int32_t scope;
    bool quiet;
  } cases[] = {
      {"/Q /ALLUSERS", ScopeAllUsers, true},
      {"/currentuser /Q", ScopeCurrentUser, true},
      {"\"/AllUsers\" /Q", ScopeAllUsers, true},
      {"/ALLUSERS/Q", ScopeAllUsers, true},
      {"/ALLUSERS /CURRENTUSER", ScopeCurrentUser, false},
      {"/ALLUSER /Q", ScopeNotGiven, true},
      {"/ALLUSERSX /Q", ScopeNotGiven, true},
      {"/A /C /Q", ScopeNotGiven, true},
      {"/CURRENTUSERS", ScopeNotGiven, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    ScopeSwitch = ScopeNotGiven;
    QuietMode = false;
    ParseCommandLine(c.text);
    EXPECT_EQ(ScopeSwitch, c.scope);
    EXPECT_EQ(QuietMode, c.quiet);
  }
  ScopeSwitch = ScopeNotGiven;
  QuietMode = false;
  // /ELEVATED marks the copy started with runas, as a whole word too.
  for (const auto& [text, elevated] : {std::pair{"/ALLUSERS /ELEVATED", true}, std::pair{"/elevated/Q", true},
                                       std::pair{"/ELEVATE /Q", false}, std::pair{"/E", false}}) {
    SCOPED_TRACE(text);
    RelaunchedElevated = false;
    ParseCommandLine(text);
    EXPECT_EQ(RelaunchedElevated, elevated);
  }
  RelaunchedElevated = false;
  ScopeSwitch = ScopeNotGiven;
  QuietMode = false;
}

TEST(ReadSwitchArgument, CopiesBoundedAndReturnsThePositionAfter) {
  struct ArgCase {
    const char* text;
    size_t capacity;
    const char* copied;
    size_t consumed;  // characters of text passed over
  };
  const ArgCase cases[] = {
      {"  plain rest", 260, "plain", 7},
      {"\"with blank\" rest", 260, "with blank", 12},
      {"\"unterminated", 260, "unterminated", 13},
      {"\"\"", 260, "", 2},
      {"", 260, "", 0},
      {"abcdef", 4, "abc", 6},        // extra characters are dropped, the word still passed over
      {"\"abcdef\"x", 3, "ab", 8},
      {"abc", 1, "", 3},
  };
  for (const ArgCase& c : cases) {
    SCOPED_TRACE(c.text);
    char dest[300];
    memset(dest, 'Z', sizeof dest);
    const char* after = ReadSwitchArgument(c.text, dest, c.capacity);
    EXPECT_STREQ(dest, c.copied);
    EXPECT_EQ(size_t(after - c.text), c.consumed);
  }
}

}  // namespace

// /DOWNGRADE in either case, after or before other switches; /D and /DEL are not it.
TEST(ParseCommandLine, DowngradeSwitch) {
  testsupport::WorkBuffers buffers;
  struct DowngradeCase {
    const char* text;
    bool allow, temporaryCopy;
  } cases[] = {
      {"/Q /DOWNGRADE", true, false},   {"/downgrade /Q", true, false}, {"\"/DOWNGRADE\" /Q", true, false},
      {"/Q/DOWNGRADE/DEL", true, true}, {"/DEL /Q", false, true},       {"/D /DOWN /DOWX", false, false},
      {"/Q", false, false},
  };
  for (const DowngradeCase& c : cases) {
    SCOPED_TRACE(c.text);
    AllowDowngrade = IsTemporaryCopy = false;
    ParseCommandLine(c.text);
    EXPECT_EQ(AllowDowngrade, c.allow);
    EXPECT_EQ(IsTemporaryCopy, c.temporaryCopy);
  }
  AllowDowngrade = IsTemporaryCopy = QuietMode = false;
}
