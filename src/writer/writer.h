// The archive writer: builds every record kind of the setup archive from plain
// descriptions, and lays a whole setup out (stub, records, end record, file data,
// volume files). Used by the builder and by the tests' fixtures; not part of the stub,
// so it may use the standard library freely. Output is deterministic: the same
// description always gives the same bytes.
#pragma once
#include <cstdint>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "format/format.h"
#include "format/look.h"

namespace writer {

using Bytes = std::vector<uint8_t>;

enum class Method : uint8_t { Stored = 0, Zlib = MethodZlib, Bzip2 = MethodBzip2, Lzma = MethodLzma };
struct Compression {
  Method method = Method::Stored;  // Stored: a record's payload is written raw
  int level = 9;                   // zlib 1..9, bzip2 1..9 (block size), LZMA 0..9 (preset)
  bool extreme = false;            // LZMA: the preset's extreme variant ("lzma:9e")
  bool branchFilter = true;        // LZMA: x86 code (LooksLikeX86Code) goes through the x86 filter
  bool bcj2 = false;               // LZMA: x86 code goes through BCJ2 in place of the x86 filter
                                   // (where its side streams fit LzmaBcj2SideLimit)
  // LZMA with branchFilter: -1 = the data's own header decides (LooksLikeX86Code); 0 or 1 =
  // the caller has decided for the whole file, of which the data is a piece.
  int8_t code = -1;
};

// A CompressedStream: the method byte, then a zlib (RFC 1950) or bzip2 stream, or an
// LZMA stream header and raw LZMA2 (format/format.h). Method::Stored is not a stream
// method: it gives an empty result, and so does LZMA where the writer is built without
// liblzma (the Windows build of the tests).
Bytes CompressStream(const uint8_t* data, size_t n, Compression c);
// An executable or library of x86 or x86-64 code, by its PE or ELF header: LZMA streams
// of such files convert their branch targets first (LzmaX86Filter), which makes the
// calls to one function alike and gains a few percent, or split them out (LzmaBcj2),
// which gains some more.
bool LooksLikeX86Code(const uint8_t* data, size_t n);
// An LZMA stream in its parts, for compressing the pieces of a large file on several
// cores: the method byte and stream header of the whole file; piece k (raw LZMA2
// without its end byte); the stream of header and pieces. An empty result is a failure.
// Natively only (liblzma). The pieces are of LzmaPieceBytes, and each piece after the
// first is compressed with the LzmaPrimeBytes before it as liblzma's preset dictionary:
// it starts without a dictionary reset (its first LZMA2 chunk says so), refers back into
// the piece before it, and the setup's decoder keeps its dictionary across pieces.
// Priming costs about what compressing as many bytes costs, so a piece takes a core
// as long as an 8 MiB piece without priming did (about 5 s at 9e); on the payload's
// compiler 4 MiB pieces primed with 4 MiB come out 0.8 % smaller than 8 MiB pieces
// with a dictionary reset each.
inline constexpr uint8_t LzmaPieceBits = 22;
inline constexpr size_t LzmaPieceBytes = size_t(1) << LzmaPieceBits;
inline constexpr size_t LzmaPrimeBytes = size_t(4) << 20;
// The longest distance a piece's matches reach: its own bytes and the primed ones.
inline constexpr size_t LzmaReachBytes = LzmaPieceBytes + LzmaPrimeBytes;
Bytes LzmaHeader(const uint8_t* data, size_t n, Compression c);
Bytes LzmaPiece(const uint8_t* data, size_t n, Compression c, size_t k);
Bytes LzmaJoin(Bytes header, const std::vector<Bytes>& pieces);
// The StreamPieces record (format/pieces.h): per pieced item of one item table, in its
// order, the (compressed, decoded) lengths of its pieces.
using PieceSizes = std::vector<std::pair<uint32_t, uint32_t>>;
Bytes BuildStreamPieces(const std::vector<PieceSizes>& items);
inline Bytes CompressStream(const Bytes& b, Compression c) { return CompressStream(b.data(), b.size(), c); }

// A CompressedStream made from its content fed in parts, for files too large to hold
// (4 GiB and more): one zlib or bzip2 stream, or an LZMA stream of one piece without the
// branch filter, its dictionary what a piece of CompressStream reaches (LzmaReachBytes),
// so that the memory per stream stays what it is for smaller files. Only the compressed
// bytes are kept. Add and Finish return false on a failure of the library.
class StreamCompressor {
 public:
  explicit StreamCompressor(Compression c);
  ~StreamCompressor();
  StreamCompressor(const StreamCompressor&) = delete;
  StreamCompressor& operator=(const StreamCompressor&) = delete;
  bool Add(const uint8_t* data, size_t n);
  bool Finish();
  Bytes& stream() { return out_; }

 private:
  struct State;
  bool Run(const uint8_t* data, size_t n, bool finish);
  Compression c_;
  State* state_ = nullptr;
  Bytes out_;
  bool failed_ = false;
};

// One record: header (tag, flags, length), then the payload; a compressed payload is
// u32 UncompressedSize followed by a CompressedStream. With asIs set, the header's
// flags byte is `flags` and the payload is written exactly as given (for records the
// writer cannot describe, such as damaged ones in tests).
struct Record {
  uint16_t tag = 0;
  Bytes payload;
  Compression compression;
  bool asIs = false;
  uint8_t flags = 0;
};
Bytes EncodeRecord(const Record& r);
inline Record MakeRecord(uint16_t tag, Bytes payload, Compression c = {}) { return Record{tag, std::move(payload), c}; }
// A record whose payload was compressed elsewhere: u32 UncompressedSize, then `stream` (a
// CompressedStream).
Record MakeCompressedRecord(uint16_t tag, uint32_t uncompressedSize, const Bytes& stream);
// A CompressedStream of the method byte alone: it decodes to nothing.
inline Bytes MethodOnlyStream(Method m) { return Bytes(1, uint8_t(m)); }

// ---- Fonts -----------------------------------------------------------------------

// A LOGFONTA as SetupInfo and TitleStyle hold it. The height is in pixels as
// CreateFontIndirect takes it (negative: the character height).
inline constexpr uint32_t LogFontSize = 60;
inline constexpr size_t LogFontFaceLimit = 31;  // lfFaceName[32], its NUL aside
inline constexpr int32_t LogFontNormal = 400, LogFontBold = 700;  // lfWeight
inline constexpr uint8_t LogFontDefaultCharset = 1;                // DEFAULT_CHARSET
void MakeLogFont(uint8_t (&out)[LogFontSize], const char* face, int32_t height, int32_t weight, bool italic,
                 bool underline = false, uint8_t charset = LogFontDefaultCharset);

// ---- SetupInfo -------------------------------------------------------------------

// The 170-byte fixed part. The PageLook offsets and the navigation bar table are
// filled by BuildSetupInfo.
struct SetupInfoFields {
  uint32_t setupFlags = 0;
  uint32_t backColour = ColourUnset, gradientBottom = ColourUnset;
  int32_t frameWidth = 500, frameHeight = 360;
  uint32_t setupFlags2 = 0;
  uint8_t dialogFont[LogFontSize] = {};
  uint32_t navColour = ColourUnset;
  int32_t navHeight = 46;
  // Each PageLook, indexed by PageType, as bytes whose own table offsets count from the
  // start of that PageLook (as stored); empty = no look (offset 0).
  Bytes pageLooks[setup_info::PageLookSlots];
  Bytes navControls;  // ControlEntry rows, 32 bytes each
};
Bytes SetupInfoFixed(const SetupInfoFields& s);  // the fixed part alone, offsets 0
// Fixed part, then the PageLooks in PageType order, then the navigation table.
Bytes BuildSetupInfo(const SetupInfoFields& s);

// One ControlEntry row (32 bytes) and a PageLook with its two control tables.
struct ControlFields {
  uint16_t kind = 1, id = 0;
  uint32_t style = 0, exStyle = 0, flags = 0;
  int32_t left = 0, top = 0, right = 0, bottom = 0;
};
Bytes EncodeControls(const std::vector<ControlFields>& rows);
struct PageLookFields {
  uint32_t flags = 0;
  uint32_t pageBack = ColourUnset, pageText = ColourUnset, editBack = ColourUnset;
  int32_t sideWidth = 0;
  uint32_t sideColour = ColourUnset;
  int32_t sideImage = 0, headerHeight = 0;
  uint32_t headerColour = ColourUnset, headerText = ColourUnset;
  int32_t headerImage = 0;
  std::vector<ControlFields> pageControls, headerControls;
};
Bytes BuildPageLook(const PageLookFields& p);

// ---- LanguageBlock -----------------------------------------------------------------

// A language block with its texts and string groups. Absent optionals write offset 0.
struct LanguageFields {
  uint16_t languageFlags = 0;
  uint32_t wizardFlags = 0;
  std::optional<std::string> productName, languageName;
  uint32_t folderRegistryRoot = 0;
  std::optional<std::string> folderRegistryKey, folderRegistryValue, defaultFolder;
  std::optional<std::string> folderIniFile, folderIniSection, folderIniKey;
  std::vector<uint8_t> pageSequence;  // at most 11 PageTypes; the 0xFF end is added
  std::optional<std::vector<std::string>> groups[language_block::StringGroupCount];
};
Bytes BuildLanguageBlock(const LanguageFields& l);

// ---- ItemTable -----------------------------------------------------------------------

// One item entry. The optional parts are written when present, and the matching
// flag bits (CompareVersion/CompareLanguage keep what the caller set; HasFileTimes
// follows `times`) are set so that the reader finds the strings.
struct ItemFields {
  uint16_t status = 0;  // 2 = the uninstaller item
  uint16_t iconIndex = 0;
  uint32_t flags = OsBits;
  uint32_t extraFlags = 0;
  uint32_t folderKind = 0;
  uint32_t checksum = 0;
  // Values beyond 32 bits (or LargeItem in extraFlags) give the entry its high halves
  // (format.h, large_data); the setup must then be laid out with largeData.
  uint64_t fileSize = 0, dataOffset = 0, dataLength = 0;
  std::optional<VersionBlock> version;  // written when flags has CompareVersion or CompareLanguage
  std::optional<FileTimes> times;
  std::string strings[ItemStringCount];  // ItemFolderPath is written only for FolderCustom
  uint32_t padding = 0;     // extra bytes counted in entrySize after the strings
};
Bytes EncodeItem(const ItemFields& item);
bool NeedsLargePart(const ItemFields& item);  // a value beyond 32 bits, or LargeItem asked for
Bytes BuildItemTable(const std::vector<ItemFields>& items);

// Appends a file's content to the logical file data as one CompressedStream and fills
// the item's checksum, fileSize, dataOffset and dataLength.
void AppendFileData(Bytes& fileData, ItemFields& item, const uint8_t* content, size_t n, Compression c);
uint32_t Checksum(const uint8_t* data, size_t n);  // RollingChecksum from 0
// Appends the contents of several items as one solid block: one CompressedStream of the
// contents back to back. Fills each item's checksum and fileSize, gives all of them the
// block's dataOffset and dataLength and sets their SolidMember bit.
void AppendSolidBlock(Bytes& fileData, const std::vector<ItemFields*>& items, const std::vector<Bytes>& contents,
                      Compression c);

// ---- Pictures, title, preview, resolution list ----------------------------------------

// u32 count, u32 offset per image (numbered from 1; an empty image writes offset 0), then
// the packed DIBs.
// Pictures per scale add the table's scale set (format/look.h), their DIBs after the
// others; without them the table is as it always was.
struct ScaledImage {
  uint32_t image;  // the table's image number it stands for
  uint32_t dpi;
  Bytes packedDib;
};
Bytes BuildImageTable(const std::vector<Bytes>& packedDibs, const std::vector<ScaledImage>& scaled = {});
// The BackgroundScales record (format/look.h): each row's image is a background variant's
// number, from 1.
Bytes BuildBackgroundScales(const std::vector<ScaledImage>& scaled);
// A complete bitmap file (14-byte BITMAPFILEHEADER, then the packed DIB), as the
// background image record holds it.
Bytes BitmapFileFromDib(const Bytes& packedDib);
// A packed DIB (BITMAPINFOHEADER, colour table, bottom-up rows) of one colour; bpp 8 or 24.
Bytes SolidDib(int32_t width, int32_t height, int bpp, uint32_t colour);
Bytes TitleTextPayload(const std::string& text);  // the text and its NUL
Bytes BuildTitleStyle(uint32_t shadowColour, uint32_t textColour, uint32_t rightAligned,
                      const uint8_t (&logFont)[LogFontSize]);  // 72 bytes
Bytes BuildPreviewRecord(uint16_t fixedPage, uint16_t startLanguage);  // 4 bytes
Bytes BuildResolutionList(const std::vector<std::pair<int32_t, int32_t>>& sizes);
// ProductInfo: the flags and the texts in ProductInfoText order, each already in the
// setup's code page (NUL-free; empty: not written).
Bytes BuildProductInfo(uint32_t flags, const std::vector<std::string>& texts);

// ComponentTable and ItemComponents (format/components.h), one language's.
struct ComponentFields {
  uint8_t parent = 0xFF;  // ComponentNoParent, or an earlier component's index
  uint8_t flags = 0;      // ComponentFlags
  std::string id, name, description;
};
struct SetupTypeFields {
  uint32_t mask = 0, flags = 0;  // SetupTypeFlags
  std::string id, name;
};
Bytes BuildComponentTable(const std::vector<ComponentFields>& components, const std::vector<SetupTypeFields>& types);
Bytes BuildItemComponents(const std::vector<uint32_t>& masks);

// ---- Uninstall logs ----------------------------------------------------------------

// The records of the uninstall log (format/uninstall_log.h), each framed as a record and
// never compressed: the setup's RegistryTable carries some of them to the log, and the
// tests build whole logs from them. A LogString longer than MaxLogString is cut there.
struct LogFileFields {
  std::string folder, name;
  uint8_t attributes = 0;  // LogFileAttributes
};
struct LogShortcutFields {
  uint8_t depth = 0;
  std::string folder, actualFolder, name;
};
struct LogKeyFields {
  uint32_t root = 0;  // the root key handle value, for example LogRootCurrentUser
  std::string path;
};
struct LogValueFields {
  uint32_t root = 0;
  std::string key, name;
};
Bytes FileListRecord(const std::vector<LogFileFields>& files);
Bytes ShortcutListRecord(const std::vector<LogShortcutFields>& shortcuts);
Bytes RegistryKeysRecord(const std::vector<LogKeyFields>& keys);
Bytes RegistryValuesRecord(const std::vector<LogValueFields>& values);
Bytes UninstallTextsRecord(const std::vector<std::string>& texts);  // indexed by UninstallText
Bytes LogStartRecord();
Bytes LogEndRecord(uint8_t flags);  // 0 as the uninstaller is built, EndRecordCarriesLog after a log

// A RegistryTable payload: the records the setup adds to the uninstaller's log for one
// language, in this order, each only when it has entries.
struct RegistryTableFields {
  std::vector<LogKeyFields> keys;
  std::vector<LogValueFields> values;
  std::vector<std::string> texts;  // the uninstaller's texts in this language
  // With components: a TagTableComponents record after them, one mask per key and value
  // (keyMasks beside keys, valueMasks beside values; missing ones are 0) and the folder
  // records' two.
  bool componentMasks = false;
  std::vector<uint32_t> keyMasks, valueMasks;
  uint32_t folderRegistryMask = 0, folderIniMask = 0;
};
Bytes BuildRegistryTable(const RegistryTableFields& table);

// A VolumeUrls payload: the largest volume file's size, then the templates in order.
Bytes BuildVolumeUrls(uint32_t volumeSize, const std::vector<std::string>& templates);

// ---- The whole setup ------------------------------------------------------------------

// File data held apart from the image: the builder appends each stream to it as soon as
// the stream is made, in whatever order the workers finish, and the setup's data is then
// a list of extents of it. In a file (Open), what the builder holds stays bounded by its
// workers whatever the payload; without one it is a block of memory. Append and Read
// may be called from several threads.
struct DataExtent {
  uint64_t at = 0, size = 0;
};
class DataSpool {
 public:
  DataSpool() = default;
  ~DataSpool();
  DataSpool(const DataSpool&) = delete;
  DataSpool& operator=(const DataSpool&) = delete;
  // Creates the file (replacing one of that name); the destructor removes it.
  bool Open(const std::string& path, std::string& error);
  DataExtent Append(const uint8_t* data, size_t n);
  DataExtent Append(const Bytes& b) { return Append(b.data(), b.size()); }
  // Bytes [from, from + n) of the data that `parts` make, in their order.
  bool Read(const std::vector<DataExtent>& parts, uint64_t from, uint8_t* out, size_t n) const;
  bool failed() const;  // a write or read failed (a full disk): the data is not whole

 private:
  bool ReadAt(uint64_t at, uint8_t* out, size_t n) const;  // with the lock held
  mutable std::mutex lock_;
  std::string path_;
  mutable std::fstream file_;
  Bytes memory_;
  uint64_t size_ = 0;
  mutable bool failed_ = false;
};
inline uint64_t TotalSize(const std::vector<DataExtent>& parts) {
  uint64_t n = 0;
  for (const DataExtent& e : parts) n += e.size;
  return n;
}

// A whole setup. The stub is padded with zeros so that the signature lies at file
// offset 1020 or later; a stub too large for the scan window is an error.
struct SetupImage {
  Bytes stub;
  std::vector<Record> records;  // in chain order, without the end record
  Bytes fileData;               // the logical file data
  // Or, with spool set, the logical file data is these extents of it, in order, and
  // fileData is not read: LayOutSetup then lays out the files' own bytes only, and
  // WriteLaidOutFile copies each file's part of the data from the spool.
  const DataSpool* spool = nullptr;
  std::vector<DataExtent> extents;
  uint64_t volumeSize = 0;      // 0: all data in the program file; else the largest size of
                                // any file of the setup (program file or volume), in bytes
  // A large setup (format.h, large_data): the records' SetupInfo has Setup2LargeData, the
  // LargeData record goes before the end record (and before the volume digests), volume
  // files have u64 size headers, and the program file may pass 4 GiB.
  bool largeData = false;
  bool volumeDigests = true;    // with volume files, the program file lists their digests
                                // (TagVolumeDigests, the last record); false: no list
};
struct LaidOutSetup {
  Bytes program;               // stub, signature, records, end record, first data piece
  std::vector<Bytes> volumes;  // .D01, .D02, ...: u32 piece size, then the piece
  // With a spool, program and volumes end before their data pieces, which are these
  // ranges of the logical data (program first, then each volume's).
  std::vector<std::pair<uint64_t, uint64_t>> pieces;
  uint32_t signatureOffset = 0;
  uint32_t dataSizeOffset = 0;  // file offset of the end record's DataSize field
  uint32_t volumeDigestsOffset = 0;  // file offset of the VolumeDigests payload; 0: none
  uint32_t largeDataOffset = 0;      // file offset of the LargeData payload; 0: none
};
// Returns false (with a reason) when the setup cannot be laid out.
bool LayOutSetup(const SetupImage& s, LaidOutSetup& out, std::string& error);
// Writes file k of a laid-out setup (0: the program file, k: volume k) to `to`, its
// data piece copied from the spool in parts when the setup has one.
bool WriteLaidOutFile(std::ostream& to, const SetupImage& s, const LaidOutSetup& laid, size_t k);
// Writes the program file and its volumes (the program's name with .D01, .D02, ...).
bool WriteSetupFiles(const std::string& programPath, const LaidOutSetup& s, std::string& error);
// The volume file name for piece k (1..99) of a program file: the extension (a dot after
// the last path separator) is replaced by .Dkk, a name without one gets it appended.
std::string VolumeName(const std::string& programPath, int k);

}  // namespace writer
