// The kinds of value a project file gives, read through a TableView and checked against
// what the setup can hold: texts in the archive's code page, colours, compression
// methods, versions, registry key paths and text files.
#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/path.h"
#include "format/messages.h"
#include "table_view.h"
#include "writer/writer.h"

namespace mksetup {

// The longest texts the setup's fixed buffers hold, their NUL aside.
inline constexpr size_t PathLimit = PathCapacity - 1;         // paths, names, registry keys
inline constexpr size_t CommandLimit = LongPathCapacity - 1;  // command lines, arguments
// A text the setup formats, with an argument up to a path long, into FormattedTextCapacity.
inline constexpr size_t FormatLimit = 700;
static_assert(FormatLimit + PathCapacity <= FormattedTextCapacity);
// A title the setup joins with the setup title ("setup title - page title").
inline constexpr size_t CaptionLimit = 500;
static_assert(2 * CaptionLimit + 3 <= FormattedTextCapacity);
inline constexpr size_t TextLimit = 60000;  // any other text of a language

// The code page of the archive's texts. Windows-1252 unless the project asks for UTF-8
// (encoding = "utf-8") or a text does not fit it; `fixed` when the project named one.
struct TextEncoding {
  bool utf8 = false;
  bool fixed = false;
};
// The encoding of the project being read: LoadProject owns it for each reading.
TextEncoding& ProjectEncoding();
// Thrown by Ansi when a text does not fit Windows-1252 and the project named no
// encoding: LoadProject reads the project again with UTF-8 texts.
struct NeedsUtf8 {};

// A text for the archive: well-formed UTF-8, converted to the archive's code page, at
// most `limit` bytes.
std::string Ansi(const TableView& t, std::string_view key, const std::string& utf8, size_t limit);
// "#RRGGBB" as a COLORREF, "none" or "system" as ColourUnset; `fallback` when absent.
uint32_t Colour(const TableView& t, std::string_view key, uint32_t fallback);
// "zlib", "bzip2" (or "none" when allowed), optionally with ":level".
writer::Compression ReadCompression(const TableView& t, std::string_view key, writer::Compression fallback,
                                    bool allowStored);
// compression.solid: true (SolidDefaultBlock), false (0: no solid blocks) or a block size,
// bytes or a text with K, M or G ("64M"), from SolidMinBlock to SolidMaxBlock.
inline constexpr uint32_t SolidDefaultBlock = 64u << 20;
inline constexpr uint32_t SolidMinBlock = 64u << 10, SolidMaxBlock = 1u << 30;
uint32_t SolidBlockSize(const TableView& t, std::string_view key);
// A registry key path as the uninstaller accepts it: no empty component.
std::string RegistryKeyPath(const TableView& t, std::string_view key, const std::string& text);
// A name the setup joins below a folder (an item's path, a shortcut's name, the
// uninstaller's name): refused with the reason when it would leave the folder or be made
// under another name (common/path.h, CheckNameBelowFolder). Returns the name.
const std::string& NameBelowFolder(const TableView& t, std::string_view key, const std::string& name,
                                   unsigned rules = 0);
// A folder text that may start at a root of its own (a folder macro "#Name#", "C:\" or
// "\\server\share"; `roots` lists the macros allowed, empty: any): the parts after it
// follow the same rules.
const std::string& FolderBelowRoot(const TableView& t, std::string_view key, const std::string& text,
                                   const std::vector<std::string>& roots, bool drives);
// A text file: UTF-8 without its byte order mark, one character per line break.
std::string ReadTextFile(const TableView& t, std::string_view key, const std::filesystem::path& path);

// "1.2.3.4" into the two version words; false when it is no such version.
bool ParseVersion(const std::string& s, uint32_t& high, uint32_t& low);
// The same with all four numbers given, as a version block shows them.
bool ParseFullVersion(const std::string& s, uint32_t& high, uint32_t& low);

std::string Lower(std::string s);
std::string Replace(std::string s, const std::string& from, const std::string& to);
std::vector<std::string> Split(const std::string& s, char sep);  // without empty parts

}  // namespace mksetup
