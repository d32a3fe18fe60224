/*
 * Finds the version block of a PE image by walking the raw file bytes, without loading the image.
 * ReadPeVersion goes from the DOS header to the PE headers, the resource data directory and the
 * section table, then lets FindEntry descend the three levels of the resource tree. Image carries
 * the bytes and the bounds test; its readers check nothing themselves, so a range has to pass Has,
 * or a limit derived from it, before it is read.
 */
#include "pe_version.h"

#include <cstring>

#include "format/format.h"
#include "format/pe_image.h"

namespace mksetup {

namespace {

struct Image {
  const uint8_t* p;
  size_t n;
  // Subtracting rather than adding off + len keeps a huge offset from wrapping round and passing.
  bool Has(size_t off, size_t len) const { return off <= n && len <= n - off; }
  uint16_t U16(size_t off) const { return LoadU16(p + off); }
  uint32_t U32(size_t off) const { return LoadU32(p + off); }
};

// One step down the resource tree: the entry with `id`, or the first entry when id is 0.
// Returns the entry's OffsetToData, or 0 when there is none.
uint32_t FindEntry(const Image& im, size_t rsrc, size_t rsrcSize, uint32_t dir, uint32_t id) {
  // dir counts from the start of the resource section. The first test has to precede rsrcSize -
  // dir, which would otherwise wrap.
  if (dir > rsrcSize || !im.Has(rsrc + dir, 16) || rsrcSize - dir < 16) return 0;
  size_t at = rsrc + dir;
  uint32_t named = im.U16(at + 12), ids = im.U16(at + 14);
  uint32_t count = named + ids;
  for (uint32_t k = 0; k < count; ++k) {
    size_t e = at + 16 + 8ull * k;
    if (!im.Has(e, 8) || e + 8 > rsrc + rsrcSize) return 0;
    uint32_t name = im.U32(e), off = im.U32(e + 4);
    // A set high bit in name marks an entry named by a string, which never matches a numeric id.
    if (id == 0 || (!(name & 0x80000000u) && name == id)) return off;
  }
  return 0;
}

}  // namespace

PeVersion ReadPeVersion(const uint8_t* data, size_t size) {
  PeVersion v;
  Image im{data, size};
  using namespace pe_image;
  if (!im.Has(0, DosHeaderSize) || data[0] != 'M' || data[1] != 'Z') return v;
  size_t pe = im.U32(NewHeaderOffset);
  if (!im.Has(pe, HeadersSize) || memcmp(data + pe, "PE\0\0", SignatureSize) != 0) return v;
  uint32_t sections = im.U16(pe + SectionCount), optSize = im.U16(pe + OptionalHeaderSize);
  size_t opt = pe + HeadersSize;
  if (!im.Has(opt, optSize) || optSize < 2) return v;
  uint16_t magic = im.U16(opt);
  size_t dirs = magic == OptionalMagic64 ? DataDirectories64 : magic == OptionalMagic32 ? DataDirectories32 : 0;
  // The u32 before the directories counts them.
  const uint32_t rsrcEntry = ResourceDirectory * DataDirectorySize;
  if (!dirs || optSize < dirs + rsrcEntry + DataDirectorySize || im.U32(opt + dirs - 4) < ResourceDirectory + 1)
    return v;
  uint32_t rsrcRva = im.U32(opt + dirs + rsrcEntry), rsrcSize = im.U32(opt + dirs + rsrcEntry + 4);
  if (!rsrcRva || !rsrcSize) return v;

  // Map RVAs through the section table.
  size_t table = opt + optSize;
  // Example: with va 0x3000, ptr 0x1200 and raw 0x400, RVA 0x3010 gives file offset 0x1210. The
  // span may exceed raw, but a range reaching past raw has no bytes in the file and fails.
  auto toFile = [&](uint32_t rva, uint32_t len, size_t& out) {
    for (uint32_t s = 0; s < sections; ++s) {
      size_t h = table + uint64_t(SectionHeaderSize) * s;
      if (!im.Has(h, SectionHeaderSize)) return false;
      uint32_t va = im.U32(h + SectionVirtualAddress), raw = im.U32(h + SectionRawSize), ptr = im.U32(h + SectionRawOffset);
      uint32_t vsize = im.U32(h + SectionVirtualSize);
      uint32_t span = vsize > raw ? vsize : raw;
      if (rva >= va && rva - va < span) {
        uint64_t off = uint64_t(ptr) + (rva - va);
        if (rva - va + uint64_t(len) > raw || !im.Has(off, len)) return false;
        out = static_cast<size_t>(off);
        return true;
      }
    }
    return false;
  };
  size_t rsrc;
  if (!toFile(rsrcRva, 16, rsrc)) return v;
  // toFile vouched for 16 bytes only, so a declared size running past the file is cut to what is
  // there.
  if (!im.Has(rsrc, rsrcSize)) rsrcSize = static_cast<uint32_t>(size - rsrc);

  // Type 16 (RT_VERSION), then the first name, then the first language.
  uint32_t e = FindEntry(im, rsrc, rsrcSize, 0, 16);
  // The high bit marks a subdirectory; a result of 0, meaning no entry, fails this test too.
  if (!(e & 0x80000000u)) return v;
  e = FindEntry(im, rsrc, rsrcSize, e & 0x7FFFFFFF, 0);
  if (!(e & 0x80000000u)) return v;
  e = FindEntry(im, rsrc, rsrcSize, e & 0x7FFFFFFF, 0);
  // The third level must give a leaf: a 16-byte data entry, not another directory.
  if (!e || (e & 0x80000000u) || e > rsrcSize || rsrcSize - e < 16) return v;
  uint32_t dataRva = im.U32(rsrc + e), dataSize = im.U32(rsrc + e + 4);
  size_t block;
  // The data entry holds an RVA, not a section offset, hence the second mapping. Six bytes are the
  // least that hold the block's three leading words.
  if (dataSize < 6 || dataSize > (16u << 20) || !toFile(dataRva, dataSize, block)) return v;

  // VS_VERSIONINFO: wLength, wValueLength, wType, L"VS_VERSION_INFO", padding, then
  // VS_FIXEDFILEINFO (signature 0xFEEF04BD) on a 32-bit boundary.
  const uint8_t* b = data + block;
  uint32_t len = im.U16(block);
  if (len < 6 || len > dataSize) len = dataSize;
  for (uint32_t off = 6; off + 52 <= len; off += 2) {
    if ((off & 3) == 0 && im.U32(block + off) == 0xFEEF04BDu) {
      v.hasVersion = true;
      v.fileVersionHigh = im.U32(block + off + 8);
      v.fileVersionLow = im.U32(block + off + 12);
      break;
    }
  }
  // The Var block "Translation": its key, padding to 32 bits, then pairs of
  // (language, code page).
  static const char key[] = "Translation";
  const uint32_t keyBytes = 2 * sizeof(key);  // UTF-16 with its NUL
  for (uint32_t off = 6; off + keyBytes + 4 <= len; off += 2) {
    bool match = true;
    for (uint32_t k = 0; k < sizeof(key) && match; ++k)
      match = b[off + 2 * k] == static_cast<uint8_t>(key[k]) && b[off + 2 * k + 1] == 0;
    if (!match) continue;
    // With the key at offset 150, 150 + 24 = 174 rounds up to 176, counted from the block's start.
    uint32_t value = (off + keyBytes + 3) & ~3u;
    if (value + 4 <= len) {
      v.hasLanguage = true;
      v.languageId = im.U16(block + value);
    }
    break;
  }
  return v;
}

}  // namespace mksetup
