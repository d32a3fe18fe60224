// The builder's model of one setup: everything the project file says, resolved to
// archive values (flags, texts in the archive's code page, item entries), ready to be
// compressed and laid out.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "error.h"
#include "format/format.h"
#include "pe_resources.h"
#include "sign.h"
#include "winget.h"
#include "writer/writer.h"

namespace mksetup {

using writer::Bytes;

// One item of an item table, with the source of its data (empty: no data).
struct Item {
  Origin where;
  std::string source;            // host path of the file whose content is installed
  writer::ItemFields entry;
  writer::Compression compression;
  bool smallest = true;          // the smallest of this method, the other one and stored
  bool fileTimes = true;         // take FileTimes from the source file
  bool versionFromFile = false;  // fill fileVersionHigh/Low from the PE resource
  bool languageFromFile = false; // fill languageId from the PE resource
  bool uninstaller = false;      // the uninstaller item (status 2)
  std::vector<std::string> components;  // component = "id" or a list: the ones it belongs to
  Origin componentsWhere;
  uint32_t componentMask = 0;    // resolved: bit i = the archive's component i
  // Items of one group lie together in the file data of a web setup, so that a volume
  // holds one group's data and is fetched only when the group is installed (the
  // components set it; 0, every item today, keeps the project's order).
  uint32_t dataGroup = 0;
};

// A [[component]] table, in the archive's order (each parent before its children).
struct Component {
  Origin where;
  writer::ComponentFields fields;  // id, texts (in the archive's code page), parent index, flags
};
struct SetupType {
  Origin where;
  writer::SetupTypeFields fields;
};

struct Language {
  Origin where;
  writer::LanguageFields block;
  std::vector<Item> items;            // this language's own items, after the common ones
  std::optional<Bytes> registryTable; // the TagRegistryTable payload
  std::string gigabytes;              // texts.destination.gigabytes, written in large setups only
  uint16_t id = 0;                    // the language id (LANGID) it is for; 0: none given
  // The components and types with this language's texts ([language.components.ID],
  // [language.types.ID]); empty: the project's.
  std::vector<writer::ComponentFields> components;
  std::vector<writer::SetupTypeFields> types;
};

struct BackgroundVariant {
  int32_t width = 0, height = 0;
  Bytes bitmap;  // a whole bitmap file
  std::vector<std::pair<uint32_t, Bytes>> scaled;  // further pictures of a set: DPI, packed DIB
};

struct Project {
  std::string path;     // the project file
  std::string baseDir;  // sources are relative to this folder
  std::string output;   // from the project; -o wins
  uint64_t volumeSize = 0;
  std::vector<std::string> volumeUrls;  // volume-url: the templates a web setup downloads its volumes from
  bool allowInsecureHttp = false;       // allow-insecure-http: http:// templates are accepted too
  uint32_t solidBlock = 0;  // compression.solid: the most file bytes per solid block; 0 = none
  uint32_t pieces = 4;      // compression.pieces: 1 = every file one stream (compress.h, PlanStreams)
  writer::Compression recordCompression{writer::Method::Zlib, 9};
  bool smallestRecords = true;  // each record in whichever of zlib, bzip2 and raw is smallest
  bool utf8 = false;  // the archive's texts are UTF-8 (Setup2Utf8Texts), else Windows-1252
  std::vector<Item> commonItems;  // every language's table starts with these
  std::vector<Component> components;  // none: every item is installed
  std::vector<SetupType> types;
  std::vector<Language> languages;

  // The look.
  Bytes setupInfo;
  std::optional<Bytes> imageTable, titleText, titleStyle;
  std::vector<BackgroundVariant> backgrounds;
  std::optional<std::pair<uint16_t, uint16_t>> preview;  // FixedPage, StartLanguage
  std::optional<Bytes> languageChoice;  // the TagLanguageChoice payload, when the project gives one

  std::optional<ProductResources> resources;  // the [setup] icon and version block
  std::optional<SignCommand> sign;  // [sign]: run on the uninstaller and on the setup program
  bool standardExitCodes = false;    // exit-codes = "standard"
  std::optional<Bytes> productInfo;  // the uninstall entry's details, with an uninstall entry
  std::optional<Bytes> productIdentity;  // the TagProductIdentity payload, with product-id
  std::optional<WingetPackage> winget;  // [winget]: the package manifest mksetup can write
  std::string scope = "machine", arch = "x86";  // [install]: as the package manifests name them

  std::vector<std::string> warnings;  // printed unless -q; they do not stop the build
};

// Reads a project file; `overrides` are "dotted.key=value" texts of -D options.
// `defaultUninstaller` is the project's own uninstaller program, carried when the
// project names none (empty: none is known, and the setup carries no uninstaller).
// The builder's grouping of a web setup's data: the items in groups, in the order of the
// groups' first items, each group's items in their own order (items without data move
// with their group). The data follows the table's order, so this is the data's order too.
void GroupItemData(std::vector<Item>& items);

Project LoadProject(const std::string& path, const std::vector<std::string>& overrides,
                    const std::string& defaultUninstaller = "");
// The uninstaller built with the stub: beside it, or in the same build's uninstaller folder.
std::string FindDefaultUninstaller(const std::string& stubPath);

}  // namespace mksetup
