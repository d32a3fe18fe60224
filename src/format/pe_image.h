// The parts of a Windows executable image (PE) that the log reader walks to find where
// the image ends: offsets and sizes as the image format fixes them.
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
inline constexpr uint32_t SizeOfHeaders = 60;       // u32
inline constexpr uint32_t OptionalHeaderMinimum = 64;
// A section header.
inline constexpr uint32_t SectionHeaderSize = 40;
inline constexpr uint32_t SectionRawSize = 16;      // u32 SizeOfRawData
inline constexpr uint32_t SectionRawOffset = 20;    // u32 PointerToRawData
// A COFF symbol; the string table that follows the symbols starts with its u32 size.
inline constexpr uint32_t SymbolSize = 18;
}  // namespace pe_image
