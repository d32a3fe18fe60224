// The setup program's own icon and version block ([setup]), read back from the built
// files with icoutils' wrestool: the icon images are the .ico file's, the version
// strings are the project's, the other resources and the relocations are the stub's,
// the headers agree with the new layout and the archive still starts inside the scan
// window. Bad input names its key and writes nothing.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "build.h"
#include "format/format.h"
#include "format/pe_image.h"
#include "format/uninstall_log.h"
#include "model.h"
#include "pe_resources.h"
#include "pe_version.h"
#include "support/testsupport.h"

namespace fs = std::filesystem;
using mksetup::Bytes;
using testsupport::TempDir;

namespace {

// The uninstaller's build ends it with this empty log (uninstaller/append_log_start.sh).
const Bytes EmptyLog = {0x38, 0x12, 0, 0, 8, 0, 0, 0, 'U', 'L', 'O', 'G', 1, 0, 0, 0,
                        0x7F, 0x7F, 0, 0, 0, 0, 0, 0};

// Standard error is merged into the returned text, so a failing tool's message shows up where a
// test prints the output or compares it. status gets the exit code, or -1 when the command did not
// exit normally, for example on a signal.
std::string Shell(const std::string& cmd, int* status = nullptr) {
  std::string out;
  FILE* p = popen((cmd + " 2>&1").c_str(), "r");
  if (!p) return out;
  // The output may be binary, a raw icon for instance, so each block is appended by its length and
  // zero bytes stay in.
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  int r = pclose(p);
  if (status) *status = WIFEXITED(r) ? WEXITSTATUS(r) : -1;
  return out;
}

// One resource's bytes as wrestool extracts them.
Bytes Resource(const std::string& file, int type, int name) {
  // --raw gives the stored bytes. Without it wrestool would turn an icon group into an .ico file,
  // and the offsets the tests read from the group would not fit.
  std::string out = Shell("wrestool -x --raw -t" + std::to_string(type) + " -n" + std::to_string(name) + " '" + file + "'");
  return Bytes(out.begin(), out.end());
}

// The images of an .ico file, read here on their own: the directory's 16-byte entries
// give each image's size and offset.
std::vector<Bytes> IcoImages(const Bytes& ico) {
  std::vector<Bytes> out;
  // The image count is the 16-bit number at offset 4 and the entries begin at 6, so entry 1 is at
  // 22. In an entry the size is at 8 and the file offset at 12. Neither is checked against the
  // file's length: the input has to be a whole icon.
  for (uint32_t k = 0; k < LoadU16(&ico[4]); ++k) {
    const uint8_t* e = &ico[6 + 16 * k];
    out.emplace_back(ico.begin() + LoadU32(e + 12), ico.begin() + LoadU32(e + 12) + LoadU32(e + 8));
  }
  return out;
}

// The StringFileInfo texts of a version resource: every node of type 1 with a value.
void VersionStrings(const Bytes& b, size_t at, size_t end, std::map<std::string, std::string>& out) {
  while (at + 6 <= end) {
    uint16_t len = LoadU16(&b[at]), valueLen = LoadU16(&b[at + 2]), type = LoadU16(&b[at + 4]);
    // A length below the 6-byte header could leave at where it is and loop for ever, and one past
    // end would read outside the parent node.
    if (len < 6 || at + len > end) return;
    std::string key;
    size_t p = at + 6;
    // Only the low byte of each UTF-16 unit is kept, which is enough for the ASCII keys compared
    // here.
    for (; p + 1 < at + len && LoadU16(&b[p]); p += 2) key += char(b[p]);
    // Steps over the key's terminator and rounds up to 4. For the root key VS_VERSION_INFO, 15
    // characters from offset 6, p stops at 36 and becomes (36 + 5) & ~3 = 40.
    p = (p + 2 + 3) & ~size_t(3);
    if (type == 1 && valueLen) {
      std::u16string v;
      // Reads up to the terminator or the node's end rather than by valueLen, which counts 16-bit
      // units for a text and bytes for binary data.
      for (size_t q = p; q + 1 < at + len && LoadU16(&b[q]); q += 2) v += char16_t(LoadU16(&b[q]));
      std::string u;  // as UTF-8, for the comparisons
      // Each unit is converted alone, so this holds for characters up to U+FFFF but not for
      // surrogate pairs. The ö of the company name, U+00F6, becomes C3 B6.
      for (char16_t c : v) {
        if (c < 0x80) u += char(c);
        else if (c < 0x800) { u += char(0xC0 | (c >> 6)); u += char(0x80 | (c & 0x3F)); }
        else { u += char(0xE0 | (c >> 12)); u += char(0x80 | ((c >> 6) & 0x3F)); u += char(0x80 | (c & 0x3F)); }
      }
      out[key] = u;
    } else {
      // A text node without a value has its children right at p; a binary value is skipped first.
      // For the root, with p = 40 and the 52-byte fixed block, the children start at 92. A binary
      // leaf leaves nothing to walk, so the call returns at once.
      size_t children = type == 1 ? p : (p + valueLen + 3) & ~size_t(3);
      VersionStrings(b, children, at + len, out);
    }
    // A node's length leaves out the padding behind it, so the next sibling is found by rounding
    // up to 4.
    at = (at + len + 3) & ~size_t(3);
  }
}

// Reads just enough of a 32-bit PE file to compare layouts. It keeps its own copy of the bytes and
// does not check the offsets it follows, so it is meant for well-formed programs; a caller that
// wants the image alone cuts off what follows it first.
struct Pe {
  Bytes b;
  // File offset of the optional header. U32 and Dir count from here, and the checksum tests add
  // the field's offset to it.
  size_t opt = 0;
  struct Section { std::string name; uint32_t va, vsize, raw, ptr; };
  std::vector<Section> sections;
  explicit Pe(Bytes bytes) : b(std::move(bytes)) {
    using namespace pe_image;
    uint32_t pe = LoadU32(&b[NewHeaderOffset]);
    opt = pe + HeadersSize;
    // The section table follows the optional header, whose length is taken from the file header
    // rather than assumed.
    size_t table = opt + LoadU16(&b[pe + OptionalHeaderSize]);
    for (uint32_t i = 0; i < LoadU16(&b[pe + SectionCount]); ++i) {
      const uint8_t* s = &b[table + i * SectionHeaderSize];
      // A section name fills 8 bytes and has no terminator when it uses all of them, hence the
      // bounded length.
      sections.push_back({std::string(reinterpret_cast<const char*>(s), strnlen(reinterpret_cast<const char*>(s), 8)),
                          LoadU32(s + SectionVirtualAddress), LoadU32(s + SectionVirtualSize),
                          LoadU32(s + SectionRawSize), LoadU32(s + SectionRawOffset)});
    }
  }
  uint32_t U32(size_t at) const { return LoadU32(&b[opt + at]); }
  // field is 0 for the directory's address and 4 for its size.
  uint32_t Dir(uint32_t i, uint32_t field) const {
    return U32(pe_image::DataDirectories32 + i * pe_image::DataDirectorySize + field);
  }
  // The reference points into sections, so it is valid only as long as this Pe is. A missing
  // section throws, which gtest reports as a failed test.
  const Section& Named(const std::string& n) const {
    for (const Section& s : sections)
      if (s.name == n) return s;
    throw std::runtime_error("no section " + n);
  }
  // The section as stored in the file, with its padding up to the raw size, so a comparison covers
  // the padding too.
  Bytes Raw(const std::string& n) const {
    const Section& s = Named(n);
    return Bytes(b.begin() + s.ptr, b.begin() + s.ptr + s.raw);
  }
};

// A multi-size icon made by ImageMagick: three bitmaps and a PNG image of 256 pixels.
std::string MakeIcon(const TempDir& dir) {
  std::string ico = dir / "app.ico";
  int status = 0;
  std::string out = Shell("convert -size 64x64 gradient:red-blue -define icon:auto-resize=256,48,32,16 '" + ico + "'",
                        &status);
  // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and cannot be
  // used in a function that returns one.
  EXPECT_EQ(status, 0) << out;
  return ico;
}

// Goes last in a project text: in TOML the keys after a table header belong to that table. The two
// versions differ, so mixing them up would show, and ö and © test the conversion to UTF-16 and
// back. The icon is the file MakeIcon writes beside project.toml.
const char SetupTable[] =
    "[setup]\n"
    "icon = \"app.ico\"\n"
    "version = \"1.2.3.4\"\n"
    "product-version = \"1.2.0.0\"\n"
    "company = \"Acme Söftware\"\n"
    "description = \"Hello Installer\"\n"
    "copyright = \"© 2026 Acme\"\n";

// Writes project.toml into dir, over an earlier one, and builds with the test program as the stub.
// Files the project names by relative path have to be in dir before the call.
mksetup::BuildReport Build(const TempDir& dir, const std::string& project, const std::string& output) {
  testsupport::WriteFileText(dir / "project.toml", project);
  mksetup::Project p = mksetup::LoadProject(dir / "project.toml", {});
  mksetup::BuildOptions o;
  o.stub = MKSETUP_TEST_PROGRAM;
  o.output = output;
  o.progress = false;
  return mksetup::BuildSetup(p, o);
}

}  // namespace

TEST(SetupResources, ChecksumAsTheLinkerComputesIt) {
  Pe fixture(testsupport::ReadFileBytes(MKSETUP_TEST_PROGRAM));
  // A zero field would mean the linker stored no checksum, leaving nothing to compare with.
  ASSERT_NE(fixture.U32(pe_image::CheckSum), 0u);
  // The field's own offset is passed because a PE checksum counts the field itself as zero; the
  // file already holds the linker's result there.
  EXPECT_EQ(mksetup::PeChecksum(fixture.b.data(), fixture.b.size(), fixture.opt + pe_image::CheckSum),
            fixture.U32(pe_image::CheckSum));
}

TEST(SetupResources, SetupCarriesTheProductsIconAndVersion) {
  TempDir dir;
  std::string ico = MakeIcon(dir);
  testsupport::WriteFileText(dir / "a.txt", "payload\n");
  const std::string project = std::string("product = \"Hello\"\n[[file]]\nsource = \"a.txt\"\n") + SetupTable;
  // The two builds go to separate directories under the same file name, since OriginalFilename
  // comes from the output's name and another name would change the bytes.
  fs::create_directories(dir / "one");
  const std::string out = dir / "one/hello-setup.exe";
  Build(dir, project, out);
  Bytes built = testsupport::ReadFileBytes(out);

  // The icon group names one RT_ICON per image, each the .ico file's bytes.
  std::vector<Bytes> images = IcoImages(testsupport::ReadFileBytes(ico));
  ASSERT_EQ(images.size(), 4u);
  Bytes group = Resource(out, 14, 800);
  // A group has a 6-byte header and 14 bytes for each image, 62 for four. This has to hold before
  // the loop indexes into it.
  ASSERT_EQ(group.size(), 6 + 14 * images.size()) << Shell("wrestool -l '" + out + "'");
  for (size_t k = 0; k < images.size(); ++k) {
    // A group entry ends in a 16-bit resource number at offset 12, where the .ico entry has a
    // 32-bit file offset; that is why it is 14 bytes and not 16.
    uint16_t id = LoadU16(&group[6 + 14 * k + 12]);
    EXPECT_EQ(Resource(out, 3, id), images[k]) << "image " << k;
    EXPECT_EQ(LoadU32(&group[6 + 14 * k + 8]), images[k].size());
  }
  // No icon of the stub's is left.
  std::string list = Shell("wrestool -l '" + out + "'");
  size_t icons = 0;
  // The space after the 3 keeps longer type numbers that begin with 3 from being counted.
  for (size_t at = list.find("--type=3 "); at != std::string::npos; at = list.find("--type=3 ", at + 1)) ++icons;
  EXPECT_EQ(icons, images.size()) << list;

  // The version block: the fixed numbers and the texts.
  std::map<std::string, std::string> strings;
  Bytes version = Resource(out, 16, 1);
  VersionStrings(version, 0, version.size(), strings);
  // The whole map is compared, so an extra string fails as well as a wrong one. The product name
  // comes from the project's product key and OriginalFilename from the output path.
  std::map<std::string, std::string> expected = {
      {"CompanyName", "Acme Söftware"},   {"FileDescription", "Hello Installer"},
      {"FileVersion", "1.2.3.4"},         {"LegalCopyright", "© 2026 Acme"},
      {"OriginalFilename", "hello-setup.exe"}, {"ProductName", "Hello"},
      {"ProductVersion", "1.2.0.0"}};
  EXPECT_EQ(strings, expected);
  mksetup::PeVersion v = mksetup::ReadPeVersion(built.data(), built.size());
  EXPECT_TRUE(v.hasVersion);
  // Each half packs two of the four numbers, 16 bits apiece: 1.2 gives 0x00010002 and 3.4 gives
  // 0x00030004.
  EXPECT_EQ(v.fileVersionHigh, 0x00010002u);
  EXPECT_EQ(v.fileVersionLow, 0x00030004u);
  EXPECT_EQ(v.languageId, 0x0409);

  // The other resources and the relocations are the stub's.
  const std::string stub = MKSETUP_TEST_PROGRAM;
  EXPECT_EQ(Resource(out, 5, 112), Resource(stub, 5, 112));
  EXPECT_EQ(Resource(out, 24, 1), Resource(stub, 24, 1));
  // Two empty extractions would also compare equal, so the manifest has to be there.
  EXPECT_FALSE(Resource(out, 24, 1).empty());
  Pe before(testsupport::ReadFileBytes(stub));
  uint32_t imageEnd = FindImageEnd(built.data(), uint32_t(built.size()));
  // Cut at the end of the image, so that the checksum below is taken without the archive behind
  // it.
  Pe after(Bytes(built.begin(), built.begin() + imageEnd));
  EXPECT_EQ(after.Raw(".reloc"), before.Raw(".reloc"));
  EXPECT_EQ(after.Raw(".text"), before.Raw(".text"));

  // The headers follow the new layout.
  using namespace pe_image;
  const auto& rsrc = after.Named(".rsrc");
  const auto& reloc = after.Named(".reloc");
  const uint32_t sectAlign = after.U32(SectionAlignment), fileAlign = after.U32(FileAlignment);
  EXPECT_GT(rsrc.vsize, before.Named(".rsrc").vsize);
  EXPECT_EQ(after.Dir(ResourceDirectory, 0), rsrc.va);
  EXPECT_EQ(after.Dir(ResourceDirectory, 4), rsrc.vsize);
  // The raw size is the virtual size rounded up to the file alignment: with 0x200, a size of
  // 0x1234 takes 0x1400 bytes.
  EXPECT_EQ(rsrc.raw, (rsrc.vsize + fileAlign - 1) / fileAlign * fileAlign);
  // .reloc moves to the first section boundary after the grown .rsrc. With .rsrc at 0x5000, a size
  // of 0x1234 and an alignment of 0x1000, that is 0x7000.
  EXPECT_EQ(reloc.va, (rsrc.va + rsrc.vsize + sectAlign - 1) / sectAlign * sectAlign);
  EXPECT_EQ(reloc.ptr, rsrc.ptr + rsrc.raw);
  EXPECT_EQ(after.Dir(RelocationDirectory, 0), reloc.va);
  // The relocation data only moves, so its directory gets a new address and keeps its size.
  EXPECT_EQ(after.Dir(RelocationDirectory, 4), before.Dir(RelocationDirectory, 4));
  EXPECT_EQ(after.U32(SizeOfImage), (reloc.va + reloc.vsize + sectAlign - 1) / sectAlign * sectAlign);
  // The header's total grows by exactly what .rsrc gained in the file, padding included.
  EXPECT_EQ(after.U32(InitializedDataSize),
            before.U32(InitializedDataSize) + rsrc.raw - before.Named(".rsrc").raw);
  EXPECT_EQ(after.U32(CheckSum), mksetup::PeChecksum(after.b.data(), after.b.size(), after.opt + CheckSum));
  // .reloc is the last section in the file, so its end is the end of the image and the place where
  // the archive starts.
  EXPECT_EQ(imageEnd, reloc.ptr + reloc.raw);

  // The archive follows the new image, inside the scan window.
  ASSERT_GE(imageEnd, ScanFirstOffset);
  // The whole signature has to fit before the window's end, not just its first byte.
  ASSERT_LE(imageEnd + sizeof ArchiveSignature, ScanEndOffset);
  EXPECT_EQ(memcmp(built.data() + imageEnd, ArchiveSignature, sizeof ArchiveSignature), 0);

  // The same project gives the same bytes.
  fs::create_directories(dir / "two");
  Build(dir, project, dir / "two/hello-setup.exe");
  EXPECT_EQ(testsupport::ReadFileBytes(dir / "two/hello-setup.exe"), built);
}

TEST(SetupResources, UninstallerKeepsItsLogRightAfterTheNewImage) {
  TempDir dir;
  MakeIcon(dir);
  Bytes uninstaller = testsupport::ReadFileBytes(MKSETUP_TEST_PROGRAM);
  // The log lies behind the last section, outside what the PE headers describe. A rewrite that
  // enlarges the image therefore has to carry these bytes along to the new end.
  uninstaller.insert(uninstaller.end(), EmptyLog.begin(), EmptyLog.end());
  testsupport::WriteFileBytes(dir / "uninstall.exe", uninstaller);
  testsupport::WriteFileText(dir / "a.txt", "payload\n");
  // Records stored raw: the inline file data is the carried uninstaller as it is.
  testsupport::WriteFileText(dir / "project.toml",
                             std::string("product = \"Hello\"\n[compression]\nrecords = \"none\"\n"
                                         "[uninstall]\nprogram = \"uninstall.exe\"\nname = \"remove.exe\"\n"
                                         "[[file]]\nsource = \"a.txt\"\n") +
                                 SetupTable);
  mksetup::Project p = mksetup::LoadProject(dir / "project.toml", {});
  mksetup::BuildOptions o;
  mksetup::BuildReport report;
  // The image is made in memory and only its records are read, so no setup file is written here.
  writer::SetupImage img = mksetup::MakeSetupImage(p, Bytes(3000, 0), o, report);
  Bytes carried;
  for (const writer::Record& r : img.records)
    if (r.tag == TagInlineFileData) carried = r.payload;
  // The added icon makes the program larger. The check also fails if no record had the tag, since
  // carried is then empty.
  ASSERT_GT(carried.size(), uninstaller.size());

  uint32_t end = FindImageEnd(carried.data(), uint32_t(carried.size()));
  // The 24 bytes of the log are all that may follow the image: no gap before them and nothing
  // after.
  ASSERT_EQ(end + EmptyLog.size(), carried.size());
  EXPECT_EQ(Bytes(carried.begin() + end, carried.end()), EmptyLog);
  testsupport::WriteFileBytes(dir / "carried.exe", carried);
  std::vector<Bytes> images = IcoImages(testsupport::ReadFileBytes(dir / "app.ico"));
  Bytes group = Resource(dir / "carried.exe", 14, 800);
  ASSERT_EQ(group.size(), 6 + 14 * images.size());
  for (size_t k = 0; k < images.size(); ++k)
    EXPECT_EQ(Resource(dir / "carried.exe", 3, LoadU16(&group[6 + 14 * k + 12])), images[k]) << "image " << k;
  std::map<std::string, std::string> strings;
  Bytes version = Resource(dir / "carried.exe", 16, 1);
  VersionStrings(version, 0, version.size(), strings);
  // The table's description, "Hello Installer", is for the setup program. The uninstaller gets its
  // own text made from the product name, and its file name from the name key of [uninstall];
  // version and company are shared.
  EXPECT_EQ(strings["FileDescription"], "Hello Uninstall");
  EXPECT_EQ(strings["OriginalFilename"], "remove.exe");
  EXPECT_EQ(strings["FileVersion"], "1.2.3.4");
  EXPECT_EQ(strings["CompanyName"], "Acme Söftware");
  // The uninstall entry names the installed uninstaller as its icon.
  EXPECT_TRUE(p.languages[0].block.languageFlags & LangUninstallerIcon);
}

TEST(SetupResources, WithoutTheTableNothingChanges) {
  TempDir dir;
  testsupport::WriteFileText(dir / "a.txt", "payload\n");
  Build(dir, "product = \"Hello\"\n[[file]]\nsource = \"a.txt\"\n", dir / "plain.exe");
  Bytes built = testsupport::ReadFileBytes(dir / "plain.exe");
  Bytes stub = testsupport::ReadFileBytes(MKSETUP_TEST_PROGRAM);
  // Keeps the slice below inside the built file, and shows that something was added behind the
  // stub.
  ASSERT_GT(built.size(), stub.size());
  EXPECT_EQ(Bytes(built.begin(), built.begin() + stub.size()), stub);
}

TEST(SetupResources, BadInputNamesTheKeyAndWritesNothing) {
  TempDir dir;
  MakeIcon(dir);
  testsupport::WriteFileText(dir / "notes.txt", "not an icon\n");
  Bytes ico = testsupport::ReadFileBytes(dir / "app.ico");
  // The directory of four images takes 6 + 4 * 16 = 70 bytes and survives the cut. The error is
  // therefore about image data beyond byte 200, not about a broken header.
  testsupport::WriteFileBytes(dir / "short.ico", Bytes(ico.begin(), ico.begin() + 200));
  testsupport::WriteFileBytes(dir / "stub.exe", Bytes(3000, 'M'));
  std::string png = dir / "a.png";
  Shell("convert -size 16x16 xc:red '" + png + "'");
  struct Case {
    std::string table, stub, expected;
  } cases[] = {
      {"icon = \"notes.txt\"", "", "project.toml:3:8: setup.icon: \"" + (dir / "notes.txt") + "\": not an icon file"},
      {"icon = \"a.png\"", "", "setup.icon: \"" + png + "\": not an icon file"},
      {"icon = \"short.ico\"", "", "setup.icon: \"" + (dir / "short.ico") + "\": image 1 of the icon file lies outside"},
      {"icon = \"missing.ico\"", "", "project.toml:3:8: setup.icon: cannot read the icon"},
      {"version = \"1.2.3\"", "", "project.toml:3:11: setup.version: expected a version of four numbers"},
      {"version = \"1.2.3.x\"", "", "setup.version: expected a version of four numbers"},
      {"version = \"1.2.3.65536\"", "", "setup.version: expected a version of four numbers"},
      {"version = \"1.2.3.4.5\"", "", "setup.version: expected a version of four numbers"},
      {"version = 1", "", "setup.version: expected a text"},
      {"company = \"Acme\"", "", "project.toml:3:11: setup.company: the version block needs version"},
      {"version = \"1.2.3.4\"\nproduct-version = \"2\"", "", "setup.product-version: expected a version of four"},
      {"colour = \"red\"", "", "setup.colour"},
      {"version = \"1.2.3.4\"", "stub.exe",
       "stub.exe: the product's icon and version cannot be written: not a Windows program"},
  };
  for (const Case& c : cases) {
    testsupport::WriteFileText(dir / "project.toml", "product = \"Hello\"\n[setup]\n" + c.table + "\n");
    std::string stub = c.stub.empty() ? std::string(MKSETUP_TEST_PROGRAM) : std::string(dir / c.stub);
    int status = 0;
    // Runs the real command-line tool, so the exit code and the printed message are tested along
    // with the check itself.
    std::string out = Shell(std::string(MKSETUP_TOOL) + " '" + (dir / "project.toml") + "' --stub '" + stub +
                              "' -o '" + (dir / "setup.exe") + "'",
                          &status);
    EXPECT_EQ(status, 1) << c.table;
    EXPECT_NE(out.find(c.expected), std::string::npos) << c.table << "\n" << out;
    EXPECT_FALSE(fs::exists(dir / "setup.exe")) << c.table;
  }
  // Looks once after all the cases for a file with .part in its name, so that a partly written
  // output left by one of them is found too.
  for (const auto& e : fs::directory_iterator(dir.path))
    EXPECT_EQ(e.path().string().find(".part"), std::string::npos) << e.path();
}

// A damaged program (the user's own uninstaller may be anything) gives an error or a
// rewritten file, never a read outside it: every byte of the headers and of the
// resource section flipped in turn, and the file cut short at many lengths.
TEST(SetupResources, DamagedProgramsAreRefusedOrRewritten) {
  TempDir dir;
  std::vector<mksetup::IconImage> icon;
  // ReadIconFile and RewriteProgramResources return an error text, and an empty one means success.
  ASSERT_EQ(mksetup::ReadIconFile(testsupport::ReadFileBytes(MakeIcon(dir)), icon), "");
  mksetup::ProgramResources r;
  r.icon = icon;
  r.version = mksetup::VersionResource{1, 2, 3, 4, {{u"ProductName", u"Hello"}}};
  const Bytes program = testsupport::ReadFileBytes(MKSETUP_TEST_PROGRAM);
  Pe pe(program);
  const auto& rsrc = pe.Named(".rsrc");
  std::vector<size_t> places;
  // Collects file offsets: the headers start at 0 and .rsrc at its raw offset, so both index the
  // program's bytes directly.
  for (size_t at = 0; at < pe.U32(pe_image::SizeOfHeaders); ++at) places.push_back(at);
  for (size_t at = rsrc.ptr; at < rsrc.ptr + rsrc.raw; ++at) places.push_back(at);
  size_t rewritten = 0, refused = 0;
  for (size_t at : places) {
    // A fresh copy for each place, so there is one damaged byte at a time. XOR with 0xFF turns all
    // its bits, so the byte is sure to differ.
    Bytes b = program;
    b[at] ^= 0xFF;
    (mksetup::RewriteProgramResources(b, r).empty() ? rewritten : refused)++;
  }
  // Every one of these lengths has to be refused, from the empty file up. As 97 is odd, the cuts
  // fall at all kinds of alignment and not only on section boundaries.
  for (size_t n = 0; n < program.size(); n += 97) {
    Bytes b(program.begin(), program.begin() + n);
    EXPECT_NE(mksetup::RewriteProgramResources(b, r), "") << n;
  }
  // Most bytes do not matter to the rewrite; the ones that do are refused.
  EXPECT_GT(rewritten, 0u);
  EXPECT_GT(refused, 0u);
}

// A UTF-8 setup's programs ask for the UTF-8 code page in their manifests; the manifests
// of a Windows-1252 setup's stay as they are.
TEST(SetupResources, Utf8SetupsAskForTheUtf8CodePage) {
  const std::string setting =
      "<activeCodePage xmlns=\"http://schemas.microsoft.com/SMI/2019/WindowsSettings\">UTF-8</activeCodePage>";
  Bytes own = Resource(MKSETUP_TEST_PROGRAM, 24, 1);
  ASSERT_FALSE(own.empty());
  // The stub's manifest must not have the setting already, or finding it later would prove
  // nothing.
  ASSERT_EQ(std::string(own.begin(), own.end()).find("activeCodePage"), std::string::npos);
  for (bool utf8 : {false, true}) {
    TempDir dir;
    Bytes uninstaller = testsupport::ReadFileBytes(MKSETUP_TEST_PROGRAM);
    uninstaller.insert(uninstaller.end(), EmptyLog.begin(), EmptyLog.end());
    testsupport::WriteFileBytes(dir / "uninstall.exe", uninstaller);
    testsupport::WriteFileText(dir / "a.txt", "payload\n");
    // The product name alone makes the difference between the two runs: "Café" fits in
    // Windows-1252, while the two Japanese characters do not.
    std::string project = std::string("product = \"") + (utf8 ? "\xE6\x97\xA5\xE6\x9C\xAC" : "Caf\xC3\xA9") +
                          "\"\n[compression]\nrecords = \"none\"\n[uninstall]\nprogram = \"uninstall.exe\"\n"
                          "[[file]]\nsource = \"a.txt\"\n";
    const std::string out = dir / "setup.exe";
    Build(dir, project, out);
    std::string manifest;
    // The range is a named variable in the loop's own initializer, so the extracted bytes live
    // until the loop ends.
    for (Bytes b = Resource(out, 24, 1); uint8_t c : b) manifest += char(c);
    if (!utf8) {
      EXPECT_EQ(Bytes(manifest.begin(), manifest.end()), own);
      continue;
    }
    // The setup's manifest has to be exactly what WithUtf8CodePage makes of the stub's; the next
    // check makes sure that this really contains the setting.
    EXPECT_EQ(manifest, mksetup::WithUtf8CodePage(std::string(own.begin(), own.end())));
    EXPECT_NE(manifest.find(setting), std::string::npos) << manifest;
    // The carried uninstaller, as the setup installs it.
    mksetup::Project p = mksetup::LoadProject(dir / "project.toml", {});
    mksetup::BuildOptions o;
    mksetup::BuildReport report;
    writer::SetupImage img = mksetup::MakeSetupImage(p, Bytes(3000, 0), o, report);
    Bytes carried;
    for (const writer::Record& r : img.records)
      if (r.tag == TagInlineFileData) carried = r.payload;
    ASSERT_FALSE(carried.empty());
    // wrestool reads files, so the record's payload is written out before its manifest can be
    // extracted.
    testsupport::WriteFileBytes(dir / "carried.exe", carried);
    Bytes m = Resource(dir / "carried.exe", 24, 1);
    EXPECT_NE(std::string(m.begin(), m.end()).find(setting), std::string::npos);
  }
}

TEST(SetupResources, ManifestGainsTheCodePageOnce) {
  const std::string setting =
      "<activeCodePage xmlns=\"http://schemas.microsoft.com/SMI/2019/WindowsSettings\">UTF-8</activeCodePage>";
  // Without windowsSettings: an application element before </assembly>.
  std::string plain = "<assembly>\n  <x/>\n</assembly>\n";
  std::string made = mksetup::WithUtf8CodePage(plain);
  EXPECT_EQ(made, "<assembly>\n  <x/>\n  <application xmlns=\"urn:schemas-microsoft-com:asm.v3\">\n    "
                  "<windowsSettings>\n      " + setting + "\n    </windowsSettings>\n  </application>\n</assembly>\n");
  // A manifest that already has the setting comes back unchanged, so a second pass adds no
  // duplicate.
  EXPECT_EQ(mksetup::WithUtf8CodePage(made), made);
  // With windowsSettings (a DPI setting, say): the setting joins them.
  std::string dpi = "<assembly><application><windowsSettings><dpiAware>true</dpiAware></windowsSettings>"
                    "</application></assembly>";
  std::string joined = mksetup::WithUtf8CodePage(dpi);
  EXPECT_NE(joined.find("<dpiAware>true</dpiAware>  " + setting), std::string::npos) << joined;
  // Searches on from just behind the first application element: the setting must go into the
  // existing one, not into a second.
  EXPECT_EQ(joined.find("<application", joined.find("<application") + 1), std::string::npos);
  // Without a closing </assembly> there is no place for the setting, and the empty result reports
  // that.
  EXPECT_EQ(mksetup::WithUtf8CodePage("<assembly>"), "");
}
