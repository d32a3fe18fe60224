// The archive loader: finds the archive behind the executable image, reads its record
// chain once and keeps the payloads as heap blocks until FreeArchive. Payloads are
// used in place by every subsystem, so each one is checked here, once: every offset,
// count and text inside it must lie inside the payload, or the archive is rejected.
#include "loader/loader.h"

#include <cstddef>
#include <cstring>

#include "archive/archive.h"
#include "archive/language.h"
#include "archive/messages.h"
#include "archive/state.h"
#include "common/memory.h"
#include "common/path.h"
#include "common/state.h"
#include "format/components.h"
#include "format/features.h"
#include "format/look.h"
#include "format/messages.h"
#include "format/pieces.h"
#include "format/uninstall_log.h"
#include "loader/state.h"
#include "platform/hooks.h"
#include "platform/state.h"
#include "platform/switches.h"
#include "streams/decode.h"
#include "streams/volume.h"

static uint32_t ScanWindowSize;  // bytes allocated for Archive.scanWindow

// A declared payload size beyond this cannot be a real setup's record (the largest are
// pictures of a few megabytes); refusing it keeps a damaged size from taking the heap.
static constexpr uint32_t MaxPayloadSize = 0x10000000;

// The last two are also the messages shown for them.
enum : int {
  LoadOk = 0, LoadReadFailed = 1, LoadNoMemory = 5, LoadNoFolderMemory = MessageOutOfMemory,
  LoadBadData = MessageInvalidData,
};

// ---- Finding the archive ---------------------------------------------------------

// The file's size for the records, which all lie in its first 4 GiB: a large setup's
// program file may be larger (its data runs on). 0xFFFFFFFF on failure.
static uint32_t RecordsFileSize(FileHandle file) {
  uint64_t size = FileSize64(file);
  return size == FileFailed64 ? 0xFFFFFFFFu : size > 0xFFFFFFFEu ? 0xFFFFFFFEu : uint32_t(size);
}

int FindArchive(FileHandle file) {
  uint32_t size = RecordsFileSize(file);
  if (size == 0xFFFFFFFFu || size <= ScanFirstOffset) return 0;
  uint32_t window = size < ScanWindowLimit ? size : ScanWindowLimit;
  if (!Archive.scanWindow || ScanWindowSize < window + 8) {
    Release(Archive.scanWindow);
    ScanWindowSize = 0;
    if (!Allocate(Archive.scanWindow, window + 8)) return 0;
    ScanWindowSize = window + 8;
  }
  // One read of what the file holds of the window; a file ending inside it is no error.
  uint32_t got = size - ScanWindowStart < window ? size - ScanWindowStart : window;
  if (FileSeek(file, int32_t(ScanWindowStart), SeekStart) != ScanWindowStart) return 0;
  if (FileRead(file, Archive.scanWindow, got) != 0) return 0;
  const uint8_t* w = Archive.scanWindow;
  for (uint32_t i = ScanFirstOffset - ScanWindowStart; i + sizeof ArchiveSignature <= got; i++) {
    if (w[i] == uint8_t(ArchiveSignatureLow) && LoadU16(w + i) == ArchiveSignatureLow &&
        LoadU32(w + i + sizeof ArchiveSignatureLow) == ArchiveSignatureHigh) {
      Archive.archiveOffset = ScanWindowStart + i + sizeof ArchiveSignature;
      return 1;
    }
  }
  return 0;
}

// ---- Payloads ----------------------------------------------------------------------

int ReadRecordPayload(FileHandle file, const RecordHeader& header, uint8_t** block, uint32_t* size) {
  *block = nullptr;
  bool compressed = header.flags & RecordCompressed;
  uint32_t blockSize = header.length;
  if (compressed) {
    if (FileRead(file, &blockSize, sizeof blockSize) != 0) return LoadReadFailed;
    blockSize = LoadU32(&blockSize);
  }
  if (size) *size = blockSize;
  if (compressed) {
    // A stream needs at least its method byte; a length of 0 would mean "up to the
    // end of the file" to the decoder, which is not this record's stream.
    if (header.length < sizeof blockSize + 1) return LoadBadData;
    if (blockSize > MaxPayloadSize) return LoadNoMemory;
    // Zeroed: a stream that ends early leaves no uninitialised bytes behind.
    uint8_t* p;
    if (!AllocateZero(p, blockSize)) return LoadNoMemory;
    FileHandle in = file;
    if (DecodeStreamToMemory(p, &in, blockSize, header.length - sizeof blockSize) != 0) {
      Release(p);
      return LoadBadData;
    }
    *block = p;
    return LoadOk;
  }
  // A payload longer than the rest of the file cannot be read: say so before allocating.
  uint32_t at = FileTell(file), end = RecordsFileSize(file);
  if (at == 0xFFFFFFFFu || end == 0xFFFFFFFFu || end < at || blockSize > end - at) return LoadReadFailed;
  uint8_t* p;
  if (!Allocate(p, blockSize)) return LoadNoMemory;
  if (FileRead(file, p, blockSize) != 0) {
    Release(p);
    return LoadReadFailed;
  }
  *block = p;
  return LoadOk;
}

// ---- Checks of the payloads used in place ------------------------------------------

// True when [offset, offset + count * unit) lies inside a payload of n bytes.
static bool Fits(uint32_t n, uint32_t offset, uint32_t count, uint32_t unit) {
  return uint64_t(offset) + uint64_t(count) * unit <= n;
}
static bool HoldsText(const uint8_t* p, uint32_t n, uint32_t offset) {
  return offset < n && memchr(p + offset, 0, n - offset) != nullptr;
}

// The flags, then every text ending inside the payload.
static bool CheckProductInfo(const uint8_t* p, uint32_t n) {
  uint32_t at = product_info::Texts;
  for (uint32_t i = 0; i < ProductInfoTextCount; i++) {
    if (!HoldsText(p, n, at)) return false;
    at += uint32_t(strlen(reinterpret_cast<const char*>(p + at))) + 1;
  }
  return true;
}

static bool CheckSetupInfo(const uint8_t* p, uint32_t n) {
  using namespace setup_info;
  if (n < FixedSize) return false;
  uint32_t navCount = LoadU32(p + NavControlCount);
  if (navCount && !Fits(n, LoadU32(p + NavControlTable), navCount, sizeof(ControlEntry))) return false;
  for (uint32_t i = 0; i < PageLookSlots; i++) {
    uint32_t look = LoadU32(p + PageLooks + 4 * i);
    if (!look) continue;
    if (!Fits(n, look, 1, sizeof(PageLook))) return false;
    const uint8_t* l = p + look;
    uint16_t pageRows = LoadU16(l + offsetof(PageLook, pageControlCount));
    uint16_t headerRows = LoadU16(l + offsetof(PageLook, headerControlCount));
    // The tables' offsets count from the PageLook.
    uint64_t pageTable = uint64_t(look) + LoadU32(l + offsetof(PageLook, pageControlTable));
    uint64_t headerTable = uint64_t(look) + LoadU32(l + offsetof(PageLook, headerControlTable));
    if (pageRows && (pageTable > n || !Fits(n, uint32_t(pageTable), pageRows, sizeof(ControlEntry)))) return false;
    if (headerRows && (headerTable > n || !Fits(n, uint32_t(headerTable), headerRows, sizeof(ControlEntry)))) return false;
  }
  return true;
}

static bool CheckLanguageTexts(const uint8_t* p, uint32_t n) {
  if (n < language_block::FixedSize) return false;
  for (uint32_t field : language_block::TextFields) {
    uint32_t at = LoadU32(p + field);
    if (at && !HoldsText(p, n, at)) return false;
  }
  return true;
}

static bool CheckStringGroups(const uint8_t* p, uint32_t n) {
  for (uint32_t g = 0; g < language_block::StringGroupCount; g++) {
    uint32_t at = LoadU32(p + language_block::StringGroups + 4 * g);
    if (!at) continue;
    if (!Fits(n, at, 1, 2)) return false;
    uint32_t count = LoadU16(p + at);
    at += 2;
    for (uint32_t i = 0; i < count; i++) {
      const uint8_t* end = at < n ? static_cast<const uint8_t*>(memchr(p + at, 0, n - at)) : nullptr;
      if (!end) return false;
      at = uint32_t(end - p) + 1;
    }
  }
  return true;
}

// An archive whose SetupInfo (read before its tables) asks for 64-bit values.
static bool LargeSetup() {
  return Archive.setupInfo && (LoadU32(Archive.setupInfo + setup_info::Flags2) & Setup2LargeData);
}

// A LargeItem entry (format.h, large_data): only in a large setup, with room for its
// high halves after the strings' start; no file larger than MaxFileSize, no solid member
// of 4 GiB or more (blocks hold less), no stream whose end would pass 2^64.
static bool CheckLargeItem(const ItemEntry* e, uint32_t size, uint64_t* total) {
  if (!(e->extraFlags & LargeItem)) {
    *total += e->fileSize;
    return true;
  }
  if (!LargeSetup() || size < ItemStringsOffset(e->flags) + large_data::ItemPartSize) return false;
  uint64_t file = ItemFileSize(e), offset = ItemDataOffset(e), length = ItemDataLength(e);
  if (file > large_data::MaxFileSize || ((e->extraFlags & SolidMember) && (file >> 32))) return false;
  if (offset + length < offset) return false;
  *total += file;
  return true;
}

static bool CheckItemTable(uint8_t* p, uint32_t n) {
  if (n < 4) return false;
  uint32_t count = LoadU32(p), at = 4;
  uint64_t total = 0;
  // Each entry takes at least 40 bytes, so a wild count fails within n / 40 steps.
  for (uint32_t i = 0; i < count; i++) {
    if (!Fits(n, at, 1, 4)) return false;
    uint32_t size = LoadU32(p + at);
    if (size < sizeof(ItemEntry) || !Fits(n, at, 1, size)) return false;
    // The choice of components is the run's own, never the archive's.
    uint8_t* extra = p + at + offsetof(ItemEntry, extraFlags);
    StoreU32(extra, LoadU32(extra) & ~uint32_t(NotChosen));
    if (!CheckLargeItem(reinterpret_cast<const ItemEntry*>(p + at), size, &total)) return false;
    at += size;
  }
  // The sizes of a large setup's table add up, with their clusters, far inside 64 bits.
  return !LargeSetup() || total <= large_data::MaxFileSize;
}

static bool CheckImageTable(const uint8_t* p, uint32_t n) {
  if (n < image_table::Offsets || !Fits(n, image_table::Offsets, LoadU32(p + image_table::Count), 4)) return false;
  for (uint32_t i = 0, count = LoadU32(p + image_table::Count); i < count; i++) {
    uint32_t at = LoadU32(p + image_table::Offsets + 4 * i);
    if (at && at >= n) return false;
  }
  return true;
}

static bool CheckVolumeDigests(const uint8_t* p, uint32_t n) {
  using namespace volume_digests;
  return n >= Digests && Fits(n, Digests, LoadU32(p + Count), DigestSize);
}

// The templates are counted, bounded and each ended inside the payload, so the reader
// walks them without further checks.
static bool CheckVolumeUrls(const uint8_t* p, uint32_t n) {
  using namespace volume_urls;
  if (n < Templates) return false;
  uint32_t count = LoadU32(p + Count), at = Templates;
  if (count == 0 || count > CountLimit || LoadU32(p + VolumeSize) <= 4) return false;
  for (uint32_t i = 0; i < count; i++) {
    const void* end = at < n ? memchr(p + at, 0, n - at) : nullptr;
    if (!end) return false;
    uint32_t length = uint32_t(static_cast<const uint8_t*>(end) - (p + at));
    if (length == 0 || length >= TemplateLimit) return false;
    at += length + 1;
  }
  return true;
}

// ---- The background variant ---------------------------------------------------------

// Index of the ResolutionList pair to load for a screen of W x H, or -1 for none.
static int32_t ChooseVariant(const uint8_t* list, uint32_t count, int32_t W, int32_t H) {
  int32_t best = -1, bw = 0, bh = 0;
  for (uint32_t k = 0; k < count; k++) {
    int32_t w = LoadI32(list + 8 * k), h = LoadI32(list + 8 * k + 4);
    bool take;
    if (w == W && h == H) return int32_t(k);
    if (best < 0) take = true;
    else if (w < W && h < H) take = w > bw && h > bh;
    else take = (w < bw && h < bh) || (bw < W && bh < H);
    if (take) { best = int32_t(k); bw = w; bh = h; }
  }
  return best;
}

// ---- Loading ----------------------------------------------------------------------------

// Replaces a single-slot block: a repeated record wins, the earlier block is released.
static void Keep(uint8_t*& slot, uint32_t* slotSize, uint8_t* block, uint32_t size) {
  Release(slot);
  slot = block;
  if (slotSize) *slotSize = size;
}

static void ReleaseAll() {
  Release(Archive.imageTable);
  Release(Archive.backgroundImage);
  Release(Archive.backgroundScales);
  Archive.backgroundNumber = 0;
  Release(Archive.inlineFileData);
  Release(Archive.volumeDigests);
  Release(Archive.volumeUrls);
  Release(Archive.productInfo);
  Release(Archive.languageChoice);
  Release(Archive.productIdentity);
  Release(Archive.titleStyle);
  Release(Archive.titleText);
  Release(Archive.scanWindow);
  ScanWindowSize = 0;
  Release(Archive.setupInfo);
  for (uint32_t i = 0; i < MaxLanguages; i++) {
    Release(Archive.itemTable[i]);
    Release(Archive.languageBlock[i]);
    Release(Archive.languageFolder[i]);
    Release(Archive.registryTable[i]);
    Release(Archive.componentTable[i]);
    Release(Archive.itemComponents[i]);
    Release(Archive.streamPieces[i]);
    Archive.streamPiecesSize[i] = 0;
  }
  Archive.largeData = false;
  Archive.dataSizeHigh = 0;
  CurrentLanguage = -1;
  CurrentLanguageBlock = nullptr;
  FirstItem = nullptr;
  CurrentItemCount = 0;
  LanguageCount = 0;
}

void FreeArchive() { ReleaseAll(); }

namespace {

struct LoadState {
  FileHandle file;
  uint64_t fileSize;
  int32_t language = -1;
  int32_t variant = -1;  // TagBackgroundImage records still to pass before the chosen one; -1 = none
  bool complete = false;
  bool afterRestart;
  uint32_t lacking = 0;  // the features the archive asks for that this program was built without
};

// The component masks of each language's registry table name only components of that
// language's table (a program built without components refuses them when it reads the
// table).
static bool CheckTableComponents(const LoadState& s) {
  if (!WithComponents) return true;
  for (int32_t i = 0; i <= s.language; i++) {
    TableComponents t;
    if (!Archive.registryTable[i] || !FindTableComponents(Archive.registryTable[i], Archive.registryTableSize[i], &t))
      continue;
    const uint8_t* table = Archive.componentTable[i];
    if (!table) return false;
    uint32_t count = LoadU16(table + component_table::Components);
    if (t.named & ~(count >= 32 ? 0xFFFFFFFFu : (1u << count) - 1)) return false;
  }
  return true;
}

// Handles one record whose header has been read; returns 0 or a failure code.
int HandleRecord(LoadState& s, const RecordHeader& h) {
  uint8_t* block;
  uint32_t size = 0;
  int r;
  bool masked;
  // A record of a feature this program lacks is passed over unread, and the archive is
  // refused once the chain (and so the language's messages) is read.
  if (RecordFeature(h.tag) & LackedFeatures) {
    s.lacking |= RecordFeature(h.tag);
    return LoadOk;
  }
  // A feature's cases start with its switch as well: the compiler does not carry the test
  // above into the switch, and without them a lean program would keep every check of them.
  switch (h.tag) {
    case TagSetupInfo:
      if ((r = ReadRecordPayload(s.file, h, &block, &size)) != 0) return r;
      Keep(Archive.setupInfo, &Archive.setupInfoSize, block, size);
      if (!CheckSetupInfo(block, size)) return LoadBadData;
      s.lacking |= (SetupFlagsFeatures(LoadU32(block + setup_info::Flags2)) |
                    SetupLookFeatures(LoadU32(block + setup_info::Flags))) & LackedFeatures;
      return LoadOk;
    case TagImageTable:
      if (s.afterRestart) return LoadOk;
      if ((r = ReadRecordPayload(s.file, h, &block, &size)) != 0) return r;
      Keep(Archive.imageTable, &Archive.imageTableSize, block, size);
      return CheckImageTable(block, size) ? LoadOk : LoadBadData;
    case TagBackgroundImage:
      if (s.afterRestart) return LoadOk;
      if (s.variant != 0) {
        if (s.variant > 0) s.variant--;
        return LoadOk;  // not this screen's variant: skipped unread
      }
      if ((r = ReadRecordPayload(s.file, h, &block, &size)) != 0) return r;
      Keep(Archive.backgroundImage, &Archive.backgroundImageSize, block, size);
      s.variant = -1;
      return LoadOk;
    case TagBackgroundScales:
      if (!WithScales) return LoadOk;
      if (s.afterRestart) return LoadOk;
      if ((r = ReadRecordPayload(s.file, h, &block, &size)) != 0) return r;
      Keep(Archive.backgroundScales, &Archive.backgroundScalesSize, block, size);
      return size >= background_scales::FirstRow &&
                     Fits(size, background_scales::FirstRow, LoadU32(block + background_scales::Rows),
                          image_table::ScaleRowSize)
                 ? LoadOk
                 : LoadBadData;
    case TagTitleText:
      if ((r = ReadRecordPayload(s.file, h, &block, &size)) != 0) return r;
      Keep(Archive.titleText, &Archive.titleTextSize, block, size);
      return HoldsText(block, size, 0) ? LoadOk : LoadBadData;
    case TagTitleStyle:
      if ((r = ReadRecordPayload(s.file, h, &block, &size)) != 0) return r;
      Keep(Archive.titleStyle, &Archive.titleStyleSize, block, size);
      return size >= sizeof(TitleStyle) ? LoadOk : LoadBadData;
    case TagItemTable:
      // A table belongs to the language block before it; there must be one.
      if (s.language < 0) return LoadBadData;
      if ((r = ReadRecordPayload(s.file, h, &block, &size)) != 0) return r;
      Keep(Archive.itemTable[s.language], &Archive.itemTableSize[s.language], block, size);
      return CheckItemTable(block, size) ? LoadOk : LoadBadData;
    case TagRegistryTable:
      if (s.language < 0) return LoadBadData;
      if ((r = ReadRecordPayload(s.file, h, &block, &size)) != 0) return r;
      Keep(Archive.registryTable[s.language], &Archive.registryTableSize[s.language], block, size);
      // Copied into the uninstall log as it is: a table the uninstaller would refuse, or
      // whose entries it would skip, leaves an installation nothing can remove. Its
      // component masks need the components.
      if (!IsUsableRegistryTable(block, size, &masked)) return LoadBadData;
      if (masked) s.lacking |= FeatureComponents & LackedFeatures;
      return LoadOk;
    case TagComponentTable: {
      if (!WithComponents) return LoadOk;
      if (s.language < 0) return LoadBadData;
      if ((r = ReadRecordPayload(s.file, h, &block, &size)) != 0) return r;
      Keep(Archive.componentTable[s.language], &Archive.componentTableSize[s.language], block, size);
      ComponentView view;
      return ReadComponentTable(block, size, &view) ? LoadOk : LoadBadData;
    }
    case TagItemComponents: {
      if (!WithComponents) return LoadOk;
      // After its language's item table and component table, which it must fit.
      if (s.language < 0) return LoadBadData;
      const uint8_t* items = Archive.itemTable[s.language];
      const uint8_t* table = Archive.componentTable[s.language];
      if (!items || !table) return LoadBadData;
      if ((r = ReadRecordPayload(s.file, h, &block, &size)) != 0) return r;
      Keep(Archive.itemComponents[s.language], &Archive.itemComponentsSize[s.language], block, size);
      return CheckItemComponents(block, size, LoadU32(items), LoadU16(table + component_table::Components))
                 ? LoadOk
                 : LoadBadData;
    }
    case TagStreamPieces:
      // After its language's item table, once: checked against it when the chain is read.
      if (s.language < 0 || !Archive.itemTable[s.language] || Archive.streamPieces[s.language]) return LoadBadData;
      if ((r = ReadRecordPayload(s.file, h, &block, &size)) != 0) return r;
      Keep(Archive.streamPieces[s.language], &Archive.streamPiecesSize[s.language], block, size);
      return LoadOk;
    case TagVolumeDigests:
      if ((r = ReadRecordPayload(s.file, h, &block, &size)) != 0) return r;
      Keep(Archive.volumeDigests, &Archive.volumeDigestsSize, block, size);
      return CheckVolumeDigests(block, size) ? LoadOk : LoadBadData;
    case TagVolumeUrls:
      if (!WithWeb) return LoadOk;
      if ((r = ReadRecordPayload(s.file, h, &block, &size)) != 0) return r;
      Keep(Archive.volumeUrls, &Archive.volumeUrlsSize, block, size);
      return CheckVolumeUrls(block, size) ? LoadOk : LoadBadData;
    case TagProductInfo:
      if ((r = ReadRecordPayload(s.file, h, &block, &size)) != 0) return r;
      Keep(Archive.productInfo, &Archive.productInfoSize, block, size);
      return CheckProductInfo(block, size) ? LoadOk : LoadBadData;
    case TagProductIdentity:
      if (!WithUpgrades) return LoadOk;
      if ((r = ReadRecordPayload(s.file, h, &block, &size)) != 0) return r;
      Keep(Archive.productIdentity, &Archive.productIdentitySize, block, size);
      // A non-empty id that ends inside the payload.
      return size > product_identity::Id + 1 && HoldsText(block, size, product_identity::Id) ? LoadOk : LoadBadData;
    case TagLanguageChoice:
      if ((r = ReadRecordPayload(s.file, h, &block, &size)) != 0) return r;
      Keep(Archive.languageChoice, &Archive.languageChoiceSize, block, size);
      return size >= language_choice::Ids ? LoadOk : LoadBadData;
    case TagLargeData:
      if (!WithLarge) return LoadOk;
      if (!LargeSetup() || Archive.largeData) return LoadBadData;
      if ((r = ReadRecordPayload(s.file, h, &block, &size)) != 0) return r;
      {
        HeapBlock<uint8_t> payload;
        payload.p = block;
        if (size < large_data::Size) return LoadBadData;
        Archive.dataSizeHigh = LoadU32(block + large_data::DataSizeHigh);
        Archive.largeData = true;
      }
      return LoadOk;
    case TagInlineFileData:
      if ((r = ReadRecordPayload(s.file, h, &block, &size)) != 0) return r;
      Keep(Archive.inlineFileData, &Archive.inlineFileDataSize, block, size);
      return LoadOk;
    case TagPreviewRecord: {
      // Four raw bytes, whatever the flags say.
      PreviewMode = true;
      s.complete = true;
      uint8_t b[4];
      if (FileRead(s.file, b, 2) != 0) return LoadReadFailed;
      Archive.fixedPage = LoadU16(b);
      if (FileRead(s.file, b + 2, 2) != 0) return LoadReadFailed;
      Archive.startLanguage = LoadU16(b + 2);
      return LoadOk;
    }
    case TagLanguageBlock: {
      if (s.language + 1 >= int32_t(MaxLanguages)) return LoadBadData;
      int32_t i = ++s.language;
      if ((r = ReadRecordPayload(s.file, h, &block, &size)) != 0) return r;
      Keep(Archive.languageBlock[i], &Archive.languageBlockSize[i], block, size);
      if (!CheckLanguageTexts(block, size) || !CheckStringGroups(block, size)) return LoadBadData;
      char* folder;
      if (!AllocateZero(folder, PathCapacity)) return LoadNoFolderMemory;
      Release(Archive.languageFolder[i]);
      Archive.languageFolder[i] = folder;
      ResolveLanguageFolder(block);
      CopyText(folder, PathCapacity, InstallDir);
      return LoadOk;
    }
    case TagResolutionList: {
      if (s.afterRestart) return LoadOk;
      if ((r = ReadRecordPayload(s.file, h, &block, &size)) != 0) return r;
      HeapBlock<uint8_t> list;
      list.p = block;
      if (size < 4 || !Fits(size, 4, LoadU32(block), 8)) return LoadBadData;
      s.variant = ChooseVariant(block + 4, LoadU32(block), ScreenWidth, ScreenHeight);
      Archive.backgroundNumber = uint32_t(s.variant + 1);
      return LoadOk;
    }
    case TagEndRecord: {
      uint32_t at = FileTell(s.file);
      if (at == 0xFFFFFFFFu) return LoadReadFailed;
      Archive.dataSizeOffset = at;
      Archive.dataStart = at + 4;
      uint8_t b[4];
      if (FileRead(s.file, b, 4) != 0) return LoadReadFailed;
      // A large setup names the high half of its data's size before the end record.
      // (A program without large setups passed that record over: it refuses the archive below.)
      if (!(s.lacking & LackedFeatures & FeatureLarge) && LargeSetup() != Archive.largeData) return LoadBadData;
      if (!CheckTableComponents(s)) return LoadBadData;
      Archive.dataSize = uint64_t(Archive.dataSizeHigh) << 32 | LoadU32(b);
      InitVolumeState(Archive.dataSize);
      uint64_t dataStart = uint64_t(at) + 4;
      if (s.afterRestart ? s.fileSize == dataStart : dataStart + Archive.dataSize <= s.fileSize)
        s.complete = true;
      return LoadOk;
    }
    default:
      return LoadOk;  // unknown kinds are skipped by their length
  }
}

// The record loop; 0 when the chain up to its end record was read.
int ReadChain(LoadState& s) {
  for (;;) {
    uint8_t raw[sizeof(RecordHeader)];
    if (FileRead(s.file, raw, sizeof raw) != 0) return LoadReadFailed;
    RecordHeader h;
    h.tag = LoadU16(raw);
    h.flags = raw[2];
    h.reserved = raw[3];
    h.length = LoadU32(raw + 4);
    if (h.length == 0 && h.tag != TagEndRecord) continue;
    uint32_t at = FileTell(s.file);
    if (at == 0xFFFFFFFFu) return LoadReadFailed;
    uint64_t next = uint64_t(at) + h.length;
    int r = HandleRecord(s, h);
    if (r != 0) return r;
    if (h.tag == TagEndRecord) return LoadOk;
    if (next > 0xFFFFFFFEu || FileSeek(s.file, int32_t(uint32_t(next)), SeekStart) != next) return LoadReadFailed;
  }
}

}  // namespace

int LoadArchive() {
  if (!SourcePath || !ArchivePath || !InstallDir || !WorkPath) return 0;
  ReleaseAll();
  CopyText(ArchivePath, PathCapacity, SourcePath);
  FileOwner file(FileOpenRead(ArchivePath));
  if (!file.valid()) return 0;
  if (!FindArchive(file.h) || FileSeek(file.h, int32_t(Archive.archiveOffset), SeekStart) != Archive.archiveOffset) {
    ReleaseAll();
    return 0;
  }
  LoadState s;
  s.file = file.h;
  s.fileSize = FileSize64(file.h);
  s.afterRestart = AfterRestartLanguage > 0;
  Archive.fixedPage = NoFixedPage;
  Archive.startLanguage = 0;
  PreviewMode = false;
  int r = ReadChain(s);
  file.reset();
  // Without a language block, or with a start language it does not have, or without
  // the setup info every window reads, there is nothing to show: no message either.
  if (r != 0 || s.language < 0 || Archive.startLanguage > s.language || !Archive.setupInfo) {
    ReleaseAll();
    return 0;
  }
  LanguageCount = s.language + 1;
  // A piece table that does not add up to its items is damaged data, as is a pieced item
  // without one.
  for (int32_t i = 0; i < LanguageCount; i++)
    if (!CheckStreamPieces(Archive.itemTable[i], Archive.itemTableSize[i], Archive.streamPieces[i],
                           Archive.streamPiecesSize[i]))
      s.complete = false;
  SelectLanguage(Archive.startLanguage);
  // Nothing downloaded is read unchecked: a web setup without its volumes' digests is damaged.
  if (Archive.volumeUrls && !Archive.volumeDigests) s.complete = false;
  // Half a setup is none: an archive that needs a feature this program lacks is refused
  // as a damaged one, and the run log says which.
  if (s.lacking & LackedFeatures) {  // never in a program that holds every feature
    if (Hooks.logLine) {
      char line[128] = "the archive uses ";
      AppendText(line, sizeof line, FeatureName(s.lacking));
      AppendText(line, sizeof line, ", which this setup program is built without");
      Hooks.logLine(line);
    }
    s.complete = false;
  }
  if (!s.complete) {
    const char* text = GetString(GroupMessages, LoadBadData);
    if (*text) ShowMessage(text, StyleInfo);
    ReleaseAll();
    return 0;
  }
  return 1;
}
