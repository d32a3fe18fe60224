// Rules of the item runner, the command texts it builds, the unattended run's switches
// and answers, and the uninstall log's file entries.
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
#include "format/format.h"
#include "format/uninstall_log.h"
#include "integration/integration.h"
#include "integration/quiet.h"
#include "platform/process.h"
#include "platform/state.h"
#include "platform/switches.h"
#include "startup/cmdline.h"
#include "streams/volume.h"
#include "support/testsupport.h"
#include "writer/writer.h"

namespace {

TEST(RunItemSelected, FilterKindAndRestartRule) {
  const uint32_t doc = OpenAsDocument, late = AfterRestart;
  struct Case {
    uint32_t flags, kind;
    int filter, pass, reboot;
    bool runs;
  } cases[] = {
      // Kind must match exactly; the filter splits programs and documents.
      {RunMomentFlags(RunOnInstallEnd), RunMomentFlags(RunOnInstallEnd), FilterAll, PassNormal, 0, true},
      {RunMomentFlags(RunOnInstallEnd), RunMomentFlags(RunOnFinished), FilterAll, PassNormal, 0, false},
      {RunMomentFlags(RunOnExitIfChecked) | doc, RunMomentFlags(RunOnExitIfChecked), FilterPrograms, PassNormal, 0, false},
      {RunMomentFlags(RunOnExitIfChecked), RunMomentFlags(RunOnExitIfChecked), FilterDocuments, PassNormal, 0, false},
      {RunMomentFlags(RunOnExitIfChecked) | doc, RunMomentFlags(RunOnExitIfChecked), FilterDocuments, PassNormal, 0, true},
      {0, 0, FilterAll, PassNormal, 0, false},
      // Kinds 1 and 2: an after-restart item waits while a restart is pending, and only
      // such items run after the restart.
      {RunMomentFlags(RunOnFinished) | late, RunMomentFlags(RunOnFinished), FilterAll, PassNormal, 1, false},
      {RunMomentFlags(RunOnFinished) | late, RunMomentFlags(RunOnFinished), FilterAll, PassNormal, 0, true},
      {RunMomentFlags(RunOnFinished), RunMomentFlags(RunOnFinished), FilterAll, PassNormal, 1, true},
      {RunMomentFlags(RunOnFinished) | late, RunMomentFlags(RunOnFinished), FilterAll, PassAfterRestart, 0, true},
      {RunMomentFlags(RunOnInstallEnd), RunMomentFlags(RunOnInstallEnd), FilterAll, PassAfterRestart, 0, false},
      // Kind 3: not while a restart is pending; after the restart with or without the bit.
      {RunMomentFlags(RunOnExit), RunMomentFlags(RunOnExit), FilterAll, PassNormal, 1, false},
      {RunMomentFlags(RunOnExit), RunMomentFlags(RunOnExit), FilterAll, PassAfterRestart, 1, true},
      {RunMomentFlags(RunOnExit) | late, RunMomentFlags(RunOnExit), FilterAll, PassAfterRestart, 0, true},
      // Kind 4: documents always, programs not while a restart is pending.
      {RunMomentFlags(RunOnExitIfChecked) | doc, RunMomentFlags(RunOnExitIfChecked), FilterAll, PassNormal, 1, true},
      {RunMomentFlags(RunOnExitIfChecked), RunMomentFlags(RunOnExitIfChecked), FilterAll, PassNormal, 1, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(RunItemSelected(c.flags, c.kind, c.filter, c.pass, c.reboot), c.runs)
        << std::hex << c.flags << " kind " << c.kind << " filter " << c.filter << " pass " << c.pass;
}

TEST(RestartRelaunch, NeededForHeldBackKinds) {
  struct Case {
    std::vector<uint32_t> flags;
    bool needed;
  } cases[] = {
      {{}, false},
      {{0, AfterRestart, OpenAsDocument}, false},  // kind 0 is passed over, bit 31 or not
      {{RunMomentFlags(RunOnInstallEnd), RunMomentFlags(RunOnFinished) | OpenAsDocument}, false},
      {{RunMomentFlags(RunOnInstallEnd) | AfterRestart}, true},
      {{RunMomentFlags(RunOnFinished) | AfterRestart | OpenAsDocument}, true},
      {{RunMomentFlags(RunOnExit)}, true},
      {{RunMomentFlags(RunOnExitIfChecked) | OpenAsDocument}, true},
      {{RunMomentFlags(RunOnInstallEnd), 0x7000000}, true},  // kinds above 4 count too
  };
  for (const Case& c : cases) {
    std::vector<writer::ItemFields> items;
    for (uint32_t f : c.flags) {
      writer::ItemFields item;
      item.flags = OsBits | f;
      item.strings[0] = "x.exe";
      items.push_back(item);
    }
    writer::Bytes table = writer::BuildItemTable(items);
    CurrentItemCount = LoadU32(table.data());
    FirstItem = reinterpret_cast<ItemEntry*>(table.data() + 4);
    EXPECT_EQ(NeedsRestartRelaunch(), c.needed) << c.flags.size();
  }
  CurrentItemCount = 0;
  FirstItem = nullptr;
}

TEST(CommandTexts, ProgramQuotedArgumentsKept) {
  char line[520];
  ASSERT_TRUE(BuildProgramCommand(line, sizeof line, "C:\\Program Files\\App\\app.exe", "/x \"y z\""));
  EXPECT_STREQ(line, "\"C:\\Program Files\\App\\app.exe\" /x \"y z\"");
  ASSERT_TRUE(BuildProgramCommand(line, sizeof line, "msiexec", ""));
  EXPECT_STREQ(line, "\"msiexec\"");
  // A path with a quote could close the quoting and name another program.
  EXPECT_FALSE(BuildProgramCommand(line, sizeof line, "C:\\a\" C:\\evil.exe \"", ""));
  // Too long for the buffer: nothing to run rather than a cut command.
  std::string longArgs(600, 'a');
  EXPECT_FALSE(BuildProgramCommand(line, sizeof line, "C:\\app.exe", longArgs.c_str()));
  EXPECT_STREQ(line, "");
}

TEST(CommandTexts, InstallerPackage) {
  EXPECT_TRUE(IsInstallerPackage("C:\\P\\SETUP.MSI"));
  EXPECT_TRUE(IsInstallerPackage("a.msi"));
  EXPECT_FALSE(IsInstallerPackage("msi"));
  EXPECT_FALSE(IsInstallerPackage("C:\\P\\setup.msix"));
  char line[520];
  ASSERT_TRUE(BuildMsiArguments(line, sizeof line, "C:\\P Q\\x.MSI", "/qn TARGETDIR=C:\\T"));
  EXPECT_STREQ(line, "/i \"C:\\P Q\\x.MSI\" /qn TARGETDIR=C:\\T");
  ASSERT_TRUE(BuildMsiArguments(line, sizeof line, "C:\\x.msi", ""));
  EXPECT_STREQ(line, "/i \"C:\\x.msi\"");
}

TEST(CommandTexts, OpenCommandTemplates) {
  struct Case {
    const char* pattern;
    const char* document;
    const char* command;
  } cases[] = {
      // The quoted placeholder and everything after it go; the document follows a space.
      {"\"C:\\View\\v.exe\" \"%1\" /x", "C:\\DOCS\\A.TXT", "\"C:\\View\\v.exe\"  C:\\DOCS\\A.TXT"},
      {"notepad.exe %1", "C:\\A.TXT", "notepad.exe  C:\\A.TXT"},
      // The quoted placeholder wins over an earlier bare one.
      {"v.exe %1x \"%1\"", "C:\\A", "v.exe %1x  C:\\A"},
      {"v.exe", "C:\\A", "v.exe C:\\A"},
      // A document with a blank stays one argument.
      {"v.exe \"%1\"", "C:\\My Docs\\a.txt", "v.exe  \"C:\\My Docs\\a.txt\""},
  };
  for (const Case& c : cases) {
    char line[520];
    CopyText(line, sizeof line, c.pattern);
    ASSERT_TRUE(BuildOpenCommand(line, sizeof line, c.document)) << c.pattern;
    EXPECT_STREQ(line, c.command) << c.pattern;
  }
  char line[520] = "v.exe %1";
  EXPECT_FALSE(BuildOpenCommand(line, sizeof line, "a\" & evil"));
}

TEST(QuietSwitches, ParsedBesideTheOthers) {
  struct Case {
    const char* line;
    bool quiet;
    const char* folder;
    const char* log;
  } cases[] = {
      {"/Q", true, "", ""},
      {"/q /t\"C:\\My Apps\\Tool\" /L\"C:\\logs\\run 1.txt\"", true, "C:\\My Apps\\Tool", "C:\\logs\\run 1.txt"},
      {"/TC:\\Tool /Q", true, "C:\\Tool", ""},
      {"-Q-H /N", true, "", ""},
      // /S's argument is stepped over whole: its " /Q" is part of the path.
      {"/S\"D:\\x /Q y\\setup.exe\" /DEL", false, "", ""},
      // The first word that is not a switch ends the line.
      {"word /Q", false, "", ""},
      {"/B1/DEL/Q", true, "", ""},
      // Each switch quoted whole, as callers that quote every argument with a blank pass them.
      {"/Q \"/TC:\\My Apps\\Tool\" \"/LC:\\logs\\run 1.txt\"", true, "C:\\My Apps\\Tool", "C:\\logs\\run 1.txt"},
      {"\"/Q\" \"/TC:\\A B\" /N", true, "C:\\A B", ""},
      {"\"/S D:\\x /Q\" /DEL", false, "", ""},  // the quotes hold /S's argument whole
      {"\"word /Q\"", false, "", ""},
  };
  for (const Case& c : cases) {
    QuietMode = false;
    QuietFolder[0] = RunLogPath[0] = 0;
    ParseCommandLine(c.line);
    EXPECT_EQ(QuietMode, c.quiet) << c.line;
    EXPECT_STREQ(QuietFolder, c.folder) << c.line;
    EXPECT_STREQ(RunLogPath, c.log) << c.line;
  }
  QuietMode = false;
  QuietFolder[0] = RunLogPath[0] = 0;
  RunAtEnd = true;
  StayInPlace = false;
  IsTemporaryCopy = false;
  AfterRestartLanguage = 0;
}

TEST(QuietSwitches, PassedOnToCopies) {
  QuietMode = true;
  CopyText(RunLogPath, sizeof RunLogPath, "C:\\l o g.txt");
  CopyText(LanguageSwitch, sizeof LanguageSwitch, "English (UK)");
  char line[520] = "C:\\TEMP\\_inst1.exe /B1 /DEL";
  ASSERT_TRUE(AppendQuietSwitches(line, sizeof line, "C:\\Program Files\\P\\"));
  EXPECT_STREQ(line, "C:\\TEMP\\_inst1.exe /B1 /DEL /Q /T\"C:\\Program Files\\P\\\" /L\"C:\\l o g.txt\" /LANG=\"English (UK)\"");
  // The components of an unattended run go along, so that the run after a restart
  // starts only the chosen components' items.
  CopyText(TypeSwitch, sizeof TypeSwitch, "custom");
  CopyText(ComponentsSwitch, sizeof ComponentsSwitch, "docs, !samples");
  char chosen[520] = "C:\\TEMP\\_inst1.exe /B1";
  ASSERT_TRUE(AppendQuietSwitches(chosen, sizeof chosen, ""));
  EXPECT_STREQ(strstr(chosen, " /TYPE"), " /TYPE=\"custom\" /COMPONENTS=\"docs, !samples\"");
  TypeSwitch[0] = ComponentsSwitch[0] = 0;
  ParseCommandLine(strchr(chosen, ' ') + 1);
  EXPECT_STREQ(TypeSwitch, "custom");
  EXPECT_STREQ(ComponentsSwitch, "docs, !samples");
  TypeSwitch[0] = ComponentsSwitch[0] = 0;
  // What the copy reads back is what was given; a line too full takes none of them.
  char full[40] = "C:\\TEMP\\_inst1.exe /B1 /DEL";
  EXPECT_FALSE(AppendQuietSwitches(full, sizeof full, "C:\\P"));
  EXPECT_STREQ(full, "C:\\TEMP\\_inst1.exe /B1 /DEL");
  QuietMode = false;
  RunLogPath[0] = LanguageSwitch[0] = 0;
  ParseCommandLine(strchr(line, ' ') + 1);
  EXPECT_TRUE(QuietMode);
  EXPECT_STREQ(QuietFolder, "C:\\Program Files\\P\\");
  EXPECT_STREQ(RunLogPath, "C:\\l o g.txt");
  EXPECT_STREQ(LanguageSwitch, "English (UK)");
  LanguageSwitch[0] = 0;
  QuietMode = false;
  QuietFolder[0] = RunLogPath[0] = 0;
}

TEST(QuietAnswers, TemplatesAndText) {
  EXPECT_TRUE(MatchesTemplate("The file C:\\a b.dll is newer.", "The file %s is newer."));
  EXPECT_TRUE(MatchesTemplate("Insert disk 12.", "Insert disk %d."));
  EXPECT_FALSE(MatchesTemplate("Insert disk x.", "Insert disk %d."));
  EXPECT_TRUE(MatchesTemplate("100% done", "100%% done"));
  EXPECT_FALSE(MatchesTemplate("The file is newer", "The file %s is newer."));
  char n[12];
  EXPECT_STREQ(DecimalText(n, -2), "-2");
  EXPECT_STREQ(DecimalText(n, 0), "0");
  EXPECT_STREQ(DecimalText(n, 2147483647), "2147483647");
  EXPECT_STREQ(DecimalText(n, -2147483647 - 1), "-2147483648");
}

TEST(QuietAnswers, ByMessageIdentity) {
  writer::LanguageFields fields = testsupport::FixtureLanguage();
  std::vector<std::string> m(33);
  for (int i = 0; i < 33; i++) m[i] = "message " + std::to_string(i);
  m[6] = "Create the folder?";
  m[28] = "Insert disk %d.";
  m[29] = "%s is newer. Replace it?";
  m[30] = "%s has another language. Replace it?";
  m[32] = "%s has wrong data. Continue?";
  fields.groups[GroupMessages] = m;
  auto block = writer::BuildLanguageBlock(fields);
  CurrentLanguageBlock = block.data();
  struct Case {
    std::string text;
    uint32_t style;
    int message, answer;
  } cases[] = {
      {"Create the folder?", StyleQuestion, 6, AnswerYes},          // the folder is made
      {"C:\\A\\x.dll is newer. Replace it?", 0x124, 29, AnswerNo},  // the newer file stays
      {"C:\\A\\y.dll has another language. Replace it?", 0x124, 30, AnswerNo},
      {"C:\\A\\z.dll has wrong data. Continue?", StyleQuestion, 32, AnswerNo},  // refused
      {"Insert disk 3.", StyleInfoOkCancel, 28, AnswerCancel},     // a missing disk is given up
      {"message 13", StyleQuestion, 13, AnswerYes},                // and stopping confirmed
      {"message 14", StyleQuestion, 14, AnswerYes},
      {"message 11", StyleQuestion, 11, AnswerNo},                 // no "try anyway"
      {"Unknown question?", StyleQuestion, -1, AnswerNo},
      {"message 20", StyleInfo, 20, AnswerOk},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IdentifyMessage(c.text.c_str()), c.message) << c.text;
    EXPECT_EQ(QuietAnswer(c.text.c_str(), c.style), c.answer) << c.text;
  }
  // The text itself, not only its content, names its message.
  EXPECT_EQ(IdentifyMessage(GetString(GroupMessages, 6)), 6);
  CurrentLanguageBlock = nullptr;
}

TEST(UninstallLog, FileEntryFolders) {
  testsupport::WorkBuffers buffers;
  testsupport::TempDir dir;
  std::string path = dir / "log.bin";
  struct Case {
    const char* target;
    const char* folder;
    const char* name;
  } cases[] = {
      {"C:\\Product\\bin\\tool.dll", ".\\bin", "tool.dll"},
      {"c:\\product\\readme.txt", ".", "readme.txt"},
      {"C:\\Product\\a\\b\\c.txt", ".\\a\\b", "c.txt"},
      {"C:\\Windows\\System\\x.dll", "C:\\Windows\\System", "x.dll"},
      {"C:\\Productive\\x.dll", "C:\\Productive", "x.dll"},
  };
  CopyText(UninstallerFolder, PathCapacity, "C:\\Product\\");
  for (const Case& c : cases) {
    FileOwner f(FileCreate(path.c_str()));
    ASSERT_TRUE(f.valid());
    CopyText(TargetPath, LongPathCapacity, c.target);
    LogFileEntry(f.h, 9);
    f.reset();
    auto bytes = testsupport::ReadFileBytes(path);
    size_t at = 0;
    auto text = [&]() {
      size_t n = bytes[at] | bytes[at + 1] << 8;
      std::string s(bytes.begin() + long(at) + 2, bytes.begin() + long(at + 2 + n));
      at += 2 + n;
      return s;
    };
    EXPECT_EQ(text(), c.folder) << c.target;
    EXPECT_EQ(text(), c.name) << c.target;
    ASSERT_EQ(bytes.size(), at + 1);
    EXPECT_EQ(bytes[at], 9);
  }
}

TEST(UninstallLog, Attributes) {
  struct Case {
    uint32_t flags, extra, kind;
    uint8_t attributes;
  } cases[] = {
      {SharedFile, 0, FolderShared, LogShared},
      {SharedFile, 0, FolderInstall, 0},  // shared counts only outside the installation folder
      {0, 0, FolderFonts, LogFont},
      {DeductExisting, 0, FolderFonts, LogFont | LogDeductExisting},
      {SelfRegister, 0, FolderInstall, LogSelfRegistered},
      {SelfRegister, RegFile, FolderInstall, 0},
      {SelfRegister, TypeLibrary, FolderInstall, 0},
      {FolderItem | DeductExisting | SharedFile, 0, FolderShared, 0},
  };
  for (const Case& c : cases) {
    ItemEntry e{};
    e.flags = c.flags;
    e.extraFlags = c.extra;
    e.folderKind = c.kind;
    EXPECT_EQ(LogAttributesOf(&e), c.attributes) << std::hex << c.flags;
  }
}

}  // namespace
