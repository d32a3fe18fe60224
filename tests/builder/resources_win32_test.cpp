// The [setup] icon and version as Windows reads them: a setup built from the real stub
// and uninstaller, its version block through GetFileVersionInfoA and VerQueryValueA,
// its icon through FindResource and LoadImage, for the setup program and for the
// uninstaller it carries.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "build.h"
#include "format/format.h"
#include "format/pe_image.h"
#include "format/resources.h"
#include "model.h"
#include "pe_resources.h"
#include "support/testsupport.h"

using mksetup::Bytes;
using testsupport::TempDir;

namespace {

// Turns an absolute Unix path into one on drive Z:, where Wine shows the Unix root by default:
// /opt/a.exe becomes Z:\opt\a.exe.
std::string WindowsPath(std::string p) {
  for (char& c : p)
    if (c == '/') c = '\\';
  return "Z:" + p;
}

// Takes the expected images straight from the .ico file's directory, so the test does not rely on
// the builder's own reader. It checks no bounds and needs a complete icon file.
std::vector<Bytes> IcoImages(const Bytes& ico) {
  std::vector<Bytes> out;
  for (uint32_t k = 0; k < LoadU16(&ico[4]); ++k) {
    const uint8_t* e = &ico[6 + 16 * k];
    out.emplace_back(ico.begin() + LoadU32(e + 12), ico.begin() + LoadU32(e + 12) + LoadU32(e + 8));
  }
  return out;
}

// Fields that could not be read stay zero or empty, so they show up as mismatches in the caller.
struct Version {
  uint32_t fileHigh = 0, fileLow = 0, productHigh = 0, productLow = 0;
  std::string company, description, fileVersion, productVersion, product, original, copyright;
};

Version ReadVersion(const std::string& file) {
  Version v;
  DWORD handle = 0, size = GetFileVersionInfoSizeA(file.c_str(), &handle);
  EXPECT_NE(size, 0u) << file;
  // No size means no version block to query, so the failure is recorded and the empty result
  // returned.
  if (!size) return v;
  std::vector<char> block(size);
  EXPECT_TRUE(GetFileVersionInfoA(file.c_str(), 0, size, block.data()));
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT n = 0;
  // A single backslash asks for the root block with the fixed numbers. The pointer returned leads
  // into block, so it is not freed and is good only while block lives.
  if (VerQueryValueA(block.data(), "\\", reinterpret_cast<void**>(&fixed), &n) && n >= sizeof *fixed) {
    v.fileHigh = fixed->dwFileVersionMS;
    v.fileLow = fixed->dwFileVersionLS;
    v.productHigh = fixed->dwProductVersionMS;
    v.productLow = fixed->dwProductVersionLS;
  }
  WORD* translation = nullptr;
  // The value is a pair of 16-bit numbers, language and code page, which together name the table
  // of strings.
  EXPECT_TRUE(VerQueryValueA(block.data(), "\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation), &n));
  char table[64];
  // Four hex digits for each number: 0x0409 with 0x04B0 would give \StringFileInfo\040904B0\.
  snprintf(table, sizeof table, "\\StringFileInfo\\%04X%04X\\", translation[0], translation[1]);
  // Copies the text out of block, which ends with this function. A string that is not there gives
  // an empty text.
  auto text = [&](const char* name) {
    char* s = nullptr;
    UINT len = 0;
    std::string key = std::string(table) + name;
    return VerQueryValueA(block.data(), key.c_str(), reinterpret_cast<void**>(&s), &len) && s ? std::string(s)
                                                                                               : std::string();
  };
  v.company = text("CompanyName");
  v.description = text("FileDescription");
  v.fileVersion = text("FileVersion");
  v.productVersion = text("ProductVersion");
  v.product = text("ProductName");
  v.original = text("OriginalFilename");
  v.copyright = text("LegalCopyright");
  return v;
}

// The icon group IconMain holds the .ico file's images, and loads as an icon.
void ExpectIcon(const std::string& file, const std::vector<Bytes>& images) {
  // Maps the file as data only, so none of its code runs, yet the resource functions accept the
  // handle.
  HMODULE m = LoadLibraryExA(file.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(m, nullptr) << file;
  HRSRC g = FindResourceA(m, MAKEINTRESOURCEA(TARNEL_ICON_MAIN), MAKEINTRESOURCEA(pe_image::ResourceTypeIconGroup));
  ASSERT_NE(g, nullptr) << file;
  // The pointer belongs to the loaded module. It needs no release of its own and must not be used
  // after FreeLibrary.
  const uint8_t* group = static_cast<const uint8_t*>(LockResource(LoadResource(m, g)));
  ASSERT_EQ(SizeofResource(m, g), 6 + 14 * images.size());
  for (size_t k = 0; k < images.size(); ++k) {
    // Each 14-byte entry ends in the 16-bit id of the icon resource that holds its image.
    uint16_t id = LoadU16(group + 6 + 14 * k + 12);
    HRSRC r = FindResourceA(m, MAKEINTRESOURCEA(id), MAKEINTRESOURCEA(pe_image::ResourceTypeIcon));
    ASSERT_NE(r, nullptr) << id;
    const uint8_t* data = static_cast<const uint8_t*>(LockResource(LoadResource(m, r)));
    EXPECT_EQ(Bytes(data, data + SizeofResource(m, r)), images[k]) << "image " << k;
  }
  // Windows picks the image in the group that suits 32 by 32 best. Loaded without the shared flag,
  // the icon is the caller's to destroy.
  HICON icon = static_cast<HICON>(LoadImageA(m, MAKEINTRESOURCEA(TARNEL_ICON_MAIN), IMAGE_ICON, 32, 32, 0));
  ASSERT_NE(icon, nullptr);
  ICONINFO info{};
  ASSERT_TRUE(GetIconInfo(icon, &info));
  BITMAP bm{};
  // A black and white icon has no colour bitmap, so the mask is measured instead. Only the width
  // is compared, because such a mask is twice as high as the icon.
  GetObjectA(info.hbmColor ? info.hbmColor : info.hbmMask, sizeof bm, &bm);
  EXPECT_EQ(bm.bmWidth, 32);
  // GetIconInfo makes new bitmaps that the caller has to delete, apart from the icon itself.
  if (info.hbmColor) DeleteObject(info.hbmColor);
  DeleteObject(info.hbmMask);
  DestroyIcon(icon);
  FreeLibrary(m);
}

}  // namespace

TEST(SetupResourcesOnWindows, VersionAndIconAsWindowsReadsThem) {
  TempDir dir;
  Bytes ico = testsupport::ReadFileBytes(WindowsPath(MKSETUP_TEST_ICON));
  ASSERT_FALSE(ico.empty());
  testsupport::WriteFileBytes(dir / "app.ico", ico);
  testsupport::WriteFileText(dir / "a.txt", "payload\n");
  testsupport::WriteFileText(dir / "project.toml",
                             "product = \"Hello\"\n[[file]]\nsource = \"a.txt\"\n"
                             "[setup]\nicon = \"app.ico\"\nversion = \"3.1.4.1\"\nproduct-version = \"3.1.0.0\"\n"
                             "company = \"Acme\"\ndescription = \"Hello Installer\"\ncopyright = \"(c) Acme\"\n");
  const std::string uninstaller = WindowsPath(TARNEL_UNINSTALLER);
  // The project names no uninstaller of its own, so the path of the real one is handed to
  // LoadProject.
  mksetup::Project p = mksetup::LoadProject(dir / "project.toml", {}, uninstaller);
  mksetup::BuildOptions o;
  o.stub = WindowsPath(TARNEL_SETUP_STUB);
  o.output = dir / "hello-setup.exe";
  mksetup::BuildSetup(p, o);

  Version v = ReadVersion(o.output);
  EXPECT_EQ(v.fileHigh, 0x00030001u);
  EXPECT_EQ(v.fileLow, 0x00040001u);
  EXPECT_EQ(v.productHigh, 0x00030001u);
  EXPECT_EQ(v.productLow, 0u);
  EXPECT_EQ(v.company, "Acme");
  EXPECT_EQ(v.description, "Hello Installer");
  EXPECT_EQ(v.fileVersion, "3.1.4.1");
  EXPECT_EQ(v.productVersion, "3.1.0.0");
  EXPECT_EQ(v.product, "Hello");
  EXPECT_EQ(v.original, "hello-setup.exe");
  EXPECT_EQ(v.copyright, "(c) Acme");
  std::vector<Bytes> images = IcoImages(ico);
  ExpectIcon(o.output, images);

  // The uninstaller as the setup carries it, written out on its own.
  Bytes u = testsupport::ReadFileBytes(uninstaller);
  // Changes the bytes of u in place and returns an empty text on success. The name passed becomes
  // OriginalFilename, and the description expected below is the uninstaller's, not the project's.
  ASSERT_EQ(mksetup::GiveProductResources(u, *p.resources, true, u"uninstall.exe"), "");
  testsupport::WriteFileBytes(dir / "uninstall.exe", u);
  Version uv = ReadVersion(dir / "uninstall.exe");
  EXPECT_EQ(uv.fileHigh, 0x00030001u);
  EXPECT_EQ(uv.description, "Hello Uninstall");
  EXPECT_EQ(uv.original, "uninstall.exe");
  EXPECT_EQ(uv.company, "Acme");
  ExpectIcon(dir / "uninstall.exe", images);
}
