// The texts of a language: the ten string groups, their readable names in the project
// file, the English defaults and the placeholders each formatted text may hold.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace mksetup {

struct TextSlot {
  const char* name;          // key in the project file
  const char* english;       // default; {product} and {title} are filled in by the builder
  const char* placeholders;  // conversions the setup formats into it ("s", "d"), in order
};

// The named strings of group g (0..9), in the order of format/messages.h; group 9 holds the
// components page's, written only by setups with components.
const std::vector<TextSlot>& GroupSlots(int group);
// The project file's name of group g: "welcome" ... "finished", "messages", "buttons".
const char* GroupName(int group);
int GroupByName(std::string_view name);  // -1 when unknown

// Texts of the uninstaller, carried in the language's registry table: caption,
// confirmation question, removed, removed with a restart, not everything removed.
const std::vector<TextSlot>& UninstallerSlots();

// Checks the printf conversions of a text against the expected ones: every conversion
// other than "%%" must be one of `expected`, in order, at most once each. Returns an
// empty text when the text is safe to format, else the reason.
std::string CheckPlaceholders(std::string_view text, std::string_view expected);

// UTF-8 to Windows-1252 (the archive's code page for the languages this builder
// writes). Returns false when a character has no place in the code page.
bool ToCodePage1252(std::string_view utf8, std::string& out);
// UTF-8 to UTF-16 (the resource section's texts); false on a malformed text or a NUL.
bool ToUtf16(std::string_view utf8, std::u16string& out);
// A text of the archive's code page as UTF-16.
std::u16string Utf16FromCodePage1252(std::string_view text);

}  // namespace mksetup
