// The stub a build takes: without --stub, the smallest of the default stub and its
// variants beside it that holds every method the setup's streams use, file data and
// records, and every feature it uses (a lean variant holds none); a record never brings
// in a decoder that the files do not need.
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
// each of those lean, and files whose names are no variant's (never taken, though they
// are the smallest).
struct StubFolder {
  TempDir dir;
  std::string all = dir / "stubs/setup.exe", zlib = dir / "stubs/setup-zlib.exe",
              bzip2 = dir / "stubs/setup-bzip2.exe", lzma = dir / "stubs/setup-lzma.exe",
              allLean = dir / "stubs/setup-lean.exe", zlibLean = dir / "stubs/setup-zlib-lean.exe",
              bzip2Lean = dir / "stubs/setup-bzip2-lean.exe", lzmaLean = dir / "stubs/setup-lzma-lean.exe";
  StubFolder() {
    fs::create_directories(dir / "stubs");
    testsupport::WriteFileBytes(all, FakeStub(98000, 'A'));
    testsupport::WriteFileBytes(zlib, FakeStub(85000, 'Z'));
    testsupport::WriteFileBytes(bzip2, FakeStub(90000, 'B'));
    testsupport::WriteFileBytes(lzma, FakeStub(89000, 'L'));
    testsupport::WriteFileBytes(allLean, FakeStub(86000, 'a'));
    testsupport::WriteFileBytes(zlibLean, FakeStub(73000, 'z'));
    testsupport::WriteFileBytes(bzip2Lean, FakeStub(78000, 'b'));
    testsupport::WriteFileBytes(lzmaLean, FakeStub(77000, 'l'));
    testsupport::WriteFileBytes(dir / "stubs/setup-old.exe", FakeStub(500, 'O'));
    testsupport::WriteFileBytes(dir / "stubs/setup-lean-zlib.exe", FakeStub(600, 'X'));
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
  testsupport::WriteFileText(f.dir / "project.toml", "product = \"Variants\"\n" + project + "[uninstall]\nprogram = false\n");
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
      {"zlib files and records", "[compression]\nfiles = \"zlib:9\"\n" + text + random, Zlib, &StubFolder::zlibLean},
      {"bzip2 only", "[compression]\nfiles = \"bzip2:9\"\nrecords = \"bzip2:9\"\nsmallest = false\n" + text, Bzip2,
       &StubFolder::bzip2Lean},
      {"bzip2 records, zlib files", "[compression]\nfiles = \"zlib:9\"\nrecords = \"bzip2:9\"\nsmallest = false\n" + text,
       Both, &StubFolder::allLean},
      // 3 MiB in bzip2 cost more than the zlib decoder: stored; 20 tiny files cost less.
      {"bzip2 files, a large one stored", "[compression]\nfiles = \"bzip2:9\"\n" + text + random, Both,
       &StubFolder::allLean},
      {"bzip2 files, tiny ones not stored", "[compression]\nfiles = \"bzip2:9\"\n" + text + tiny, Bzip2,
       &StubFolder::bzip2Lean},
      {"bzip2 files, records asked in zlib", "[compression]\nfiles = \"bzip2:9\"\n" + text, Bzip2, &StubFolder::bzip2Lean},
      {"zlib files, records asked in bzip2", "[compression]\nfiles = \"zlib:9\"\nrecords = \"bzip2:9\"\n" + text, Zlib,
       &StubFolder::zlibLean},
      {"no stream at all", "[compression]\nrecords = \"none\"\n[[directory]]\npath = \"logs\"\n", 0, &StubFolder::zlibLean},
#if defined(TARNEL_WRITER_LZMA)  // the builder compresses LZMA natively only
      // LZMA stores what does not compress itself, and the records (asked in zlib) follow
      // the files into LZMA: the LZMA decoder alone.
      {"LZMA files, a large one that does not compress", "[compression]\nfiles = \"lzma:9\"\n" + text + random, Lzma,
       &StubFolder::lzmaLean},
      {"LZMA files, records asked in bzip2", "[compression]\nfiles = \"lzma:6\"\nrecords = \"bzip2:9\"\n" + tiny,
       Lzma, &StubFolder::lzmaLean},
      {"LZMA files, records asked in zlib without smallest",
       "[compression]\nfiles = \"lzma:9\"\nrecords = \"zlib:9\"\nsmallest = false\n" + text, Lzma | Zlib,
       &StubFolder::allLean},
#endif
  };
  for (const Case& c : cases) {
    StubFolder f;
    Built b = BuildWith(f, c.project, f.all, true);
    EXPECT_EQ(b.report.methods, c.methods) << c.what;
    EXPECT_EQ(b.report.features, 0u) << c.what;
    EXPECT_TRUE(fs::path(b.report.stub) == fs::path(f.*c.stub)) << c.what << ": " << b.report.stub;
    EXPECT_TRUE(StartsWith(b.program, f.*c.stub)) << c.what;
  }
}

// A setup with components or volume URLs takes the full variant of its decoder set; one
// without them the lean variant of the same set.
TEST(BuilderStubVariant, TakesAFullVariantOnlyForTheFeaturesItUses) {
  const std::string text = "[[file]]\nsource = \"src/guide.txt\"\n";
  const std::string components = "[[component]]\nid = \"core\"\n[[file]]\nsource = \"src/guide.txt\"\n"
                                 "component = \"core\"\n";
  // Top-level keys, before the tables; the data passes one volume.
  const std::string web = "volume-size = 1048576\nvolume-url = \"https://mirror.example/{name}\"\n",
                    volumes = "volume-size = 1048576\n", random = "[[file]]\nsource = \"random/random.bin\"\n";
  struct Case {
    const char* what;
    std::string project;
    mksetup::FeatureSet features;
    std::string StubFolder::*stub;
  } cases[] = {
      {"zlib, no feature", "[compression]\nfiles = \"zlib:9\"\n" + text, 0, &StubFolder::zlibLean},
      {"zlib, components", "[compression]\nfiles = \"zlib:9\"\n" + components, FeatureComponents,
       &StubFolder::zlib},
      {"bzip2, components", "[compression]\nfiles = \"bzip2:9\"\nrecords = \"bzip2:9\"\nsmallest = false\n" +
       components, FeatureComponents, &StubFolder::bzip2},
      {"zlib and bzip2, no feature", "[compression]\nfiles = \"zlib:9\"\nrecords = \"bzip2:9\"\nsmallest = false\n" +
       text, 0, &StubFolder::allLean},
      {"zlib and bzip2, components", "[compression]\nfiles = \"zlib:9\"\nrecords = \"bzip2:9\"\nsmallest = false\n" +
       components, FeatureComponents, &StubFolder::all},
      // Volumes alone are no web setup.
      {"zlib, volumes", volumes + "[compression]\nfiles = \"zlib:9\"\n" + text + random, 0, &StubFolder::zlibLean},
      // The default scope and architecture, given, are no feature; any other is (a scope
      // other than the machine's asks for no elevation in the stub's manifest, which these
      // fake stubs have none of: stub_variants.sh builds such setups, and the SetupInfo
      // flags are checked below).
      {"zlib, machine scope on x86", "[install]\nscope = \"machine\"\narch = \"x86\"\n" + text, 0,
       &StubFolder::zlibLean},
      {"zlib, x64", "[install]\narch = \"x64\"\n" + text, FeatureScope, &StubFolder::zlib},
      {"zlib, the background window", "[look]\nmode = \"background\"\n" + text, FeatureBackground,
       &StubFolder::zlib},
      {"zlib, the window", "[look]\nmode = \"window\"\n" + text, 0, &StubFolder::zlibLean},
      {"zlib and bzip2, arm64", "[install]\narch = \"arm64\"\n[compression]\nfiles = \"zlib:9\"\n"
       "records = \"bzip2:9\"\nsmallest = false\n" + text, FeatureScope, &StubFolder::all},
      {"zlib, volume URLs", web + "[compression]\nfiles = \"zlib:9\"\n" + text + random, FeatureWeb,
       &StubFolder::zlib},
#if defined(TARNEL_WRITER_LZMA)
      {"LZMA, no feature", "[compression]\nfiles = \"lzma:9\"\n" + text, 0, &StubFolder::lzmaLean},
      {"LZMA, components and volume URLs", web + "[compression]\nfiles = \"lzma:9\"\n" + components + random,
       FeatureComponents | FeatureWeb, &StubFolder::lzma},
      {"LZMA, x64", "[install]\narch = \"x64\"\n[compression]\nfiles = \"lzma:9\"\n" + text, FeatureScope,
       &StubFolder::lzma},
#endif
  };
  for (const Case& c : cases) {
    StubFolder f;
    Built b = BuildWith(f, c.project, f.all, true);
    EXPECT_EQ(b.report.features, c.features) << c.what;
    EXPECT_TRUE(fs::path(b.report.stub) == fs::path(f.*c.stub)) << c.what << ": " << b.report.stub;
    EXPECT_TRUE(StartsWith(b.program, f.*c.stub)) << c.what;
  }
}

// A lean stub given by --stub to a project that uses a feature: refused before any file
// is written, naming the stub; without the feature it is taken as it is.
TEST(BuilderStubVariant, RefusesALeanStubForAFeatureItLacks) {
  const std::string components = "[[component]]\nid = \"core\"\n[[file]]\nsource = \"src/guide.txt\"\n"
                                 "component = \"core\"\n";
  StubFolder f;
  for (const std::string* lean : {&f.zlibLean, &f.allLean}) {
    try {
      BuildWith(f, components, *lean, false);
      ADD_FAILURE() << *lean << " taken for a setup with components";
    } catch (const std::exception& e) {
      EXPECT_NE(std::string(e.what()).find(*lean), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find("without components"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(fs::exists(f.dir / "setup-out.exe")) << *lean;
  }
  Built plain = BuildWith(f, "[[file]]\nsource = \"src/guide.txt\"\n", f.zlibLean, false);
  EXPECT_TRUE(StartsWith(plain.program, f.zlibLean));
}

// Each further feature's refusal names it. A product id (which needs a version, written
// into the stub: the fake stubs here take none; stub_variants.sh builds one) and
// background pictures per scale (a set for a variant; a single picture per variant is
// none) are features of the project.
TEST(BuilderStubVariant, RefusesALeanStubNamingEachFurtherFeature) {
  const std::string text = "[[file]]\nsource = \"src/guide.txt\"\n";
  struct Case {
    std::string project;
    const char* named;
  } cases[] = {
      {"[install]\narch = \"arm64\"\n" + text, "without scope or architecture"},
      {"[look]\nmode = \"background\"\nmaximised = true\n" + text, "without the background window"},
      {"[install]\narch = \"x64\"\n" + text, "without scope or architecture"},
  };
  StubFolder f;
  for (const Case& c : cases) {
    try {
      BuildWith(f, c.project, f.lzmaLean, false);
      ADD_FAILURE() << c.named << ": the lean stub taken";
    } catch (const std::exception& e) {
      EXPECT_NE(std::string(e.what()).find(c.named), std::string::npos) << e.what();
    }
    EXPECT_FALSE(fs::exists(f.dir / "setup-out.exe")) << c.named;
  }
  mksetup::Project p;
  EXPECT_EQ(mksetup::ProjectFeatures(p), 0u);
  p.productIdentity = Bytes{0, 0, 0, 0, 'i', 'd', 0};
  EXPECT_EQ(mksetup::ProjectFeatures(p), mksetup::FeatureSet(FeatureUpgrades));
  p.productIdentity.reset();
  for (uint32_t flag : {Setup2ScopeUser, Setup2ScopeAsk, Setup2Native64}) {
    p.setupInfo.assign(setup_info::FixedSize, 0);
    StoreU32(p.setupInfo.data() + setup_info::Flags2, flag | Setup2ThemedControls);
    EXPECT_EQ(mksetup::ProjectFeatures(p), mksetup::FeatureSet(FeatureScope)) << flag;
  }
  p.setupInfo.clear();
  p.backgrounds.push_back({1024, 768, Bytes(60, 'B'), {}});
  EXPECT_EQ(mksetup::ProjectFeatures(p), 0u);
  p.backgrounds.push_back({800, 600, Bytes(60, 'B'), {{144, Bytes(40, 0)}}});
  EXPECT_EQ(mksetup::ProjectFeatures(p), mksetup::FeatureSet(FeatureScales));
  EXPECT_STREQ(FeatureName(FeatureScales), "background pictures per scale");
  EXPECT_STREQ(FeatureName(FeatureLarge | FeatureScales), "data beyond 4 GiB");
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
  EXPECT_TRUE(StartsWith(chosen.program, f.zlibLean));
  // A default stub without variants beside it: taken as it is, as a fixed one.
  for (const std::string& v : {f.zlib, f.bzip2, f.lzma, f.allLean, f.zlibLean, f.bzip2Lean, f.lzmaLean}) fs::remove(v);
  Built alone = BuildWith(f, project, f.all, true);
  EXPECT_EQ(alone.report.methods, Both);
  EXPECT_TRUE(StartsWith(alone.program, f.all));
  testsupport::WriteFileBytes(f.zlib, FakeStub(85000, 'Z'));
  // A fixed stub of one decoder, by its name: the records keep to it.
  Built zlibOnly = BuildWith(f, project, f.zlib, false);
  EXPECT_EQ(zlibOnly.report.methods, Zlib);
  EXPECT_TRUE(StartsWith(zlibOnly.program, f.zlib));
}

TEST(BuilderStubVariant, StubNamesTellTheirDecodersAndFeatures) {
  constexpr mksetup::FeatureSet Every = AllFeatures, None = 0;
  struct Case {
    const char* name;
    mksetup::MethodSet holds;
    mksetup::FeatureSet features;
  } cases[] = {
      {"setup.exe", All, Every}, {"/x/setup-zlib.exe", Zlib, Every}, {"setup-bzip2.exe", Bzip2, Every},
      {"setup-bzip2-zlib.exe", Both, Every}, {"setup-lzma.exe", Lzma, Every}, {"my-stub.exe", All, Every},
      {"setup-zlib-old.exe", All, Every}, {"setup-.exe", All, Every},
      {"setup-lean.exe", All, None}, {"/x/setup-zlib-lean.exe", Zlib, None}, {"setup-bzip2-zlib-lean.exe", Both, None},
      {"setup-lzma-lean.exe", Lzma, None},
      // "lean" only last, once, after a decoder list.
      {"setup-lean-zlib.exe", All, Every}, {"setup-zlib-lean-lean.exe", All, Every}, {"setup--lean.exe", All, Every},
      {"setup-old-lean.exe", All, Every},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(mksetup::StubMethods(c.name), c.holds) << c.name;
    EXPECT_EQ(mksetup::StubFeatures(c.name), c.features) << c.name;
  }
}
