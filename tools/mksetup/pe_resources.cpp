/*
 * Replaces the icon, version block and manifest settings of a built PE32 program by taking its
 * resource section apart and writing a new one in its place. RewriteProgramResources drives it:
 * ReadHeaders and ReadTree turn the file into a flat list of leaves, the Replace and AskFor steps
 * edit that list, and BuildTree lays it out again for the same address. What lies behind the
 * section then moves and the headers are adjusted. Functions that can fail return a reason, empty
 * on success; the new file is built in a copy and swapped in last, so a failure leaves the
 * caller's bytes unchanged.
 */
#include "pe_resources.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>

#include "format/format.h"
#include "format/pe_image.h"
#include "format/resources.h"
#include "format/uninstall_log.h"

namespace mksetup {

namespace {

using namespace pe_image;

// An .ico file: a directory (u16 0, u16 type 1, u16 count) of 16-byte entries (width,
// height, colours, 0, u16 planes, u16 bits, u32 size, u32 file offset). RT_GROUP_ICON
// holds the same directory with 14-byte entries whose last field is the u16 RT_ICON id.
constexpr uint32_t IconDirectorySize = 6;
// Type 1 is an icon; a cursor file has the same layout with type 2 and is refused by ReadIconFile.
constexpr uint16_t IconDirectoryType = 1;
constexpr uint32_t IconEntrySize = 16, GroupEntrySize = 14;
constexpr uint32_t IconEntryPlanes = 4, IconEntryBits = 6, IconEntryBytes = 8, IconEntryOffset = 12;
// Both kinds of entry agree in their first 12 bytes. There the u16 id takes the place of the u32
// file offset, which makes the group's entry 14 bytes instead of 16.
constexpr uint32_t GroupEntryId = 12;
// An icon image is a bitmap (BITMAPINFOHEADER first) or a PNG file.
constexpr uint32_t BitmapInfoSize = 40, BitmapPlanes = 12, BitmapBits = 14;
constexpr uint8_t PngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// VS_FIXEDFILEINFO as the programs' own resource scripts give it.
constexpr uint32_t FixedSignature = 0xFEEF04BDu, FixedStructVersion = 0x10000;
constexpr uint32_t FixedFlagsMask = 0x3F, FixedOs = 0x4 /* VOS__WINDOWS32 */, FixedType = 0x1 /* VFT_APP */;
constexpr uint16_t VersionBinary = 0, VersionText = 1;  // wType of a version node
constexpr uint16_t UnicodeCodePage = 1200;              // the strings are UTF-16
constexpr uint16_t DefaultLanguage = 0x0409;            // the programs' resources are US English
constexpr uint32_t ResourceDataAlignment = 8;
constexpr size_t MaxResources = 65536;         // far beyond a setup program's
// Limits the sum of the copied data, not the size of the file: several entries may point at the
// same bytes, and each gets its own copy.
constexpr size_t MaxResourceBytes = 64u << 20;  // the same

// The sum is taken in 64 bits, so it does not wrap near 4 GiB. With an alignment of 0x200, 0x1234
// becomes 0x1400 and 0x1400 stays. The alignment must not be 0.
uint32_t AlignUp(uint64_t v, uint32_t a) { return static_cast<uint32_t>((v + a - 1) / a * a); }
// Aligns relative to the buffer's own start, so the buffer itself has to be placed on such a
// boundary for the result to hold.
void Pad(Bytes& b, size_t a) { b.resize((b.size() + a - 1) / a * a, 0); }
void AddU16(Bytes& b, uint16_t v) { b.push_back(uint8_t(v)); b.push_back(uint8_t(v >> 8)); }
void AddU32(Bytes& b, uint32_t v) { AddU16(b, uint16_t(v)); AddU16(b, uint16_t(v >> 16)); }
void AddText(Bytes& b, const std::u16string& s) {  // with its NUL
  for (char16_t c : s) AddU16(b, c);
  AddU16(b, 0);
}

// ---- The headers -------------------------------------------------------------------

struct Section {
  size_t header;  // file offset of its header
  // va and vsize describe the section in memory, raw and ptr its size and offset in the file.
  uint32_t va, vsize, raw, ptr;
};

// opt and dirs are file offsets. They stay valid in the rewritten copy, because the headers lie in
// front of the resource section and do not move.
struct Headers {
  size_t opt = 0, dirs = 0;
  uint32_t dirCount = 0, fileAlign = 0, sectAlign = 0;
  std::vector<Section> sections;
  // A directory beyond the program's own count reads as 0, the same as one that is present but
  // empty.
  uint32_t DirRva(const Bytes& f, uint32_t i) const { return i < dirCount ? LoadU32(&f[dirs + i * DataDirectorySize]) : 0; }
  uint32_t DirSize(const Bytes& f, uint32_t i) const {
    return i < dirCount ? LoadU32(&f[dirs + i * DataDirectorySize + 4]) : 0;
  }
};

// Zero is refused too, which AlignUp depends on, as it divides by the alignment.
bool PowerOfTwo(uint32_t v) { return v && !(v & (v - 1)); }

// The headers of a PE32 image of `end` bytes; FindImageEnd has checked the file
// header and that every section lies within the image.
std::string ReadHeaders(const Bytes& f, uint32_t end, Headers& h) {
  uint32_t pe = LoadU32(&f[NewHeaderOffset]);
  uint32_t optSize = LoadU16(&f[pe + OptionalHeaderSize]);
  h.opt = pe + HeadersSize;
  if (optSize < DataDirectories32 || h.opt + optSize > end || LoadU16(&f[h.opt + OptionalMagic]) != OptionalMagic32)
    return "not a 32-bit Windows program (PE32)";
  h.dirs = h.opt + DataDirectories32;
  // The count stands in the four bytes before the directories and may claim more than the header
  // has room for, so the smaller number wins. An optional header of 224 bytes has room for (224 -
  // 96) / 8 = 16.
  h.dirCount = std::min<uint32_t>(LoadU32(&f[h.dirs - 4]), (optSize - DataDirectories32) / DataDirectorySize);
  h.fileAlign = LoadU32(&f[h.opt + FileAlignment]);
  h.sectAlign = LoadU32(&f[h.opt + SectionAlignment]);
  if (!PowerOfTwo(h.fileAlign) || !PowerOfTwo(h.sectAlign)) return "the program's section alignment is not valid";
  // The symbol table is found by a file offset in the header, which the rewrite does not adjust
  // when the data behind the resources moves.
  if (LoadU32(&f[pe + SymbolTable])) return "the program keeps its symbols (strip it)";
  // The section table starts where the optional header ends by its stated size, so that size is
  // used here and not a fixed one.
  size_t table = h.opt + optSize;
  for (uint32_t i = 0, n = LoadU16(&f[pe + SectionCount]); i < n; ++i) {
    size_t at = table + size_t(i) * SectionHeaderSize;
    h.sections.push_back({at, LoadU32(&f[at + SectionVirtualAddress]), LoadU32(&f[at + SectionVirtualSize]),
                          LoadU32(&f[at + SectionRawSize]), LoadU32(&f[at + SectionRawOffset])});
  }
  return {};
}

// The file offset of `len` bytes at `rva`, or false when no section's data holds them.
bool ToFile(const Headers& h, uint32_t rva, uint32_t len, uint32_t end, size_t& out) {
  // The section holding the address decides: for va 0x5000 and ptr 0x3000, address 0x5010 is file
  // offset 0x3010. A range that runs past the raw data is refused, since that part exists in
  // memory but not in the file. The sums are 64 bits wide so that a huge length cannot wrap.
  for (const Section& s : h.sections)
    if (rva >= s.va && rva - s.va < std::max(s.vsize, s.raw)) {
      if (uint64_t(rva - s.va) + len > s.raw || uint64_t(s.ptr) + (rva - s.va) + len > end) return false;
      out = s.ptr + (rva - s.va);
      return true;
    }
  return false;
}

// ---- The resource tree -------------------------------------------------------------

// A resource's type or name: a number or a text.
struct Key {
  bool named = false;
  uint32_t id = 0;
  std::u16string name;
  // The order of a directory's entries: the named ones first, by name, then by number.
  bool operator<(const Key& o) const {
    // When just one of the two is named, that one is the smaller.
    if (named != o.named) return named;
    return named ? name < o.name : id < o.id;
  }
  bool operator==(const Key& o) const { return named == o.named && (named ? name == o.name : id == o.id); }
  static Key Id(uint32_t id) { return Key{false, id, {}}; }
};

// One resource with its full path in the tree. The data is a copy, so the list can be edited and
// laid out again without the old section.
struct Leaf {
  Key type, name;
  uint32_t language = 0, codePage = 0;
  Bytes data;
};

// Every resource of the section at file offset `base`, `size` bytes, three levels deep.
std::string ReadTree(const Bytes& f, size_t base, uint32_t size, const Headers& h, uint32_t end,
                     std::vector<Leaf>& out) {
  const char* bad = "the program's resource section is malformed";
  // With the top bit set, the rest of the field is an offset from the section's start to a u16
  // length and that many UTF-16 units. The bounds are tested by subtraction from size, so a large
  // offset cannot wrap around and pass.
  auto readKey = [&](uint32_t field, Key& k) {
    k = Key{};
    if (!(field & ResourceNameIsText)) { k.id = field; return true; }
    uint32_t at = field & ~ResourceNameIsText;
    if (at > size || size - at < 2) return false;
    uint32_t n = LoadU16(&f[base + at]);
    if ((size - at - 2) / 2 < n) return false;
    k.named = true;
    for (uint32_t i = 0; i < n; ++i) k.name += char16_t(LoadU16(&f[base + at + 2 + 2 * i]));
    return true;
  };
  size_t total = 0;
  // level 0: types, 1: names, 2: languages.
  auto walk = [&](auto& self, uint32_t dir, int level, Leaf& path) -> bool {
    if (dir > size || size - dir < ResourceDirectoryHeader) return false;
    uint32_t count = LoadU16(&f[base + dir + ResourceNamedEntries]) + LoadU16(&f[base + dir + ResourceIdEntries]);
    if ((size - dir - ResourceDirectoryHeader) / ResourceEntrySize < count) return false;
    for (uint32_t k = 0; k < count; ++k) {
      size_t e = base + dir + ResourceDirectoryHeader + size_t(k) * ResourceEntrySize;
      uint32_t field = LoadU32(&f[e]), off = LoadU32(&f[e + 4]);
      bool isDir = off & ResourceIsDirectory;
      // Demands directories at the first two levels and data at the third. This also bounds the
      // recursion: a directory that points back at itself is refused on reaching the language
      // level.
      if (isDir != (level < 2)) return false;
      if (level == 2) {
        if (field & ResourceNameIsText) return false;
        path.language = field;
        if (off > size || size - off < ResourceDataEntrySize || out.size() >= MaxResources) return false;
        // A data entry gives an address in memory, unlike the section-relative offsets elsewhere
        // in the tree, so ToFile has to translate and check it before the bytes are copied.
        uint32_t rva = LoadU32(&f[base + off]), n = LoadU32(&f[base + off + 4]);
        size_t at;
        if (!ToFile(h, rva, n, end, at) || (total += n) > MaxResourceBytes) return false;
        path.codePage = LoadU32(&f[base + off + 8]);
        path.data.assign(f.begin() + at, f.begin() + at + n);
        out.push_back(path);
        continue;
      }
      // The one path object is shared by all levels: the type and name set here stay in place
      // while the levels below are read, and each leaf takes a copy of them.
      if (!readKey(field, level == 0 ? path.type : path.name)) return false;
      if (!self(self, off & ~ResourceIsDirectory, level + 1, path)) return false;
    }
    return true;
  };
  Leaf path;
  if (!walk(walk, 0, 0, path)) return bad;
  return {};
}

// The section's bytes for `leaves` at `rva`: the directories (types, then names, then
// languages), the data entries, the names, then the data, each on an 8-byte boundary.
Bytes BuildTree(std::vector<Leaf> leaves, uint32_t rva) {
  // The grouping below compares a leaf just with the last node made, so equal types and names must
  // be neighbours. The order is also the one the directories need in the file.
  std::stable_sort(leaves.begin(), leaves.end(), [](const Leaf& a, const Leaf& b) {
    if (!(a.type == b.type)) return a.type < b.type;
    if (!(a.name == b.name)) return a.name < b.name;
    return a.language < b.language;
  });
  struct NameNode { Key name; std::vector<const Leaf*> languages; };
  struct TypeNode { Key type; std::vector<NameNode> names; };
  std::vector<TypeNode> types;
  for (const Leaf& l : leaves) {
    if (types.empty() || !(types.back().type == l.type)) types.push_back({l.type, {}});
    auto& names = types.back().names;
    if (names.empty() || !(names.back().name == l.name)) names.push_back({l.name, {}});
    // Points into leaves, which must not change from here on.
    names.back().languages.push_back(&l);
  }
  auto dirSize = [](size_t n) { return ResourceDirectoryHeader + uint32_t(n) * ResourceEntrySize; };
  // From here at is the next free offset. This first pass assigns a place to each directory, data
  // entry and name, so that the second pass can write references to parts that come later. A
  // directory with two entries takes 16 + 2 * 8 = 32 bytes.
  uint32_t at = dirSize(types.size());
  std::vector<uint32_t> typeDirs, nameDirs;
  for (const TypeNode& t : types) { typeDirs.push_back(at); at += dirSize(t.names.size()); }
  for (const TypeNode& t : types)
    for (const NameNode& n : t.names) { nameDirs.push_back(at); at += dirSize(n.languages.size()); }
  uint32_t entries = at;
  at += uint32_t(leaves.size()) * ResourceDataEntrySize;
  // Each distinct text is stored once and shared by the types and names that use it; at advances
  // just when emplace adds a new one. A text of two characters takes 2 + 2 * 2 = 6 bytes, its
  // length first and no NUL.
  std::map<std::u16string, uint32_t> names;
  for (const TypeNode& t : types) {
    if (t.type.named && names.emplace(t.type.name, at).second) at += 2 + 2 * uint32_t(t.type.name.size());
    for (const NameNode& n : t.names)
      if (n.name.named && names.emplace(n.name.name, at).second) at += 2 + 2 * uint32_t(n.name.name.size());
  }
  // Zeroed, so the directory and entry fields not written below, such as time stamps and versions,
  // are 0. The resource data is appended behind this block.
  Bytes b(at, 0);
  for (auto& [text, off] : names) {
    StoreU16(&b[off], uint16_t(text.size()));
    for (size_t i = 0; i < text.size(); ++i) StoreU16(&b[off + 2 + 2 * i], text[i]);
  }
  auto putDir = [&](uint32_t dir, uint16_t named, uint16_t ids) {
    StoreU16(&b[dir + ResourceNamedEntries], named);
    StoreU16(&b[dir + ResourceIdEntries], ids);
  };
  // With a key the entry gets its number, or its text's offset with the top bit set; the language
  // level passes no key and gives the id directly. Callers set the directory bit in off
  // themselves.
  auto putEntry = [&](uint32_t dir, size_t k, const Key* key, uint32_t id, uint32_t off) {
    uint32_t e = dir + ResourceDirectoryHeader + uint32_t(k) * ResourceEntrySize;
    StoreU32(&b[e], key ? (key->named ? names[key->name] | ResourceNameIsText : key->id) : id);
    StoreU32(&b[e + 4], off);
  };
  auto countNamed = [](auto& v, auto key) {
    return uint16_t(std::count_if(v.begin(), v.end(), [&](auto& x) { return key(x).named; }));
  };
  uint16_t namedTypes = countNamed(types, [](const TypeNode& t) -> const Key& { return t.type; });
  putDir(0, namedTypes, uint16_t(types.size() - namedTypes));
  // Both indexes run on across the types. The loops visit names in the order nameDirs was filled
  // and leaves in sorted order, so each index finds the place reserved in the first pass.
  size_t nameIndex = 0, leafIndex = 0;
  for (size_t ti = 0; ti < types.size(); ++ti) {
    const TypeNode& t = types[ti];
    putEntry(0, ti, &t.type, 0, typeDirs[ti] | ResourceIsDirectory);
    uint16_t namedNames = countNamed(t.names, [](const NameNode& n) -> const Key& { return n.name; });
    putDir(typeDirs[ti], namedNames, uint16_t(t.names.size() - namedNames));
    for (size_t ni = 0; ni < t.names.size(); ++ni, ++nameIndex) {
      const NameNode& n = t.names[ni];
      uint32_t dir = nameDirs[nameIndex];
      putEntry(typeDirs[ti], ni, &n.name, 0, dir | ResourceIsDirectory);
      putDir(dir, 0, uint16_t(n.languages.size()));
      for (size_t li = 0; li < n.languages.size(); ++li, ++leafIndex) {
        const Leaf& l = *n.languages[li];
        uint32_t entry = entries + uint32_t(leafIndex) * ResourceDataEntrySize;
        putEntry(dir, li, nullptr, l.language, entry);
        Pad(b, ResourceDataAlignment);
        // Has to follow the padding, as b.size() is then where the data will start. The entry
        // needs a memory address, so the section must end up at exactly the rva given.
        StoreU32(&b[entry], rva + uint32_t(b.size()));
        StoreU32(&b[entry + 4], uint32_t(l.data.size()));
        StoreU32(&b[entry + 8], l.codePage);
        b.insert(b.end(), l.data.begin(), l.data.end());
      }
    }
  }
  return b;
}

// ---- The product's resources -------------------------------------------------------

// Replaces the icon group TARNEL_ICON_MAIN and the icon images it names (or adds them)
// with `icon`, in the group's language.
void ReplaceIcon(std::vector<Leaf>& leaves, const std::vector<IconImage>& icon) {
  const Key groupType = Key::Id(ResourceTypeIconGroup), iconType = Key::Id(ResourceTypeIcon);
  const Key group = Key::Id(TARNEL_ICON_MAIN);
  // The language comes from the first group replaced, else from the program's version resource,
  // else it is US English.
  uint32_t language = DefaultLanguage;
  bool found = false;
  std::set<uint32_t> old;
  for (const Leaf& l : leaves)
    if (l.type == groupType && l.name == group) {
      if (!found) language = l.language;
      found = true;
      // Counts whole entries alone: a group of 34 bytes holds (34 - 6) / 14 = 2 images, and a cut
      // entry at the end is not read.
      for (size_t k = 0; IconDirectorySize + (k + 1) * GroupEntrySize <= l.data.size(); ++k)
        old.insert(LoadU16(&l.data[IconDirectorySize + k * GroupEntrySize + GroupEntryId]));
    }
  if (!found)
    for (const Leaf& l : leaves)
      if (l.type == Key::Id(ResourceTypeVersion)) { language = l.language; break; }
  // Removes the group in each language it has, together with the images it named.
  std::erase_if(leaves, [&](const Leaf& l) {
    return (l.type == groupType && l.name == group) || (l.type == iconType && !l.name.named && old.count(l.name.id));
  });
  // Collected after the removal, so the numbers of the old images are free again while those of
  // other icons stay taken.
  std::set<uint32_t> used;
  for (const Leaf& l : leaves)
    if (l.type == iconType && !l.name.named) used.insert(l.name.id);
  Leaf g{groupType, group, language, 0, {}};
  AddU16(g.data, 0);
  AddU16(g.data, IconDirectoryType);
  AddU16(g.data, uint16_t(icon.size()));
  uint32_t id = 1;
  // Each image takes the lowest free number from 1 up: with 1 and 3 in use, three images get 2, 4
  // and 5. The group lists the images and each becomes a leaf of its own; where the leaves are
  // added does not matter, as BuildTree sorts them.
  for (const IconImage& im : icon) {
    while (used.count(id)) ++id;
    used.insert(id);
    g.data.push_back(im.width);
    g.data.push_back(im.height);
    g.data.push_back(im.colours);
    g.data.push_back(0);
    AddU16(g.data, im.planes);
    AddU16(g.data, im.bitCount);
    AddU32(g.data, uint32_t(im.data.size()));
    AddU16(g.data, uint16_t(id));
    leaves.push_back({iconType, Key::Id(id), language, 0, im.data});
  }
  leaves.push_back(std::move(g));
}

// Replaces the version resource, keeping its name and language.
void ReplaceVersion(std::vector<Leaf>& leaves, const VersionResource& v) {
  const Key type = Key::Id(ResourceTypeVersion);
  // Name 1 and US English apply when the program has no version resource yet.
  Leaf n{type, Key::Id(1), DefaultLanguage, 0, {}};
  for (const Leaf& l : leaves)
    if (l.type == type) { n.name = l.name; n.language = l.language; n.codePage = l.codePage; break; }
  // Version resources in other languages go as well, so exactly one is left.
  std::erase_if(leaves, [&](const Leaf& l) { return l.type == type; });
  // Language 0 stays on the resource itself, but the strings inside are then labelled with the
  // default language.
  n.data = EncodeVersionResource(v, uint16_t(n.language ? n.language : DefaultLanguage));
  leaves.push_back(std::move(n));
}

// Gives every manifest the UTF-8 code page; an empty text, or why it cannot.
std::string AskForUtf8(std::vector<Leaf>& leaves) {
  bool found = false;
  for (Leaf& l : leaves) {
    if (l.type != Key::Id(ResourceTypeManifest)) continue;
    std::string text(l.data.begin(), l.data.end());
    std::string changed = WithUtf8CodePage(text);
    // Manifests earlier in the list may already be changed at this point; the caller gives up the
    // whole list on an error, so none of it reaches the file.
    if (changed.empty()) return "its manifest has no closing </assembly>";
    l.data.assign(changed.begin(), changed.end());
    found = true;
  }
  return found ? "" : "the program has no manifest to ask for the UTF-8 code page";
}

// Gives every manifest the execution level asInvoker; an empty text, or why it cannot.
std::string AskForNoElevation(std::vector<Leaf>& leaves) {
  bool found = false;
  for (Leaf& l : leaves) {
    if (l.type != Key::Id(ResourceTypeManifest)) continue;
    std::string changed = WithoutElevation(std::string(l.data.begin(), l.data.end()));
    if (changed.empty()) return "its manifest names no requestedExecutionLevel to change to asInvoker";
    l.data.assign(changed.begin(), changed.end());
    found = true;
  }
  return found ? "" : "the program has no manifest to ask for no elevation";
}

}  // namespace

// Changes the first requestedExecutionLevel element: level="requireAdministrator" becomes
// level="asInvoker". An empty result means that there is no such element or that it has no level
// in double quotes.
std::string WithoutElevation(const std::string& manifest) {
  const std::string level = "level=\"";
  size_t at = manifest.find("<requestedExecutionLevel");
  if (at == std::string::npos) return {};
  size_t value = manifest.find(level, at);
  size_t close = manifest.find('>', at);
  // The attribute must begin before the element's closing bracket, or the level of some later
  // element would be changed.
  if (value == std::string::npos || value > close) return {};
  value += level.size();
  size_t end = manifest.find('"', value);
  if (end == std::string::npos) return {};
  std::string m = manifest;
  return m.replace(value, end - value, "asInvoker");
}

std::string WithUtf8CodePage(const std::string& manifest) {
  const std::string setting =
      "<activeCodePage xmlns=\"http://schemas.microsoft.com/SMI/2019/WindowsSettings\">UTF-8</activeCodePage>";
  // A manifest that has the setting comes back unchanged, so a second run adds nothing.
  if (manifest.find(setting) != std::string::npos) return manifest;
  std::string m = manifest;
  size_t settings = m.find("</windowsSettings>");
  // Reuses the settings block that is there; without one, a whole application element is added
  // before the last closing assembly tag.
  if (settings != std::string::npos) return m.insert(settings, "  " + setting + "\n    ");
  size_t end = m.rfind("</assembly>");
  if (end == std::string::npos) return {};
  return m.insert(end, "  <application xmlns=\"urn:schemas-microsoft-com:asm.v3\">\n    <windowsSettings>\n      " +
                           setting + "\n    </windowsSettings>\n  </application>\n");
}

// Fills out with the images in the file's order. On an error it may hold the images read so far,
// so the result counts just when the returned text is empty.
std::string ReadIconFile(const Bytes& f, std::vector<IconImage>& out) {
  out.clear();
  if (f.size() < IconDirectorySize || LoadU16(&f[0]) != 0 || LoadU16(&f[2]) != IconDirectoryType)
    return "not an icon file (.ico): it does not start with an icon directory";
  uint32_t n = LoadU16(&f[4]);
  if (n == 0) return "the icon file holds no image";
  if (f.size() < IconDirectorySize + uint64_t(n) * IconEntrySize) return "the icon file ends inside its directory";
  for (uint32_t k = 0; k < n; ++k) {
    const uint8_t* e = &f[IconDirectorySize + k * IconEntrySize];
    uint32_t size = LoadU32(e + IconEntryBytes), at = LoadU32(e + IconEntryOffset);
    std::string which = "image " + std::to_string(k + 1) + " of the icon file";
    // Testing the offset first keeps the subtraction from wrapping. An image of size 0 is refused
    // as well.
    if (!size || at > f.size() || size > f.size() - at) return which + " lies outside the file";
    // Width and height are copied as single bytes; by the format's convention 0 stands for 256,
    // and the group entry uses the same bytes.
    IconImage im{e[0], e[1], e[2], LoadU16(e + IconEntryPlanes), LoadU16(e + IconEntryBits),
                 Bytes(f.begin() + at, f.begin() + at + size)};
    bool png = size >= sizeof PngSignature && memcmp(im.data.data(), PngSignature, sizeof PngSignature) == 0;
    bool bitmap = size >= BitmapInfoSize && LoadU32(im.data.data()) == BitmapInfoSize;
    if (!png && !bitmap) return which + " is neither a bitmap nor a PNG image";
    // Some writers leave the directory's planes and bits 0; the group names them for
    // the choice of an image, so they come from the bitmap then.
    if (bitmap && !im.bitCount) {
      im.planes = LoadU16(im.data.data() + BitmapPlanes);
      im.bitCount = LoadU16(im.data.data() + BitmapBits);
    }
    out.push_back(std::move(im));
  }
  return {};
}

Bytes EncodeVersionResource(const VersionResource& v, uint16_t language) {
  // A node: u16 length, u16 value length (words for a text, bytes otherwise), u16 type,
  // its key (UTF-16, NUL), padding to 32 bits, its value, then its children, each on a
  // 32-bit boundary.
  auto node = [](const std::u16string& key, const Bytes& value, uint16_t valueLength, uint16_t type,
                 const std::vector<Bytes>& children) {
    // Room for the three header words, which are filled in at the end because the length covers
    // the value and the children.
    Bytes b(6, 0);
    AddText(b, key);
    Pad(b, 4);
    b.insert(b.end(), value.begin(), value.end());
    for (const Bytes& c : children) {
      // Padding goes in front of a child, so a node's length does not include padding after its
      // last one. The key "Translation" ends at 6 + 24 = 30, is padded to 32, and with its 4-byte
      // value the node is 36 bytes long.
      Pad(b, 4);
      b.insert(b.end(), c.begin(), c.end());
    }
    StoreU16(&b[0], uint16_t(b.size()));
    StoreU16(&b[2], valueLength);
    StoreU16(&b[4], type);
    return b;
  };
  Bytes fixed;
  // The order is that of VS_FIXEDFILEINFO: thirteen 32-bit values, 52 bytes. The zeros are the
  // file flags, the subtype and the two halves of the date.
  for (uint32_t x : {FixedSignature, FixedStructVersion, v.fileHigh, v.fileLow, v.productHigh, v.productLow,
                     FixedFlagsMask, 0u, FixedOs, FixedType, 0u, 0u, 0u})
    AddU32(fixed, x);
  std::vector<Bytes> strings;
  for (auto& [name, value] : v.strings) {
    Bytes text;
    AddText(text, value);
    // The length counts UTF-16 units with the NUL, not bytes: "1.2" gives 4.
    strings.push_back(node(name, text, uint16_t(value.size() + 1), VersionText, {}));
  }
  char table[9];
  // The table's key is language and code page in hex: 0x0409 and 1200 give "040904B0". The
  // Translation value below repeats the pair in binary and must agree with it, since readers build
  // the table's name from that value.
  snprintf(table, sizeof table, "%04X%04X", language, UnicodeCodePage);
  Bytes translation;
  AddU16(translation, language);
  AddU16(translation, UnicodeCodePage);
  // Built from the inside out, because a parent copies its children's finished bytes.
  Bytes stringTable = node(std::u16string(table, table + 8), {}, 0, VersionText, strings);
  Bytes stringInfo = node(u"StringFileInfo", {}, 0, VersionText, {stringTable});
  Bytes var = node(u"Translation", translation, uint16_t(translation.size()), VersionBinary, {});
  Bytes varInfo = node(u"VarFileInfo", {}, 0, VersionText, {var});
  return node(u"VS_VERSION_INFO", fixed, uint16_t(fixed.size()), VersionBinary, {stringInfo, varInfo});
}

ProgramResources ResourcesFor(const ProductResources& p, bool uninstaller, const std::u16string& fileName) {
  ProgramResources r;
  r.icon = p.icon;
  r.utf8CodePage = p.utf8;
  r.asInvoker = p.asInvoker;
  // Without version details r.version stays unset, and the program keeps the version block it has.
  if (!p.hasVersion) return r;
  VersionResource v{p.fileHigh, p.fileLow, p.productHigh, p.productLow, {}};
  // An empty text gets no entry at all, rather than an entry with an empty value.
  auto add = [&](const char16_t* name, const std::u16string& value) {
    if (!value.empty()) v.strings.push_back({name, value});
  };
  add(u"CompanyName", p.company);
  // An uninstaller ignores the project's description: for the product "Demo" it says "Demo
  // Uninstall". A setup uses the description, or "Demo Setup" when there is none.
  add(u"FileDescription", uninstaller              ? p.product + u" Uninstall"
                          : !p.description.empty() ? p.description
                                                   : p.product + u" Setup");
  add(u"FileVersion", p.version);
  add(u"LegalCopyright", p.copyright);
  add(u"OriginalFilename", fileName);
  add(u"ProductName", p.product);
  add(u"ProductVersion", p.productVersion);
  r.version = std::move(v);
  return r;
}

std::string GiveProductResources(Bytes& file, const ProductResources& p, bool uninstaller,
                                 const std::u16string& fileName) {
  return RewriteProgramResources(file, ResourcesFor(p, uninstaller, fileName));
}

// Adds the image as 16-bit little-endian words, folding each carry back into the low half, and
// finally adds the size: 0xFFFF plus 2 is 0x10001, which folds to 2. An odd last byte counts as a
// word with a zero high byte.
uint32_t PeChecksum(const uint8_t* image, size_t size, size_t checksumOffset) {
  uint64_t sum = 0;
  for (size_t i = 0; i < size; i += 2) {
    // The checksum field cannot count itself, so its two words are skipped. This needs an even
    // offset, as i moves in steps of two.
    if (i >= checksumOffset && i < checksumOffset + 4) continue;
    uint32_t word = image[i] | (i + 1 < size ? uint32_t(image[i + 1]) << 8 : 0);
    sum += word;
    sum = (sum & 0xFFFF) + (sum >> 16);
  }
  sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<uint32_t>(sum + size);
}

std::string RewriteProgramResources(Bytes& file, const ProgramResources& r) {
  if (file.size() >= 0xFFFFFFFFu) return "the program is 4 GiB or larger";
  // The end of the image proper; bytes behind it are a tail that is carried along at the end.
  uint32_t end = FindImageEnd(file.data(), uint32_t(file.size()));
  if (!end) return "not a Windows program (no PE image)";
  Headers h;
  if (std::string e = ReadHeaders(file, end, h); !e.empty()) return e;
  if (h.DirSize(file, SecurityDirectory))
    return "the program is signed, and a new resource section would break its signature";
  uint32_t rsrcRva = h.DirRva(file, ResourceDirectory);
  // The directory must start exactly at a section, since that whole section is replaced.
  auto rsrc = std::find_if(h.sections.begin(), h.sections.end(), [&](const Section& s) { return s.va == rsrcRva; });
  if (!rsrcRva || rsrc == h.sections.end()) return "the program has no resource section of its own";
  std::vector<Leaf> leaves;
  uint32_t rsrcSize = std::min(h.DirSize(file, ResourceDirectory), rsrc->raw);
  if (std::string e = ReadTree(file, rsrc->ptr, rsrcSize, h, end, leaves); !e.empty()) return e;
  if (!r.icon.empty()) ReplaceIcon(leaves, r.icon);
  if (r.version) ReplaceVersion(leaves, *r.version);
  if (r.utf8CodePage)
    if (std::string e = AskForUtf8(leaves); !e.empty()) return e;
  if (r.asInvoker)
    if (std::string e = AskForNoElevation(leaves); !e.empty()) return e;
  // Built for the old address, as the resource section itself stays where it is and just its
  // length changes.
  Bytes tree = BuildTree(std::move(leaves), rsrcRva);

  // The sections after the resource section move with its new end: only the base
  // relocations may be there, as nothing refers to them but their data directory (their
  // contents are addresses in the other sections, which stay where they are).
  std::vector<Section*> after;
  for (Section& s : h.sections)
    if (s.va > rsrc->va) after.push_back(&s);
  std::sort(after.begin(), after.end(), [](auto* a, auto* b) { return a->va < b->va; });
  uint32_t relocRva = h.DirRva(file, RelocationDirectory);
  uint32_t rawEnd = rsrc->ptr + rsrc->raw;
  for (const Section* s : after) {
    // At most one section can pass this test, so moving the first one in the list moves them all.
    if (s->va != relocRva) return "a section other than the base relocations follows the resource section";
    if (s->raw && s->ptr != rawEnd) return "the sections after the resource section are not contiguous in the file";
    rawEnd += s->raw;
  }
  // A section at a lower address but later in the file would shift with the new raw size, and its
  // header is not among those updated below.
  for (const Section& s : h.sections)
    if (s.raw && s.ptr > rsrc->ptr && s.va < rsrc->va) return "the resource section is not last in the file";
  // Such a directory would keep its old address while the contents move. The relocation directory
  // is exempt because it is adjusted below, the security directory because it was found empty
  // above.
  for (uint32_t i = 0; i < h.dirCount; ++i)
    if (i != ResourceDirectory && i != SecurityDirectory && i != RelocationDirectory && h.DirRva(file, i) > rsrc->va)
      return "a data directory lies after the resource section";
  if (rawEnd != end) return "the program has data after its sections";

  const uint32_t newRaw = AlignUp(tree.size(), h.fileAlign);
  // Signed, because the new section may be smaller: from 0x400 to 0xA00 bytes is +0x600, the other
  // way round -0x600.
  const int64_t moveRaw = int64_t(newRaw) - rsrc->raw;
  // The move in memory follows the section alignment and the one in the file the file alignment,
  // so the two usually differ.
  const int64_t moveVa =
      after.empty() ? 0 : int64_t(AlignUp(uint64_t(rsrc->va) + tree.size(), h.sectAlign)) - after.front()->va;
  Bytes out(file.begin(), file.begin() + rsrc->ptr);
  out.insert(out.end(), tree.begin(), tree.end());
  out.resize(size_t(rsrc->ptr) + newRaw, 0);
  out.insert(out.end(), file.begin() + (rsrc->ptr + rsrc->raw), file.end());  // what follows, the tail too

  StoreU32(&out[rsrc->header + SectionVirtualSize], uint32_t(tree.size()));
  StoreU32(&out[rsrc->header + SectionRawSize], newRaw);
  rsrc->vsize = uint32_t(tree.size());
  for (Section* s : after) {
    s->va = uint32_t(s->va + moveVa);
    StoreU32(&out[s->header + SectionVirtualAddress], s->va);
    // A section without raw data has no place in the file, so its offset is left alone.
    if (s->raw) StoreU32(&out[s->header + SectionRawOffset], uint32_t(s->ptr + moveRaw));
  }
  StoreU32(&out[h.dirs + ResourceDirectory * DataDirectorySize + 4], uint32_t(tree.size()));
  if (!after.empty()) StoreU32(&out[h.dirs + RelocationDirectory * DataDirectorySize], after.front()->va);
  uint64_t imageEnd = 0;
  for (const Section& s : h.sections) imageEnd = std::max<uint64_t>(imageEnd, uint64_t(s.va) + std::max(s.vsize, s.raw));
  StoreU32(&out[h.opt + SizeOfImage], AlignUp(imageEnd, h.sectAlign));
  StoreU32(&out[h.opt + InitializedDataSize], uint32_t(LoadU32(&out[h.opt + InitializedDataSize]) + moveRaw));
  // The image's new end without the tail, which the checksum below leaves out.
  size_t newEnd = size_t(end + moveRaw);
  // Must remain the last write, since it covers the header fields changed above.
  StoreU32(&out[h.opt + CheckSum], PeChecksum(out.data(), newEnd, h.opt + CheckSum));
  file.swap(out);
  return {};
}

}  // namespace mksetup
