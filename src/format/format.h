// The layout of the setup archive: one definition for the reader (the setup
// program) and the writer (the builder and the tests' fixtures).
// All fields are little-endian and packed; many sit at odd offsets.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "common/os.h"
#include "format/messages.h"

// ---- Framing -----------------------------------------------------------------

// 0x7777 then 0x48295467, little-endian: the last four bytes read "gT)H".
// The setup program must never hold these six bytes in a row in its own image, or its
// scan would find that copy first: the reader compares the two halves as numbers and
// only the writer uses the array.
inline constexpr uint8_t ArchiveSignature[6] = {0x77, 0x77, 0x67, 0x54, 0x29, 0x48};
inline constexpr uint16_t ArchiveSignatureLow = 0x7777;
inline constexpr uint32_t ArchiveSignatureHigh = 0x48295467;

// The signature must lie wholly inside the scan window: file offsets 1020 to 599,999.
inline constexpr uint32_t ScanWindowStart = 1012;   // the window is read from here
inline constexpr uint32_t ScanFirstOffset = 1020;   // first position examined
inline constexpr uint32_t ScanWindowLimit = 598988; // bytes read at most
inline constexpr uint32_t ScanEndOffset = ScanWindowStart + ScanWindowLimit;  // 600,000

enum RecordTag : uint16_t {
  TagSetupInfo = 0x1435,
  TagImageTable = 0x1436,
  TagBackgroundImage = 0x1437,
  TagTitleText = 0x1438,
  TagItemTable = 0x143A,
  TagPreviewRecord = 0x143B,
  TagTitleStyle = 0x143D,
  TagLanguageBlock = 0x143E,
  TagInlineFileData = 0x143F,
  TagResolutionList = 0x1444,
  TagRegistryTable = 0x1445,
  TagVolumeDigests = 0x1446,  // a setup with volume files: their SHA-256 digests (volume_digests)
  TagProductInfo = 0x1447,    // the uninstall entry's details for Apps & features (product_info)
  TagLanguageChoice = 0x1448,  // how the setup picks its language (language_choice)
  TagComponentTable = 0x1449,  // after a language block: its components and setup types (format/components.h)
  TagItemComponents = 0x144A,  // after an item table: the components of each item (format/components.h)
  TagProductIdentity = 0x144C,  // the product's stable id, for upgrades in place (product_identity)
  TagVolumeUrls = 0x144D,      // a web setup: where its volume files are downloaded from (volume_urls)
  TagLargeData = 0x144E,       // a setup whose data needs 64 bits: the high halves (large_data)
  // Background pictures per scale: rows as the image table's scale set (format/look.h),
  // each for a TagBackgroundImage variant; only when a project gives such pictures.
  TagBackgroundScales = 0x144F,
  TagStreamPieces = 0x1451,    // after an item table: the piece tables of its pieced items (format/pieces.h)
  TagEndRecord = 0x7F7F,
};

enum : uint8_t { RecordCompressed = 0x01 };

// The features a setup program may be built without (its lean variants, format/features.h),
// and the archive's marks of each: the records that only a setup with the feature has,
// and the SetupInfo flags it sets. The builder takes a lean program only for an archive
// with none of a feature's marks; a lean program refuses such an archive at load.
enum SetupFeature : uint32_t {
  FeatureComponents = 0x1,  // components and setup types (format/components.h)
  FeatureWeb = 0x2,         // volumes downloaded from mirrors (volume_urls)
  FeatureUpgrades = 0x4,    // upgrades in place (product_identity)
  FeatureScope = 0x8,       // a scope other than the machine's, an architecture other than x86
  FeatureLarge = 0x10,      // data beyond 32 bits (large_data)
  FeatureScales = 0x20,     // background pictures per scale (TagBackgroundScales)
  FeatureBackground = 0x40, // the full-screen background window (SetupBackgroundMode)
  AllFeatures = FeatureComponents | FeatureWeb | FeatureUpgrades | FeatureScope | FeatureLarge | FeatureScales |
                FeatureBackground,
};
// The name of the lowest feature of a set, for the run log and the builder's errors.
constexpr const char* FeatureName(uint32_t features) {
  return features & FeatureComponents ? "components"
         : features & FeatureWeb      ? "web setups"
         : features & FeatureUpgrades ? "upgrades (product-id)"
         : features & FeatureScope    ? "scope or architecture"
         : features & FeatureLarge    ? "data beyond 4 GiB"
         : features & FeatureScales   ? "background pictures per scale"
                                      : "the background window";
}
constexpr uint32_t RecordFeature(uint16_t tag) {
  return tag == TagComponentTable || tag == TagItemComponents ? uint32_t(FeatureComponents)
         : tag == TagVolumeUrls                                ? uint32_t(FeatureWeb)
         : tag == TagProductIdentity                           ? uint32_t(FeatureUpgrades)
         : tag == TagLargeData                                 ? uint32_t(FeatureLarge)
         : tag == TagBackgroundScales                          ? uint32_t(FeatureScales)
                                                               : 0u;
}

#pragma pack(push, 1)
struct RecordHeader {
  uint16_t tag;
  uint8_t flags;     // bit 0: payload compressed (u32 UncompressedSize, then a CompressedStream)
  uint8_t reserved;
  uint32_t length;   // payload bytes after the header
};
#pragma pack(pop)
static_assert(sizeof(RecordHeader) == 8);

inline constexpr uint32_t MaxLanguages = 16;

// ---- VolumeDigests (tag 0x1446) -------------------------------------------------

// A signature covers the program file alone, so the program file vouches for its volume
// files: u32 count, then count SHA-256 digests, one per volume file (.D01 first), each
// over the whole file, its size header included. Only setups with volume files carry the
// record; the setup checks each volume against its digest when it opens it, and with the
// record present a volume beyond the count has no digest and does not match.
namespace volume_digests {
inline constexpr uint32_t Count = 0;    // u32
inline constexpr uint32_t Digests = 4;  // DigestSize bytes each
inline constexpr uint32_t DigestSize = 32;
}  // namespace volume_digests

// ---- VolumeUrls (tag 0x144D) ---------------------------------------------------

// A web setup downloads the volume files it does not find beside itself: u32 the largest
// size of a volume file (every volume but the last is that size, so a volume whose data
// is not needed is passed over unread, and no download may grow beyond it), u32 the
// number of templates, then each template NUL-terminated, in the order they are tried.
// "{name}" in a template stands for the volume's file name ("setup.D01"). Only setups
// whose project gives volume-url carry the record, always with VolumeDigests: nothing
// downloaded is read before it matches its digest.
namespace volume_urls {
inline constexpr uint32_t VolumeSize = 0;  // u32
inline constexpr uint32_t Count = 4;       // u32
inline constexpr uint32_t Templates = 8;
inline constexpr uint32_t TemplateLimit = 1024;  // bytes of a template, its NUL included
inline constexpr uint32_t CountLimit = 16;
}  // namespace volume_urls
inline constexpr char VolumeNamePlaceholder[] = "{name}";

// ProductInfo: what the list of installed programs shows of the product beyond its
// name, for the uninstall entry. A u32 of ProductInfoFlags, then ProductInfoTextCount
// NUL-terminated texts in ProductInfoText order (empty: the value is not written).
// Setups without the record write the entry's name, uninstaller and icon only.
namespace product_info {
inline constexpr uint32_t Flags = 0;  // u32 ProductInfoFlags
inline constexpr uint32_t Texts = 4;
}  // namespace product_info
enum ProductInfoFlags : uint32_t {
  ProductNoModify = 0x1,  // the entry offers no "Change"
  ProductNoRepair = 0x2,  // nor "Repair"
};
enum ProductInfoText : uint32_t {
  ProductVersionText = 0,  // DisplayVersion
  PublisherText = 1,       // Publisher
  AboutUrlText = 2,        // URLInfoAbout
  HelpUrlText = 3,         // HelpLink
  ProductInfoTextCount = 4,
};

// ---- ProductIdentity (tag 0x144C) -----------------------------------------------

// A product that names itself: u32 ProductIdentityFlags, then the product id, a
// NUL-terminated text that names the uninstall entry's key in place of the product name.
// A setup with the record looks for that entry before it installs and compares the
// entry's DisplayVersion with its own (ProductInfo's ProductVersionText, which such a
// setup always carries) by the rule of format/version.h: a newer or the same version
// installs into the installed folder and appends to its uninstall log; an older one asks
// first, and an unattended run refuses it (MessageDowngradeRefused) unless /DOWNGRADE.
// Setups without the record name the entry by the product and look for nothing.
namespace product_identity {
inline constexpr uint32_t Flags = 0;  // u32 ProductIdentityFlags
inline constexpr uint32_t Id = 4;     // the product id, NUL-terminated
}  // namespace product_identity
enum ProductIdentityFlags : uint32_t {
  IdentityFolderChangeable = 0x1,  // upgrade.change-folder: the installed folder may be changed
};
// The longest product id: with the key of the list of installed programs before it, the
// entry's key stays within a path's 259 characters, as the uninstall log keeps keys.
inline constexpr uint32_t ProductIdLimit = 200;

// The values of an uninstall entry that a setup writes and its uninstaller removes, by
// the names Windows reads ("DisplayIcon" from [setup] icon, the rest but the first two
// from ProductInfo).
inline constexpr const char* UninstallEntryValues[] = {
    "DisplayName",    "UninstallString", "DisplayIcon", "DisplayVersion", "Publisher",
    "InstallLocation", "EstimatedSize",  "InstallDate", "URLInfoAbout",   "HelpLink",
    "NoModify",       "NoRepair",        "QuietUninstallString",
};

// ---- Compressed streams -----------------------------------------------------

enum : uint8_t { MethodZlib = 1, MethodBzip2 = 2, MethodLzma = 3 };

// An LZMA stream (MethodLzma): after the method byte a flags byte (LzmaStreamFlags), the
// dictionary size as LZMA2 codes it in one byte (LzmaDictionarySize), the piece size,
// then a raw LZMA2 stream: chunks that carry their own sizes (LZMA-compressed or stored),
// ended by a zero byte. LZMA2 over plain LZMA: incompressible parts are stored chunks,
// not expanded; the stream ends by itself (no uncompressed size to carry, no end marker
// to code); and pieces compressed on their own join into one stream, so a large file is
// compressed on several cores. Whether a piece starts with a dictionary reset or goes on
// with the dictionary of the pieces before it is the LZMA2 chunk's own control byte: the
// decoder keeps one dictionary for the whole stream either way.
namespace lzma_header {
inline constexpr uint32_t Flags = 0;           // u8 LzmaStreamFlags (offsets after the method byte)
inline constexpr uint32_t DictionaryByte = 1;  // u8, 0 to 40
inline constexpr uint32_t PieceShift = 2;      // u8: pieces of 1 << PieceShift bytes; 0 = one piece
inline constexpr uint32_t HeaderSize = 3;      // the LZMA2 chunks follow
}  // namespace lzma_header
enum LzmaStreamFlags : uint8_t {
  LzmaX86Filter = 0x01,  // the decoded bytes go through the x86 branch-call filter
  LzmaBcj2 = 0x02,       // BCJ2 in place of the x86 filter (never both): lzma_bcj2 below
};
inline constexpr uint8_t LzmaKnownFlags = LzmaX86Filter | LzmaBcj2;
// BCJ2 splits x86 code into four streams: the main stream (the code with the targets of
// calls and jumps taken out), the absolute targets of calls and of jumps (big-endian u32
// each) and a range coder's decisions (which branches were converted). Behind the header
// (its piece byte 0: the main stream's pieces lie where the encoder cut it), the sizes of
// the three side streams, then the call and the jump stream, each a raw LZMA2 stream of
// its own (with the header's dictionary, decoded straight into memory), the range coder's
// bytes as they are, and last the main stream as the LZMA2 stream the header describes.
// The decoded data is the main stream with the targets put back in: as long as main, call
// and jump together. The side streams are held whole while the stream decodes, so their
// sizes together are bounded (a larger stream is refused before anything is allocated,
// and the builder gives such code the x86 filter instead).
namespace lzma_bcj2 {
inline constexpr uint32_t CallSize = 0;   // u32 decoded bytes of the call stream (a multiple of 4)
inline constexpr uint32_t JumpSize = 4;   // u32 decoded bytes of the jump stream (a multiple of 4)
inline constexpr uint32_t CoderSize = 8;  // u32 bytes of the range coder's stream (at least 5)
inline constexpr uint32_t HeaderSize = 12;
}  // namespace lzma_bcj2
inline constexpr uint32_t LzmaBcj2SideLimit = 16u << 20;
// The x86 filter starts afresh at each piece (its state cleared, the position counted
// from the stream's start), and the last bytes before a piece's end stay as they are,
// as at the stream's end: each piece is filtered on its own, as it was compressed.
inline constexpr uint8_t LzmaPieceShiftMin = 16, LzmaPieceShiftMax = 31;
// The largest dictionary a setup accepts: the stream's dictionary is allocated whole
// while it decodes, so a larger one is refused before anything is allocated.
inline constexpr uint8_t LzmaDictionaryByteLimit = 40;  // 4 GiB - 1, the largest LZMA2 can name
inline constexpr uint32_t LzmaDictionaryLimit = 64u << 20;
// The dictionary byte of LZMA2: 2 or 3 times a power of two, from 4 KiB.
inline constexpr uint32_t LzmaDictionarySize(uint8_t code) {
  return code >= LzmaDictionaryByteLimit ? 0xFFFFFFFFu : (2u | (code & 1u)) << (code / 2 + 11);
}
static_assert(LzmaDictionarySize(0) == 4096 && LzmaDictionarySize(28) == LzmaDictionaryLimit);

// ---- LanguageChoice (tag 0x1448) ------------------------------------------------

// How a setup with several languages picks the one it starts in: u16 flags, u16 the
// language to start in when none matches, then one u16 language id (LANGID, 0: none) per
// language block, in their order. Only setups whose project gives language ids, a
// language dialog or a start language carry it; without it the setup starts in its
// first language (or the preview's).
namespace language_choice {
inline constexpr uint32_t Flags = 0;          // u16 LanguageChoiceFlags
inline constexpr uint32_t StartLanguage = 2;  // u16 index
inline constexpr uint32_t Ids = 4;            // u16 x languages
}  // namespace language_choice
enum LanguageChoiceFlags : uint16_t {
  ChoiceAsk = 0x1,    // a run with the wizard asks first, in a small dialog
  ChoiceFixed = 0x2,  // always the start language (a /LANG switch still chooses)
};
inline constexpr uint16_t PrimaryLanguageMask = 0x3FF;  // PRIMARYLANGID

// ---- SetupInfo (tag 0x1435) -----------------------------------------------------

enum SetupFlags : uint32_t {
  SetupBackgroundMode = 0x2,
  SetupGradient = 0x4,
  SetupMaximised = 0x8,
  SetupFramedBackground = 0x10,
};
enum SetupFlags2 : uint32_t {
  Setup2EtchedLine = 0x1,
  Setup2ThemedControls = 0x2,
  Setup2StandardExitCodes = 0x4,  // exit-codes = "standard": the codes below, not the result number
  // The archive carries components (format/components.h): the builder sets it with the
  // records, so a reader can tell a setup made with components from one without.
  Setup2Components = 0x400,
  // Every text of the archive is UTF-8, and the setup program's manifest asks for the
  // UTF-8 code page: a system that does not give it (before Windows 10 1903) cannot run it.
  Setup2Utf8Texts = 0x8,
  // install.scope: "user" sets ScopeUser (no elevation, the user's folders, HKEY_CURRENT_USER
  // only); "ask" sets ScopeAsk, and ScopeUser when the user's scope is the default answer.
  Setup2ScopeUser = 0x10,
  Setup2ScopeAsk = 0x20,
  // install.arch "x64" or "arm64": the native Program Files, System folder, registry view
  // and regsvr32 of a 64-bit Windows; the setup stops at once on a 32-bit one.
  Setup2Native64 = 0x40,
  Setup2Arm64 = 0x80,  // with Native64: for ARM64 Windows only
  // allow-insecure-http: the volume templates may be http:// (still checked by digest).
  Setup2InsecureHttp = 0x800,
  // Some file size, data offset or length needs more than 32 bits: the archive carries a
  // LargeData record and entries with LargeItem (large_data below). Set only then.
  Setup2LargeData = 0x1000,
};
// The SetupInfo flags that ask for a feature (SetupFeature, above), and the features they ask for.
inline constexpr uint32_t Setup2ScopeFlags = Setup2ScopeUser | Setup2ScopeAsk | Setup2Native64 | Setup2Arm64;
constexpr uint32_t FeatureFlags2(uint32_t features) {
  return (features & FeatureComponents ? uint32_t(Setup2Components) : 0u) |
         (features & FeatureScope ? Setup2ScopeFlags : 0u) | (features & FeatureLarge ? uint32_t(Setup2LargeData) : 0u);
}
// The look's flags (SetupFlags, setup_info::Flags) of the background window.
inline constexpr uint32_t SetupBackgroundFlags = SetupBackgroundMode | SetupGradient | SetupMaximised | SetupFramedBackground;
constexpr uint32_t SetupLookFeatures(uint32_t flags) { return flags & SetupBackgroundMode ? uint32_t(FeatureBackground) : 0u; }
constexpr uint32_t SetupFlagsFeatures(uint32_t flags2) {
  return (flags2 & Setup2Components ? uint32_t(FeatureComponents) : 0u) |
         (flags2 & Setup2ScopeFlags ? uint32_t(FeatureScope) : 0u) | (flags2 & Setup2LargeData ? uint32_t(FeatureLarge) : 0u);
}

// The setup's exit codes besides the installation's result (0 or a message number) and
// DecoderFaultExitCode (streams/decode.h): the builder's package manifests name them too.
enum SetupExitCode : int32_t {
  ExitStartFailed = -1,    // a start-up step failed: archive, window, work buffers
  ExitRestartNeeded = -2,  // a restart of Windows is needed to finish
};

// The exit codes package managers and deployment tools expect of an installer (the
// Windows Installer's), which a setup returns with Setup2StandardExitCodes; the run log
// still names the result number.
enum StandardExitCode : int32_t {
  StandardExitSuccess = 0,
  StandardExitCancelled = 1602,  // the user left before the installation completed
  StandardExitFailure = 1603,    // any failure, the start-up included
  StandardExitRestart = 3010,    // installed; a restart of Windows finishes it
  StandardExitOtherVersion = 1638,  // a newer version of the product is installed and stays
};

namespace setup_info {
inline constexpr uint32_t Flags = 0;             // u32 SetupFlags
inline constexpr uint32_t BackColour = 4;        // COLORREF, gradient top
inline constexpr uint32_t GradientBottom = 8;    // COLORREF
inline constexpr uint32_t FrameWidth = 12;       // i32
inline constexpr uint32_t FrameHeight = 16;      // i32
inline constexpr uint32_t Flags2 = 20;           // u32 SetupFlags2
inline constexpr uint32_t DialogFont = 24;       // LOGFONTA, 60 bytes
inline constexpr uint32_t NavColour = 84;        // COLORREF
inline constexpr uint32_t NavHeight = 88;        // i32
inline constexpr uint32_t NavControlCount = 92;  // u32
inline constexpr uint32_t NavControlTable = 96;  // u32 offset (not relocated)
inline constexpr uint32_t PageLooks = 126;       // u32 x 10 offsets, indexed by PageType
inline constexpr uint32_t PageLookSlots = 10;
inline constexpr uint32_t FixedSize = 170;       // PageLook records and tables follow
}  // namespace setup_info

// ---- LanguageBlock (tag 0x143E) -------------------------------------------------

namespace language_block {
inline constexpr uint32_t LanguageFlags = 0;        // u16
inline constexpr uint32_t WizardFlags = 2;          // u32
inline constexpr uint32_t ProductName = 10;         // text offsets (u32, 0 = absent)
inline constexpr uint32_t LanguageName = 14;
inline constexpr uint32_t FolderRegistryRoot = 18;  // u32 index
inline constexpr uint32_t FolderRegistryKey = 22;
inline constexpr uint32_t FolderRegistryValue = 26;
inline constexpr uint32_t DefaultFolder = 30;
inline constexpr uint32_t FolderIniFile = 38;
inline constexpr uint32_t FolderIniSection = 42;
inline constexpr uint32_t FolderIniKey = 46;
inline constexpr uint32_t PageSequence = 50;        // u8 x 12, ended by 0xFF
inline constexpr uint32_t PageSequenceSize = 12;
inline constexpr uint32_t StringGroups = 62;        // u32 x 10 offsets
inline constexpr uint32_t StringGroupCount = 10;
inline constexpr uint32_t FixedSize = 102;
// The eight text offsets, in the order they are relocated.
inline constexpr uint32_t TextFields[8] = {ProductName,         LanguageName,  DefaultFolder,    FolderRegistryKey,
                                           FolderRegistryValue, FolderIniFile, FolderIniSection, FolderIniKey};
}  // namespace language_block

// What the builder calls each bit (its "language-flags" names) follows the comment.
enum LanguageFlag : uint16_t {
  LangNoDeductExisting = 0x1,     // estimate-ignores-existing: the disk-space estimate deducts
                                  // existing files only of DeductExisting items and fonts
  LangFolderChangeable = 0x2,     // folder-changeable: the destination page's folder can be edited
  LangRecordFolderRegistry = 0x4, // record-folder-registry: completion stores the folder there
  LangRecordFolderIni = 0x8,      // record-folder-ini: completion stores the folder there
  LangKeepUninstaller = 0x10,     // keep-uninstaller: append to an existing uninstaller
  LangUninstallEntry = 0x20,      // uninstall-entry: completion writes the uninstall entry
  LangRunButton = 0x40,           // run-button: the finished page shows the run button
  LangRunCheck = 0x80,            // run-check: the finished page shows the run-at-end check box
  LangAllUsers = 0x1000,          // all-users: on NT too the uninstall entry is the machine's
  LangAppendProduct = 0x2000,     // append-product: a picked folder gets the product name
  LangUninstallerIcon = 0x4000,   // (set with [setup] icon) the uninstall entry's DisplayIcon
                                  // names the installed uninstaller, which carries the icon
};

// LanguageBlock WizardFlags (the builder's "wizard-flags" names follow the comment).
enum WizardFlagBits : uint32_t {
  WizardUnattendedInstall = 0x20,     // install-before-finished: onto PageFinished not from
                                      // PageInstalling, install first
  WizardTitleInCaption = 0x20000000,  // page-title-in-caption: the caption shows the page title
};

// language_block::FolderRegistryRoot: 0 to 3 are RootClasses to RootUsers
// (platform/hooks.h); 4 reads HKEY_LOCAL_MACHINE, then HKEY_CURRENT_USER, and the
// value name "machine\user" names the value under each.
inline constexpr uint32_t RootMachineThenUser = 4;

enum PageType : uint8_t {
  PageWelcome = 0, PageInformation = 1, PageAgreement = 2, PageDestination = 3,
  PageReady = 4, PageInstalling = 5, PageFinished = 6,
  PageComponents = 9,  // the choice of components: only setups with a TagComponentTable show it
  PageSequenceEnd = 0xFF,
};
// Page types 0 to 9 have a PageLook slot and a string group; 7 and 8 name no page (their
// groups are the messages and the captions).
inline constexpr uint32_t PageTypeCount = 10;
static_assert(setup_info::PageLookSlots == PageTypeCount && language_block::StringGroupCount == PageTypeCount);

// String groups 0..6 are the pages' texts, by PageType: format/messages.h.

// ---- ItemTable (tag 0x143A) -----------------------------------------------------

#pragma pack(push, 1)
struct ItemEntry {
  uint32_t entrySize;   // whole entry, this field included
  uint16_t status;      // archive: 2 = the uninstaller item; run time: result code
  uint16_t iconIndex;
  uint32_t flags;       // ItemFlags
  uint32_t extraFlags;
  uint32_t folderKind;
  uint32_t checksum;    // RollingChecksum of the uncompressed content
  uint32_t fileSize;
  uint32_t dataOffset;  // of the CompressedStream in the file data
  uint32_t dataLength;  // its length, method byte included
  uint32_t heldPath;    // 0 in the archive
};
struct VersionBlock {
  uint32_t fileVersionHigh;
  uint32_t fileVersionLow;
  uint32_t reserved1;
  uint32_t reserved2;
  uint32_t languageId;
};
struct FileTimes {
  uint32_t creationLow, creationHigh;
  uint32_t accessLow, accessHigh;
  uint32_t writeLow, writeHigh;
};
#pragma pack(pop)
static_assert(sizeof(ItemEntry) == 40);
static_assert(sizeof(VersionBlock) == 20);
static_assert(sizeof(FileTimes) == 24);

// In a namespace of their own: the shell's headers declare a FolderItem type, so a file
// that needs both includes the shell's headers first and names item_flags::FolderItem.
namespace item_flags {
enum ItemFlags : uint32_t {
  DeductExisting = 0x00000001,
  CompareVersion = 0x00000002,
  CompareLanguage = 0x00000004,
  HasFileTimes = 0x00000008,
  KeepExisting = 0x00000040,
  NotLogged = 0x00000080,
  BesideSetup = 0x00000100,
  FolderItem = 0x00000200,
  SharedFile = 0x00000400,
  ScreenSaver = 0x00000800,
  SelfRegister = 0x00001000,
  OsBits = OsFilterAll,       // compared with OsClass
  RunKindMask = 0x07000000,   // bits 24 to 26
  OpenAsDocument = 0x08000000,
  WaitForEnd = 0x10000000,
  AfterRestart = 0x80000000,
};
}  // namespace item_flags
using namespace item_flags;

// Which systems an item is for: any of the OsFilter bits of common/os.h, or these sets.
inline constexpr uint32_t OsFilter9x = OsWin95 | OsWin98 | OsWinMe;                 // "9x"
inline constexpr uint32_t OsFilterNt = OsNt4 | OsWin2000 | OsWinXp | OsVista;      // "nt"
static_assert(OsFilter9x == 0xE000 && OsFilterNt == 0xF0000 && (OsFilter9x | OsFilterNt) == OsBits);

// The moment an item runs or is opened, ItemFlags bits 24 to 26 (RunKindOf); the
// builder's "run" names follow the comment.
enum RunMoment : uint32_t {
  RunNever = 0,              // never
  RunOnInstallEnd = 1,       // install-end: when the installation completes
  RunOnFinished = 2,         // finished: as the finished page opens
  RunOnExit = 3,             // exit: as the setup ends, unless a restart is pending
  RunOnExitIfChecked = 4,    // exit-if-checked: programs as the setup ends when the finished
                             // page's check box is set; documents by the run button
};
inline constexpr uint32_t RunKindShift = 24;
inline constexpr uint32_t RunMomentFlags(uint32_t moment) { return moment << RunKindShift; }
inline uint32_t RunKindOf(uint32_t flags) { return (flags & RunKindMask) >> RunKindShift; }

enum ExtraFlags : uint32_t {
  StartMenuShowMask = 0x3,    // a ShowMode
  DesktopShowMask = 0xC,      // a ShowMode, DesktopShowShift bits up
  ReadOnlyAfter = 0x1000,
  RegFile = 0x2000,
  TypeLibrary = 0x4000,
  // On the uninstaller item only: the setup writes the uninstall log to a file beside the
  // uninstaller (BesideLogPath) and leaves the program as it was built, so that a signed
  // uninstaller keeps a valid signature. Archives without the bit append to the program.
  LogBesideUninstaller = 0x10000,
  // The item's content lies in a solid block: one CompressedStream that holds the contents
  // of several items back to back. Every member of a block has the block's dataOffset and
  // dataLength; its content starts where the members before it in the table end (their
  // fileSizes added up) and the block's decoded data ends with its last member's.
  // Members of one block follow each other in the table (other items may lie between
  // them; another block's members never do). Archives without solid blocks never set it.
  SolidMember = 0x100000,
  // Run time only, never in an archive (the loader clears it): the item belongs to no
  // chosen component, so nothing of it is installed, counted, linked or run.
  NotChosen = 0x80000000,
  // The entry's last large_data::ItemPartSize bytes (inside entrySize, after its strings) hold
  // the high halves of fileSize, dataOffset and dataLength (large_data). Only in an
  // archive with Setup2LargeData, and only on items whose values need them.
  LargeItem = 0x200000,
  // The item's data is independent pieces, each a CompressedStream of its own, back to
  // back; their table is in the StreamPieces record (format/pieces.h). Archives without
  // pieced items never set it.
  PiecedStream = 0x400000,
};

inline constexpr uint32_t DesktopShowShift = 2;
// How a shortcut starts its program; the builder's names follow the comment.
enum ShowMode : uint32_t {
  ShowNormal = 0,      // normal
  ShowMinimised = 1,   // minimised (without activation)
  ShowMaximised = 2,   // maximised
};

// The folder an item goes to; the builder's "folder" names follow the comment. Kinds 6, 7
// and above 10 read as FolderInstallFlat.
enum FolderKind : uint32_t {
  FolderInstall = 0,      // install: the installation folder, with string 0's subfolders
  FolderWindows = 1,      // windows
  FolderShared = 2,       // system, shared: the system folder (shared-file counts kept)
  FolderFonts = 3,        // fonts: the fonts folder, the font registered
  FolderInstallFlat = 4,  // install-flat: the installation folder, string 0's base name
  FolderDesktop = 5,      // desktop
  FolderCustom = 8,       // custom: the folder that string 9 names (macros expanded)
  FolderDocuments = 9,    // documents, with string 0's subfolders
  FolderAppData = 10,     // appdata, with string 0's subfolders
};

enum ItemStatus : uint16_t {
  StatusNone = 0,
  StatusUninstaller = 2,      // archive only
  StatusReplaced = MessageLogUpdated,       // a status is the number of the message that words it
  StatusInstalled = MessageLogInstalled,
  StatusAccessDenied = MessageLogCannotReplace,
  StatusAtRestart = 500,
  StatusNotCopied = 501,
  StatusHeld = 502,
  // An existing shared file kept (keep-existing, or identical and in use) whose count an
  // earlier installation keeps: the count is raised and the file logged, so that the
  // uninstaller lowers it. Every other kept file (501) is the user's or the system's and
  // is never logged for removal.
  StatusKeptShared = 503,
  // A name of the item would leave its folder or be made under another name (".." or
  // "." parts, empty parts, a drive or stream, a device, trailing dots or blanks): the
  // installation fails with MessageInvalidData before anything is written.
  StatusNameRefused = 510,
};
// The archive marks the uninstaller item with the status value StatusUninstaller. It is
// compared as a value: StatusReplaced, StatusAccessDenied and StatusHeld share its bit, so
// a status left from an earlier attempt in the same run must not read as the mark.
inline bool HasUninstallerMark(uint16_t status) { return status == StatusUninstaller; }

// An item's ten NUL-terminated strings, in this order.
enum ItemStringIndex : int {
  ItemPath = 0,                // the file's path below its folder (a folder item: the folder)
  ItemStartMenuFolders = 1,    // start-menu folders, separated by ';'
  ItemStartMenuName = 2,
  ItemStartMenuArguments = 3,
  ItemStartMenuIcon = 4,
  ItemDesktopName = 5,
  ItemDesktopArguments = 6,
  ItemDesktopIcon = 7,
  ItemRunArguments = 8,
  ItemFolderPath = 9,          // the target folder of FolderCustom
  ItemStringCount = 10,
};

// Offset of string 0 inside an entry with these flags: the entry, then the version
// block of a compared item, then the file times.
inline constexpr uint32_t ItemStringsOffset(uint32_t flags) {
  return sizeof(ItemEntry) + ((flags & (CompareVersion | CompareLanguage)) ? sizeof(VersionBlock) : 0) +
         ((flags & HasFileTimes) ? sizeof(FileTimes) : 0);
}

// ---- LargeData (tag 0x144E) ------------------------------------------------------

// Setups whose data fits in 32 bits never carry any of this. A setup with a file of 4 GiB
// or more, or with more than 4 GiB of file data, sets Setup2LargeData and carries one
// LargeData record (anywhere before the end record, after the SetupInfo): u32 flags
// (none yet, 0), then u32 the high half of the end record's DataSize. Each item whose
// size, offset or length needs more than 32 bits has LargeItem and ends with the high
// halves, in the order of the entry's own fields. The volume files of such a setup start
// with a u64 piece size, so that one volume may hold 4 GiB or more.
namespace large_data {
inline constexpr uint32_t Flags = 0;         // u32, 0
inline constexpr uint32_t DataSizeHigh = 4;  // u32
inline constexpr uint32_t Size = 8;
// The high halves at the end of a LargeItem entry.
inline constexpr uint32_t FileSizeHigh = 0, DataOffsetHigh = 4, DataLengthHigh = 8, ItemPartSize = 12;
// The largest file size a setup takes: far beyond any file system's largest file, and
// small enough that a table's sizes and the blocks' starts add up in 64 bits.
inline constexpr uint64_t MaxFileSize = uint64_t(1) << 48;
inline constexpr uint32_t VolumeHeader = 8;  // a large setup's volume header (u64 piece size)
}  // namespace large_data
inline constexpr uint32_t VolumeHeaderSize = 4;  // u32 piece size, before each volume's data

// ---- Little-endian access for payloads used in place ---------------------------

inline uint16_t LoadU16(const void* p) { uint16_t v; memcpy(&v, p, 2); return v; }
inline uint32_t LoadU32(const void* p) { uint32_t v; memcpy(&v, p, 4); return v; }
inline int32_t LoadI32(const void* p) { int32_t v; memcpy(&v, p, 4); return v; }
inline void StoreU16(void* p, uint16_t v) { memcpy(p, &v, 2); }
inline void StoreU32(void* p, uint32_t v) { memcpy(p, &v, 4); }
inline uint64_t LoadU64(const void* p) { uint64_t v; memcpy(&v, p, 8); return v; }

// An item's 64-bit values: the entry's fields, with the high halves of a LargeItem
// entry (checked at load: entrySize holds them).
inline const uint8_t* LargeItemPart(const ItemEntry* e) {
  if (!(e->extraFlags & LargeItem)) return nullptr;
  return reinterpret_cast<const uint8_t*>(e) + e->entrySize - large_data::ItemPartSize;
}
inline uint64_t ItemWide(const ItemEntry* e, uint32_t low, uint32_t highAt) {
  const uint8_t* part = LargeItemPart(e);
  return part ? uint64_t(LoadU32(part + highAt)) << 32 | low : low;
}
inline uint64_t ItemFileSize(const ItemEntry* e) { return ItemWide(e, e->fileSize, large_data::FileSizeHigh); }
inline uint64_t ItemDataOffset(const ItemEntry* e) { return ItemWide(e, e->dataOffset, large_data::DataOffsetHigh); }
inline uint64_t ItemDataLength(const ItemEntry* e) { return ItemWide(e, e->dataLength, large_data::DataLengthHigh); }
