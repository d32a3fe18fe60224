// The built uninstaller with its log beside it, under Wine: it reads uninstall.dat when
// that file exists (and removes it with the rest), its own end otherwise; a damaged
// log beside it removes nothing, even when its own end holds a good one.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "support/testsupport.h"
#include "uninstaller/log_writer.h"

using namespace logwriter;
using testsupport::PathExists;
using testsupport::TempDir;

namespace {

std::string Windows(std::string p) {
  std::replace(p.begin(), p.end(), '/', '\\');
  return p;
}

bool MakeFolder(const std::string& path) { return CreateDirectoryA(path.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS; }
bool MakeFile(const std::string& path) { return testsupport::WriteFileText(path, "content of " + path); }

// The built uninstaller in folder, with `onEnd` appended to it as the setup appends, and
// the log file beside it holding `beside` (none when null). Returns the program's path.
std::string Place(const std::string& folder, const std::vector<Installation>& onEnd,
                  const std::vector<Installation>* beside) {
  Bytes program = testsupport::ReadFileBytes(Windows(UNINSTALLER_EXE));
  EXPECT_GT(program.size(), 1000u);
  for (const Installation& in : onEnd) AppendInstallation(program, in);
  std::string exe = folder + "\\uninstall.exe";
  EXPECT_TRUE(testsupport::WriteFileBytes(exe, program));
  if (beside) {
    Bytes log = writer::LogStartRecord();
    Bytes end = writer::LogEndRecord(0);
    log.insert(log.end(), end.begin(), end.end());
    for (const Installation& in : *beside) AppendInstallation(log, in);
    EXPECT_TRUE(testsupport::WriteFileBytes(folder + "\\uninstall.dat", log));
  }
  return exe;
}

int RunUninstaller(const std::string& exe) { return int(testsupport::RunAndWait("\"" + exe + "\" /Q", {}, exe)); }

Installation Files(std::initializer_list<const char*> names) {
  Installation in;
  for (const char* n : names) in.files.push_back({".", n, 0});
  return in;
}

}  // namespace

TEST(BesideUninstaller, ReadsTheLogBesideItAndRemovesThatFileToo) {
  TempDir t;
  const std::string app = t / "Product";
  ASSERT_TRUE(MakeFolder(app));
  for (auto f : {"app.exe", "old.dll", "new.dll"}) ASSERT_TRUE(MakeFile(app + "\\" + f));
  // Two installations beside a program left as it was built (a signed one stays so).
  std::vector<Installation> beside = {Files({"app.exe", "old.dll"}), Files({"app.exe", "new.dll"})};
  const std::string exe = Place(app, {}, &beside);
  EXPECT_EQ(RunUninstaller(exe), 0);
  EXPECT_FALSE(PathExists(app));  // every file, the log file and the program: the folder went too
}

TEST(BesideUninstaller, PrefersTheLogBesideItToItsOwnEnd) {
  TempDir t;
  const std::string app = t / "Product";
  ASSERT_TRUE(MakeFolder(app));
  for (auto f : {"end.dll", "beside.dll"}) ASSERT_TRUE(MakeFile(app + "\\" + f));
  std::vector<Installation> beside = {Files({"beside.dll"})};
  const std::string exe = Place(app, {Files({"end.dll"})}, &beside);
  EXPECT_EQ(RunUninstaller(exe), 0);
  EXPECT_FALSE(PathExists(app + "\\beside.dll"));
  EXPECT_FALSE(PathExists(app + "\\uninstall.dat"));
  EXPECT_TRUE(PathExists(app + "\\end.dll"));  // named only by the log that was not read
}

TEST(BesideUninstaller, RemovesNothingWhenTheLogBesideItIsDamaged) {
  TempDir t;
  const std::string app = t / "Product";
  ASSERT_TRUE(MakeFolder(app));
  ASSERT_TRUE(MakeFile(app + "\\app.exe"));
  struct Case {
    const char* what;
    size_t cut;  // bytes taken off the log file's end
    bool empty;  // the empty log the setup starts the file with, no installation in it
  };
  const Case cases[] = {{"an end record cut off", 3, false}, {"a log file without an installation", 0, true}};
  for (const Case& c : cases) {
    std::vector<Installation> beside;
    if (!c.empty) beside.push_back(Files({"app.exe"}));
    const std::string exe = Place(app, {Files({"app.exe"})}, &beside);
    Bytes log = testsupport::ReadFileBytes(app + "\\uninstall.dat");
    log.resize(log.size() - c.cut);
    ASSERT_TRUE(testsupport::WriteFileBytes(app + "\\uninstall.dat", log));
    EXPECT_EQ(RunUninstaller(exe), 2) << c.what;
    EXPECT_TRUE(PathExists(app + "\\app.exe")) << c.what;
    EXPECT_TRUE(PathExists(app + "\\uninstall.dat")) << c.what;
    EXPECT_TRUE(PathExists(exe)) << c.what;
  }
}
