// The mksetup command: exit status, messages and output files.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/testsupport.h"

namespace fs = std::filesystem;
using testsupport::TempDir;

namespace {

// Runs the mksetup program through the shell and judges it from outside, by exit status, printed
// text and the files left behind. Each test fills a temporary folder with a stub, input files and
// project files, then hands their paths to Mksetup and reads the ToolRun it returns. The tests
// expect status 0 for success, 1 for a refused project and 2 for a wrong command line. Runs within
// a test share one output name, so their order matters: a later build meets what an earlier one
// left.
struct ToolRun {
  int status;
  std::string output;  // stdout and stderr
};

// The redirection empties log.txt at each run, so the text is that of this run alone. Paths go in
// unquoted, so the folder's path must hold no blanks or shell characters. A shell that does not
// exit normally gives -1, a status no test expects.
ToolRun Mksetup(const TempDir& dir, const std::string& args) {
  std::string log = dir / "log.txt";
  std::string cmd = std::string(MKSETUP_TOOL) + " " + args + " >" + log + " 2>&1";
  int r = std::system(cmd.c_str());
  std::vector<unsigned char> text = testsupport::ReadFileBytes(log);
  return {WIFEXITED(r) ? WEXITSTATUS(r) : -1, std::string(text.begin(), text.end())};
}

}  // namespace

TEST(BuilderCli, StatusMessagesAndOutputFiles) {
  TempDir dir;
  testsupport::WriteFileBytes(dir / "stub.exe", std::vector<unsigned char>(2048, 0));
  std::vector<unsigned char> noise(200000);
  unsigned x = 12345;
  // The fixed seed gives the same bytes in every run; unsigned arithmetic wraps, and the shift
  // keeps the top byte of a 32-bit state.
  for (unsigned char& b : noise) b = (unsigned char)((x = x * 1103515245u + 12345u) >> 24);
  testsupport::WriteFileBytes(dir / "a.txt", noise);  // does not compress: needs volumes
  testsupport::WriteFileText(dir / "good.toml", "product = \"P\"\nvolume-size = 65536\n[[file]]\nsource = \"a.txt\"\n");
  testsupport::WriteFileText(dir / "bad.toml", "product = \"P\"\n[[file]]\nsource = \"missing.txt\"\n");
  const std::string out = dir / "setup.exe", stub = " --stub " + (dir / "stub.exe");

  ToolRun help = Mksetup(dir, "--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.output.find("usage: mksetup"), std::string::npos);
  EXPECT_EQ(Mksetup(dir, "--version").status, 0);
  EXPECT_EQ(Mksetup(dir, "").status, 2);
  EXPECT_EQ(Mksetup(dir, "--frobnicate x.toml").status, 2);

  ToolRun bad = Mksetup(dir, (dir / "bad.toml") + stub + " -o " + out);
  EXPECT_EQ(bad.status, 1);
  // 3:10 is the opening quote of the value, after the nine characters of "source = " on the third
  // line.
  EXPECT_NE(bad.output.find("bad.toml:3:10: file[0].source: the source"), std::string::npos) << bad.output;
  EXPECT_FALSE(fs::exists(out));

  // A build with volumes; -D shrinks them, and the volume left over is removed.
  ToolRun good = Mksetup(dir, (dir / "good.toml") + stub + " -q -o " + out + " -D volume-size=1000000");
  EXPECT_EQ(good.status, 0) << good.output;
  EXPECT_TRUE(good.output.empty()) << good.output;  // -q: nothing on success
  ToolRun small = Mksetup(dir, (dir / "good.toml") + stub + " -o " + out);
  EXPECT_EQ(small.status, 0) << small.output;
  EXPECT_NE(small.output.find("setup.exe: 1 files"), std::string::npos) << small.output;
  EXPECT_TRUE(fs::exists(dir / "setup.D01"));
  // With 1000000 bytes to a volume, the 200000 bytes of a.txt need no second one. The 65536 build
  // must run first, or there would be no setup.D01 whose removal could be seen.
  ToolRun big = Mksetup(dir, (dir / "good.toml") + stub + " -q -o " + out + " -D volume-size=1000000");
  EXPECT_EQ(big.status, 0);
  EXPECT_FALSE(fs::exists(dir / "setup.D01"));
  for (const auto& e : fs::directory_iterator(dir.path))
    EXPECT_EQ(e.path().string().find(".part"), std::string::npos) << e.path();
}

// A product id or version that cannot be one stops the build with file:line:key, and an
// existing setup of the same name stays as it was.
TEST(BuilderCli, BadProductIdOrVersionWritesNothing) {
  TempDir dir;
  testsupport::WriteFileBytes(dir / "stub.exe", std::vector<unsigned char>(2048, 0));
  testsupport::WriteFileBytes(dir / "u.exe", std::vector<unsigned char>(64, 'u'));
  testsupport::WriteFileText(dir / "a.txt", "a");
  const std::string out = dir / "setup.exe", stub = " --stub " + (dir / "stub.exe");
  testsupport::WriteFileText(out, "the user's earlier build");
  // Appended after each case's text, because TOML root keys must stand before the first table
  // header.
  const std::string items = "[uninstall]\nprogram = \"u.exe\"\n[[file]]\nsource = \"a.txt\"\n";
  struct Case {
    const char* project;
    const char* expect;
  } cases[] = {
      {"product = \"P\"\nproduct-id = \"A\\\\B\"\nversion = \"1.0\"\n", "bad.toml:2:14: product-id: the product id names a registry key"},
      {"product = \"P\"\nproduct-id = \"A\"\nversion = \"1.0-rc1\"\n", "bad.toml:3:11: version: \"1.0-rc1\" is no version"},
  };
  for (const Case& c : cases) {
    testsupport::WriteFileText(dir / "bad.toml", std::string(c.project) + items);
    ToolRun r = Mksetup(dir, (dir / "bad.toml") + stub + " -o " + out);
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find(c.expect), std::string::npos) << r.output;
    std::vector<unsigned char> kept = testsupport::ReadFileBytes(out);
    EXPECT_EQ(std::string(kept.begin(), kept.end()), "the user's earlier build");
  }
  for (const auto& e : fs::directory_iterator(dir.path))
    EXPECT_EQ(e.path().string().find(".part"), std::string::npos) << e.path();
}
