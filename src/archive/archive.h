// The loaded archive: the payloads the loader (loader/loader.h) keeps, in place, as
// heap blocks until FreeArchive, and the look-ups into them.
#pragma once
#include <cstdint>

#include "format/format.h"

// Everything the loader keeps. Payloads are checked at load time, so users may read
// them in place: the SetupInfo's fixed part, PageLook records, their control tables and
// the navigation table; each language block's fixed part, texts (NUL inside the block)
// and string groups (every counted string ends inside the block); the item table's
// count of entries of at least 40 bytes each; the image table's offsets; the background
// scale set's row count; the title's NUL; the title style's 72 bytes; the volume digests'
// count; the product info's texts; the product id's NUL; the component records' tables;
// the volume URLs' templates. Offsets stay offsets: 0
// reads as absent. The inner layout of pictures (DIBs) and of item entries is for their
// users to bound by size.
struct LoadedArchive {
  uint8_t* setupInfo; uint32_t setupInfoSize;
  uint8_t* imageTable; uint32_t imageTableSize;
  uint8_t* backgroundImage; uint32_t backgroundImageSize;  // the chosen screen-size variant
  uint32_t backgroundNumber;  // that variant's number, from 1 (the ResolutionList's order); 0 = none
  uint8_t* backgroundScales; uint32_t backgroundScalesSize;  // null: no background pictures per scale
  uint8_t* titleText; uint32_t titleTextSize;
  uint8_t* titleStyle; uint32_t titleStyleSize;
  uint8_t* inlineFileData; uint32_t inlineFileDataSize;
  uint8_t* scanWindow;
  uint8_t* itemTable[MaxLanguages]; uint32_t itemTableSize[MaxLanguages];
  uint8_t* languageBlock[MaxLanguages]; uint32_t languageBlockSize[MaxLanguages];
  char* languageFolder[MaxLanguages];  // 260 bytes each
  uint8_t* registryTable[MaxLanguages]; uint32_t registryTableSize[MaxLanguages];
  uint8_t* volumeDigests; uint32_t volumeDigestsSize;  // null: the volumes go unchecked
  uint8_t* productInfo; uint32_t productInfoSize;      // null: the uninstall entry's name and uninstaller only
  uint8_t* languageChoice; uint32_t languageChoiceSize;  // null: the first language
  uint8_t* productIdentity; uint32_t productIdentitySize;  // null: no product id, no upgrades
  // Per language, checked at load (format/components.h); null: every item is installed.
  uint8_t* componentTable[MaxLanguages]; uint32_t componentTableSize[MaxLanguages];
  uint8_t* itemComponents[MaxLanguages]; uint32_t itemComponentsSize[MaxLanguages];
  // Per language, checked against its item table at load (format/pieces.h); null: no pieced items.
  uint8_t* streamPieces[MaxLanguages]; uint32_t streamPiecesSize[MaxLanguages];
  uint8_t* volumeUrls; uint32_t volumeUrlsSize;  // null: the volumes are read from beside the setup only
  uint32_t archiveOffset;   // file offset of the first record header
  uint32_t dataSizeOffset;  // file offset of the DataSize field
  uint32_t dataStart;       // dataSizeOffset + 4
  uint64_t dataSize;        // file-data bytes held by the program file itself
  uint32_t dataSizeHigh;    // from a large setup's LargeData record (large_data)
  bool largeData;           // a LargeData record was read
  uint16_t fixedPage;       // NoFixedPage (format/look.h) = follow the page sequence
  uint16_t startLanguage;
};
// The one instance is Archive (archive/state.h).

// Resolved references into the current language's block and the setup info; null = absent.
const char* LanguageText(uint32_t fieldOffset);  // one of language_block::TextFields
const uint8_t* PageLookOf(uint32_t pageType);    // 0..9
// ImageTable entry n (numbered from 1) and the bytes from it to the end of the table;
// null when the table, the entry or its offset is absent.
const uint8_t* ImageTableEntry(uint32_t number, uint32_t* bytesLeft);
// The picture of image n best for a screen of dpi: of the table's scale set, the one for
// the smallest DPI at or above it, else the largest; the image's own (for LayoutDpi)
// when the set has none. *pictureDpi is the DPI of the one returned.
const uint8_t* ImageTableEntryForDpi(uint32_t number, uint32_t dpi, uint32_t* pictureDpi, uint32_t* bytesLeft);
// The chosen background variant's picture for a screen at dpi, as ImageTableEntryForDpi
// picks: a packed DIB of the BackgroundScales record, else the variant's own (after its
// file header, for LayoutDpi); null without a background. Bounded by its user.
const uint8_t* BackgroundForDpi(uint32_t dpi, uint32_t* pictureDpi, uint32_t* bytesLeft);
uint16_t CurrentLanguageFlags();
uint32_t CurrentWizardFlags();
const uint8_t* CurrentPageSequence();            // 12 bytes, or null without a language
// A ProductInfo text (ProductInfoText), or null without the record or when it is empty.
const char* ProductInfoTextOf(uint32_t index);
