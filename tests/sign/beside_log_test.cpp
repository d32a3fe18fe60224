// The log beside the uninstaller: its name, derived from the uninstaller's, and its
// reading, the same chain as at the uninstaller's end but starting at offset 0.
#include <gtest/gtest.h>

#include <string>

#include "uninstaller/log_writer.h"

using namespace logwriter;

namespace {

// What a setup writes beside the uninstaller: the start record, each installation's
// records, the end record.
Bytes BesideLog(const std::vector<Installation>& installations) {
  Bytes file = writer::LogStartRecord();
  Bytes end = writer::LogEndRecord(0);
  file.insert(file.end(), end.begin(), end.end());
  for (const Installation& in : installations) AppendInstallation(file, in);
  return file;
}

Installation One() {
  Installation in;
  in.files = {{".", "app.exe", 0}, {".\\doc", "read me.txt", 0}};
  in.texts = {"Remove Product"};
  return in;
}

int ParseBeside(const Bytes& file, UninstallLog* log) {
  return ParseBesideLog(file.data(), uint32_t(file.size()), log);
}

}  // namespace

TEST(BesideLog, TakesTheUninstallersNameWithItsOwnExtension) {
  struct Case {
    const char* uninstaller;
    const char* log;
  };
  const Case cases[] = {
      {"C:\\Program Files\\Product\\uninstall.exe", "C:\\Program Files\\Product\\uninstall.dat"},
      {"C:\\Product\\unins.000.exe", "C:\\Product\\unins.000.dat"},
      {"C:\\Product 1.2\\remove", "C:\\Product 1.2\\remove.dat"},  // a dot in the folder only
      {"\\\\server\\share\\UNINSTALL.EXE", "\\\\server\\share\\UNINSTALL.dat"},
  };
  for (const Case& c : cases) {
    char out[260];
    ASSERT_TRUE(BesideLogPath(out, sizeof out, c.uninstaller)) << c.uninstaller;
    EXPECT_STREQ(out, c.log) << c.uninstaller;
  }
  // No room for the name: nothing, rather than a cut name that could be another file.
  char small[16];
  for (const char* tooLong : {"C:\\Prod\\uninstall.exe", "C:\\Prod\\unins.e"}) {
    EXPECT_FALSE(BesideLogPath(small, sizeof small, tooLong)) << tooLong;
    EXPECT_STREQ(small, "") << tooLong;
  }
  EXPECT_TRUE(BesideLogPath(small, sizeof small, "C:\\Prod\\u.e"));
  EXPECT_STREQ(small, "C:\\Prod\\u.dat");
}

TEST(BesideLog, ReadsTheSameRecordsAsTheUninstallersEnd) {
  Bytes beside = BesideLog({One(), One()});
  UninstallLog log;
  ASSERT_EQ(ParseBeside(beside, &log), LogParsed);
  EXPECT_EQ(log.installations, 2u);
  EXPECT_EQ(log.chainStart, LogStartRecordSize);
  EXPECT_EQ(log.endOffset, beside.size() - 8);

  // The chain after the start record is the one an uninstaller carries at its end.
  Bytes onEnd = FreshUninstaller(MinimalImage());
  AppendInstallation(onEnd, One());
  AppendInstallation(onEnd, One());
  UninstallLog end;
  ASSERT_EQ(ParseUninstallLog(onEnd.data(), uint32_t(onEnd.size()), &end), LogParsed);
  ASSERT_EQ(onEnd.size() - end.chainStart, beside.size() - log.chainStart);
  EXPECT_TRUE(std::equal(beside.begin() + log.chainStart, beside.end(), onEnd.begin() + end.chainStart));

  LogRecordWalk walk;
  LogRecord r;
  ASSERT_TRUE(OpenInstallation(log, 1, &walk));
  ASSERT_TRUE(NextLogRecord(&walk, &r));
  ASSERT_EQ(r.tag, TagFileList);
  LogEntryWalk w;
  LogFileView f;
  ASSERT_TRUE(BeginLogEntries(r, &w));
  ASSERT_TRUE(NextFileEntry(&w, &f));
  EXPECT_EQ(std::string(f.name.text, f.name.length), "app.exe");
  char text[64];
  EXPECT_STREQ(InstallationText(log, 1, TextCaption, text, sizeof text), "Remove Product");
}

TEST(BesideLog, ClassifiesUnusableFiles) {
  struct Case {
    const char* what;
    Bytes file;
    int result;
  };
  Bytes cut = BesideLog({One()});
  cut.resize(cut.size() - 3);
  Bytes open = BesideLog({One()});
  open[open.size() - 6] = 0;  // the end record no longer says it carries a log
  Bytes other = BesideLog({One()});
  other[8] ^= 1;  // not "ULOG"
  const Case cases[] = {
      {"the empty log the setup starts with", BesideLog({}), LogEmpty},
      {"an uninstaller is no log file", FreshUninstaller(MinimalImage()), LogNoStart},
      {"another file", other, LogNoStart},
      {"an empty file", Bytes{}, LogNoStart},
      {"an end record cut off", cut, LogNoEnd},
      {"an end record without the log flag", open, LogBroken},
  };
  for (const Case& c : cases) {
    UninstallLog log;
    EXPECT_EQ(ParseBeside(c.file, &log), c.result) << c.what;
  }
}

// A signed uninstaller ends with its certificate table: its own end holds no log the
// reader would take, which is why the setup writes the log beside it.
TEST(BesideLog, ASignedUninstallersOwnEndIsNoLog) {
  Bytes file = FreshUninstaller(MinimalImage());
  Bytes certificate(1200, 0x30);
  file.insert(file.end(), certificate.begin(), certificate.end());
  UninstallLog log;
  EXPECT_EQ(ParseUninstallLog(file.data(), uint32_t(file.size()), &log), LogNoEnd);
}
