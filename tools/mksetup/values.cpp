/*
 * Checks values from a project file and converts them to the form the setup stores, reporting a
 * bad one through the table's Fail under its key. The steps after a Fail rely on it not returning.
 * The readers share one piece of state, the text encoding, which must be set before the first text
 * passes through Ansi. A text that does not fit Windows-1252 raises NeedsUtf8 when the project
 * named no encoding, so the reading has to start over. The string and version helpers at the end
 * need no table.
 */
#include "values.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>

#include "common/utf8.h"
#include "look_layout.h"
#include "texts.h"

namespace fs = std::filesystem;

namespace mksetup {

namespace {
// Plain shared state without a lock, so two readings must not overlap.
TextEncoding Encoding;  // the project being read; LoadProject sets it for each reading
}  // namespace

// Hands out the variable itself. A change affects the next Ansi call, not the texts already
// converted.
TextEncoding& ProjectEncoding() { return Encoding; }

// The limit counts bytes after conversion: "ä" takes one byte in Windows-1252 but two in UTF-8, so
// a text may fit under one encoding and be too long under the other.
std::string Ansi(const TableView& t, std::string_view key, const std::string& utf8, size_t limit) {
  // A NUL is valid UTF-8, so it needs its own test; it would end the text early in a C string.
  if (!IsValidUtf8(utf8.data(), utf8.size()) || utf8.find('\0') != std::string::npos)
    t.Fail(key, "the text is not valid UTF-8");
  std::string out;
  if (Encoding.utf8) {
    out = utf8;
  } else if (!ToCodePage1252(utf8, out)) {
    // Texts converted earlier are already Windows-1252, so switching from here on would mix two
    // encodings. With utf8 set this branch is not reached, so a second reading cannot throw again.
    if (!Encoding.fixed) throw NeedsUtf8{};
    t.Fail(key, "the text holds a character that Windows-1252 cannot represent (the project says "
                "encoding = \"windows-1252\")");
  }
  if (out.size() > limit)
    t.Fail(key, "the text is " + std::to_string(out.size()) + " bytes long; the setup holds at most " +
                    std::to_string(limit));
  return out;
}

namespace {
// NameStays gives a null pointer, which must not be added to a std::string; callers test for it
// first.
const char* NameFaultReason(NameFault fault, bool empty) {
  switch (fault) {
    case NameStays: break;
    case NameEmptyPart:
      return empty ? "the name is empty" : "an empty part (a leading, doubled or lone slash) leaves the folder";
    case NameDotPart: return "a \".\" or \"..\" part leaves the folder";
    case NameColon: return "a drive letter or a ':' stream is no name below the folder";
    case NameDevice: return "CON, PRN, AUX, NUL, COM1-9 and LPT1-9 (with any extension) name devices, not files";
    case NameTrailingDot: return "Windows drops trailing dots and blanks, so the file would get another name";
  }
  return nullptr;
}
bool IsSlash(char c) { return c == '\\' || c == '/'; }
}  // namespace

// The result refers to the caller's own string, so a temporary passed as `name` must not be kept
// by reference.
const std::string& NameBelowFolder(const TableView& t, std::string_view key, const std::string& name,
                                   unsigned rules) {
  NameFault fault = CheckNameBelowFolder(name.data(), name.size(), rules);
  if (fault != NameStays) t.Fail(key, "\"" + name + "\": " + NameFaultReason(fault, name.empty()));
  return name;
}

// Measures the root at the start of the text in `rest` and checks only what follows it:
// "C:\Apps\X" has a root of 3 characters, and "Apps\X" is checked.
const std::string& FolderBelowRoot(const TableView& t, std::string_view key, const std::string& text,
                                   const std::vector<std::string>& roots, bool drives) {
  size_t rest = 0;
  size_t close = text.size() > 1 && text[0] == '#' ? text.find('#', 1) : std::string::npos;
  if (close != std::string::npos) {
    std::string macro = Lower(text.substr(0, close + 1));
    bool known = roots.empty();
    for (const std::string& r : roots) known = known || Lower(r) == macro;
    // An unlisted macro leaves rest at 0, so the text is checked as a plain name, '#' signs
    // included.
    if (known) rest = close + 1;
  } else if (drives && text.size() >= 2 && text[1] == ':' && std::isalpha(static_cast<unsigned char>(text[0]))) {
    // "C:Apps" would mean a folder relative to the current one on that drive. "C:" alone passes.
    if (text.size() > 2 && !IsSlash(text[2]))
      t.Fail(key, "\"" + text + "\": a folder on a drive starts at its root (\"C:\\\\...\")");
    rest = 2;
  } else if (drives && text.size() > 2 && IsSlash(text[0]) && IsSlash(text[1])) {
    // In "\\srv\share\dir" the slash after the server is at 5 and the one after the share at 11,
    // so the check starts behind "\\srv\share". With no slash after the share, the whole text is
    // the root.
    size_t server = text.find_first_of("\\/", 2);
    size_t share = server == std::string::npos ? server : text.find_first_of("\\/", server + 1);
    rest = share == std::string::npos ? text.size() : share;
  }
  // Skips a single slash and only after a root; further ones are left to the check.
  if (rest && rest < text.size() && IsSlash(text[rest])) rest++;
  // "C:\" leaves nothing after its root, hence NameMayBeEmpty.
  NameFault fault = CheckNameBelowFolder(text.data() + rest, text.size() - rest, NameMayBeEmpty | NameMayEndInSlash);
  if (fault != NameStays) t.Fail(key, "\"" + text + "\": " + NameFaultReason(fault, false));
  return text;
}

uint32_t Colour(const TableView& t, std::string_view key, uint32_t fallback) {
  auto s = t.Text(key);
  if (!s) return fallback;
  if (*s == "none" || *s == "system") return ColourUnset;
  if (s->size() != 7 || (*s)[0] != '#' ||
      s->find_first_not_of("0123456789abcdefABCDEF", 1) != std::string::npos)
    t.Fail(key, "expected a colour \"#RRGGBB\" or \"none\", found \"" + *s + "\"");
  uint32_t rgb = static_cast<uint32_t>(std::stoul(s->substr(1), nullptr, 16));
  // Swaps red and blue: "#FF8000" is read as 0xFF8000 and becomes 0x000080FF.
  return ((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF);  // COLORREF 0x00BBGGRR
}

writer::Compression ReadCompression(const TableView& t, std::string_view key, writer::Compression fallback,
                                    bool allowStored) {
  auto s = t.Text(key);
  if (!s) return fallback;
  std::string m = *s, level;
  size_t colon = m.find(':');
  if (colon != std::string::npos) { level = m.substr(colon + 1); m = m.substr(0, colon); }
  writer::Compression c;
  if (m == "zlib") c.method = writer::Method::Zlib;
  else if (m == "bzip2") c.method = writer::Method::Bzip2;
  else if (m == "lzma") {
    c.method = writer::Method::Lzma;
    c.bcj2 = true;  // programs through BCJ2: about 7 % smaller than the x86 filter on large ones
  }
  else if (m == "none" && allowStored) c.method = writer::Method::Stored;
  else t.Fail(key, "unknown compression \"" + *s + "\" (expected zlib, bzip2, lzma" +
                       std::string(allowStored ? " or none" : "") + ", optionally with :level)");
  // Applies when a method is given without a level; an absent key has already returned the
  // fallback unchanged.
  c.level = 9;
  if (!level.empty()) {
    // LZMA has presets 0 to 9, each also in an extreme variant ("9e": slower, a little smaller).
    bool lzma = c.method == writer::Method::Lzma;
    // Dropping the 'e' lets the digit test below serve both variants. "zlib:9e" keeps it and is
    // refused for its length.
    if (lzma && level.size() == 2 && level[1] == 'e') {
      c.extreme = true;
      level.pop_back();
    }
    if (level.size() != 1 || level[0] < (lzma ? '0' : '1') || level[0] > '9')
      t.Fail(key, lzma ? "the level in \"" + *s + "\" must be 0 to 9, or 0e to 9e"
                       : "the level in \"" + *s + "\" must be 1 to 9");
    c.level = level[0] - '0';
  }
  return c;
}

uint32_t SolidBlockSize(const TableView& t, std::string_view key) {
  const toml::node* n = t.Raw(key);
  if (!n) return 0;
  if (const auto* b = n->as_boolean()) return b->get() ? SolidDefaultBlock : 0;
  uint64_t bytes = 0;
  bool ok = false;
  if (const auto* i = n->as_integer()) {
    // Tested before the cast, since a negative number would turn into a huge unsigned one.
    ok = i->get() > 0;
    bytes = ok ? uint64_t(i->get()) : 0;
  } else if (const auto* s = n->as_string()) {
    const std::string& text = s->get();
    // A text of digits alone gives npos, which min turns into its length, leaving the unit empty.
    size_t digits = std::min(text.find_first_not_of("0123456789"), text.size());
    std::string number = text.substr(0, digits), unit = text.substr(digits);
    int shift = unit.empty() ? 0 : (unit == "K" || unit == "k") ? 10 : (unit == "M" || unit == "m") ? 20
                                 : (unit == "G" || unit == "g") ? 30 : -1;
    // Ten digits stay below 2^34, so even a shift by 30 fits in 64 bits. "64M" gives 64 << 20 =
    // 67108864.
    ok = !number.empty() && number.size() <= 10 && shift >= 0;
    if (ok) bytes = std::stoull(number) << shift;
  }
  if (!ok || bytes < SolidMinBlock || bytes > SolidMaxBlock)
    t.Fail(key, "expected true, false or a block size from 64K to 1G, for example \"64M\"");
  return static_cast<uint32_t>(bytes);
}

std::string RegistryKeyPath(const TableView& t, std::string_view key, const std::string& text) {
  std::string k = Ansi(t, key, text, PathLimit);
  // The empty test comes first because front and back need at least one character.
  if (k.empty() || k.front() == '\\' || k.back() == '\\' || k.find("\\\\") != std::string::npos)
    t.Fail(key, "a registry key path has no leading, trailing or doubled backslash");
  return k;
}

namespace {
size_t FirstInvalidByte(const std::string& s) {
  size_t i = 0;
  while (i < s.size()) {
    size_t k = DecodeUtf8(s.data() + i, s.size() - i, nullptr);
    if (!k) break;
    i += k;
  }
  return i;
}
}  // namespace

std::string ReadTextFile(const TableView& t, std::string_view key, const fs::path& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) t.Fail(key, "cannot read the file \"" + path.string() + "\"");
  std::stringstream ss;
  ss << f.rdbuf();
  std::string s = ss.str();
  // Removed before the check, so the byte position in the message counts from after the mark.
  if (s.size() >= 3 && s.compare(0, 3, "\xEF\xBB\xBF") == 0) s.erase(0, 3);
  if (!IsValidUtf8(s.data(), s.size()))
    t.Fail(key, "the file \"" + path.string() + "\" is not valid UTF-8 (at byte " + std::to_string(FirstInvalidByte(s)) + ")");
  // One character per line break, as the rich text control counts them.
  std::string out;
  // Only the CR of a CR LF pair goes: "a\r\nb\rc" becomes "a\nb\rc".
  for (size_t i = 0; i < s.size(); ++i)
    if (!(s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n')) out += s[i];
  return out;
}

// Takes one to four numbers, missing ones counting as 0: "1.2" gives high 0x00010002 and low 0. On
// failure high and low keep their old values.
bool ParseVersion(const std::string& s, uint32_t& high, uint32_t& low) {
  uint32_t part[4] = {0, 0, 0, 0};
  int n = 0;
  size_t i = 0;
  while (i < s.size() && n < 4) {
    if (!isdigit(static_cast<unsigned char>(s[i]))) return false;
    uint64_t v = 0;
    while (i < s.size() && isdigit(static_cast<unsigned char>(s[i]))) {
      v = v * 10 + (s[i++] - '0');
      // Tested after each digit, so a long run of digits cannot overflow v.
      if (v > 0xFFFF) return false;
    }
    part[n++] = static_cast<uint32_t>(v);
    if (i < s.size()) {
      if (s[i] != '.') return false;
      ++i;
      if (i == s.size()) return false;
    }
  }
  // "1.2.3.4.5" stops after four numbers with text left over; an empty text has no number at all.
  if (i != s.size() || n == 0) return false;
  high = (part[0] << 16) | part[1];
  low = (part[2] << 16) | part[3];
  return true;
}

bool ParseFullVersion(const std::string& s, uint32_t& high, uint32_t& low) {
  return std::count(s.begin(), s.end(), '.') == 3 && ParseVersion(s, high, low);
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return s;
}

// The search resumes behind the inserted text, so `to` may contain `from`. An empty `from` would
// match forever.
std::string Replace(std::string s, const std::string& from, const std::string& to) {
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
  return s;
}

std::vector<std::string> Split(const std::string& s, char sep) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : s) {
    if (c == sep) { if (!cur.empty()) out.push_back(cur); cur.clear(); }
    else cur += c;
  }
  // The last part has no separator behind it to push it.
  if (!cur.empty()) out.push_back(cur);
  return out;
}

}  // namespace mksetup
