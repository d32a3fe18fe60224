#include "ui/markup.h"

#include <cstring>

#include "common/memory.h"
#include "platform/hooks.h"

// The order of the rows decides which one matches first.
const MarkupTag MarkupTags[MarkupRowCount] = {
    {"<b>", "</b>", MaskBold, 0},
    {"<i>", "</i>", MaskItalic, 0},
    {"<u>", "</u>", MaskUnderline, 0},
    {"<s>", "</s>", MaskStrikeOut, 0},
    {"<link=", "</link>", MaskLink, 0},
    {"<fontsize=", "</font>", MaskSize, 0},
    {"<black>", "</black>", MaskColour, 0x000000},
    {"<white>", "</white>", MaskColour, 0xFFFFFF},
    {"<red>", "</red>", MaskColour, 0x0000FF},
    {"<green>", "</green>", MaskColour, 0x00FF00},
    {"<blue>", "</blue>", MaskColour, 0xFF0000},
};

namespace {

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : c; }

// Length of tag when the input starts with it (ignoring case), else 0.
uint32_t Matches(const char* input, const char* tag) {
  // Only the input is lowered, so the tags in the table must be written in lower case.
  uint32_t n = 0;
  for (; tag[n]; ++n)
    if (Lower(input[n]) != tag[n]) return 0;  // also stops at the input's end
  return n;
}

const char* FindChar(const char* p, char c) {
  while (*p && *p != c) ++p;
  return p;  // at c, or at the terminator
}

}  // namespace

// Returns 0 only when memory runs out, leaving an empty text and no runs. Link targets point into
// the input, which must therefore stay alive until the links have been copied.
int ParseMarkup(const char* input, MarkupParse* out) {
  memset(out, 0, sizeof *out);
  if (!input) input = "";
  size_t n = strlen(input);
  // Every run but the open rows' needs a closing tag of at least 4 bytes, every link
  // one of 7 bytes: the block is sized from the input so the parse needs no growing.
  size_t maxRuns = n / 4 + MarkupRowCount;
  size_t maxLinks = n / 7 + 1;
  // Runs, links and text share one block, so a single release frees them. The text comes last
  // because bytes need no alignment, and it cannot outgrow the input since tags are only removed.
  size_t runBytes = maxRuns * sizeof(MarkupRun), linkBytes = maxLinks * sizeof(MarkupLink);
  uint8_t* block;
  if (!Allocate(block, runBytes + linkBytes + n + 1)) {
    out->text = const_cast<char*>("");
    return 0;
  }
  out->block = block;
  out->runs = reinterpret_cast<MarkupRun*>(block);
  out->links = reinterpret_cast<MarkupLink*>(block + runBytes);
  char* text = reinterpret_cast<char*>(block + runBytes + linkBytes);
  out->text = text;

  uint32_t length = 0, runs = 0, links = 0, fontSize = 0;
  bool open[MarkupRowCount] = {};
  uint32_t start[MarkupRowCount] = {};
  const char* target = nullptr;  // the pending link target
  uint32_t targetLength = 0;

  const char* p = input;
  for (;;) {
    const char* lt = FindChar(p, '<');
    memcpy(text + length, p, size_t(lt - p));
    length += uint32_t(lt - p);
    if (!*lt) break;
    p = lt;
    bool handled = false;
    for (uint32_t r = 0; r < MarkupRowCount && !handled; ++r) {
      if (uint32_t k = Matches(p, MarkupTags[r].open)) {
        handled = true;
        // An opening tag of a row that is already open is dropped and the first start kept:
        // "<b>a<b>b</b>" gives "ab" with one run from 0 to 2.
        if (!open[r]) { open[r] = true; start[r] = length; }
        p += k;
        if (r == MarkupLinkRow || r == MarkupSizeRow) {
          const char* gt = FindChar(p, '>');
          if (r == MarkupLinkRow) {
            target = p;
            targetLength = uint32_t(gt - p);
          } else {
            fontSize = 0;
            // Characters other than digits are skipped, so "12pt" reads as 12.
            for (const char* q = p; q < gt; ++q)
              if (*q >= '0' && *q <= '9') fontSize = fontSize * 10 + uint32_t(*q - '0');
          }
          // Without a closing '>' the value takes the rest of the input, and parsing ends there.
          p = *gt ? gt + 1 : gt;
        }
      } else if (uint32_t c = Matches(p, MarkupTags[r].close)) {
        handled = true;
        if (!open[r]) {  // a closing tag of a closed row is text
          // Only the '<' is written here; the rest of the tag follows as ordinary text on the next
          // pass.
          text[length++] = '<';
          ++p;
          break;
        }
        // Runs are listed in the order they close: "a<b>bc</b>" gives the text "abc" and a run
        // from 1 to 3.
        out->runs[runs++] = {r, start[r], length, fontSize};
        // A link with an empty target still gets its run but no link entry.
        if (r == MarkupLinkRow && targetLength) {
          out->links[links++] = {start[r], target, targetLength};
          target = nullptr;
          targetLength = 0;
        }
        open[r] = false;
        p += c;
      }
    }
    if (!handled) {
      text[length++] = '<';
      ++p;
    }
  }
  // Rows still open at the end run to the end of the text. An unclosed link gets formatting only,
  // no target.
  for (uint32_t r = 0; r < MarkupRowCount; ++r)
    if (open[r]) out->runs[runs++] = {r, start[r], length, fontSize};
  text[length] = 0;
  out->length = length;
  out->runCount = runs;
  out->linkCount = links;
  return 1;
}

void FreeMarkup(MarkupParse* parse) {
  ReleaseBlock(parse->block);
  memset(parse, 0, sizeof *parse);
}

void CountControlPositions(MarkupParse* parse, bool lineBreaksAsOne, bool utf8) {
  // Positions are only ever moved down, so each is recounted from the start of the text:
  // the CR of a line break and, in UTF-8, the continuation bytes count nothing, and a
  // character of four bytes counts two (the control counts UTF-16 units).
  auto position = [&](uint32_t offset) {
    uint32_t at = 0, i = 0;
    for (; i < offset && i < parse->length; ++i) {
      unsigned char c = static_cast<unsigned char>(parse->text[i]);
      if (lineBreaksAsOne && c == '\n' && i > 0 && parse->text[i - 1] == '\r') continue;
      if (utf8 && (c & 0xC0) == 0x80) continue;
      at += utf8 && c >= 0xF0 ? 2 : 1;
    }
    return at + (offset - i);
  };
  for (uint32_t i = 0; i < parse->runCount; ++i) {
    parse->runs[i].start = position(parse->runs[i].start);
    parse->runs[i].end = position(parse->runs[i].end);
  }
  for (uint32_t i = 0; i < parse->linkCount; ++i) parse->links[i].start = position(parse->links[i].start);
}

void CountLineBreaksAsOne(MarkupParse* parse) { CountControlPositions(parse, true, false); }

// ---- LinkTable ----------------------------------------------------------------

struct LinkTable {
  uint32_t count;
  // The array really has count rows, and the target strings follow them in the same block. Each
  // target is a byte offset from the start of the table.
  struct Row { uint32_t start, target; } rows[1];
};

// Returns null both when there are no links and when memory runs out; RegisterLinkTable accepts
// that and does nothing.
LinkTable* BuildLinkTable(const MarkupParse& parse) {
  if (parse.linkCount == 0) return nullptr;
  size_t size = offsetof(LinkTable, rows) + parse.linkCount * sizeof(LinkTable::Row);
  size_t text = size;
  for (uint32_t i = 0; i < parse.linkCount; ++i) size += parse.links[i].targetLength + 1;
  uint8_t* block;
  if (!Allocate(block, size)) return nullptr;
  LinkTable* table = reinterpret_cast<LinkTable*>(block);
  table->count = parse.linkCount;
  for (uint32_t i = 0; i < parse.linkCount; ++i) {
    const MarkupLink& link = parse.links[i];
    table->rows[i] = {link.start, uint32_t(text)};
    memcpy(block + text, link.target, link.targetLength);
    block[text + link.targetLength] = 0;
    text += link.targetLength + 1;
  }
  return table;
}

// The position must equal the link's first character exactly, counted the way the control counts.
const char* LinkTableTarget(const LinkTable* table, uint32_t start) {
  if (!table) return nullptr;
  for (uint32_t i = 0; i < table->count; ++i)
    if (table->rows[i].start == start)
      return reinterpret_cast<const char*>(table) + table->rows[i].target;
  return nullptr;
}

void FreeLinkTable(LinkTable* table) { ReleaseBlock(table); }

// ---- LinkRegistry ---------------------------------------------------------------

namespace {
// An entry is free when its table is null, whatever its control says.
struct LinkRegistryEntry { void* control; LinkTable* table; };
LinkRegistryEntry* Registry;   // LinkRegistrySize entries, created on first use
LinkTable** Overflow;          // tables of controls that found the registry full
uint32_t OverflowCount, OverflowCapacity;

void KeepAside(LinkTable* table) {
  // Kept only so that ClearLinkRegistry frees it; FindLinkTarget never looks here.
  if (OverflowCount == OverflowCapacity) {
    uint32_t capacity = OverflowCapacity ? OverflowCapacity * 2 : 8;
    LinkTable** grown;
    // The table was handed over by the caller, so it is freed here when it cannot be kept.
    if (!Allocate(grown, capacity * sizeof *grown)) { FreeLinkTable(table); return; }
    if (Overflow) memcpy(grown, Overflow, OverflowCount * sizeof *grown);
    ReleaseBlock(Overflow);
    Overflow = grown;
    OverflowCapacity = capacity;
  }
  Overflow[OverflowCount++] = table;
}
}  // namespace

// Takes ownership of the table on every path: it is stored, set aside or freed, and the caller
// must not use it afterwards.
void RegisterLinkTable(void* control, LinkTable* table) {
  if (!table) return;
  if (!Registry && !AllocateZero(Registry, LinkRegistrySize * sizeof *Registry)) {
    FreeLinkTable(table);
    return;
  }
  Hooks.clearLinkRegistry = ClearLinkRegistry;  // the end of the run frees what is left
  LinkRegistryEntry* slot = nullptr;
  for (int i = 0; i < LinkRegistrySize; ++i) {
    LinkRegistryEntry& e = Registry[i];
    if (e.control == control && e.table) {
      FreeLinkTable(e.table);
      e.table = table;
      return;
    }
    // The search goes on after a free slot is found, because a later entry may still hold this
    // control's old table, which has to be replaced rather than doubled.
    if (!e.table && !slot) slot = &e;
  }
  if (slot) *slot = {control, table};
  else KeepAside(table);
}

// The returned string lives inside the table, so it is valid only until the control's table is
// replaced or the registry is cleared.
const char* FindLinkTarget(void* control, uint32_t start) {
  if (!Registry) return nullptr;
  for (int i = 0; i < LinkRegistrySize; ++i)
    if (Registry[i].table && Registry[i].control == control)
      return LinkTableTarget(Registry[i].table, start);
  return nullptr;
}

void ClearLinkRegistry() {
  if (Registry)
    for (int i = 0; i < LinkRegistrySize; ++i) FreeLinkTable(Registry[i].table);
  Release(Registry);
  for (uint32_t i = 0; i < OverflowCount; ++i) FreeLinkTable(Overflow[i]);
  Release(Overflow);
  // Equal counters make the next KeepAside allocate a new array before it writes.
  OverflowCount = OverflowCapacity = 0;
}

// The type buffer must hold 5 bytes. "readme.txt" gives ".txt"; "page.html" has no dot four
// characters from its end and gets ".htm".
void LinkDocumentType(const char* target, char* type) {
  size_t n = strlen(target);
  if (n >= 4 && target[n - 4] == '.') memcpy(type, target + n - 4, 5);
  else memcpy(type, ".htm", 5);
}
