// The parts of a Windows executable image (PE) that the log reader walks to find where
// the image ends, and that the builder reads and rewrites (the version resource, the
// resource section): offsets and sizes as the image format fixes them.
#pragma once
#include <cstdint>

namespace pe_image {
inline constexpr uint32_t DosHeaderSize = 0x40;     // starts "MZ"
inline constexpr uint32_t NewHeaderOffset = 0x3C;   // u32: where "PE\0\0" starts
inline constexpr uint32_t SignatureSize = 4;
// The file header, after the signature.
inline constexpr uint32_t SectionCount = 6;         // u16, from the signature
inline constexpr uint32_t SymbolTable = 12;         // u32 file offset, 0 = none
inline constexpr uint32_t SymbolCount = 16;         // u32
inline constexpr uint32_t OptionalHeaderSize = 20;  // u16
inline constexpr uint32_t HeadersSize = 24;         // signature and file header
// The optional header.
inline constexpr uint32_t OptionalMagic = 0;        // u16
inline constexpr uint16_t OptionalMagic32 = 0x10B, OptionalMagic64 = 0x20B;
inline constexpr uint32_t InitializedDataSize = 8;  // u32 SizeOfInitializedData
inline constexpr uint32_t SectionAlignment = 32;    // u32
inline constexpr uint32_t FileAlignment = 36;       // u32
inline constexpr uint32_t SizeOfImage = 56;         // u32
inline constexpr uint32_t SizeOfHeaders = 60;       // u32
inline constexpr uint32_t OptionalHeaderMinimum = 64;
inline constexpr uint32_t CheckSum = 64;            // u32
// The data directories end the optional header, after the u32 that counts them.
inline constexpr uint32_t DataDirectories32 = 96, DataDirectories64 = 112;
inline constexpr uint32_t DataDirectorySize = 8;    // u32 RVA, u32 size
inline constexpr uint32_t ResourceDirectory = 2;    // entry numbers
inline constexpr uint32_t SecurityDirectory = 4;    // a file offset, not an RVA
inline constexpr uint32_t RelocationDirectory = 5;
// A section header.
inline constexpr uint32_t SectionHeaderSize = 40;
inline constexpr uint32_t SectionVirtualSize = 8;   // u32
inline constexpr uint32_t SectionVirtualAddress = 12;  // u32
inline constexpr uint32_t SectionRawSize = 16;      // u32 SizeOfRawData
inline constexpr uint32_t SectionRawOffset = 20;    // u32 PointerToRawData
// A COFF symbol; the string table that follows the symbols starts with its u32 size.
inline constexpr uint32_t SymbolSize = 18;

// The resource tree: directories of entries, three levels deep (type, name, language).
inline constexpr uint32_t ResourceDirectoryHeader = 16;
inline constexpr uint32_t ResourceNamedEntries = 12;  // u16
inline constexpr uint32_t ResourceIdEntries = 14;     // u16, after the named ones
inline constexpr uint32_t ResourceEntrySize = 8;      // u32 name or id, u32 offset
inline constexpr uint32_t ResourceNameIsText = 0x80000000u;  // the name: offset of a counted UTF-16 text
inline constexpr uint32_t ResourceIsDirectory = 0x80000000u; // the offset: of a directory, else of a data entry
inline constexpr uint32_t ResourceDataEntrySize = 16;  // u32 RVA, u32 size, u32 code page, u32 reserved
inline constexpr uint32_t ResourceTypeIcon = 3, ResourceTypeIconGroup = 14, ResourceTypeVersion = 16;
inline constexpr uint32_t ResourceTypeManifest = 24;
}  // namespace pe_image
