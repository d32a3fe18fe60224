// winget's manifests for a built setup: what a package manager must know of it (its
// switches, its exit codes, its digest) written from the project and the program file.
#include "winget.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <vector>

#include "format/format.h"
#include "format/messages.h"
#include "model.h"
#include "platform/digest.h"
#include "table_view.h"

namespace fs = std::filesystem;

namespace mksetup {

namespace {

// Ends each of the three manifests by way of `tail`, so they agree; the field names written below
// have to suit it.
constexpr const char* ManifestVersion = "1.6.0";

// The manifest schema's rules for the values the project gives.
bool IdPartChar(unsigned char c) { return c > 0x20 && c != 0x7F && !std::strchr(".\\/:*?\"<>|", c); }
// Unlike an id part, a version may hold dots and blanks, so "1.0 beta" passes. The range test also
// keeps NUL away from strchr, which would find it at the end of the list.
bool VersionChar(unsigned char c) { return c >= 0x20 && c != 0x7F && !std::strchr("\\/:*?\"<>|", c); }

// 2 to 8 parts of 1 to 32 characters, joined by dots, at most 128 in all.
bool GoodId(const std::string& id) {
  // Sizes are bytes here and below, so a character outside ASCII counts more than once.
  if (id.size() > 128) return false;
  size_t parts = 0, length = 0;
  // Runs one step past the end so that the last part is closed like the others: "Example.Hello"
  // counts 7, then 5, and ends with two parts.
  for (size_t i = 0; i <= id.size(); ++i) {
    if (i == id.size() || id[i] == '.') {
      // A length of 0 covers an empty id as well as a leading, doubled or trailing dot.
      if (length == 0 || length > 32) return false;
      ++parts;
      length = 0;
    } else if (!IdPartChar(static_cast<unsigned char>(id[i]))) {
      return false;
    } else {
      ++length;
    }
  }
  return parts >= 2 && parts <= 8;
}

bool GoodVersion(const std::string& v) {
  if (v.empty() || v.size() > 128) return false;
  for (unsigned char c : v)
    if (!VersionChar(c)) return false;
  return true;
}

// A text of the project by its dotted key, read where another table owns it.
std::optional<std::string> ProjectText(const TableView& root, const std::string& key) {
  // A missing path and a value that is not a text both give nullopt, so the caller simply moves on
  // to its next source.
  if (const toml::node* n = root.Table().at_path(key).node())
    if (const auto* s = n->as_string()) return s->get();
  return std::nullopt;
}

// A text of at most `limit` bytes without control characters: a manifest value.
std::string Bounded(const TableView& t, const char* key, std::string value, size_t limit) {
  if (value.empty() || value.size() > limit)
    t.Fail(key, "expected a text of 1 to " + std::to_string(limit) + " bytes");
  // YAML folds a line break inside single quotes, so such a text would not come through as
  // written.
  for (unsigned char c : value)
    if (c < 0x20 || c == 0x7F) t.Fail(key, "the text holds a control character");
  return value;
}

// YAML's single-quoted form: every character as it is, a quote doubled.
std::string Quoted(const std::string& s) {
  // "O'Neil" becomes 'O''Neil'. The quotes also keep a version such as 1.10 from being read as a
  // number; backslashes need no escape in this form.
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("''") : std::string(1, c);
  return q + "'";
}

std::string DigestOf(const std::string& file) {
  // Binary, because the digest must cover the bytes exactly as they are published.
  std::ifstream in(file, std::ios::binary);
  if (!in) throw BuildError("cannot read the setup program \"" + file + "\" for its digest");
  Sha256 s;
  if (!Sha256Begin(s)) throw BuildError("no SHA-256 provider for the manifest's digest");
  std::vector<char> buffer(1 << 20);
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    // The last read usually comes up short and sets the fail bit, yet its bytes count, so gcount
    // decides rather than the stream's state.
    if (in.gcount() > 0) Sha256Add(s, buffer.data(), static_cast<uint32_t>(in.gcount()));
  }
  uint8_t digest[Sha256Size];
  // The loop ends on a read error too; only eof shows that the whole file went into the digest.
  if (!in.eof() || !Sha256End(s, digest)) throw BuildError("cannot read the setup program \"" + file + "\"");
  std::string hex;
  // Room for two hex digits and the NUL.
  char two[3];
  for (uint8_t b : digest) {
    std::snprintf(two, sizeof two, "%02X", b);
    hex += two;
  }
  return hex;
}

void WriteFile(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  // Flushing first brings out errors of buffered writes, which the destructor would swallow. A
  // failed open is caught here too, since the stream stays failed.
  if (!out.flush()) throw BuildError("cannot write \"" + path.string() + "\"");
}

}  // namespace

// Without a [winget] table p.winget stays empty, and WriteWingetManifest later refuses to run.
// Values missing from the table are taken from the rest of the project where it has a matching
// one.
void ReadWinget(const TableView& root, const std::string& product, Project& p) {
  std::optional<TableView> t = root.Sub("winget");
  if (!t) return;
  WingetPackage w;
  w.where = t->At("");
  auto id = t->Text("id");
  if (!id) t->Fail("", "the [winget] table needs id = \"Publisher.Product\"");
  if (!GoodId(*id))
    t->Fail("id", "expected 2 to 8 parts joined by dots, each 1 to 32 characters without blanks or \\/:*?\"<>|, "
                  "for example \"Example.Hello\"");
  w.id = *id;
  // The first source that has a version wins, from the package's own key to the setup's; the later
  // ones are not looked at.
  std::optional<std::string> version = t->Text("version");
  if (!version) version = ProjectText(root, "version");
  if (!version) version = ProjectText(root, "setup.product-version");
  if (!version) version = ProjectText(root, "setup.version");
  if (!version) t->Fail("version", "the package needs a version: winget.version, version, or setup.version");
  // Comes after the fallbacks, so a version taken from [setup] must pass as well, and a fault is
  // reported under winget.version.
  if (!GoodVersion(*version)) t->Fail("version", "the version \"" + *version + "\" holds a character winget refuses");
  w.version = *version;
  std::optional<std::string> publisher = t->Text("publisher");
  if (!publisher) publisher = ProjectText(root, "publisher");
  if (!publisher) publisher = ProjectText(root, "setup.company");
  if (!publisher) t->Fail("publisher", "the package needs a publisher: winget.publisher, publisher, or setup.company");
  w.publisher = Bounded(*t, "publisher", *publisher, 256);
  w.name = Bounded(*t, "name", t->Text("name").value_or(product), 256);
  auto license = t->Text("license");
  if (!license) t->Fail("license", "the package needs license = \"...\" (for example \"MIT\" or \"Proprietary\")");
  w.license = Bounded(*t, "license", *license, 512);
  // A setup.description used here falls under the 256 byte limit too; a project with a longer one
  // has to give short-description.
  std::optional<std::string> summary = t->Text("short-description");
  if (!summary) summary = ProjectText(root, "setup.description");
  w.shortDescription = Bounded(*t, "short-description", summary.value_or(product), 256);
  auto url = t->Text("installer-url");
  if (!url) t->Fail("installer-url", "the package needs installer-url = \"https://...\", where the setup is published");
  if (url->rfind("https://", 0) != 0 || url->size() <= 8)
    t->Fail("installer-url", "expected an https:// address, found \"" + *url + "\"");
  w.installerUrl = Bounded(*t, "installer-url", *url, 2048);
  // When absent, the locale a new WingetPackage starts with stays in place.
  if (auto locale = t->Text("locale")) w.locale = Bounded(*t, "locale", *locale, 20);
  t->Finish();
  // Assigned last, so a Fail on the way leaves p.winget as it was.
  p.winget = std::move(w);
}

// The setup must be in its final form before this call: the digest covers its bytes, and a later
// change to the file, such as signing it, makes the manifest wrong.
std::string WriteWingetManifest(const Project& p, const std::string& setup, const std::string& dir) {
  if (!p.winget) throw BuildError(p.path + ": --winget-manifest needs a [winget] table in the project");
  const WingetPackage& w = *p.winget;
  // Shared by the three manifests, which must name the same package and version.
  std::string head = "PackageIdentifier: " + Quoted(w.id) + "\nPackageVersion: " + Quoted(w.version) + "\n";
  std::string tail = std::string("ManifestVersion: ") + ManifestVersion + "\n";

  // The codes a run ends with, as the project chose them, and what each means to winget.
  struct Code {
    int32_t code;
    const char* response;
  };
  // The project's choice of exit codes decides which set is listed; the standard set has no
  // entries for a full disk, lack of memory or a file in use.
  std::vector<Code> codes;
  if (p.standardExitCodes)
    codes = {{StandardExitRestart, "rebootRequiredToFinish"}, {StandardExitCancelled, "cancelledByUser"}};
  else
    codes = {{ExitRestartNeeded, "rebootRequiredToFinish"}, {MessageNotFinished, "cancelledByUser"},
             {MessageDiskFull, "diskFull"},      {MessageOutOfMemory, "insufficientMemory"},
             {MessageFileInUse, "fileInUse"}};
  // A setup that asks leaves Scope out here, since each installer entry gives its own. Both silent
  // modes use /Q. The double quotes inside the Log and InstallLocation switches keep a path with
  // blanks together once winget has filled in the placeholder.
  std::string installer = head +
                          "InstallerType: exe\n" +
                          (p.scope == "ask" ? std::string() : "Scope: " + p.scope + "\n") +
                          "InstallModes:\n- interactive\n- silent\n- silentWithProgress\n"
                          "InstallerSwitches:\n"
                          "  Silent: /Q\n"
                          "  SilentWithProgress: /Q\n"
                          "  Log: '/L\"<LOGPATH>\"'\n"
                          "  InstallLocation: '/T\"<INSTALLPATH>\"'\n"
                          "UpgradeBehavior: install\n"
                          "ExpectedReturnCodes:\n";
  // A product with an id: the entry's key names it, and a refused downgrade has its code.
  if (p.productIdentity)
    codes.push_back({p.standardExitCodes ? int32_t(StandardExitOtherVersion) : int32_t(MessageDowngradeRefused), "downgrade"});
  // These items belong to the ExpectedReturnCodes key that ends the text above, so no other key
  // may come between.
  for (const Code& c : codes)
    installer += "- InstallerReturnCode: " + std::to_string(c.code) + "\n  ReturnResponse: " + c.response + "\n";
  // A setup that asks its scope is one installer for each, told by its switch.
  std::string digest = DigestOf(setup);
  installer += "Installers:\n";
  for (const char* scope : {"machine", "user"}) {
    // A setup with a fixed scope gets one entry, from the first pass, even when that scope is
    // "user"; its Scope line is already at the top level. The std::string makes this a comparison
    // of text, not of pointers.
    if (p.scope != "ask" && scope != std::string("machine")) break;
    // Both entries of an asking setup carry the same address and digest, as they are one program.
    installer += "- Architecture: " + p.arch + "\n"
                 "  InstallerUrl: " + Quoted(w.installerUrl) + "\n"
                 "  InstallerSha256: " + digest + "\n";
    // The id is read as a C string from its offset in the identity block, so a NUL must end it
    // there.
    if (p.productIdentity)
      installer += "  ProductCode: " +
                   Quoted(reinterpret_cast<const char*>(p.productIdentity->data() + product_identity::Id)) + "\n";
    // Custom is passed along with the mode's own switch, so a silent install for the machine runs
    // with /Q and /ALLUSERS.
    if (p.scope == "ask")
      installer += std::string("  Scope: ") + scope + "\n  InstallerSwitches:\n    Custom: " +
                   (scope == std::string("machine") ? "/ALLUSERS" : "/CURRENTUSER") + "\n";
  }
  installer += "ManifestType: installer\n" + tail;
  std::string locale = head + "PackageLocale: " + Quoted(w.locale) + "\nPublisher: " + Quoted(w.publisher) +
                       "\nPackageName: " + Quoted(w.name) + "\nLicense: " + Quoted(w.license) +
                       "\nShortDescription: " + Quoted(w.shortDescription) + "\nManifestType: defaultLocale\n" + tail;
  // DefaultLocale must match the PackageLocale of the locale manifest; both come from w.locale.
  std::string version = head + "DefaultLocale: " + Quoted(w.locale) + "\nManifestType: version\n" + tail;

  std::error_code ec;
  // A folder that already exists is no error. The digest is computed by now, so an unreadable
  // setup leaves earlier manifests untouched.
  fs::create_directories(dir, ec);
  if (ec) throw BuildError("cannot create the manifest folder \"" + dir + "\": " + ec.message());
  // The names follow winget's pattern for split manifests: Example.Hello with the locale en-US
  // gives Example.Hello.yaml, Example.Hello.installer.yaml and Example.Hello.locale.en-US.yaml.
  const std::string files[3] = {w.id + ".yaml", w.id + ".installer.yaml", w.id + ".locale." + w.locale + ".yaml"};
  WriteFile(fs::path(dir) / files[0], version);
  WriteFile(fs::path(dir) / files[1], installer);
  WriteFile(fs::path(dir) / files[2], locale);
  // Bare file names, without the folder.
  return files[0] + ", " + files[1] + ", " + files[2];
}

}  // namespace mksetup
