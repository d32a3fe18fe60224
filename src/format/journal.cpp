// The installation journal's layout, reader and walks. A walk acts only on the valid
// part: the records before the first damaged one.
#include "format/journal.h"

#include <cstring>

#include "common/checksum.h"
#include "format/format.h"

int CheckJournalHeader(const uint8_t* bytes, size_t size) {
  // The size test comes first, so the two loads never read past a buffer shorter than 8 bytes.
  if (size < JournalHeaderSize || LoadU32(bytes) != JournalMagic || LoadU32(bytes + 4) != JournalVersion)
    return JournalBadHeader;
  return JournalOk;
}

void StoreJournalHeader(uint8_t* out) {
  StoreU32(out, JournalMagic);
  StoreU32(out + 4, JournalVersion);
}

// Works as a cursor: each check guards the reads after it, and *offset moves only on success, so a
// caller stops at the first damaged record. On a late failure *r may already be partly filled.
int NextJournalRecord(const uint8_t* bytes, size_t size, size_t* offset, JournalRecord* r) {
  size_t at = *offset;
  if (at >= size) return JournalEnd;
  if (size - at < JournalRecordHeaderSize) return JournalCut;
  const uint8_t* h = bytes + at;
  uint16_t kind = LoadU16(h);
  uint32_t length = LoadU32(h + 4);
  // The length is bounded before the checksum runs over it. The smallest payload is 14 bytes: two
  // numbers and three empty texts.
  if (LoadU16(h + 2) != 0 || length < JournalFixedPayload || length > JournalMaxRecord) return JournalBadLength;
  // Subtracting from size, rather than adding to at, cannot wrap, because the header is already
  // known to fit.
  if (size - at - JournalRecordHeaderSize < length) return JournalCut;
  const uint8_t* p = h + JournalRecordHeaderSize;
  // The checksum covers the payload alone; the header's fields are held only by their own range
  // checks.
  if (RollingChecksum(0, p, length) != LoadU32(h + 8)) return JournalBadChecksum;
  if (kind == 0 || kind >= JournalKindCount) return JournalUnknownKind;
  const uint8_t* end = p + length;
  r->kind = kind;
  r->number = LoadU32(p);
  r->number2 = LoadU32(p + 4);
  p += 8;
  for (JournalText& t : r->text) {
    if (end - p < 2) return JournalBadLength;
    uint32_t n = LoadU16(p);
    // A NUL inside a text would make its terminated copy in Texts shorter than the text recorded,
    // so such a record is refused.
    if (n > JournalMaxText || uint32_t(end - p - 2) < n || memchr(p + 2, 0, n)) return JournalBadLength;
    // Texts and data point into bytes, so the buffer must outlive the record and stay unchanged
    // while it is used.
    t.text = reinterpret_cast<const char*>(p + 2);
    t.length = n;
    p += 2 + n;
  }
  r->data = p;
  r->dataSize = uint32_t(end - p);
  // The limit on the whole record does not cover this: with three empty texts a payload of 17955
  // bytes would leave 17941 for data, above 16384.
  if (r->dataSize > JournalMaxData) return JournalBadLength;
  *offset = at + JournalRecordHeaderSize + length;
  return JournalOk;
}

// The caller supplies a known kind and texts without a NUL, which the reader insists on; only
// lengths and capacity are checked here.
uint32_t EncodeJournalRecord(uint8_t* out, uint32_t capacity, const JournalRecord& r) {
  uint32_t length = JournalFixedPayload + r.dataSize;
  for (const JournalText& t : r.text) {
    if (t.length > JournalMaxText) return 0;
    length += t.length;
  }
  // The data limit is tested on dataSize itself, so a sum that wrapped in length cannot slip
  // through, and capacity is compared with the header size before the subtraction.
  if (r.dataSize > JournalMaxData || capacity < JournalRecordHeaderSize || capacity - JournalRecordHeaderSize < length)
    return 0;
  uint8_t* p = out + JournalRecordHeaderSize;
  StoreU32(p, r.number);
  StoreU32(p + 4, r.number2);
  p += 8;
  for (const JournalText& t : r.text) {
    p[0] = uint8_t(t.length);
    p[1] = uint8_t(t.length >> 8);
    if (t.length) memcpy(p + 2, t.text, t.length);
    p += 2 + t.length;
  }
  if (r.dataSize) memcpy(p, r.data, r.dataSize);
  out[0] = uint8_t(r.kind);
  out[1] = uint8_t(r.kind >> 8);
  out[2] = out[3] = 0;
  StoreU32(out + 4, length);
  // Comes last because it reads the finished payload back from out.
  StoreU32(out + 8, RollingChecksum(0, out + JournalRecordHeaderSize, length));
  // For texts "a", "" and "" with 4 bytes of data, length is 14 + 1 + 4 = 19 and the result is 31.
  return JournalRecordHeaderSize + length;
}

// The record borrows the strings, which must live until it is encoded. Numbers and data start at
// zero for the caller to fill in, and an overlong text is refused only by EncodeJournalRecord.
JournalRecord MakeJournalRecord(uint16_t kind, const char* a, const char* b, const char* c) {
  JournalRecord r{};
  r.kind = kind;
  const char* texts[JournalTextCount] = {a, b, c};
  for (uint32_t i = 0; i < JournalTextCount; i++) {
    r.text[i].text = texts[i] ? texts[i] : "";
    r.text[i].length = uint32_t(strlen(r.text[i].text));
  }
  return r;
}

namespace {
// The record's texts, terminated, for the actions.
struct Texts {
  // The extra byte holds the terminator; the copy relies on NextJournalRecord having limited each
  // length to JournalMaxText.
  char t[JournalTextCount][JournalMaxText + 1];
  explicit Texts(const JournalRecord& r) {
    for (uint32_t i = 0; i < JournalTextCount; i++) {
      memcpy(t[i], r.text[i].text, r.text[i].length);
      t[i][r.text[i].length] = 0;
    }
  }
};

void Note(const UndoActions& a, const char* what, const char* path) {
  if (a.note) a.note(what, path);
}

// Undoes one record; what could not be done is noted and the walk goes on.
void UndoRecord(const JournalRecord& r, const UndoActions& a) {
  Texts texts(r);
  const char* t0 = texts.t[0];
  const char* t1 = texts.t[1];
  const char* t2 = texts.t[2];
  // An action the program leaves null counts as a failure, except exists: without it a file is
  // taken as absent. A null what means there was nothing to undo and nothing is noted.
  bool done = true;
  const char* what = "undone";
  switch (r.kind) {
    case JournalTemporary:
      if (a.exists && a.exists(t0)) done = a.deleteFile && a.deleteFile(t0), what = "temporary file deleted";
      else what = nullptr;
      break;
    case JournalPlaced:
      if (*t1 && a.exists && a.exists(t1)) {
        done = a.deleteFile && a.deleteFile(t1);
        what = "temporary file deleted";
        // The note at the end names t0, so it must be the file that was really deleted.
        t0 = t1;
      } else if (a.exists && a.exists(t0)) {
        done = a.deleteFile && a.deleteFile(t0);
        what = "placed file removed";
      } else {
        what = nullptr;
      }
      break;
    case JournalAside:
      // Without the aside file there is nothing to put back, so t0 is left alone, also when the
      // journal is walked a second time.
      if (a.exists && a.exists(t1)) {
        done = a.renameBack && a.renameBack(t0, t1);
        what = "old file put back";
      } else {
        what = nullptr;
      }
      break;
    case JournalFolder:
      done = a.removeFolder && a.removeFolder(t0);
      what = "folder removed";
      break;
    case JournalRegistryKey:
      done = a.removeKey && a.removeKey(r.number, t0);
      what = "registry key removed";
      break;
    case JournalRegistryValue:
      done = a.restoreValue && a.restoreValue(r.number, t0, t1, r.number2, r.data, r.dataSize);
      what = r.number2 == JournalNoValue ? "registry value removed" : "registry value restored";
      // The note names the value, not its key.
      t0 = t1;
      break;
    case JournalIniValue: {
      // An INI value is one line: the writer keeps at most a text's length.
      char old[JournalMaxText + 1];
      // Data too long for old is not copied at all, and the test on the next step then reports it
      // as not undone.
      uint32_t n = r.dataSize <= JournalMaxText ? r.dataSize : 0;
      memcpy(old, r.data, n);
      old[n] = 0;
      // A null old value asks for the key's removal; an empty string is a value that was there and
      // was empty.
      done = r.dataSize <= JournalMaxText && a.restoreIni && a.restoreIni(t0, t1, t2, r.number ? old : nullptr);
      what = r.number ? "INI value restored" : "INI value removed";
      break;
    }
    case JournalFont:
      done = a.removeFont && a.removeFont(t0, t1);
      what = "font removed";
      break;
    case JournalComponent:
      done = a.unregisterComponent && a.unregisterComponent(t0);
      what = "registration undone";
      break;
    case JournalRestart:
      done = a.unschedule && a.unschedule(t0, t1);
      what = "restart operation taken out";
      break;
    case JournalLogAppend:
      done = a.cutLog && a.cutLog(t0, r.number, r.data, r.dataSize);
      what = "uninstall log cut back";
      break;
    case JournalRegisterAgain:
      if (a.exists && a.exists(t0)) done = a.registerComponent && a.registerComponent(t0), what = "registered again";
      else what = nullptr;
      break;
    case JournalFontAgain:
      if (a.exists && a.exists(t0)) done = a.addFont && a.addFont(t0), what = "font added again";
      else what = nullptr;
      break;
    default: what = nullptr; break;  // JournalValuePart: with its JournalLargeValue
  }
  if (what) Note(a, done ? what : "could not be undone", t0);
}

// A large old value (the record at scratch[i], its parts after it): the parts' bytes
// moved down in place to where the first part starts (the records from there on have
// been undone), then restored. A value whose parts are not all there was never
// overwritten: nothing to restore.
void UndoLargeValue(uint8_t* bytes, size_t size, const JournalRecord& r, const uint32_t* scratch, uint32_t i,
                    uint32_t n, const UndoActions& a) {
  Texts texts(r);
  // A size field that is not four bytes is turned into a total above the limit, so the next check
  // rejects it.
  uint32_t total = r.dataSize == 4 ? LoadU32(r.data) : JournalMaxLargeValue + 1;
  if (total > JournalMaxLargeValue) return Note(a, "could not be undone", texts.t[1]);
  uint8_t* out = i + 1 < n ? bytes + scratch[i + 1] : nullptr;
  uint32_t have = 0;
  for (uint32_t j = i + 1; j < n && have < total; j++) {
    size_t o = scratch[j];
    JournalRecord part;
    NextJournalRecord(bytes, size, &o, &part);
    // Parts must follow on without gaps: after one of 16384 bytes, the next must carry number
    // 16384. The last condition keeps the sum within total.
    if (part.kind != JournalValuePart || part.number != have || part.dataSize > total - have) break;
    // The target always lies before the part's data, since each part's header and fixed fields are
    // dropped, so later parts are still intact when they are read. The ranges may overlap, hence
    // memmove.
    memmove(out + have, part.data, part.dataSize);
    have += part.dataSize;
  }
  if (have != total) return;
  bool done = a.restoreValue && a.restoreValue(r.number, texts.t[0], texts.t[1], r.number2, out, total);
  Note(a, done ? "registry value restored" : "could not be undone", texts.t[1]);
}
}  // namespace

// Records vary in length and can only be read forwards, so a first pass stores their offsets in
// scratch and a second goes through these backwards. The status returned is the one that ended the
// first pass.
JournalWalk UndoJournal(uint8_t* bytes, size_t size, const UndoActions& actions, uint32_t* scratch,
                        uint32_t scratchCount) {
  JournalWalk w{0, CheckJournalHeader(bytes, size)};
  if (w.status != JournalOk) return w;
  size_t at = JournalHeaderSize;
  JournalRecord r;
  uint32_t n = 0;
  for (;;) {
    size_t here = at;
    w.status = NextJournalRecord(bytes, size, &at, &r);
    if (w.status != JournalOk) break;
    // Returns before any action has run, so the caller can retry with a larger scratch.
    if (n == scratchCount) return {0, JournalBadLength};
    scratch[n++] = uint32_t(here);
  }
  // From the last valid record to the first; a withdrawal skips the record before it.
  bool skip = false;
  for (uint32_t i = n; i-- > 0;) {
    size_t o = scratch[i];
    // The result needs no check: the first pass accepted this record, and UndoLargeValue changes
    // only bytes behind the record it handles.
    NextJournalRecord(bytes, size, &o, &r);
    // For an aside, a withdrawal and a folder, the folder is removed, the withdrawal sets skip and
    // the aside is passed over.
    if (skip) {
      skip = false;
      continue;
    }
    if (r.kind == JournalWithdrawn) {
      skip = true;
      continue;
    }
    if (r.kind == JournalLargeValue) UndoLargeValue(bytes, size, r, scratch, i, n, actions);
    else UndoRecord(r, actions);
  }
  // Counts skipped records and withdrawals too.
  w.records = n;
  return w;
}

// Goes forwards one record behind the reader, because an aside can be judged only when its
// successor is known. The copy in previous still points into bytes.
JournalWalk CommitJournal(const uint8_t* bytes, size_t size, const UndoActions& actions) {
  JournalWalk w{0, CheckJournalHeader(bytes, size)};
  if (w.status != JournalOk) return w;
  size_t at = JournalHeaderSize;
  JournalRecord r, previous{};
  bool have = false;
  for (;;) {
    w.status = NextJournalRecord(bytes, size, &at, &r);
    if (w.status != JournalOk) break;
    w.records++;
    // An aside is final once the next record does not withdraw it.
    if (have && previous.kind == JournalAside && r.kind != JournalWithdrawn) {
      Texts t(previous);
      if (actions.exists && actions.exists(t.t[1]) && actions.discard) actions.discard(t.t[1]);
    }
    previous = r;
    have = true;
  }
  // The last valid record has no successor in the loop, so an aside there is settled here.
  if (have && previous.kind == JournalAside) {
    Texts t(previous);
    if (actions.exists && actions.exists(t.t[1]) && actions.discard) actions.discard(t.t[1]);
  }
  return w;
}
