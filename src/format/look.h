// The wizard's look as the archive stores it: pictures, the background title, the
// per-page looks and the control tables of SetupInfo. One definition for the setup
// program (which reads it in place) and the builder (which writes the default look).
// All fields are little-endian and packed. The SetupInfo fields themselves (frame
// size, dialog font, navigation bar colour, height and table) are in format/format.h
// (namespace setup_info).
#pragma once
#include <cstddef>
#include <cstdint>

#include "format/format.h"
#include "format/resources.h"

// ---- SetupFlags bits of the background picture -----------------------------------
// Tested in the order tile, stretch, then placement; when both bits of one axis are
// set, the second listed (right, bottom) wins.
enum SetupImageFlags : uint32_t {
  SetupImageStretch = 0x20,
  SetupImageTile = 0x40,
  SetupImageCentreX = 0x100,
  SetupImageRight = 0x200,
  SetupImageCentreY = 0x1000,
  SetupImageBottom = 0x2000,
};

// A COLORREF (0x00BBGGRR) with all bits set means unset: the system colour applies.
inline constexpr uint32_t ColourUnset = 0xFFFFFFFF;

// ---- Packed DIBs ------------------------------------------------------------------
// BackgroundImage (tag 0x1437): a whole bitmap file, BITMAPFILEHEADER then a packed DIB.
// ImageTable entries point straight at packed DIBs.
inline constexpr uint32_t BitmapFileHeaderSize = 14;
namespace dib {
inline constexpr uint32_t HeaderSize = 40;     // BITMAPINFOHEADER
inline constexpr uint32_t Width = 4;           // i32
inline constexpr uint32_t Height = 8;          // i32; negative = stored top-down
inline constexpr uint32_t Planes = 12;         // u16; 1
inline constexpr uint32_t BitCount = 14;       // u16
inline constexpr uint32_t Compression = 16;    // u32; BI_BITFIELDS: three u32 masks follow the header
inline constexpr uint32_t SizeImage = 20;      // u32; bytes of the pixels (may be 0 when uncompressed)
inline constexpr uint32_t BitFieldMasksSize = 12;
inline constexpr uint32_t ColoursUsed = 32;    // u32; 0 = 2^BitCount for 8 bits or fewer
// Compression values (BI_RGB, BI_RLE8, BI_RLE4, BI_BITFIELDS).
inline constexpr uint32_t Uncompressed = 0, RunLength8 = 1, RunLength4 = 2, BitFields = 3;
}  // namespace dib

// Bytes of the colour table of a packed DIB: biClrUsed entries when set, else 2^bits
// entries for 8 bits per pixel or fewer, none above.
inline uint32_t DibColourTableSize(const uint8_t* dibHeader) {
  uint32_t used = LoadU32(dibHeader + dib::ColoursUsed);
  uint32_t bits = LoadU16(dibHeader + dib::BitCount);
  if (used == 0 && bits <= 8) used = 1u << bits;
  return used * 4;
}

// Offset of the pixels in a packed DIB: the header (larger ones, V4 and V5, keep the same
// first 40 bytes and hold their masks), BI_BITFIELDS masks after a 40-byte header, the
// colour table. For a DIB that PictureFits passed.
inline uint32_t DibPixelOffset(const uint8_t* dibHeader) {
  uint32_t header = LoadU32(dibHeader);
  bool masks = header == dib::HeaderSize && LoadU32(dibHeader + dib::Compression) == dib::BitFields;
  return header + (masks ? dib::BitFieldMasksSize : 0) + DibColourTableSize(dibHeader);
}

// True when the packed DIB of `size` bytes at dibHeader is one the setup draws and every
// byte that drawing reads (header, masks, colour table, pixels) lies within the size: a
// header of at least 40 bytes, a width above 0 and a height other than 0, one plane, 1, 4,
// 8, 16, 24 or 32 bits per pixel, uncompressed, BI_BITFIELDS at 16 or 32 bits, or
// run-length coded (8 or 4 bits, bottom-up, its coded bytes counted in SizeImage), no more
// colours than the bits can address. The wizard leaves a picture out that fails.
bool PictureFits(const uint8_t* dibHeader, uint32_t size);

// The DPI the layout's pixels and the pictures' own sizes are meant for; the wizard
// scales them by the screen's DPI / LayoutDpi.
inline constexpr uint32_t LayoutDpi = 96;

// ---- ImageTable (tag 0x1436) ------------------------------------------------------
// u32 count, then count u32 offsets (images numbered from 1), each counted from the
// start of the record and pointing at a packed DIB; an offset of 0 means no image.
// A project that gives a picture per scale adds its scale set right after the offsets:
// u32 ScaleSetMark, u32 rows, then rows of {u32 image number, u32 DPI, u32 offset of
// that picture}, the image's own picture being for LayoutDpi. A reader that knows no
// scale set follows the offsets alone; a packed DIB never starts with the mark (its
// first field is its header's size).
namespace image_table {
inline constexpr uint32_t Count = 0;
inline constexpr uint32_t Offsets = 4;
inline constexpr uint32_t ScaleSetMark = 0x54455344;  // "DSET"
inline constexpr uint32_t ScaleRowSize = 12;
inline constexpr uint32_t RowImage = 0, RowDpi = 4, RowOffset = 8;
}  // namespace image_table
// The BackgroundScales record (tag 0x144F): u32 rows, then rows of ScaleRowSize laid out
// as the scale set's, RowImage naming the background variant (its TagBackgroundImage
// record, from 1, in the order of the ResolutionList) and RowOffset a packed DIB's offset
// from the record's start.
namespace background_scales {
inline constexpr uint32_t Rows = 0;
inline constexpr uint32_t FirstRow = 4;
}  // namespace background_scales
// The scales a picture of a set may be for, in percent of LayoutDpi.
inline constexpr uint32_t PictureScales[] = {125, 150, 175, 200, 225, 250, 300, 350, 400};

// ---- TitleText (tag 0x1438) and TitleStyle (tag 0x143D) ---------------------------
// TitleText: a NUL-terminated text; line breaks start new lines.
#pragma pack(push, 1)
struct TitleStyle {
  uint32_t shadowColour;   // COLORREF
  uint32_t textColour;     // COLORREF
  uint32_t rightAligned;   // non-zero: right-aligned
  uint8_t font[60];        // LOGFONTA of the title font
};
#pragma pack(pop)
static_assert(sizeof(TitleStyle) == 72);
static_assert(offsetof(TitleStyle, font) == 12);

// ---- PageLook (inside SetupInfo, one per PageType; setup_info::PageLooks) --------
enum PageLookFlags : uint32_t {
  LookSideLine = 0x10,          // etched line along the right edge of the side panel
  LookSideImageCentred = 0x20,
  LookSideImageFramed = 0x40,   // sunken frame
  LookHeaderLine = 0x100,       // etched line along the bottom edge of the header
  LookHeaderImageCentredY = 0x200,
  LookHeaderImageFramed = 0x400,
  LookHeaderImageRight = 0x800,
};

#pragma pack(push, 1)
struct PageLook {
  uint32_t flags;               // PageLookFlags
  uint32_t pageColour;          // unset: COLOR_BTNFACE brush, no text background
  uint32_t textColour;          // page text colour
  uint32_t editColour;          // edit fields and editable rich text; unset: COLOR_WINDOW
  int32_t sideWidth;            // S; also the left edge of the page; 0 = no side panel
  uint32_t sideColour;          // unset: COLOR_BTNFACE
  int32_t sideImage;            // ImageTable number; 0 = none
  int32_t headerHeight;         // T; also the top edge of the page; 0 = no header
  uint32_t headerColour;        // unset: COLOR_BTNFACE
  uint32_t headerTextColour;
  int32_t headerImage;          // ImageTable number; 0 = none
  uint16_t pageControlCount;
  uint16_t headerControlCount;
  uint32_t pageControlTable;    // offset from the start of the PageLook
  uint32_t headerControlTable;  // offset from the start of the PageLook
};
#pragma pack(pop)
static_assert(sizeof(PageLook) == 0x38);
static_assert(offsetof(PageLook, sideWidth) == 0x10);
static_assert(offsetof(PageLook, headerHeight) == 0x1C);
static_assert(offsetof(PageLook, headerImage) == 0x28);
static_assert(offsetof(PageLook, pageControlCount) == 0x2C);
static_assert(offsetof(PageLook, pageControlTable) == 0x30);
static_assert(offsetof(PageLook, headerControlTable) == 0x34);

// ---- ControlEntry: one control created at run time -------------------------------
enum ControlKind : uint16_t {
  ControlStatic = 1,
  ControlEdit = 2,
  ControlPushButton = 3,   // kinds 3 to 6 are all "BUTTON": the style picks the kind
  ControlCheckBox = 4,
  ControlRadioButton = 5,
  ControlGroupBox = 6,
  ControlProgress = 12,    // "msctls_progress32"
  ControlRichText = 15,    // "RichEdit20A", or "RICHEDIT" without the version 2 library
  ControlComboBox = 16,    // "COMBOBOX": the components page's list of setup types
};

enum ControlEntryFlags : uint32_t {
  ControlEditable = 0x1,   // rich text: edit background, text selection allowed
};

// A right edge of 0xFFFF means full size: width W - 16, height H - N - 10 (W, H the
// frame's size, N the navigation bar's height).
inline constexpr int32_t ControlFullSize = 0xFFFF;
inline constexpr int32_t FullSizeWidthMargin = 16, FullSizeHeightMargin = 10;

#pragma pack(push, 1)
struct ControlEntry {
  uint16_t kind;       // ControlKind; any other value: the row is skipped
  uint16_t id;
  uint32_t style;      // WS_ and control bits, used unchanged
  uint32_t exStyle;
  uint32_t flags;      // ControlEntryFlags
  int32_t left, top, right, bottom;  // pixels in the receiving window's client area
};
#pragma pack(pop)
static_assert(sizeof(ControlEntry) == 32);
static_assert(offsetof(ControlEntry, flags) == 12);
static_assert(offsetof(ControlEntry, left) == 16);

// ---- Control ids the program gives meaning to ------------------------------------
enum ControlId : uint16_t {
  // Navigation bar (its ControlEntry table at setup_info::NavControlTable).
  IdNext = 1,                 // IDOK: Enter acts as Next
  IdCancel = 2,               // IDCANCEL: Escape acts as Cancel
  IdBack = 1045,
  // Header panel.
  IdHeaderTitle = 1046,       // PageTitle of the page's group (bold unless it starts with '<')
  IdHeaderSubtitle = 1047,    // PageSubtitle
  // Every page: PageText0 to PageText3 of the page's group.
  IdText0 = 1000, IdText1 = 1001, IdText2 = 1002, IdText3 = 1003,
  // Agreement page: 1001 the agreement (editable read-only rich text with a scroll bar).
  IdAccept = 1002,            // BS_AUTORADIOBUTTON
  IdDecline = 1003,
  // Destination page.
  IdFolderEdit = 1004,
  IdBrowse = 1005,            // caption "..."
  IdSpaceRequired = 1016,     // DestinationMegabytes with the required megabytes
  IdSpaceRequiredLabel = 1017,
  IdSpaceFreeLabel = 1018,
  IdSpaceFree = 1019,
  // Installing page.
  IdCurrentFile = 1008,
  IdProgressBar = 1009,       // range 0 to 100
  IdPercent = 1010,
  // Finished page.
  IdRunButton = 1014,
  IdRunAtEnd = 1015,          // check box
  // Components page (the tree's rows are made at run time inside IdComponentTree's
  // rectangle: a check box and its space per component, ComponentRowHeight apart).
  IdTypeList = 1020,          // ControlComboBox, CBS_DROPDOWNLIST
  IdComponentTree = 1021,     // a static frame: where the rows go
  IdComponentDescription = 1022,  // the description of the row with the focus
  IdComponentsTotal = 1023,   // ComponentsSize with the chosen components' kilobytes
  IdComponentRowFirst = 1100, // row i: check box 1100 + 2i, its space 1101 + 2i (ComponentRowHeight)
  // The scope choice of a setup that asks it (install.scope "ask"), on the first page of
  // the sequence: BS_AUTORADIOBUTTON, captions MessageScopeEveryone and MessageScopeMe.
  IdScopeEveryone = 1024,
  IdScopeMe = 1025,
  // Restart prompt (TemplateRebootPrompt); the dialog ends with the button's id.
  IdRestartNow = TARNEL_ID_RESTART_NOW,
  IdRestartLater = TARNEL_ID_RESTART_LATER,
  IdRestartQuestion = TARNEL_ID_RESTART_QUESTION,
  // Language dialog (TemplateLanguage).
  IdLanguageList = TARNEL_ID_LANGUAGE_LIST,
};

// The components page's rows: this many layout pixels apart, from 2 below the tree's top,
// indented by ComponentIndent per level; the tree shows as many as fit its height.
inline constexpr int32_t ComponentRowHeight = 18, ComponentIndent = 16, ComponentRowMargin = 2;
inline constexpr int32_t ComponentSizeWidth = 70;  // the space column at the rows' right

// ---- Resources the program carries ------------------------------------------------
// Their numbers are in format/resources.h, which the resource script shares.
enum ResourceId : uint16_t {
  TemplateChild = TARNEL_TEMPLATE_CHILD,              // window-mode frame, navigation bar, every page
  TemplatePopupFrame = TARNEL_TEMPLATE_POPUP_FRAME,   // background-mode frame
  TemplateRebootPrompt = TARNEL_TEMPLATE_REBOOT_PROMPT,
  TemplatePanel = TARNEL_TEMPLATE_PANEL,              // header and side panels (not visible)
  TemplateLanguage = TARNEL_TEMPLATE_LANGUAGE,        // the language dialog
  IconMain = TARNEL_ICON_MAIN,
};

// ---- Page framework values --------------------------------------------------------
enum ButtonMaskBits : uint32_t {
  ButtonBack = 0x1, ButtonNext = 0x2, ButtonCancel = 0x4,
  CancelWithoutAsking = 0x100,
};
// Next and Back end a page with their control ids.
enum PageResultValue : int32_t {
  ResultRunning = 0, ResultNext = IdNext, ResultLeave = 2, ResultBack = IdBack,
};
inline constexpr uint16_t NoFixedPage = 0xFFFF;
