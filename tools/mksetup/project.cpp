// Reading a project file: TOML in, the model of model.h out. Every value is checked
// where it is read, so that an error names the file, the line and the key.
#include <toml++/toml.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>

#include "format/uninstall_log.h"
#include "look.h"
#include "model.h"
#include "texts.h"

namespace fs = std::filesystem;

namespace mksetup {

// The key under which Windows lists installed programs; the product name follows it.
extern const char UninstallKeyPrefix[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

std::string Origin::Describe() const {
  std::string s = file;
  if (line > 0) s += ":" + std::to_string(line) + ":" + std::to_string(column);
  if (!key.empty()) s += ": " + key;
  return s;
}

void Fail(const Origin& where, const std::string& message) {
  throw BuildError(where.Describe() + ": " + message);
}

namespace {

constexpr size_t PathLimit = 259;      // 260-byte path buffers, NUL included
constexpr size_t CommandLimit = 519;   // 520-byte command lines
constexpr size_t FormatLimit = 700;    // formatted into 1024 bytes with a 260-byte argument
constexpr size_t CaptionLimit = 500;   // "setup title - page title" in 1024 bytes

// ---- A checked view of one TOML table -------------------------------------------

class Tab {
 public:
  Tab(const toml::table& t, std::string path, std::string file)
      : t_(&t), path_(std::move(path)), file_(std::move(file)) {}

  const std::string& Path() const { return path_; }
  std::string KeyPath(std::string_view k) const {
    return path_.empty() ? std::string(k) : path_ + "." + std::string(k);
  }
  Origin At(std::string_view k) const {
    Origin o;
    o.file = file_;
    const toml::node* n = t_->get(k);
    const toml::source_region& r = n ? n->source() : t_->source();
    o.line = static_cast<int>(r.begin.line);
    o.column = static_cast<int>(r.begin.column);
    o.key = k.empty() ? path_ : KeyPath(k);
    return o;
  }
  [[noreturn]] void Fail(std::string_view k, const std::string& msg) const { mksetup::Fail(At(k), msg); }

  const toml::node* Raw(std::string_view k) const {
    used_.insert(std::string(k));
    return t_->get(k);
  }
  bool Has(std::string_view k) const { return t_->get(k) != nullptr; }

  std::optional<std::string> Text(std::string_view k) const {
    const toml::node* n = Raw(k);
    if (!n) return std::nullopt;
    if (!n->is_string()) Fail(k, "expected a text, found " + TypeName(*n));
    return std::string(n->as_string()->get());
  }
  std::optional<int64_t> Int(std::string_view k, int64_t lo, int64_t hi) const {
    const toml::node* n = Raw(k);
    if (!n) return std::nullopt;
    if (!n->is_integer()) Fail(k, "expected an integer, found " + TypeName(*n));
    int64_t v = n->as_integer()->get();
    if (v < lo || v > hi)
      Fail(k, "the value " + std::to_string(v) + " is outside " + std::to_string(lo) + " to " + std::to_string(hi));
    return v;
  }
  std::optional<bool> Bool(std::string_view k) const {
    const toml::node* n = Raw(k);
    if (!n) return std::nullopt;
    if (!n->is_boolean()) Fail(k, "expected true or false, found " + TypeName(*n));
    return n->as_boolean()->get();
  }
  std::optional<Tab> Sub(std::string_view k) const {
    const toml::node* n = Raw(k);
    if (!n) return std::nullopt;
    if (!n->is_table()) Fail(k, "expected a table, found " + TypeName(*n));
    return Tab(*n->as_table(), KeyPath(k), file_);
  }
  // An array of tables (or one table).
  std::vector<Tab> Tables(std::string_view k) const {
    std::vector<Tab> out;
    const toml::node* n = Raw(k);
    if (!n) return out;
    if (n->is_table()) {
      out.emplace_back(*n->as_table(), KeyPath(k), file_);
      return out;
    }
    if (!n->is_array()) Fail(k, "expected an array of tables, found " + TypeName(*n));
    const toml::array& a = *n->as_array();
    for (size_t i = 0; i < a.size(); ++i) {
      if (!a[i].is_table()) Fail(k, "element " + std::to_string(i) + " is not a table");
      out.emplace_back(*a[i].as_table(), KeyPath(k) + "[" + std::to_string(i) + "]", file_);
    }
    return out;
  }
  // A text or an array of texts.
  std::optional<std::vector<std::string>> Texts(std::string_view k) const {
    const toml::node* n = Raw(k);
    if (!n) return std::nullopt;
    std::vector<std::string> out;
    if (n->is_string()) {
      out.push_back(std::string(n->as_string()->get()));
      return out;
    }
    if (!n->is_array()) Fail(k, "expected a text or an array of texts, found " + TypeName(*n));
    for (const toml::node& e : *n->as_array()) {
      if (!e.is_string()) Fail(k, "expected an array of texts, found an element of type " + TypeName(e));
      out.push_back(std::string(e.as_string()->get()));
    }
    return out;
  }
  // Every key must have been read: anything else is a misspelling.
  void Finish() const {
    for (auto&& [key, value] : *t_) {
      if (used_.count(std::string(key.str()))) continue;
      Origin o;
      o.file = file_;
      o.line = static_cast<int>(key.source().begin.line);
      o.column = static_cast<int>(key.source().begin.column);
      if (o.line == 0) {
        o.line = static_cast<int>(value.source().begin.line);
        o.column = static_cast<int>(value.source().begin.column);
      }
      o.key = KeyPath(key.str());
      mksetup::Fail(o, "unknown key");
    }
  }
  const toml::table& Table() const { return *t_; }
  const std::string& File() const { return file_; }

  static std::string TypeName(const toml::node& n) {
    switch (n.type()) {
      case toml::node_type::string: return "a text";
      case toml::node_type::integer: return "an integer";
      case toml::node_type::floating_point: return "a number with a fraction";
      case toml::node_type::boolean: return "true/false";
      case toml::node_type::table: return "a table";
      case toml::node_type::array: return "an array";
      default: return "a date or time";
    }
  }

 private:
  const toml::table* t_;
  std::string path_, file_;
  mutable std::set<std::string, std::less<>> used_;
};

// ---- Small converters -----------------------------------------------------------

// A text for the archive: UTF-8 to the code page, bounded.
std::string Ansi(const Tab& t, std::string_view key, const std::string& utf8, size_t limit) {
  std::string out;
  if (!ToCodePage1252(utf8, out))
    t.Fail(key, "the text holds a character that Windows-1252 cannot represent");
  if (out.size() > limit)
    t.Fail(key, "the text is " + std::to_string(out.size()) + " bytes long; the setup holds at most " +
                    std::to_string(limit));
  return out;
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return s;
}

uint32_t Colour(const Tab& t, std::string_view key, uint32_t fallback) {
  auto s = t.Text(key);
  if (!s) return fallback;
  if (*s == "none" || *s == "system") return ColourUnset;
  if (s->size() != 7 || (*s)[0] != '#' ||
      s->find_first_not_of("0123456789abcdefABCDEF", 1) != std::string::npos)
    t.Fail(key, "expected a colour \"#RRGGBB\" or \"none\", found \"" + *s + "\"");
  uint32_t rgb = static_cast<uint32_t>(std::stoul(s->substr(1), nullptr, 16));
  return ((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF);  // COLORREF 0x00BBGGRR
}

template <typename T>
T Choice(const Tab& t, std::string_view key, const std::vector<std::pair<const char*, T>>& names, T fallback) {
  auto s = t.Text(key);
  if (!s) return fallback;
  for (auto& [n, v] : names)
    if (*s == n) return v;
  std::string list;
  for (auto& [n, v] : names) list += std::string(list.empty() ? "" : ", ") + n;
  t.Fail(key, "unknown value \"" + *s + "\" (expected one of: " + list + ")");
}

uint32_t FlagNames(const Tab& t, std::string_view key, const std::vector<std::pair<const char*, uint32_t>>& names) {
  auto list = t.Texts(key);
  uint32_t v = 0;
  if (!list) return v;
  for (const std::string& s : *list) {
    bool found = false;
    for (auto& [n, bit] : names)
      if (s == n) { v |= bit; found = true; }
    if (!found) {
      std::string all;
      for (auto& [n, bit] : names) all += std::string(all.empty() ? "" : ", ") + n;
      t.Fail(key, "unknown flag \"" + s + "\" (expected: " + all + ")");
    }
  }
  return v;
}

writer::Compression ParseCompression(const Tab& t, std::string_view key, writer::Compression fallback,
                                     bool allowStored) {
  auto s = t.Text(key);
  if (!s) return fallback;
  std::string m = *s, level;
  size_t colon = m.find(':');
  if (colon != std::string::npos) { level = m.substr(colon + 1); m = m.substr(0, colon); }
  writer::Compression c;
  if (m == "zlib") c.method = writer::Method::Zlib;
  else if (m == "bzip2") c.method = writer::Method::Bzip2;
  else if (m == "none" && allowStored) c.method = writer::Method::Stored;
  else t.Fail(key, "unknown compression \"" + *s + "\" (expected zlib, bzip2" +
                       std::string(allowStored ? " or none" : "") + ", optionally with :level)");
  c.level = 9;
  if (!level.empty()) {
    if (level.size() != 1 || level[0] < '1' || level[0] > '9')
      t.Fail(key, "the level in \"" + *s + "\" must be 1 to 9");
    c.level = level[0] - '0';
  }
  return c;
}

// "1.2.3.4" into the two version words.
bool ParseVersion(const std::string& s, uint32_t& high, uint32_t& low) {
  uint32_t part[4] = {0, 0, 0, 0};
  int n = 0;
  size_t i = 0;
  while (i < s.size() && n < 4) {
    if (!isdigit(static_cast<unsigned char>(s[i]))) return false;
    uint64_t v = 0;
    while (i < s.size() && isdigit(static_cast<unsigned char>(s[i]))) {
      v = v * 10 + (s[i++] - '0');
      if (v > 0xFFFF) return false;
    }
    part[n++] = static_cast<uint32_t>(v);
    if (i < s.size()) {
      if (s[i] != '.') return false;
      ++i;
      if (i == s.size()) return false;
    }
  }
  if (i != s.size() || n == 0) return false;
  high = (part[0] << 16) | part[1];
  low = (part[2] << 16) | part[3];
  return true;
}

std::string ReadTextFile(const Tab& t, std::string_view key, const fs::path& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) t.Fail(key, "cannot read the file \"" + path.string() + "\"");
  std::stringstream ss;
  ss << f.rdbuf();
  std::string s = ss.str();
  if (s.size() >= 3 && s.compare(0, 3, "\xEF\xBB\xBF") == 0) s.erase(0, 3);
  // One character per line break, as the rich text control counts them.
  std::string out;
  for (size_t i = 0; i < s.size(); ++i)
    if (!(s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n')) out += s[i];
  return out;
}

std::string Replace(std::string s, const std::string& from, const std::string& to) {
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
  return s;
}

// ---- Source files ---------------------------------------------------------------

bool HasWildcard(const std::string& s) { return s.find_first_of("*?[") != std::string::npos; }

bool MatchComponent(const char* p, const char* s) {
  // '*' and '?' within one path component.
  for (; *p; ++p, ++s) {
    if (*p == '*') {
      while (p[1] == '*') ++p;
      for (const char* k = s;; ++k) {
        if (MatchComponent(p + 1, k)) return true;
        if (!*k) return false;
      }
    }
    if (!*s || (*p != '?' && *p != *s)) return false;
  }
  return *s == 0;
}

bool MatchPath(const std::vector<std::string>& pat, size_t pi, const std::vector<std::string>& path, size_t si) {
  if (pi == pat.size()) return si == path.size();
  if (pat[pi] == "**") {
    for (size_t k = si; k <= path.size(); ++k)
      if (MatchPath(pat, pi + 1, path, k)) return true;
    return false;
  }
  return si < path.size() && MatchComponent(pat[pi].c_str(), path[si].c_str()) &&
         MatchPath(pat, pi + 1, path, si + 1);
}

std::vector<std::string> Split(const std::string& s, char sep) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : s) {
    if (c == sep) { if (!cur.empty()) out.push_back(cur); cur.clear(); }
    else cur += c;
  }
  if (!cur.empty()) out.push_back(cur);
  return out;
}

struct Match {
  fs::path file;
  std::string relative;  // with '/' separators, from the pattern's fixed base
};

// Expands a source pattern: a file, a folder (everything below it), or a glob with
// '*', '?' and '**'. Results are sorted so the table order never depends on the file
// system's listing order.
std::vector<Match> ExpandSource(const Tab& t, std::string_view key, const std::string& baseDir, std::string pattern) {
  std::replace(pattern.begin(), pattern.end(), '\\', '/');
  fs::path full = fs::path(pattern).is_absolute() ? fs::path(pattern) : fs::path(baseDir) / pattern;
  std::vector<Match> out;
  std::error_code ec;
  if (!HasWildcard(pattern)) {
    if (fs::is_regular_file(full, ec)) {
      out.push_back({full, full.filename().string()});
      return out;
    }
    if (!fs::is_directory(full, ec)) t.Fail(key, "the source \"" + full.string() + "\" does not exist");
    pattern += "/**";
  }
  std::vector<std::string> parts = Split(pattern, '/');
  fs::path base = fs::path(pattern).is_absolute() ? fs::path("/") : fs::path(baseDir);
  size_t fixed = 0;
  while (fixed < parts.size() && !HasWildcard(parts[fixed])) base /= parts[fixed++];
  std::vector<std::string> rest(parts.begin() + fixed, parts.end());
  if (rest.empty()) t.Fail(key, "the pattern \"" + pattern + "\" ends in a folder");
  if (!fs::is_directory(base, ec)) t.Fail(key, "the folder \"" + base.string() + "\" does not exist");
  for (auto it = fs::recursive_directory_iterator(base, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    std::string rel = fs::relative(it->path(), base, ec).generic_string();
    if (MatchPath(rest, 0, Split(rel, '/'), 0)) out.push_back({it->path(), rel});
  }
  if (ec) t.Fail(key, "cannot list \"" + base.string() + "\": " + ec.message());
  if (out.empty()) t.Fail(key, "no file matches \"" + pattern + "\"");
  std::sort(out.begin(), out.end(), [](const Match& a, const Match& b) { return a.relative < b.relative; });
  return out;
}

// ---- Items ----------------------------------------------------------------------

const std::vector<std::pair<const char*, uint32_t>> OsNames = {
    {"95", 0x2000},     {"98", 0x4000},    {"me", 0x8000},  {"nt4", 0x10000},
    {"2000", 0x20000},  {"xp", 0x40000},   {"vista", 0x80000},
    {"9x", 0xE000},     {"nt", 0xF0000},   {"all", OsBits},
};
const std::vector<std::pair<const char*, uint32_t>> FolderKinds = {
    {"install", FolderInstall}, {"windows", FolderWindows}, {"system", FolderShared},
    {"shared", FolderShared},   {"fonts", FolderFonts},     {"install-flat", 4},
    {"desktop", FolderDesktop}, {"custom", FolderCustom},   {"documents", FolderDocuments},
    {"appdata", FolderAppData},
};
const std::vector<std::pair<const char*, uint32_t>> RunMoments = {
    {"never", 0}, {"install-end", 1}, {"finished", 2}, {"exit", 3}, {"exit-if-checked", 4},
};
const std::vector<std::pair<const char*, uint32_t>> ShowModes = {
    {"normal", 0}, {"minimised", 1}, {"minimized", 1}, {"maximised", 2}, {"maximized", 2},
};

struct ItemDefaults {
  writer::Compression compression{writer::Method::Zlib, 9};
  bool smallest = true;
};

void ReadShortcut(const Tab& s, Item& item, bool desktop) {
  writer::ItemFields& e = item.entry;
  std::string name = Ansi(s, "name", s.Text("name").value_or(""), PathLimit);
  if (name.empty()) s.Fail("name", "a shortcut needs a name, for example \"Hello.lnk\"");
  if (name.find('.') == std::string::npos) name += ".lnk";
  std::string args = Ansi(s, "arguments", s.Text("arguments").value_or(""), CommandLimit);
  std::string icon = Ansi(s, "icon", s.Text("icon").value_or(""), PathLimit);
  uint32_t show = Choice<uint32_t>(s, "show", ShowModes, 0);
  if (desktop) {
    e.strings[5] = name;
    e.strings[6] = args;
    e.strings[7] = icon;
    e.extraFlags |= show << 2;
    if (s.Has("icon-index")) s.Fail("icon-index", "the desktop shortcut always uses icon 0 of its icon file");
  } else {
    std::string folders;
    if (auto f = s.Texts("folders"))
      for (const std::string& one : *f) folders += (folders.empty() ? "" : ";") + one;
    e.strings[1] = Ansi(s, "folders", folders, PathLimit);
    e.strings[2] = name;
    e.strings[3] = args;
    e.strings[4] = icon;
    e.extraFlags |= show;
    e.iconIndex = static_cast<uint16_t>(s.Int("icon-index", 0, 0xFFFF).value_or(0));
  }
  s.Finish();
}

// The options every item kind shares; `t` is the item's own table.
void ReadItemOptions(const Tab& t, Item& item, const ItemDefaults& d) {
  writer::ItemFields& e = item.entry;
  e.flags = 0;
  if (auto os = t.Texts("os")) e.flags |= FlagNames(t, "os", OsNames);
  else e.flags |= OsBits;
  if ((e.flags & OsBits) == 0) t.Fail("os", "the item would be installed on no system");

  e.folderKind = Choice<uint32_t>(t, "folder", FolderKinds, FolderInstall);
  if (auto p = t.Text("folder-path")) {
    if (e.folderKind != FolderCustom) t.Fail("folder-path", "folder-path needs folder = \"custom\"");
    e.strings[9] = Ansi(t, "folder-path", *p, PathLimit);
  } else if (e.folderKind == FolderCustom) {
    t.Fail("folder", "folder = \"custom\" needs folder-path, for example \"#CommonFiles#\\\\Acme\"");
  }

  struct Bit { const char* key; uint32_t bit; };
  static const Bit bits[] = {
      {"keep-existing", KeepExisting}, {"not-logged", NotLogged},     {"beside-setup", BesideSetup},
      {"shared", SharedFile},          {"screen-saver", ScreenSaver}, {"deduct-existing", DeductExisting},
      {"document", OpenAsDocument},    {"wait", WaitForEnd},          {"after-restart", AfterRestart},
  };
  for (const Bit& b : bits)
    if (t.Bool(b.key).value_or(false)) e.flags |= b.bit;
  if ((e.flags & SharedFile) && e.folderKind == FolderInstall)
    t.Fail("shared", "shared-file counts are kept only for items outside the installation folder "
                     "(set folder to \"system\", \"windows\", ...)");

  if (t.Bool("read-only").value_or(false)) e.extraFlags |= ReadOnlyAfter;
  if (auto reg = t.Text("register")) {
    e.flags |= SelfRegister;
    if (*reg == "regfile") e.extraFlags |= RegFile;
    else if (*reg == "typelib") e.extraFlags |= TypeLibrary;
    else if (*reg != "component")
      t.Fail("register", "unknown registration \"" + *reg + "\" (expected component, regfile or typelib)");
  }

  uint32_t run = Choice<uint32_t>(t, "run", RunMoments, 0);
  e.flags |= run << RunKindShift;
  e.strings[8] = Ansi(t, "arguments", t.Text("arguments").value_or(""), CommandLimit);
  if (run == 0) {
    for (const char* k : {"wait", "arguments", "document", "after-restart"})
      if (t.Has(k)) t.Fail(k, std::string(k) + " needs run = \"install-end\", \"finished\", ...");
  }
  if ((e.flags & AfterRestart) && run != 1 && run != 2)
    t.Fail("after-restart", "after-restart applies to run = \"install-end\" or \"finished\" only");

  if (auto s = t.Sub("start-menu")) ReadShortcut(*s, item, false);
  if (auto s = t.Sub("desktop")) ReadShortcut(*s, item, true);

  item.compression = ParseCompression(t, "compression", d.compression, false);
  item.smallest = t.Bool("smallest").value_or(d.smallest);
  item.fileTimes = t.Bool("file-times").value_or(true);

  // Version and language checks: values given here, or read from the file's resource.
  bool cmpVersion = false, cmpLanguage = false;
  VersionBlock vb{};
  if (const toml::node* n = t.Raw("compare-version")) {
    if (n->is_boolean()) {
      cmpVersion = n->as_boolean()->get();
      item.versionFromFile = cmpVersion;
    } else if (n->is_string()) {
      cmpVersion = true;
      if (!ParseVersion(std::string(n->as_string()->get()), vb.fileVersionHigh, vb.fileVersionLow))
        t.Fail("compare-version", "expected true or a version \"1.2.3.4\"");
    } else {
      t.Fail("compare-version", "expected true/false or a version \"1.2.3.4\", found " + Tab::TypeName(*n));
    }
  }
  if (const toml::node* n = t.Raw("compare-language")) {
    if (n->is_boolean()) {
      cmpLanguage = n->as_boolean()->get();
      item.languageFromFile = cmpLanguage;
    } else if (n->is_integer() && n->as_integer()->get() >= 0 && n->as_integer()->get() <= 0xFFFF) {
      cmpLanguage = true;
      vb.languageId = static_cast<uint32_t>(n->as_integer()->get());
    } else {
      t.Fail("compare-language", "expected true/false or a language id such as 0x0409");
    }
  }
  if (cmpVersion) e.flags |= CompareVersion;
  if (cmpLanguage) e.flags |= CompareLanguage;
  if (cmpVersion || cmpLanguage) e.version = vb;
}

// Folder kinds whose target keeps the whole of string 0; the others take its base name.
bool KeepsSubfolders(uint32_t kind) { return kind == FolderInstall || kind == FolderDocuments || kind == FolderAppData; }

// Target path of string 0: the subfolder, then the file's path below the pattern base.
std::string TargetName(const Tab& t, const std::string& subfolder, const std::string& relative) {
  std::string rel = relative;
  std::replace(rel.begin(), rel.end(), '/', '\\');
  std::string s = subfolder;
  std::replace(s.begin(), s.end(), '/', '\\');
  while (!s.empty() && s.back() == '\\') s.pop_back();
  std::string full = s.empty() ? rel : s + "\\" + rel;
  return Ansi(t, "target", full, PathLimit);
}

void ReadFiles(const Tab& root, const std::string& key, const std::string& baseDir, const ItemDefaults& d,
               std::vector<Item>& out) {
  for (const Tab& f : root.Tables(key)) {
    auto source = f.Text("source");
    bool beside = f.Bool("beside-setup").value_or(false);
    std::string subfolder = f.Text("target").value_or("");
    auto rename = f.Text("name");
    Item proto;
    proto.where = f.At("source");
    ReadItemOptions(f, proto, d);
    if (!subfolder.empty() && !KeepsSubfolders(proto.entry.folderKind))
      f.Fail("target", "this folder kind installs files by their base name; target would be ignored");
    if (beside) {
      // Referred to, not copied: no data.
      if (!rename) f.Fail("name", "a beside-setup item needs the name of the file beside the setup");
      if (source) f.Fail("source", "a beside-setup item has no source: the file is not carried");
      Item item = proto;
      item.entry.strings[0] = TargetName(f, subfolder, *rename);
      item.fileTimes = false;
      out.push_back(item);
      f.Finish();
      continue;
    }
    if (!source) f.Fail("", "a file needs source = \"path or pattern\"");
    std::vector<Match> found = ExpandSource(f, "source", baseDir, *source);
    if (rename && (found.size() != 1 || HasWildcard(*source)))
      f.Fail("name", "name renames a single file; \"" + *source + "\" is a pattern");
    bool shortcut = !proto.entry.strings[2].empty() || !proto.entry.strings[5].empty();
    if (shortcut && found.size() != 1)
      f.Fail("source", "a shortcut belongs to a single file; \"" + *source + "\" matches " +
                           std::to_string(found.size()));
    if (RunKindOf(proto.entry.flags) && found.size() != 1)
      f.Fail("run", "run belongs to a single file; \"" + *source + "\" matches " + std::to_string(found.size()));
    for (const Match& m : found) {
      Item item = proto;
      item.source = m.file.string();
      item.entry.strings[0] = TargetName(f, subfolder, rename ? *rename : m.relative);
      out.push_back(item);
    }
    f.Finish();
  }
}

void ReadFolders(const Tab& root, const std::string& key, std::vector<Item>& out) {
  for (const Tab& f : root.Tables(key)) {
    Item item;
    item.where = f.At("path");
    auto path = f.Text("path");
    if (!path) f.Fail("", "a folder item needs path = \"sub\\\\folder\"");
    std::string p = TargetName(f, "", *path);
    if (p.empty()) f.Fail("path", "the folder path is empty");
    if (p.back() != '\\') p += '\\';
    if (p.size() > PathLimit) f.Fail("path", "the folder path is too long");
    item.entry.flags = FolderItem;
    if (f.Texts("os")) item.entry.flags |= FlagNames(f, "os", OsNames);
    else item.entry.flags |= OsBits;
    item.entry.folderKind = Choice<uint32_t>(f, "folder", FolderKinds, FolderInstall);
    if (auto c = f.Text("folder-path")) item.entry.strings[9] = Ansi(f, "folder-path", *c, PathLimit);
    if (item.entry.folderKind == FolderCustom && item.entry.strings[9].empty())
      f.Fail("folder", "folder = \"custom\" needs folder-path");
    item.entry.strings[0] = p;
    item.fileTimes = false;
    out.push_back(item);
    f.Finish();
  }
}

// ---- Languages ------------------------------------------------------------------

const std::vector<std::pair<const char*, uint32_t>> PageNames = {
    {"welcome", PageWelcome}, {"information", PageInformation}, {"agreement", PageAgreement},
    {"destination", PageDestination}, {"ready", PageReady}, {"installing", PageInstalling},
    {"finished", PageFinished},
};
const std::vector<std::pair<const char*, uint32_t>> LanguageFlagNames = {
    {"estimate-ignores-existing", 0x1}, {"folder-changeable", 0x2}, {"record-folder-registry", 0x4},
    {"record-folder-ini", 0x8},         {"keep-uninstaller", 0x10}, {"uninstall-entry", 0x20},
    {"run-button", 0x40},               {"run-check", 0x80},        {"all-users", 0x1000},
    {"append-product", 0x2000},
};
const std::vector<std::pair<const char*, uint32_t>> WizardFlagNames = {
    {"install-before-finished", 0x20}, {"page-title-in-caption", 0x20000000},
};
const std::vector<std::pair<const char*, uint32_t>> RootNames = {
    {"HKCR", 0}, {"HKCU", 1}, {"HKLM", 2}, {"HKU", 3}, {"HKLM-or-HKCU", 4},
};

// The settings a language inherits from the top level unless it says otherwise.
struct Common {
  std::string product, title;
  bool hasUninstaller = false;
  bool uninstallEntry = true, allUsers = false, keepUninstaller = false;
  std::vector<writer::LogKeyFields> uninstallKeys;
  std::vector<writer::LogValueFields> uninstallValues;
};

// Texts given in a `texts` table replace the defaults, slot by slot.
void ReadTexts(const Tab* texts, std::vector<std::string> groups[10]) {
  if (!texts) return;
  for (auto&& [key, value] : texts->Table()) {
    std::string g(key.str());
    int group = g == "uninstaller" ? 9 : GroupByName(g);
    if (group < 0) continue;  // reported as unknown by Finish
    Tab gt = *texts->Sub(g);
    const std::vector<TextSlot>& slots = group == 9 ? UninstallerSlots() : GroupSlots(group);
    for (size_t i = 0; i < slots.size(); ++i)
      if (auto v = gt.Text(slots[i].name)) groups[group][i] = *v;
    gt.Finish();
  }
}

// The final texts of one language, converted and checked.
void FinishTexts(const Tab& where, std::vector<std::string> groups[10], const std::string& product,
                 const std::string& title, writer::LanguageFields& block, std::vector<std::string>& uninstaller) {
  for (int g = 0; g < 9; ++g) {
    const std::vector<TextSlot>& slots = GroupSlots(g);
    std::vector<std::string> out;
    for (size_t i = 0; i < slots.size(); ++i) {
      const TextSlot& s = slots[i];
      bool formatted = s.placeholders[0] != 0;
      std::string key = std::string("texts.") + GroupName(g) + "." + s.name;
      // The product name and title are plain text: inside a format, '%' must be doubled.
      std::string p = formatted ? Replace(product, "%", "%%") : product;
      std::string t = formatted ? Replace(title, "%", "%%") : title;
      std::string text = Replace(Replace(groups[g][i], "{product}", p), "{title}", t);
      size_t limit = formatted ? FormatLimit : (i <= 1 || (g == GroupMessages && i == 0)) ? CaptionLimit : 60000;
      if (g == PageDestination && i == 8) limit = 40;
      std::string ansi = Ansi(where, key, text, limit);
      if (formatted) {
        std::string why = CheckPlaceholders(ansi, s.placeholders);
        if (!why.empty()) where.Fail(key, why);
      } else if (g == GroupMessages && ansi.find("%s") != std::string::npos) {
        where.Fail(key, "this message takes no placeholder, and the setup would format a \"%s\" in it");
      }
      out.push_back(ansi);
    }
    block.groups[g] = out;
  }
  uninstaller.clear();
  for (size_t i = 0; i < UninstallerSlots().size(); ++i) {
    std::string key = std::string("texts.uninstaller.") + UninstallerSlots()[i].name;
    uninstaller.push_back(
        Ansi(where, key, Replace(Replace(groups[9][i], "{product}", product), "{title}", title), PathLimit));
  }
}

uint32_t RootHandle(uint32_t index) {
  static const uint32_t handles[] = {0x80000000u, 0x80000001u, 0x80000002u, 0x80000003u, 0x80000002u};
  return handles[index];
}

// Registry key paths as the uninstaller accepts them: no empty component.
std::string KeyPath(const Tab& t, std::string_view key, const std::string& text) {
  std::string k = Ansi(t, key, text, PathLimit);
  if (k.empty() || k.front() == '\\' || k.back() == '\\' || k.find("\\\\") != std::string::npos)
    t.Fail(key, "a registry key path has no leading, trailing or doubled backslash");
  return k;
}

Language ReadLanguage(const Tab* lt, const Tab& root, const Common& c, const std::string& baseDir,
                      const ItemDefaults& d, std::vector<std::string>& warnings) {
  const Tab& where = lt ? *lt : root;
  Language lang;
  lang.where = where.At("");
  writer::LanguageFields& s = lang.block;

  std::string product = c.product, title = c.title;
  if (lt) {
    if (auto p = lt->Text("product")) product = *p;
    if (auto t = lt->Text("title")) title = *t;
  }
  s.productName = Ansi(where, "product", product, 200);
  std::string languageName = "English";
  if (lt) {
    // Each language's records follow its own block: a language without a name is
    // most likely a table meant for another one.
    auto n = lt->Text("name");
    if (!n || n->empty()) lt->Fail("name", "a language needs name = \"English\" (its display name)");
    languageName = *n;
  }
  s.languageName = Ansi(where, "name", languageName, PathLimit);

  // Pages.
  // Groups 0 to 8 go to the language block; slot 9 holds the uninstaller's texts.
  std::vector<std::string> groups[10];
  for (int g = 0; g < 9; ++g)
    for (const TextSlot& slot : GroupSlots(g)) groups[g].push_back(slot.english);
  for (const TextSlot& slot : UninstallerSlots()) groups[9].push_back(slot.english);
  std::optional<Tab> rootTexts = root.Sub("texts");
  ReadTexts(rootTexts ? &*rootTexts : nullptr, groups);
  if (rootTexts) rootTexts->Finish();
  if (lt) {
    std::optional<Tab> texts = lt->Sub("texts");
    ReadTexts(texts ? &*texts : nullptr, groups);
    if (texts) texts->Finish();
  }
  // Licence and information texts from files.
  for (auto [key, group, index] : {std::tuple{"licence", 2, 3}, std::tuple{"information", 1, 2}}) {
    const Tab* from = (lt && lt->Has(key)) ? lt : &root;
    if (auto file = from->Text(key)) groups[group][index] = ReadTextFile(*from, key, fs::path(baseDir) / *file);
  }
  // A rich text control takes 32,767 characters unless its page raises the limit.
  for (auto [group, index, what] : {std::tuple{2, 3, "agreement"}, std::tuple{1, 2, "information"}})
    if (groups[group][index].size() > 32767)
      warnings.push_back(where.At("").Describe() + ": the " + what + " text is " +
                         std::to_string(groups[group][index].size()) +
                         " bytes; a text control may show only its first 32,767 characters");

  std::vector<uint8_t> pages;
  const Tab* pt = (lt && lt->Has("pages")) ? lt : &root;
  if (auto list = pt->Texts("pages")) {
    for (const std::string& n : *list) {
      auto it = std::find_if(PageNames.begin(), PageNames.end(), [&](auto& p) { return n == p.first; });
      if (it == PageNames.end())
        pt->Fail("pages", "unknown page \"" + n + "\" (expected welcome, information, agreement, destination, "
                          "ready, installing or finished)");
      pages.push_back(static_cast<uint8_t>(it->second));
    }
    if (pages.size() > 11) pt->Fail("pages", "at most 11 pages fit the page sequence");
  } else {
    pages.push_back(PageWelcome);
    if (!groups[1][2].empty()) pages.push_back(PageInformation);
    if (!groups[2][3].empty()) pages.push_back(PageAgreement);
    for (uint8_t p : {PageDestination, PageReady, PageInstalling, PageFinished}) pages.push_back(p);
  }
  for (uint8_t p : pages) {
    if (p == PageAgreement && groups[2][3].empty())
      pt->Fail("pages", "the agreement page has no agreement text (set licence = \"file\" or "
                        "texts.agreement.agreement)");
    if (p == PageInformation && groups[1][2].empty())
      pt->Fail("pages", "the information page has no text (set information = \"file\" or "
                        "texts.information.text)");
  }
  s.pageSequence = pages;

  // Folder rules.
  uint32_t flags = 0x2 | 0x2000;  // the user may change the folder; picking appends the product
  const Tab* ft_owner = (lt && lt->Has("folder")) ? lt : &root;
  std::string defaultFolder = "#Program Files#\\" + product;
  if (auto ft = ft_owner->Sub("folder")) {
    if (auto v = ft->Text("default")) defaultFolder = *v;
    if (!ft->Bool("changeable").value_or(true)) flags &= ~0x2u;
    if (!ft->Bool("append-product").value_or(true)) flags &= ~0x2000u;
    if (auto rt = ft->Sub("registry")) {
      s.folderRegistryRoot = Choice<uint32_t>(*rt, "root", RootNames, 2);
      auto key = rt->Text("key");
      if (!key) rt->Fail("", "a registry look-up needs key = \"Software\\\\...\"");
      s.folderRegistryKey = Ansi(*rt, "key", *key, PathLimit);
      if (auto v = rt->Text("value")) s.folderRegistryValue = Ansi(*rt, "value", *v, PathLimit);
      if (rt->Bool("record").value_or(true)) flags |= 0x4;
      rt->Finish();
    }
    if (auto it = ft->Sub("ini")) {
      auto file = it->Text("file"), section = it->Text("section"), key = it->Text("key");
      if (!file || !section || !key) it->Fail("", "an INI look-up needs file, section and key");
      s.folderIniFile = Ansi(*it, "file", *file, PathLimit);
      s.folderIniSection = Ansi(*it, "section", *section, PathLimit);
      s.folderIniKey = Ansi(*it, "key", *key, PathLimit);
      if (it->Bool("record").value_or(true)) flags |= 0x8;
      it->Finish();
    }
    s.defaultFolder = Ansi(*ft, "default", defaultFolder, PathLimit);
    ft->Finish();
  } else {
    s.defaultFolder = Ansi(*ft_owner, "product", defaultFolder, PathLimit);
  }

  if (c.hasUninstaller && c.uninstallEntry && !product.empty()) flags |= 0x20;
  if (c.allUsers) flags |= 0x1000;
  if (c.keepUninstaller) flags |= 0x10;
  const Tab* fl = (lt && lt->Has("language-flags")) ? lt : &root;
  flags |= FlagNames(*fl, "language-flags", LanguageFlagNames);
  if (!groups[6][6].empty()) flags |= 0x40;  // a run-button caption shows the run button
  if (!groups[6][7].empty()) flags |= 0x80;  // a check-box caption shows the check box
  s.languageFlags = static_cast<uint16_t>(flags);
  const Tab* wf = (lt && lt->Has("wizard-flags")) ? lt : &root;
  s.wizardFlags = FlagNames(*wf, "wizard-flags", WizardFlagNames);

  std::vector<std::string> uninstallerTexts;
  FinishTexts(where, groups, product, title, s, uninstallerTexts);

  // The uninstaller's registry table: the uninstall entry's own key, then the project's.
  writer::RegistryTableFields table;
  if (flags & 0x20) {
    std::string entry = std::string(UninstallKeyPrefix) + *s.productName;
    if (entry.size() > PathLimit) where.Fail("product", "the product name is too long for the uninstall key");
    table.keys.push_back({RootHandle(1), entry});
    table.keys.push_back({RootHandle(2), entry});
  }
  for (auto& k : c.uninstallKeys) table.keys.push_back(k);
  table.values = c.uninstallValues;
  if (c.hasUninstaller) table.texts = uninstallerTexts;
  Bytes encoded = writer::BuildRegistryTable(table);
  if (!encoded.empty()) lang.registryTable = std::move(encoded);

  if (lt) {
    ReadFolders(*lt, "directory", lang.items);
    ReadFiles(*lt, "file", baseDir, d, lang.items);
  }
  return lang;
}

// ---- The look -------------------------------------------------------------------

Bytes ReadBitmap(const Tab& t, std::string_view key, const std::string& baseDir, bool wholeFile) {
  auto name = t.Text(key);
  fs::path path = fs::path(baseDir) / *name;
  std::ifstream f(path, std::ios::binary);
  if (!f) t.Fail(key, "cannot read the bitmap \"" + path.string() + "\"");
  Bytes b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  if (b.size() < BitmapFileHeaderSize + dib::HeaderSize || b[0] != 'B' || b[1] != 'M' ||
      LoadU32(b.data() + BitmapFileHeaderSize) < dib::HeaderSize)
    t.Fail(key, "\"" + path.string() + "\" is not a Windows bitmap file");
  if (LoadI32(b.data() + BitmapFileHeaderSize + dib::Height) < 0)
    t.Fail(key, "\"" + path.string() + "\" is stored top-down; the setup draws bottom-up bitmaps only");
  if (wholeFile) return b;
  return Bytes(b.begin() + BitmapFileHeaderSize, b.end());  // a packed DIB
}

std::vector<writer::ControlFields> ReadControls(const Tab& owner, std::string_view key) {
  static const std::vector<std::pair<const char*, uint16_t>> kinds = {
      {"static", ControlStatic},      {"edit", ControlEdit},       {"button", ControlPushButton},
      {"check-box", ControlCheckBox}, {"radio", ControlRadioButton}, {"group-box", ControlGroupBox},
      {"progress", ControlProgress},  {"rich-text", ControlRichText},
  };
  std::vector<writer::ControlFields> out;
  for (const Tab& c : owner.Tables(key)) {
    writer::ControlFields e;
    e.kind = Choice<uint16_t>(c, "kind", kinds, 0);
    if (!e.kind) c.Fail("kind", "a control needs a kind");
    e.id = static_cast<uint16_t>(c.Int("id", 0, 0xFFFF).value_or(0xFFFF));
    e.style = static_cast<uint32_t>(c.Int("style", 0, 0xFFFFFFFF).value_or(0x50000000));
    e.exStyle = static_cast<uint32_t>(c.Int("ex-style", 0, 0xFFFFFFFF).value_or(0));
    e.flags = c.Bool("editable").value_or(false) ? uint32_t(ControlEditable) : 0u;
    const toml::node* r = c.Raw("rect");
    const toml::array* a = r ? r->as_array() : nullptr;
    if (!a || a->size() != 4) c.Fail("rect", "expected rect = [left, top, right, bottom]");
    int32_t v[4];
    for (int i = 0; i < 4; ++i) {
      if (!(*a)[i].is_integer()) c.Fail("rect", "the rectangle holds integers only");
      v[i] = static_cast<int32_t>((*a)[i].as_integer()->get());
    }
    e.left = v[0]; e.top = v[1]; e.right = v[2]; e.bottom = v[3];
    c.Finish();
    out.push_back(e);
  }
  return out;
}

// Panel images go into the image table once each, however many pages show them.
struct Images {
  std::vector<Bytes> dibs;
  std::map<std::string, int32_t> numbers;  // file -> number in the table, from 1
};

void ReadPageLook(const Tab& t, PageLookSlot& s, Images& images, const std::string& baseDir) {
  writer::PageLookFields& k = s.look;
  auto image = [&](std::string_view key) -> int32_t {
    auto file = t.Text(key);
    if (!file) return -1;
    auto known = images.numbers.find(*file);
    if (known != images.numbers.end()) return known->second;
    images.dibs.push_back(ReadBitmap(t, key, baseDir, false));
    int32_t n = static_cast<int32_t>(images.dibs.size());
    images.numbers[*file] = n;
    return n;
  };
  if (auto v = t.Bool("show")) s.present = *v;
  k.pageBack = Colour(t, "page-colour", k.pageBack);
  k.pageText = Colour(t, "text-colour", k.pageText);
  k.editBack = Colour(t, "edit-colour", k.editBack);
  k.sideWidth = static_cast<int32_t>(t.Int("side-width", 0, 2000).value_or(k.sideWidth));
  k.sideColour = Colour(t, "side-colour", k.sideColour);
  if (int32_t n = image("side-image"); n >= 0) k.sideImage = n;
  k.headerHeight = static_cast<int32_t>(t.Int("header-height", 0, 2000).value_or(k.headerHeight));
  k.headerColour = Colour(t, "header-colour", k.headerColour);
  k.headerText = Colour(t, "header-text-colour", k.headerText);
  if (int32_t n = image("header-image"); n >= 0) k.headerImage = n;
  static const std::vector<std::pair<const char*, uint32_t>> flagNames = {
      {"side-line", LookSideLine}, {"side-image-centred", LookSideImageCentred},
      {"side-image-framed", LookSideImageFramed}, {"header-line", LookHeaderLine},
      {"header-image-centred", LookHeaderImageCentredY}, {"header-image-framed", LookHeaderImageFramed},
      {"header-image-right", LookHeaderImageRight},
  };
  if (t.Has("flags")) k.flags = FlagNames(t, "flags", flagNames);
  if (t.Has("controls")) k.pageControls = ReadControls(t, "controls");
  if (t.Has("header-controls")) k.headerControls = ReadControls(t, "header-controls");
}

void ReadLook(const Tab* lt, Project& p) {
  LookFields look = DefaultLook();
  Images images;
  if (lt) {
    const Tab& t = *lt;
    uint32_t f = 0;
    std::string mode = Choice<std::string>(t, "mode", {{"window", "window"}, {"background", "background"}}, "window");
    if (mode == "background") f |= SetupBackgroundMode;
    if (t.Bool("maximised").value_or(false)) f |= SetupMaximised;
    if (t.Bool("framed").value_or(false)) f |= SetupFramedBackground;
    look.backColour = Colour(t, "colour", look.backColour);
    if (t.Has("gradient-bottom")) {
      f |= SetupGradient;
      look.gradientBottom = Colour(t, "gradient-bottom", 0);
    }
    static const std::vector<std::pair<const char*, uint32_t>> placement = {
        {"stretch", SetupImageStretch}, {"tile", SetupImageTile},   {"centre-x", SetupImageCentreX},
        {"right", SetupImageRight},     {"centre-y", SetupImageCentreY}, {"bottom", SetupImageBottom},
        {"centre", SetupImageCentreX | SetupImageCentreY},
    };
    f |= FlagNames(t, "image-placement", placement);
    look.setupFlags = f;
    look.width = static_cast<int32_t>(t.Int("width", 200, 4000).value_or(look.width));
    look.height = static_cast<int32_t>(t.Int("height", 150, 4000).value_or(look.height));
    if (!t.Bool("themed-controls").value_or(true)) look.setupFlags2 &= ~Setup2ThemedControls;
    if (auto ft = t.Sub("font")) {
      std::string face = Ansi(*ft, "face", ft->Text("face").value_or("MS Shell Dlg"), 31);
      int64_t size = ft->Int("size", 1, 200).value_or(8);
      writer::MakeLogFont(look.dialogFont, face.c_str(), static_cast<int32_t>(-(size * 96 + 36) / 72),
                          ft->Bool("bold").value_or(false) ? writer::LogFontBold : writer::LogFontNormal,
                          ft->Bool("italic").value_or(false));
      ft->Finish();
    }
    for (const Tab& b : t.Tables("background")) {
      BackgroundVariant v;
      v.bitmap = ReadBitmap(b, "file", p.baseDir, true);
      v.width = static_cast<int32_t>(b.Int("width", 1, 100000).value_or(LoadI32(v.bitmap.data() + BitmapFileHeaderSize + dib::Width)));
      v.height = static_cast<int32_t>(b.Int("height", 1, 100000).value_or(LoadI32(v.bitmap.data() + BitmapFileHeaderSize + dib::Height)));
      b.Finish();
      p.backgrounds.push_back(std::move(v));
    }
    if (auto tt = t.Sub("title")) {
      p.titleText = writer::TitleTextPayload(Ansi(*tt, "text", tt->Text("text").value_or(""), 4000));
      uint32_t shadow = Colour(*tt, "shadow", 0x00000000);
      uint32_t colour = Colour(*tt, "colour", 0x00FFFFFF);
      uint32_t right = tt->Bool("right").value_or(false) ? 1 : 0;
      std::string face = Ansi(*tt, "face", tt->Text("face").value_or("Times New Roman"), 31);
      int64_t size = tt->Int("size", 1, 500).value_or(36);
      uint8_t font[writer::LogFontSize];
      writer::MakeLogFont(font, face.c_str(), static_cast<int32_t>(-(size * 96 + 36) / 72),
                          tt->Bool("bold").value_or(true) ? writer::LogFontBold : writer::LogFontNormal,
                          tt->Bool("italic").value_or(true));
      p.titleStyle = writer::BuildTitleStyle(shadow, colour, right, font);
      tt->Finish();
    }
    if (auto nt = t.Sub("navigation")) {
      look.navColour = Colour(*nt, "colour", look.navColour);
      look.navHeight = static_cast<int32_t>(nt->Int("height", 0, 1000).value_or(look.navHeight));
      if (!nt->Bool("line").value_or(true)) look.setupFlags2 &= ~Setup2EtchedLine;
      if (nt->Has("controls")) look.nav = ReadControls(*nt, "controls");
      nt->Finish();
    }
    // Settings for every page, then per page kind.
    if (auto all = t.Sub("pages")) {
      for (int k = PageWelcome; k <= PageFinished; ++k) ReadPageLook(*all, look.pages[k], images, p.baseDir);
      all->Finish();
    }
    if (auto pt = t.Sub("page")) {
      for (auto& [name, type] : PageNames)
        if (auto one = pt->Sub(name)) {
          ReadPageLook(*one, look.pages[type], images, p.baseDir);
          one->Finish();
        }
      pt->Finish();
    }
    t.Finish();
  }
  if (lt && look.navHeight >= look.height) lt->Fail("navigation", "the navigation bar is as high as the frame");
  LayOutDefaultControls(look);
  p.setupInfo = BuildSetupInfo(look);
  if (!images.dibs.empty()) p.imageTable = writer::BuildImageTable(images.dibs);
}

// ---- -D overrides ----------------------------------------------------------------

void ApplyOverride(toml::table& root, const std::string& text) {
  size_t eq = text.find('=');
  if (eq == std::string::npos || eq == 0) throw BuildError("-D " + text + ": expected name=value");
  std::string name = text.substr(0, eq), value = text.substr(eq + 1);
  std::vector<std::string> parts = Split(name, '.');
  toml::node* at = &root;
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    const std::string& part = parts[i];
    toml::node* next = nullptr;
    if (toml::table* t = at->as_table()) {
      next = t->get(part);
      if (!next) next = &t->insert_or_assign(part, toml::table{}).first->second;
    } else if (toml::array* a = at->as_array()) {
      char* end = nullptr;
      unsigned long k = strtoul(part.c_str(), &end, 10);
      if (*end || k >= a->size()) throw BuildError("-D " + name + ": no element " + part);
      next = a->get(k);
    }
    if (!next || (!next->is_table() && !next->is_array()))
      throw BuildError("-D " + name + ": \"" + part + "\" is not a table");
    at = next;
  }
  toml::table* target = at->as_table();
  if (!target) throw BuildError("-D " + name + ": the value's parent is not a table");
  // The value is TOML when it parses as such, else a plain text.
  try {
    toml::table v = toml::parse("v = " + value);
    if (toml::node* n = v.get("v")) {
      target->insert_or_assign(parts.back(), *n);
      return;
    }
  } catch (const toml::parse_error&) {
  }
  target->insert_or_assign(parts.back(), value);
}

}  // namespace

std::string FindDefaultUninstaller(const std::string& stubPath) {
  if (stubPath.empty()) return {};
  std::error_code ec;
  fs::path dir = fs::absolute(fs::path(stubPath), ec).parent_path();
  for (const fs::path& c : {dir / "uninstall.exe", dir / ".." / ".." / "uninstaller" / "uninstall.exe"})
    if (fs::is_regular_file(c, ec)) return fs::weakly_canonical(c, ec).string();
  return {};
}

Project LoadProject(const std::string& path, const std::vector<std::string>& overrides,
                    const std::string& defaultUninstaller) {
  Project p;
  p.path = path;
  p.baseDir = fs::absolute(fs::path(path)).parent_path().string();
  toml::table root;
  try {
    root = toml::parse_file(path);
  } catch (const toml::parse_error& e) {
    Origin o;
    o.file = path;
    o.line = static_cast<int>(e.source().begin.line);
    o.column = static_cast<int>(e.source().begin.column);
    if (!fs::exists(path)) throw BuildError(path + ": cannot read the project file");
    Fail(o, std::string(e.description()));
  }
  for (const std::string& o : overrides) ApplyOverride(root, o);
  Tab t(root, "", path);

  Common c;
  auto product = t.Text("product");
  if (!product || product->empty()) t.Fail("product", "the project needs product = \"Name\"");
  c.product = *product;
  c.title = t.Text("title").value_or(c.product + " Setup");
  p.output = t.Text("output").value_or("");
  if (const toml::node* n = t.Raw("volume-size")) {
    if (!n->is_integer() || n->as_integer()->get() < 65536 || n->as_integer()->get() > 0x7FFFFFFF)
      t.Fail("volume-size", "expected a size in bytes, at least 65536, for example 1457664");
    p.volumeSize = static_cast<uint32_t>(n->as_integer()->get());
  }

  ItemDefaults d;
  if (auto ct = t.Sub("compression")) {
    p.recordCompression = ParseCompression(*ct, "records", p.recordCompression, true);
    d.compression = ParseCompression(*ct, "files", d.compression, false);
    d.smallest = ct->Bool("smallest").value_or(true);
    p.smallestRecords = d.smallest;
    ct->Finish();
  }

  // The uninstaller: a program, carried as the item with status 2.
  std::optional<Item> uninstaller;
  {
    std::optional<Tab> ut = t.Sub("uninstall");
    std::string program;
    bool wanted = true;
    Origin where = t.At("uninstall");
    if (ut) {
      if (const toml::node* n = ut->Raw("program")) {
        if (n->is_boolean()) wanted = n->as_boolean()->get();
        else if (n->is_string()) program = std::string(n->as_string()->get());
        else ut->Fail("program", "expected a path or false");
        where = ut->At("program");
      }
      c.uninstallEntry = ut->Bool("entry").value_or(true);
      c.allUsers = ut->Bool("all-users").value_or(false);
      c.keepUninstaller = ut->Bool("keep-existing").value_or(false);
      for (const Tab& k : ut->Tables("keys")) {
        uint32_t keyRoot = Choice<uint32_t>(k, "root", RootNames, 1);
        auto key = k.Text("key");
        if (!key) k.Fail("", "a key needs key = \"Software\\\\...\"");
        c.uninstallKeys.push_back({RootHandle(keyRoot), KeyPath(k, "key", *key)});
        k.Finish();
      }
      for (const Tab& v : ut->Tables("values")) {
        uint32_t valueRoot = Choice<uint32_t>(v, "root", RootNames, 1);
        auto key = v.Text("key");
        if (!key) v.Fail("", "a value needs key = \"Software\\\\...\" and value = \"Name\"");
        c.uninstallValues.push_back({RootHandle(valueRoot), KeyPath(v, "key", *key),
                                     Ansi(v, "value", v.Text("value").value_or(""), PathLimit)});
        v.Finish();
      }
    }
    if (wanted && program.empty() && !defaultUninstaller.empty()) program = defaultUninstaller;
    if (wanted && !program.empty()) {
      fs::path full = fs::path(p.baseDir) / program;
      std::error_code ec;
      if (!fs::is_regular_file(full, ec)) Fail(where, "the uninstaller \"" + full.string() + "\" does not exist");
      Item item;
      item.where = where;
      item.source = full.string();
      item.uninstaller = true;
      item.entry.status = StatusUninstaller;
      item.entry.flags = OsBits;
      item.entry.strings[0] = ut ? Ansi(*ut, "name", ut->Text("name").value_or("uninstall.exe"), PathLimit)
                                : "uninstall.exe";
      item.compression = d.compression;
      item.smallest = d.smallest;
      item.fileTimes = true;
      uninstaller = item;
    } else if (ut) {
      ut->Raw("name");
    }
    if (ut) ut->Finish();
  }
  c.hasUninstaller = uninstaller.has_value();
  if (uninstaller) p.commonItems.push_back(*uninstaller);
  ReadFolders(t, "directory", p.commonItems);
  ReadFiles(t, "file", p.baseDir, d, p.commonItems);

  std::vector<Tab> langs = t.Tables("language");
  if (langs.size() > MaxLanguages)
    langs[MaxLanguages].Fail("", "at most " + std::to_string(MaxLanguages) + " languages fit a setup");
  if (langs.empty()) {
    p.languages.push_back(ReadLanguage(nullptr, t, c, p.baseDir, d, p.warnings));
  } else {
    for (const Tab& lt : langs) {
      p.languages.push_back(ReadLanguage(&lt, t, c, p.baseDir, d, p.warnings));
      lt.Finish();
    }
    // Keys a single language would take at the top level are read there too.
    for (const char* k : {"pages", "licence", "information", "language-flags", "wizard-flags", "folder", "texts"})
      if (t.Has(k)) t.Raw(k);
  }

  if (auto pv = t.Sub("preview")) {
    std::string page = pv->Text("page").value_or("all");
    uint16_t fixed = 0xFFFF;
    if (page != "all") {
      auto it = std::find_if(PageNames.begin(), PageNames.end(), [&](auto& n) { return page == n.first; });
      if (it == PageNames.end()) pv->Fail("page", "unknown page \"" + page + "\"");
      fixed = static_cast<uint16_t>(it->second);
    }
    int64_t lang = pv->Int("language", 0, static_cast<int64_t>(p.languages.size()) - 1).value_or(0);
    p.preview = std::make_pair(fixed, static_cast<uint16_t>(lang));
    pv->Finish();
  }

  std::optional<Tab> lookTable = t.Sub("look");
  ReadLook(lookTable ? &*lookTable : nullptr, p);
  t.Finish();

  // Two items of one table that install to the same place would overwrite each other.
  for (const Language& l : p.languages) {
    std::map<std::string, const Item*> seen;
    auto check = [&](const Item& it) {
      if (it.entry.flags & BesideSetup) return;
      std::string name = it.entry.strings[0];
      if (!KeepsSubfolders(it.entry.folderKind) && name.rfind('\\') != std::string::npos)
        name = name.substr(name.rfind('\\') + 1);
      std::string k = std::to_string(it.entry.folderKind) + "|" + Lower(it.entry.strings[9]) + "|" + Lower(name);
      auto [pos, fresh] = seen.emplace(k, &it);
      if (!fresh) Fail(it.where, "\"" + it.entry.strings[0] + "\" is installed twice (also by " +
                                     pos->second->where.Describe() + ")");
    };
    for (const Item& it : p.commonItems) check(it);
    for (const Item& it : l.items) check(it);
  }
  return p;
}

}  // namespace mksetup
