// What package managers read of a setup: the exit-code choice reaching the archive, the
// [winget] table's checks, and the manifests written for a built program file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "model.h"
#include "platform/digest.h"
#include "support/testsupport.h"

namespace fs = std::filesystem;
using mksetup::BuildError;
using mksetup::LoadProject;
using mksetup::Project;
using testsupport::TempDir;

namespace {

std::string Write(const TempDir& dir, const std::string& name, const std::string& text) {
  fs::path p = fs::path(dir.path) / name;
  std::ofstream(p, std::ios::binary) << text;
  return p.string();
}

// Reads the whole file unchanged, so line ends and zero bytes count in the digest and in the
// searches. A file that cannot be opened gives an empty text: a missing manifest is noticed by the
// checks that expect a fragment, not by those that expect its absence.
std::string Read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The text ends inside [winget], so a line appended to it becomes a key of that table. Top-level
// keys such as exit-codes or product-id have to be put in front.
const char Package[] =
    "product = \"Hello\"\n"
    "[setup]\nversion = \"1.2.0.0\"\ncompany = \"Example Ltd\"\n"
    "[winget]\nid = \"Example.Hello\"\nlicense = \"MIT\"\n"
    "installer-url = \"https://downloads.example.com/hello-setup.exe\"\n";

}  // namespace

// Leaving the key out means the same as "setup". The choice is checked twice, in the loaded
// project and in the flag word that the setup info carries.
TEST(BuilderPackage, ExitCodesChooseTheSetupInfoFlag) {
  struct Case {
    const char* line;
    bool standard;
  };
  for (const Case& c : {Case{"", false}, Case{"exit-codes = \"setup\"\n", false},
                        Case{"exit-codes = \"standard\"\n", true}}) {
    TempDir dir;
    Project p = LoadProject(Write(dir, "project.toml", std::string("product = \"P\"\n") + c.line), {});
    EXPECT_EQ(p.standardExitCodes, c.standard) << c.line;
    EXPECT_EQ((LoadU32(p.setupInfo.data() + setup_info::Flags2) & Setup2StandardExitCodes) != 0, c.standard) << c.line;
  }
}

// The entry's details go with the entry: an archive without one carries none.
TEST(BuilderPackage, ProductInfoComesWithTheUninstallEntry) {
  TempDir dir;
  std::string details = "product = \"P\"\nversion = \"2.1\"\npublisher = \"Ex\"\nhelp-url = \"https://h.example/\"\n";
  Project with = LoadProject(Write(dir, "project.toml", details), {}, Write(dir, "u.exe", "MZ"));
  // Replaces project.toml, which is fine because the first project is already loaded. This one
  // passes no uninstaller, as it has no entry.
  Project without = LoadProject(Write(dir, "project.toml", details + "[uninstall]\nentry = false\n"), {});
  ASSERT_TRUE(with.productInfo);
  EXPECT_FALSE(without.productInfo);
  const auto& b = *with.productInfo;
  // Equality shows that exactly these two flags are set.
  EXPECT_EQ(LoadU32(b.data() + product_info::Flags), uint32_t(ProductNoModify | ProductNoRepair));
  std::string texts(b.begin() + product_info::Texts, b.end());
  // The texts follow one another, each closed by a zero byte. A text the project does not give
  // still takes its place as a lone zero, which is why two stand after "Ex"; dropping it would
  // shift the address into the wrong place. The length is explicit because the literal would
  // otherwise end after "2.1": 4 + 3 + 1 + 19 bytes make 27.
  EXPECT_EQ(texts, std::string("2.1\0Ex\0\0https://h.example/\0", 27));
}

// Package gives only id, license and installer-url in [winget]. Version and publisher come from
// [setup], where the latter is called company; name and short description both fall back to the
// product, and the locale to en-US.
TEST(BuilderPackage, WingetTableTakesDefaultsFromTheSetupTable) {
  TempDir dir;
  Project p = LoadProject(Write(dir, "project.toml", Package), {});
  ASSERT_TRUE(p.winget);
  EXPECT_EQ(p.winget->id, "Example.Hello");
  EXPECT_EQ(p.winget->version, "1.2.0.0");
  EXPECT_EQ(p.winget->publisher, "Example Ltd");
  EXPECT_EQ(p.winget->name, "Hello");
  EXPECT_EQ(p.winget->shortDescription, "Hello");
  EXPECT_EQ(p.winget->locale, "en-US");
}

TEST(BuilderPackage, RefusedPackageValuesNameFileLineAndKey) {
  struct Case {
    const char* what;
    std::string project;
    const char* expect;
  };
  const std::string base = "product = \"P\"\n[winget]\n";
  // The two required keys that most cases are not about, so that the refusal comes from the key
  // under test. The cases on a missing licence, a plain http address or a missing address write
  // these lines out themselves, since adding this text would supply what they leave out.
  const std::string good = "license = \"MIT\"\ninstaller-url = \"https://x.example/s.exe\"\n";
  // Only the first case pins line and column; the others pin the key and mostly the start of the
  // wording. The id has to have 2 to 8 parts, and a part of 33 characters is too long. The
  // misspelt "licence" stands beside a correct license, so the unknown key itself is what gets
  // refused.
  const Case cases[] = {
      {"unknown exit codes", "product = \"P\"\nexit-codes = \"msi\"\n", "2:14: exit-codes: unknown value \"msi\""},
      {"publisher outside the code page", "product = \"P\"\nencoding = \"windows-1252\"\npublisher = \"\\u4e2d\"\n",
       "publisher: the text holds a character that Windows-1252 cannot represent"},
      {"version with a tab", "product = \"P\"\nversion = \"1\\t2\"\n", "version: the text holds a control character"},
      {"address too long", "product = \"P\"\nurl = \"" + std::string(1100, 'u') + "\"\n", "url: the text is 1100 bytes"},
      {"no id", base + "version = \"1\"\npublisher = \"X\"\n" + good, "winget: the [winget] table needs id"},
      {"id of one part", base + "id = \"Hello\"\nversion = \"1\"\npublisher = \"X\"\n" + good, "winget.id: expected 2 to 8"},
      {"id with a blank", base + "id = \"Ex ample.Hello\"\nversion = \"1\"\npublisher = \"X\"\n" + good, "winget.id:"},
      {"id part too long", base + "id = \"E." + std::string(33, 'h') + "\"\nversion = \"1\"\npublisher = \"X\"\n" + good,
       "winget.id:"},
      {"no version", base + "id = \"E.H\"\npublisher = \"X\"\n" + good, "winget.version: the package needs a version"},
      {"version with a slash", base + "id = \"E.H\"\nversion = \"1/2\"\npublisher = \"X\"\n" + good, "winget.version:"},
      {"no publisher", base + "id = \"E.H\"\nversion = \"1\"\n" + good, "winget.publisher: the package needs a publisher"},
      {"no licence", base + "id = \"E.H\"\nversion = \"1\"\npublisher = \"X\"\ninstaller-url = \"https://x/s.exe\"\n",
       "winget.license: the package needs license"},
      {"plain http", base + "id = \"E.H\"\nversion = \"1\"\npublisher = \"X\"\nlicense = \"MIT\"\n"
                            "installer-url = \"http://x.example/s.exe\"\n", "winget.installer-url: expected an https://"},
      {"no url", base + "id = \"E.H\"\nversion = \"1\"\npublisher = \"X\"\nlicense = \"MIT\"\n",
       "winget.installer-url: the package needs installer-url"},
      {"control character", base + "id = \"E.H\"\nversion = \"1\"\npublisher = \"X\\u0007\"\n" + good,
       "winget.publisher: the text holds a control character"},
      {"misspelt key", base + "id = \"E.H\"\nversion = \"1\"\npublisher = \"X\"\nlicence = \"MIT\"\n" + good,
       "winget.licence: unknown key"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    std::string path = Write(dir, "project.toml", c.project);
    try {
      LoadProject(path, {});
      // Runs only if the project loaded without an exception, and names the case, as the loop
      // gives no other trace of it.
      ADD_FAILURE() << c.what << ": accepted";
    } catch (const BuildError& e) {
      std::string m = e.what();
      EXPECT_EQ(m.rfind(path + ":", 0), 0u) << c.what << ": " << m;
      EXPECT_NE(m.find(c.expect), std::string::npos) << c.what << ": " << m;
    }
  }
}

// The manifests name the program file by its SHA-256 and its codes by the project's choice.
TEST(BuilderPackage, ManifestsCarryTheDigestAndTheChosenCodes) {
  for (bool standard : {false, true}) {
    TempDir dir;
    // The exit-codes line goes before Package because behind it the key would fall into [winget].
    Project p = LoadProject(Write(dir, "project.toml", std::string(standard ? "exit-codes = \"standard\"\n" : "") + Package), {});
    // The manifest needs only the file's bytes for the digest, so no valid program is necessary.
    std::string setup = Write(dir, "setup.exe", std::string("MZ not a real program, only bytes to digest\n"));
    // The folder does not exist yet: WriteWingetManifest has to create it for the three reads
    // below to find anything.
    fs::path out = fs::path(dir.path) / "manifests";
    mksetup::WriteWingetManifest(p, setup, out.string());
    // All three file names derive from the package id, and the locale's file carries its language
    // as well.
    std::string installer = Read(out / "Example.Hello.installer.yaml");
    std::string locale = Read(out / "Example.Hello.locale.en-US.yaml");
    std::string version = Read(out / "Example.Hello.yaml");

    Sha256 s;
    ASSERT_TRUE(Sha256Begin(s));
    // The digest is computed again from the bytes on disk, so the manifest is compared with the
    // file itself and not with the text passed to Write.
    std::string bytes = Read(setup);
    Sha256Add(s, bytes.data(), uint32_t(bytes.size()));
    uint8_t d[Sha256Size];
    ASSERT_TRUE(Sha256End(s, d));
    char hex[2 * Sha256Size + 1];
    // Each step writes two upper-case digits and a zero, hence the size 3. The next step
    // overwrites that zero, and the last one lands in the extra byte of the array.
    for (uint32_t i = 0; i < Sha256Size; ++i) snprintf(hex + 2 * i, 3, "%02X", d[i]);
    EXPECT_NE(installer.find(std::string("InstallerSha256: ") + hex + "\n"), std::string::npos) << installer;
    EXPECT_NE(installer.find("ManifestType: installer\n"), std::string::npos);
    EXPECT_NE(locale.find("ManifestType: defaultLocale\n"), std::string::npos);
    EXPECT_NE(version.find("DefaultLocale: 'en-US'\n"), std::string::npos);
    EXPECT_EQ(installer.find("InstallerReturnCode: 1602") != std::string::npos, standard) << installer;
    // The line end is part of the search because "15" would also match the start of a longer code.
    // The two checks are opposites: each choice of codes must bring its own number and leave out
    // the other's.
    EXPECT_EQ(installer.find("InstallerReturnCode: 15\n") != std::string::npos, !standard) << installer;
  }
}

// The installer manifest names the scope and architecture of [install]; a setup that asks
// its scope is one installer for each, told apart by its switch.
TEST(BuilderPackage, ManifestsNameScopeAndArchitecture) {
  // Package without its product line. The [install] table is inserted between product and the
  // rest; a product line after that header would be read as a key of [install].
  const std::string rest = std::string(Package).substr(std::string("product = \"Hello\"\n").size());
  // With one scope, Scope appears without a switch. With "ask" each installer has an indented
  // Scope followed directly by its own switch, and the multi-line fragments check that the pairs
  // belong together. The absent "\nScope:" looks for an unindented Scope, which would apply to the
  // whole manifest; the indented ones do not match it.
  const struct {
    const char* table;
    std::vector<std::string> present, absent;
  } cases[] = {
      {"", {"Scope: machine\n", "- Architecture: x86\n"}, {"Scope: user", "Custom:"}},
      {"[install]\nscope = \"user\"\narch = \"x64\"\n", {"Scope: user\n", "- Architecture: x64\n"},
       {"Scope: machine", "Custom:"}},
      {"[install]\nscope = \"ask\"\narch = \"arm64\"\n",
       {"- Architecture: arm64\n", "  Scope: machine\n  InstallerSwitches:\n    Custom: /ALLUSERS\n",
        "  Scope: user\n  InstallerSwitches:\n    Custom: /CURRENTUSER\n"},
       {"\nScope:"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.table);
    TempDir dir;
    Project p = LoadProject(Write(dir, "project.toml", std::string("product = \"Hello\"\n") + c.table + rest), {});
    std::string setup = Write(dir, "setup.exe", "MZ bytes");
    fs::path out = fs::path(dir.path) / "manifests";
    mksetup::WriteWingetManifest(p, setup, out.string());
    std::string installer = Read(out / "Example.Hello.installer.yaml");
    for (const std::string& s : c.present) EXPECT_NE(installer.find(s), std::string::npos) << s << "\n" << installer;
    for (const std::string& s : c.absent) EXPECT_EQ(installer.find(s), std::string::npos) << s << "\n" << installer;
  }
}

// The manifests put texts in single quotes, where YAML writes a quote as two: Bob's becomes
// 'Bob''s'. The appended name belongs to [winget] and overrides the default taken from the
// product.
TEST(BuilderPackage, QuotesInTextsAreDoubled) {
  TempDir dir;
  Project p = LoadProject(Write(dir, "project.toml", std::string(Package) + "name = \"Bob's Hello\"\n"), {});
  std::string setup = Write(dir, "setup.exe", "x");
  mksetup::WriteWingetManifest(p, setup, dir.path);
  EXPECT_NE(Read(fs::path(dir.path) / "Example.Hello.locale.en-US.yaml").find("PackageName: 'Bob''s Hello'\n"),
            std::string::npos);
}

// A product with an id gives winget the entry's key (ProductCode) and the code of a
// refused downgrade, in either choice of codes; a product without one neither.
TEST(BuilderPackage, ProductIdGivesTheProductCodeAndTheDowngradeCode) {
  struct Case {
    const char* lines;
    const char* code;  // the downgrade's line; null: none
  };
  // These lines stand before Package and are therefore top-level. The version is needed there
  // because a product id is refused without one. The downgrade's code depends on exit-codes: 40 by
  // default, 1638 with "standard".
  const Case cases[] = {
      {"", nullptr},
      {"product-id = \"{1234-AB}\"\nversion = \"1.2\"\n", "- InstallerReturnCode: 40\n  ReturnResponse: downgrade\n"},
      {"product-id = \"{1234-AB}\"\nversion = \"1.2\"\nexit-codes = \"standard\"\n",
       "- InstallerReturnCode: 1638\n  ReturnResponse: downgrade\n"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    Project p = LoadProject(Write(dir, "project.toml", std::string(c.lines) + Package), {}, Write(dir, "u.exe", "MZ"));
    std::string setup = Write(dir, "setup.exe", "x");
    mksetup::WriteWingetManifest(p, setup, dir.path);
    std::string installer = Read(fs::path(dir.path) / "Example.Hello.installer.yaml");
    // Downgrade response and product code come together or not at all, so both are compared with
    // the same condition.
    EXPECT_EQ(installer.find("ReturnResponse: downgrade") != std::string::npos, c.code != nullptr) << installer;
    EXPECT_EQ(installer.find("  ProductCode: '{1234-AB}'\n") != std::string::npos, c.code != nullptr) << installer;
    if (c.code) {
      // The fragment spans two lines, which ties the number to the downgrade response and not
      // merely to some entry in the list.
      EXPECT_NE(installer.find(c.code), std::string::npos) << installer;
    }
  }
}
