// The installation's journal (docs/journal.md): one record for each change the setup
// makes, written before the change, so that a failed, cancelled or killed installation
// can be undone in reverse order by this run, by a later setup of the same product or by
// its uninstaller. The layout, its writer and its reader, and the walk that undoes or
// commits a journal through the actions a program supplies (platform/journal.h).
// Nothing here calls the system.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/journal.h"

// The file starts with a header: magic, version, then the records back to back.
inline constexpr uint32_t JournalMagic = 0x4C4E4A54;  // "TJNL"
inline constexpr uint32_t JournalVersion = 1;
inline constexpr uint32_t JournalHeaderSize = 8;

// A record: kind (u16), reserved (u16, 0), payload length (u32), the payload's rolling
// checksum (u32), then the payload: number (u32), number2 (u32), three texts (u16 length
// and bytes, no NUL), and data: the payload's remaining bytes.
inline constexpr uint32_t JournalRecordHeaderSize = 12;
inline constexpr uint32_t JournalFixedPayload = 8 + 3 * 2;
inline constexpr uint32_t JournalTextCount = 3;
// A text is a path, a key or a value name: never longer than this (nor with a NUL).
inline constexpr uint32_t JournalMaxText = 519;
// The data of a record: an old registry value or an old INI value, a log's old tail.
inline constexpr uint32_t JournalMaxData = 16384;
inline constexpr uint32_t JournalMaxRecord = JournalFixedPayload + 3 * JournalMaxText + JournalMaxData;

// What a record describes, and what undoing it means (text[0] first):
enum JournalKind : uint16_t {
  // text0 = a temporary file this run creates: deleted.
  JournalTemporary = 1,
  // text0 = a file put where no file was, text1 = the temporary it is renamed from
  // (empty: written in place). Undo: when text1 still exists the rename never happened
  // and only text1 goes; otherwise text0 is deleted.
  JournalPlaced = 2,
  // text0 = an existing file renamed aside to text1 (a free name in its folder). Undo:
  // when text1 exists, whatever is at text0 now goes and text1 is renamed back. Commit:
  // text1 is deleted (at the restart when it is in use).
  JournalAside = 3,
  // text0 = a folder this run creates: removed when empty.
  JournalFolder = 4,
  // number = root, text0 = a key this run creates: deleted when it has no values and no
  // subkeys.
  JournalRegistryKey = 5,
  // number = root, text0 = key, text1 = value name, number2 = old type, or
  // JournalNoValue when there was none; data = the old value. Undo: restored, or deleted.
  JournalRegistryValue = 6,
  // text0 = file, text1 = section, text2 = key; number = 1 when a value was there, data =
  // the old value. Undo: written back, or deleted.
  JournalIniValue = 7,
  // text0 = a font file added to the system's font table, text1 = its font-list value
  // name. Undo: the font is taken out of the table.
  JournalFont = 8,
  // text0 = a component registered. Undo: its registration is undone.
  JournalComponent = 9,
  // text0 = the file that replaces or is deleted at the next restart, text1 = its new
  // name (empty: deleted). Undo: the operation is taken out of the system's list.
  JournalRestart = 10,
  // text0 = an uninstall log being extended, number = its old length, data = its old
  // last bytes (the closing record header the extension overwrites). Undo: cut back.
  JournalLogAppend = 11,
  // Takes back the record before it: the change it announced was not made (its name was
  // taken). No payload use.
  JournalWithdrawn = 12,
  // text0 = a component that was registered before this run replaced it (or unregistered
  // it for the restart): registered again once its old file is back. Written before the
  // file is touched, so the walk comes to it after the old file's own record.
  JournalRegisterAgain = 13,
  // text0 = a font file that was there before this run replaced it: added to the font
  // table again once the old file is back. Written before the file is touched.
  JournalFontAgain = 14,
  // An old registry value larger than a record's data: number = root, text0 = key,
  // text1 = value name, number2 = old type, data = the old value's size (u32). The value
  // itself follows in JournalValuePart records; the value is written after the last one,
  // so a journal that ends before the parts do never needs it restored.
  JournalLargeValue = 15,
  // number = the offset in the old value of the JournalLargeValue before it, data = the
  // bytes from there. Undone with that record.
  JournalValuePart = 16,
};
inline constexpr uint16_t JournalKindCount = 17;
inline constexpr uint32_t JournalNoValue = 0xFFFFFFFFu;
// The bytes of a log's end that a JournalLogAppend record keeps.
inline constexpr uint32_t JournalLogTail = 8;
// The largest old registry value the journal keeps (in parts); a larger one is left out
// and so never touched by a rollback.
inline constexpr uint32_t JournalMaxLargeValue = 4u << 20;

struct JournalText {
  const char* text;  // not terminated; points into the record
  uint32_t length;
};
struct JournalRecord {
  uint16_t kind;
  uint32_t number, number2;
  JournalText text[JournalTextCount];
  const uint8_t* data;
  uint32_t dataSize;
};

enum : int {
  JournalOk = 0,           // a record was read
  JournalEnd = 1,          // the journal ends here, cleanly
  JournalCut = 2,          // a record runs past the end (a write the run did not finish)
  JournalBadLength = 3,    // a length that the record's layout cannot have
  JournalBadChecksum = 4,  // the payload is not what was written
  JournalUnknownKind = 5,  // a kind this program does not know
  JournalBadHeader = 6,    // not a journal, or of another version
};

// The file header. JournalOk when it is one of ours.
int CheckJournalHeader(const uint8_t* bytes, size_t size);
void StoreJournalHeader(uint8_t* out);
// Reads the record at *offset and moves *offset past it; JournalOk or why not (then
// *offset stays).
int NextJournalRecord(const uint8_t* bytes, size_t size, size_t* offset, JournalRecord* record);
// Writes a record into out; its size, or 0 when it does not fit or a text or the data
// exceeds its limit.
uint32_t EncodeJournalRecord(uint8_t* out, uint32_t capacity, const JournalRecord& record);
// A record of the given kind with up to three terminated texts (null = empty).
JournalRecord MakeJournalRecord(uint16_t kind, const char* a, const char* b = nullptr, const char* c = nullptr);

// What a walk over a journal found: the valid records, and why it stopped.
struct JournalWalk {
  uint32_t records;  // valid records acted on
  int status;        // JournalEnd, or the damage that ended the walk
};
// Undoes every valid record from the last to the first through the actions; a damaged
// record ends the valid part (nothing after it is acted on). Scratch holds one offset
// per record (4 bytes each); with too little of it nothing is done (status
// JournalBadLength). The bytes are the walk's to change: a large old value is put
// together in place over its parts, which the walk has passed by then.
JournalWalk UndoJournal(uint8_t* bytes, size_t size, const UndoActions& actions, uint32_t* scratch,
                        uint32_t scratchCount);
// The walk of a successful installation: each renamed-aside old file is deleted.
JournalWalk CommitJournal(const uint8_t* bytes, size_t size, const UndoActions& actions);
