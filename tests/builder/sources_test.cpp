// Source patterns over a real folder tree: files, folders, '*', '?' and '**', sorted
// results, and the reason when a pattern names nothing.
#include <gtest/gtest.h>

#include <filesystem>

#include "sources.h"
#include "support/testsupport.h"

namespace fs = std::filesystem;

TEST(BuilderSources, PatternsNameTheirFilesInSortedOrder) {
  testsupport::TempDir dir;
  // Two kinds of file on three levels, so a pattern that goes too deep or not deep enough changes
  // the result.
  for (const char* name : {"a.txt", "b.dll", "sub/c.txt", "sub/deep/d.txt", "sub/e.dll"}) {
    fs::path p = fs::path(dir.path) / name;
    fs::create_directories(p.parent_path());
    ASSERT_TRUE(testsupport::WriteFileText(p.string(), name));
  }
  struct Case {
    std::string pattern;
    std::string expect;  // the relative paths, or "error: " and the reason
  };
  // Builds the full path in the system's own spelling, as the error messages quote it.
  auto in = [&](const char* name) { return (fs::path(dir.path) / name).string(); };
  const Case cases[] = {
      {"a.txt", "a.txt"},
      {"sub/deep/d.txt", "d.txt"},
      {"sub", "c.txt deep/d.txt e.dll"},
      {"sub/**", "c.txt deep/d.txt e.dll"},
      {"*.txt", "a.txt"},
      {"**/*.dll", "b.dll sub/e.dll"},
      {"**/*.txt", "a.txt sub/c.txt sub/deep/d.txt"},
      {"s?b/*.txt", "sub/c.txt"},
      {"sub/d*/*", "deep/d.txt"},
      {"sub\\deep\\*.txt", "d.txt"},
      {"nothing.txt", "error: the source \"" + in("nothing.txt") + "\" does not exist"},
      {"*.none", "error: no file matches \"*.none\""},
      {"missing/*.txt", "error: the folder \"" + in("missing") + "\" does not exist"},
#ifndef _WIN32
      {dir.path + "/sub/*.dll", "e.dll"},  // an absolute pattern (a POSIX path)
#endif
  };
  for (const Case& c : cases) {
    std::string error;
    std::vector<mksetup::SourceFile> found = mksetup::ExpandSource(dir.path, c.pattern, error);
    std::string got;
    for (const mksetup::SourceFile& f : found) {
      // Joined in the order returned, so a wrong order fails the comparison too.
      got += (got.empty() ? "" : " ") + f.relative;
      EXPECT_TRUE(fs::is_regular_file(f.file)) << f.file;
    }
    if (!error.empty()) {
      // An error and a list of files must not come together.
      EXPECT_TRUE(found.empty()) << c.pattern;
      got = "error: " + error;
    }
    EXPECT_EQ(got, c.expect) << c.pattern;
  }
}
