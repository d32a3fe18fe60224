// The stub a build takes: without --stub, the smallest of the default stub and its
// variants beside it that holds every method the setup's streams use, file data and
// records; a record never brings in a decoder that the files do not need.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "build.h"
#include "format/format.h"
#include "model.h"
#include "support/testsupport.h"

namespace fs = std::filesystem;
using mksetup::Bytes;
using mksetup::MethodBit;
using testsupport::TempDir;

namespace {

constexpr mksetup::MethodSet Zlib = MethodBit(MethodZlib), Bzip2 = MethodBit(MethodBzip2), Both = Zlib | Bzip2,
                              Lzma = MethodBit(MethodLzma), All = Both | Lzma;

// A stub of `size` bytes that no other one starts like.
Bytes FakeStub(size_t size, uint8_t fill) {
  Bytes b(size, fill);
  b[0] = 'M';
  b[1] = 'Z';
  return b;
}

// The stub folder of a build, sized like the real ones: every decoder, each one alone,
// and a file whose name is no decoder list (never taken, though it is the smallest).
struct StubFolder {
  TempDir dir;
  std::string all = dir / "stubs/setup.exe", zlib = dir / "stubs/setup-zlib.exe",
              bzip2 = dir / "stubs/setup-bzip2.exe", lzma = dir / "stubs/setup-lzma.exe";
  StubFolder() {
    fs::create_directories(dir / "stubs");
    testsupport::WriteFileBytes(all, FakeStub(98000, 'A'));
    testsupport::WriteFileBytes(zlib, FakeStub(85000, 'Z'));
    testsupport::WriteFileBytes(bzip2, FakeStub(90000, 'B'));
    testsupport::WriteFileBytes(lzma, FakeStub(89000, 'L'));
    testsupport::WriteFileBytes(dir / "stubs/setup-old.exe", FakeStub(500, 'O'));
  }
};

// Text that compresses; tiny files and random bytes, which do not (stored, as zlib streams
// of stored blocks, unless their own streams make the smaller setup).
void MakeSources(const TempDir& dir) {
  for (const char* sub : {"src/many", "tiny", "random"}) fs::create_directories(dir / sub);
  for (int i = 0; i < 20; ++i) testsupport::WriteFileText(dir / ("tiny/t" + std::to_string(i) + ".txt"), "t\n");
  std::string text;
  for (int i = 0; i < 5000; ++i) text += "line " + std::to_string(i % 89) + " of the guide\n";
  testsupport::WriteFileText(dir / "src/guide.txt", text);
  for (int i = 0; i < 300; ++i)
    testsupport::WriteFileText(dir / ("src/many/component-module-" + std::to_string(i) + "-resources.txt"),
                               "part " + std::to_string(i) + "\n");
  Bytes random(3 << 20);
  uint32_t x = 99;
  for (uint8_t& b : random) b = uint8_t((x = x * 1103515245u + 12345u) >> 24);
  testsupport::WriteFileBytes(dir / "random/random.bin", random);
  // The item table carries the files' times: the same on every run, so are the streams.
  const std::chrono::sys_seconds day = std::chrono::sys_days(std::chrono::year(2001) / 2 / 3);
  const fs::file_time_type when = fs::file_time_type::clock::from_sys(day);
  for (const auto& e : fs::recursive_directory_iterator(dir.path))
    if (e.is_regular_file()) fs::last_write_time(e.path(), when);
}

struct Built {
  mksetup::BuildReport report;
  Bytes program;
};

Built BuildWith(const StubFolder& f, const std::string& project, const std::string& stub, bool variants) {
  if (!fs::exists(f.dir / "src")) MakeSources(f.dir);
  testsupport::WriteFileText(f.dir / "project.toml", "product = \"Variants\"\n[uninstall]\nprogram = false\n" + project);
  mksetup::Project p = mksetup::LoadProject(f.dir / "project.toml", {});
  mksetup::BuildOptions o;
  o.output = f.dir / "setup-out.exe";
  o.stub = stub;
  o.stubVariants = variants;
  Built b{mksetup::BuildSetup(p, o), testsupport::ReadFileBytes(o.output)};
  return b;
}

bool StartsWith(const Bytes& program, const std::string& stubPath) {
  Bytes stub = testsupport::ReadFileBytes(stubPath);
  return program.size() > stub.size() && std::equal(stub.begin(), stub.end(), program.begin());
}

}  // namespace

TEST(BuilderStubVariant, TakesTheSmallestStubThatHoldsEveryMethod) {
  const std::string text = "[[file]]\nsource = \"src/guide.txt\"\n", random = "[[file]]\nsource = \"random/random.bin\"\n",
                    tiny = "[[file]]\nsource = \"tiny/*\"\n";
  struct Case {
    const char* what;
    std::string project;
    mksetup::MethodSet methods;
    std::string StubFolder::*stub;
  } cases[] = {
      {"zlib files and records", "[compression]\nfiles = \"zlib:9\"\n" + text + random, Zlib, &StubFolder::zlib},
      {"bzip2 only", "[compression]\nfiles = \"bzip2:9\"\nrecords = \"bzip2:9\"\nsmallest = false\n" + text, Bzip2,
       &StubFolder::bzip2},
      {"bzip2 records, zlib files", "[compression]\nfiles = \"zlib:9\"\nrecords = \"bzip2:9\"\nsmallest = false\n" + text,
       Both, &StubFolder::all},
      // 3 MiB in bzip2 cost more than the zlib decoder: stored; 20 tiny files cost less.
      {"bzip2 files, a large one stored", "[compression]\nfiles = \"bzip2:9\"\n" + text + random, Both,
       &StubFolder::all},
      {"bzip2 files, tiny ones not stored", "[compression]\nfiles = \"bzip2:9\"\n" + text + tiny, Bzip2,
       &StubFolder::bzip2},
      {"bzip2 files, records asked in zlib", "[compression]\nfiles = \"bzip2:9\"\n" + text, Bzip2, &StubFolder::bzip2},
      {"zlib files, records asked in bzip2", "[compression]\nfiles = \"zlib:9\"\nrecords = \"bzip2:9\"\n" + text, Zlib,
       &StubFolder::zlib},
      {"no stream at all", "[compression]\nrecords = \"none\"\n[[directory]]\npath = \"logs\"\n", 0, &StubFolder::zlib},
#if defined(TARNEL_WRITER_LZMA)  // the builder compresses LZMA natively only
      // LZMA stores what does not compress itself, and the records (asked in zlib) follow
      // the files into LZMA: the LZMA decoder alone.
      {"LZMA files, a large one that does not compress", "[compression]\nfiles = \"lzma:9\"\n" + text + random, Lzma,
       &StubFolder::lzma},
      {"LZMA files, records asked in bzip2", "[compression]\nfiles = \"lzma:6\"\nrecords = \"bzip2:9\"\n" + tiny,
       Lzma, &StubFolder::lzma},
      {"LZMA files, records asked in zlib without smallest",
       "[compression]\nfiles = \"lzma:9\"\nrecords = \"zlib:9\"\nsmallest = false\n" + text, Lzma | Zlib,
       &StubFolder::all},
#endif
  };
  for (const Case& c : cases) {
    StubFolder f;
    Built b = BuildWith(f, c.project, f.all, true);
    EXPECT_EQ(b.report.methods, c.methods) << c.what;
    EXPECT_TRUE(fs::path(b.report.stub) == fs::path(f.*c.stub)) << c.what << ": " << b.report.stub;
    EXPECT_TRUE(StartsWith(b.program, f.*c.stub)) << c.what;
  }
}

TEST(BuilderStubVariant, RecordsTakeTheOtherMethodOnlyWhenTheStubHoldsItAnyway) {
  // Many similar names: the item table comes out smaller in bzip2 than in zlib.
  const std::string project = "[compression]\nfiles = \"zlib:9\"\n[[file]]\nsource = \"src/many/*\"\n";
  StubFolder f;
  Built fixed = BuildWith(f, project, f.all, false);  // --stub: taken as it is, both decoders
  EXPECT_EQ(fixed.report.methods, Both);
  EXPECT_TRUE(fs::path(fixed.report.stub) == fs::path(f.all)) << fixed.report.stub;
  EXPECT_TRUE(StartsWith(fixed.program, f.all));
  Built chosen = BuildWith(f, project, f.all, true);
  EXPECT_EQ(chosen.report.methods, Zlib);
  EXPECT_TRUE(StartsWith(chosen.program, f.zlib));
  // A default stub without variants beside it: taken as it is, as a fixed one.
  for (const std::string& v : {f.zlib, f.bzip2, f.lzma}) fs::remove(v);
  Built alone = BuildWith(f, project, f.all, true);
  EXPECT_EQ(alone.report.methods, Both);
  EXPECT_TRUE(StartsWith(alone.program, f.all));
  testsupport::WriteFileBytes(f.zlib, FakeStub(85000, 'Z'));
  // A fixed stub of one decoder, by its name: the records keep to it.
  Built zlibOnly = BuildWith(f, project, f.zlib, false);
  EXPECT_EQ(zlibOnly.report.methods, Zlib);
  EXPECT_TRUE(StartsWith(zlibOnly.program, f.zlib));
}

TEST(BuilderStubVariant, StubNamesTellTheirDecoders) {
  struct Case {
    const char* name;
    mksetup::MethodSet holds;
  } cases[] = {
      {"setup.exe", All}, {"/x/setup-zlib.exe", Zlib}, {"setup-bzip2.exe", Bzip2}, {"setup-bzip2-zlib.exe", Both},
      {"setup-lzma.exe", Lzma}, {"my-stub.exe", All}, {"setup-zlib-old.exe", All}, {"setup-.exe", All},
  };
  for (const Case& c : cases) EXPECT_EQ(mksetup::StubMethods(c.name), c.holds) << c.name;
}
