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
};

struct Language {
  Origin where;
  writer::LanguageFields block;
  std::vector<Item> items;            // this language's own items, after the common ones
  std::optional<Bytes> registryTable; // the TagRegistryTable payload
  uint16_t id = 0;                    // the language id (LANGID) it is for; 0: none given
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
  uint32_t volumeSize = 0;
  uint32_t solidBlock = 0;  // compression.solid: the most file bytes per solid block; 0 = none
  writer::Compression recordCompression{writer::Method::Zlib, 9};
  bool smallestRecords = true;  // each record in whichever of zlib, bzip2 and raw is smallest
  bool utf8 = false;  // the archive's texts are UTF-8 (Setup2Utf8Texts), else Windows-1252
  std::vector<Item> commonItems;  // every language's table starts with these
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
  std::optional<WingetPackage> winget;  // [winget]: the package manifest mksetup can write

  std::vector<std::string> warnings;  // printed unless -q; they do not stop the build
};

// Reads a project file; `overrides` are "dotted.key=value" texts of -D options.
// `defaultUninstaller` is the project's own uninstaller program, carried when the
// project names none (empty: none is known, and the setup carries no uninstaller).
Project LoadProject(const std::string& path, const std::vector<std::string>& overrides,
                    const std::string& defaultUninstaller = "");
// The uninstaller built with the stub: beside it, or in the same build's uninstaller folder.
std::string FindDefaultUninstaller(const std::string& stubPath);

}  // namespace mksetup
