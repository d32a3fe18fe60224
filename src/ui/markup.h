// The tag language of the wizard's texts: <b> <i> <u> <s> <link=target> <fontsize=n>
// and five colours. The parser is portable; applying the runs to a rich text
// control is the Windows side's (controls_win32.cpp).
#pragma once
#include <cstdint>

struct MarkupTag {
  const char* open;
  const char* close;
  uint32_t mask;    // CHARFORMAT dwMask: one of the MarkupMask bits
  uint32_t value;   // COLORREF of a colour row
};
// The rich text control's CHARFORMAT mask bits (CFM_ values), for the portable parser.
enum MarkupMask : uint32_t {
  MaskBold = 0x1, MaskItalic = 0x2, MaskUnderline = 0x4, MaskStrikeOut = 0x8, MaskLink = 0x20,
  MaskColour = 0x40000000, MaskSize = 0x80000000,
};
inline constexpr uint32_t TwipsPerPoint = 20;  // CHARFORMAT yHeight counts twips
enum : uint32_t { MarkupRowCount = 11, MarkupLinkRow = 4, MarkupSizeRow = 5, MarkupFirstColourRow = 6 };
extern const MarkupTag MarkupTags[MarkupRowCount];

// One formatting run: start and end (exclusive) are offsets into the plain text.
struct MarkupRun {
  uint32_t row;
  uint32_t start, end;
  uint32_t fontSize;  // points, current when the run was closed
};
// An explicit link closed with its tag and having a non-empty target; the target is
// a piece of the input (not terminated).
struct MarkupLink {
  uint32_t start;
  const char* target;
  uint32_t targetLength;
};

// The parse of one text. Everything lives in one heap block owned by the result.
struct MarkupParse {
  char* text;          // the plain text, terminated
  uint32_t length;
  MarkupRun* runs;     // in the order they were closed, open rows last in row order
  uint32_t runCount;
  MarkupLink* links;   // in the order they were closed
  uint32_t linkCount;
  void* block;
};

// 1 on success; 0 when the work block cannot be had (the result is then empty).
int ParseMarkup(const char* input, MarkupParse* out);
void FreeMarkup(MarkupParse* parse);

// The version 2 rich text control keeps a line break (CR LF) as one character: turns
// the byte offsets of the runs and links into the control's character positions.
void CountLineBreaksAsOne(MarkupParse* parse);
// The same, with `lineBreaksAsOne` as the control counts them; a UTF-8 text's positions
// count UTF-16 units, as every rich text control does.
void CountControlPositions(MarkupParse* parse, bool lineBreaksAsOne, bool utf8);

// LinkTable: the targets of one control's links, one heap block (u32 count, then per
// link u32 start and u32 offset of its terminated target inside the block).
struct LinkTable;
LinkTable* BuildLinkTable(const MarkupParse& parse);  // null without links or memory
const char* LinkTableTarget(const LinkTable* table, uint32_t start);  // null when none
void FreeLinkTable(LinkTable* table);

// The LinkRegistry: up to 50 controls (any handle value) with their tables.
inline constexpr int LinkRegistrySize = 50;
void RegisterLinkTable(void* control, LinkTable* table);  // takes ownership
const char* FindLinkTarget(void* control, uint32_t start);
void ClearLinkRegistry();

// Document type of a link target: its last four characters when the fourth from the
// end is '.', else ".htm". Writes at most 5 bytes.
void LinkDocumentType(const char* target, char* type);
