// The product's own resources in a Windows program file: the builder gives the setup
// program and the uninstaller it carries the project's icon and version block by
// rebuilding the image's resource section. Every other resource (dialogs, manifest)
// stays as it is; the sections after the resource section move with it, and the
// headers (section table, data directories, image size, checksum) follow.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace mksetup {

using Bytes = std::vector<uint8_t>;

// One image of an icon, as an .ico file describes it and RT_ICON holds it.
struct IconImage {
  uint8_t width = 0, height = 0, colours = 0;  // 0 width or height: 256
  uint16_t planes = 0, bitCount = 0;
  Bytes data;  // a BITMAPINFOHEADER and its bits, or a PNG file
};

// The images of an .ico file; an empty text, or why the bytes are not an icon.
std::string ReadIconFile(const Bytes& file, std::vector<IconImage>& out);

// A version block: the fixed version numbers and the StringFileInfo texts, in order.
struct VersionResource {
  uint32_t fileHigh = 0, fileLow = 0, productHigh = 0, productLow = 0;
  std::vector<std::pair<std::u16string, std::u16string>> strings;  // name, value
};

// What replaces the program's own resources; what is absent stays as it is.
struct ProgramResources {
  std::vector<IconImage> icon;           // the icon group TARNEL_ICON_MAIN and its images
  std::optional<VersionResource> version;   // the version resource
  bool utf8CodePage = false;  // the manifest asks for the UTF-8 code page (activeCodePage)
  bool asInvoker = false;     // the manifest asks for no elevation (a per-user setup)
};

// The project's [setup] table: what the setup program and the uninstaller it carries
// show of the product. Texts are UTF-16, checked when the project was read.
struct ProductResources {
  std::u16string product;             // ProductName
  std::vector<IconImage> icon;        // empty: the programs keep their own icons
  bool hasVersion = false;            // false: they keep their own version blocks
  uint32_t fileHigh = 0, fileLow = 0, productHigh = 0, productLow = 0;
  std::u16string version, productVersion, company, description, copyright;
  bool utf8 = false;  // the setup's texts are UTF-8: both programs run in the UTF-8 code page
  bool asInvoker = false;  // install.scope "user" or "ask": both programs start without elevation
};

// A manifest that asks for the UTF-8 code page: `manifest` with an activeCodePage
// setting added to its windowsSettings (made when it has none). Empty when the text has
// no closing </assembly> to add it before.
std::string WithUtf8CodePage(const std::string& manifest);
// `manifest` asking for no elevation (requestedExecutionLevel asInvoker); empty when it
// names no execution level to change.
std::string WithoutElevation(const std::string& manifest);

// What the setup program (named `fileName`) or the uninstaller (named `fileName` once
// installed) carries of `p`.
ProgramResources ResourcesFor(const ProductResources& p, bool uninstaller, const std::u16string& fileName);

// Gives a program file (the setup stub, or the uninstaller with its empty log) the
// product's resources; an empty text, or why it cannot.
std::string GiveProductResources(Bytes& file, const ProductResources& p, bool uninstaller,
                                 const std::u16string& fileName);

// Rewrites a program file: its PE image with `r`, followed by whatever followed the
// image (the uninstaller's empty log). An empty text, or why the file cannot be rewritten.
std::string RewriteProgramResources(Bytes& file, const ProgramResources& r);

// The version resource's bytes (VS_VERSIONINFO), with the language of its strings.
Bytes EncodeVersionResource(const VersionResource& v, uint16_t language);

// The image checksum: the file's 16-bit words summed with end-around carry, the
// checksum field counting as 0, plus the file's length.
uint32_t PeChecksum(const uint8_t* image, size_t size, size_t checksumOffset);

}  // namespace mksetup
