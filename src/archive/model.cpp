// The loaded archive as the rest of the program reads it: the one LoadedArchive, and
// the current language's texts, flags and page sequence and the setup info's page looks.
#include "archive/archive.h"

#include <cstring>

#include "archive/language.h"
#include "archive/state.h"
#include "format/look.h"

LoadedArchive Archive;

// ---- Access to the current language and the setup info ----------------------------------

const char* LanguageText(uint32_t fieldOffset) {
  if (!CurrentLanguageBlock) return nullptr;
  bool isText = false;
  for (uint32_t field : language_block::TextFields) isText |= field == fieldOffset;
  if (!isText) return nullptr;
  uint32_t at = LoadU32(CurrentLanguageBlock + fieldOffset);
  return at ? reinterpret_cast<const char*>(CurrentLanguageBlock + at) : nullptr;
}

const uint8_t* PageLookOf(uint32_t pageType) {
  if (!Archive.setupInfo || pageType >= setup_info::PageLookSlots) return nullptr;
  uint32_t at = LoadU32(Archive.setupInfo + setup_info::PageLooks + 4 * pageType);
  return at ? Archive.setupInfo + at : nullptr;
}

const uint8_t* ImageTableEntry(uint32_t number, uint32_t* bytesLeft) {
  if (!Archive.imageTable || number == 0 || number > LoadU32(Archive.imageTable)) return nullptr;
  uint32_t at = LoadU32(Archive.imageTable + 4 * number);
  if (!at) return nullptr;
  if (bytesLeft) *bytesLeft = Archive.imageTableSize - at;
  return Archive.imageTable + at;
}

namespace {
// Of a scale set's rows (their count at `at`, then the rows), the one for picture
// `number` best for dpi: for the smallest DPI at or above it, else the largest; `best`
// (for LayoutDpi) when none is. Each bound is taken from what is left of the block, so
// nothing wraps in 32 bits; rows whose offset lies outside it are passed over.
const uint8_t* BestScaleRow(const uint8_t* block, uint32_t size, uint32_t at, uint32_t number, uint32_t dpi,
                            const uint8_t* best, uint32_t* pictureDpi, uint32_t* bytesLeft) {
  if (size < at || size - at < 4) return best;
  uint32_t rows = LoadU32(block + at);
  at += 4;
  if (rows > (size - at) / image_table::ScaleRowSize) return best;
  for (uint32_t i = 0; i < rows; ++i) {
    const uint8_t* row = block + at + image_table::ScaleRowSize * i;
    uint32_t rowDpi = LoadU32(row + image_table::RowDpi), offset = LoadU32(row + image_table::RowOffset);
    if (LoadU32(row + image_table::RowImage) != number || offset == 0 || offset >= size) continue;
    bool better = *pictureDpi < dpi ? rowDpi > *pictureDpi : rowDpi >= dpi && rowDpi < *pictureDpi;
    if (!better) continue;
    best = block + offset;
    *pictureDpi = rowDpi;
    if (bytesLeft) *bytesLeft = size - offset;
  }
  return best;
}
}  // namespace

const uint8_t* ImageTableEntryForDpi(uint32_t number, uint32_t dpi, uint32_t* pictureDpi, uint32_t* bytesLeft) {
  const uint8_t* best = ImageTableEntry(number, bytesLeft);
  *pictureDpi = LayoutDpi;
  if (!best || dpi <= LayoutDpi) return best;
  const uint8_t* table = Archive.imageTable;
  uint32_t size = Archive.imageTableSize;
  // The scale set's mark and row count follow the offsets.
  uint32_t count = LoadU32(table + image_table::Count);
  if (size < image_table::Offsets + 8 || count > (size - image_table::Offsets - 8) / 4) return best;
  uint32_t at = image_table::Offsets + 4 * count;
  if (LoadU32(table + at) != image_table::ScaleSetMark) return best;
  return BestScaleRow(table, size, at + 4, number, dpi, best, pictureDpi, bytesLeft);
}

const uint8_t* BackgroundForDpi(uint32_t dpi, uint32_t* pictureDpi, uint32_t* bytesLeft) {
  *pictureDpi = LayoutDpi;
  if (!Archive.backgroundImage || Archive.backgroundImageSize < BitmapFileHeaderSize) return nullptr;
  const uint8_t* best = Archive.backgroundImage + BitmapFileHeaderSize;
  if (bytesLeft) *bytesLeft = Archive.backgroundImageSize - BitmapFileHeaderSize;
  if (!Archive.backgroundScales || !Archive.backgroundNumber || dpi <= LayoutDpi) return best;
  return BestScaleRow(Archive.backgroundScales, Archive.backgroundScalesSize, background_scales::Rows,
                      Archive.backgroundNumber, dpi, best, pictureDpi, bytesLeft);
}

uint16_t CurrentLanguageFlags() {
  return CurrentLanguageBlock ? LoadU16(CurrentLanguageBlock + language_block::LanguageFlags) : 0;
}
uint32_t CurrentWizardFlags() {
  return CurrentLanguageBlock ? LoadU32(CurrentLanguageBlock + language_block::WizardFlags) : 0;
}
const uint8_t* CurrentPageSequence() {
  return CurrentLanguageBlock ? CurrentLanguageBlock + language_block::PageSequence : nullptr;
}

const char* ProductInfoTextOf(uint32_t index) {
  if (!Archive.productInfo || index >= ProductInfoTextCount) return nullptr;
  // The loader checked that every text ends inside the payload.
  const char* t = reinterpret_cast<const char*>(Archive.productInfo + product_info::Texts);
  for (uint32_t i = 0; i < index; i++) t += strlen(t) + 1;
  return *t ? t : nullptr;
}
