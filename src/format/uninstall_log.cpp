// Reader of the uninstall log at the end of the uninstaller file. The chain is checked
// whole before anything acts on it, so a damaged log removes nothing.
#include "format/uninstall_log.h"

#include <cstring>

#include "common/path.h"
#include "format/pe_image.h"

// ---- The executable image -------------------------------------------------------

// In 64 bits: an offset and a size that pass 4 GiB together must not wrap into the file.
static uint64_t Max64(uint64_t a, uint64_t b) { return a > b ? a : b; }

uint32_t FindImageEnd(const uint8_t* file, uint32_t size) {
  using namespace pe_image;
  if (size < DosHeaderSize || file[0] != 'M' || file[1] != 'Z') return 0;
  uint32_t pe = LoadU32(file + NewHeaderOffset);
  if (pe > size || size - pe < HeadersSize + OptionalHeaderMinimum) return 0;
  if (memcmp(file + pe, "PE\0\0", SignatureSize) != 0) return 0;
  uint32_t sections = LoadU16(file + pe + SectionCount);
  uint32_t symbols = LoadU32(file + pe + SymbolTable);
  uint32_t symbolCount = LoadU32(file + pe + SymbolCount);
  uint32_t optional = pe + HeadersSize;
  uint32_t table = optional + LoadU16(file + pe + OptionalHeaderSize);
  if (uint64_t(table) + uint64_t(sections) * SectionHeaderSize > size) return 0;
  uint64_t end = LoadU32(file + optional + SizeOfHeaders);
  for (uint32_t i = 0; i < sections; i++) {
    const uint8_t* s = file + table + i * SectionHeaderSize;
    uint64_t raw = LoadU32(s + SectionRawSize), at = LoadU32(s + SectionRawOffset);
    if (raw) end = Max64(end, at + raw);
    if (end > size) return 0;
  }
  // An unstripped image keeps its COFF symbols and their string table after the sections.
  if (symbols && symbolCount) {
    uint64_t strings = uint64_t(symbols) + uint64_t(symbolCount) * SymbolSize;
    if (strings + 4 > size) return 0;
    end = Max64(end, strings + LoadU32(file + strings));
    if (end > size) return 0;
  }
  if (end > size) return 0;  // the headers alone, without a section
  return uint32_t(end);
}

// ---- Texts and paths ------------------------------------------------------------

static bool ReadText(LogEntryWalk* w, LogText* t) {
  // Both checks compare against the bytes left and run before p moves, so a cut text leaves the
  // walk where it was. The bytes 03 00 'a' 'b' 'c' give length 3 and move p by 5. The text is not
  // copied or terminated: it points into the file's bytes and lasts as long as they do.
  if (w->end - w->p < 2) return false;
  uint32_t n = LoadU16(w->p);
  if (uint32_t(w->end - w->p - 2) < n) return false;
  t->text = reinterpret_cast<const char*>(w->p + 2);
  t->length = n;
  w->p += 2 + n;
  return true;
}

// The texts end up as C strings, where an embedded NUL would cut them: the part acted on would be
// shorter than the part checked.
static bool HasNul(LogText t) { return memchr(t.text, 0, t.length) != nullptr; }

// One path component: no separators, wildcards or control characters, no device name,
// and not made of dots and blanks only (the system reads those as "." or ".."). Empty
// allowed when asked. A folder's component may end with dots or blanks (a folder typed
// so is made and removed without them); a name may not: the system would act on
// another file than the one logged.
static bool IsComponent(const char* p, uint32_t n, bool emptyAllowed, bool name = false) {
  if (n == 0) return emptyAllowed;
  bool onlyDots = true;
  for (uint32_t i = 0; i < n; i++) {
    unsigned char c = (unsigned char)p[i];
    if (c < 0x20 || strchr("\\/:*?\"<>|", c)) return false;
    if (c != '.' && c != ' ') onlyDots = false;
  }
  return !onlyDots && !IsDeviceName(p, n) && !(name && (p[n - 1] == '.' || p[n - 1] == ' '));
}

// Treats the end of the text as one more separator. Empty components pass, so "a\\b" and "a\" are
// accepted and ComposeLogPath tidies them, while "a\..\b" fails on its middle component.
static bool AreComponents(const char* p, uint32_t n) {
  uint32_t start = 0;
  for (uint32_t i = 0; i <= n; i++) {
    if (i == n || p[i] == '\\') {
      if (!IsComponent(p + start, i - start, true)) return false;
      start = i + 1;
    }
  }
  return true;
}

bool IsLogName(LogText name) {
  return name.length <= MaxLogPath && IsComponent(name.text, name.length, false, true);
}

bool IsLogFolder(LogText f, bool relativeAllowed) {
  const char* p = f.text;
  uint32_t n = f.length;
  if (n == 0 || n > MaxLogPath || HasNul(f)) return false;
  if (p[0] == '.') {
    if (!relativeAllowed) return false;
    if (n == 1) return true;
    // Here n is at least 2, so p[1] exists. Requiring a backslash there refuses "..\x" as well as
    // ".x".
    return p[1] == '\\' && AreComponents(p + 2, n - 2);
  }
  // Setting bit 0x20 folds the letter to lower case, so one range covers both cases.
  if (n >= 2 && p[1] == ':' && ((p[0] | 0x20) >= 'a' && (p[0] | 0x20) <= 'z')) {
    if (n == 2) return true;
    // "C:sub" is refused because it would depend on the drive's current folder.
    return p[2] == '\\' && AreComponents(p + 3, n - 3);
  }
  if (n >= 5 && p[0] == '\\' && p[1] == '\\') {
    // \\server\share, then components
    uint32_t i = 2;
    while (i < n && p[i] != '\\') i++;
    // In "\\srv\share\a" the first scan stops at index 5 and the second at 11, leaving "a" to
    // AreComponents. Reaching the end in the first scan means that no share follows the server.
    if (!IsComponent(p + 2, i - 2, false) || i == n) return false;
    uint32_t s = ++i;
    while (i < n && p[i] != '\\') i++;
    if (!IsComponent(p + s, i - s, false)) return false;
    return i == n || AreComponents(p + i + 1, n - i - 1);
  }
  return false;
}

// Stricter than a folder in one way: doubled, leading and trailing backslashes all fail. Looser in
// another: characters such as "/" or "*" pass, since they are legal in registry key names.
bool IsLogKeyPath(LogText path) {
  if (path.length == 0 || path.length > MaxLogPath || HasNul(path)) return false;
  uint32_t start = 0;
  for (uint32_t i = 0; i <= path.length; i++) {
    if (i == path.length || path.text[i] == '\\') {
      if (i == start) return false;
      start = i + 1;
    }
  }
  return true;
}

bool IsLogRoot(uint32_t root) { return root >= LogRootClasses && root <= LogRootUsers; }

int ComposeLogPath(char* out, size_t capacity, const char* base, LogText folder, LogText name) {
  // Room for base, folder and name at 259 bytes each plus two joining backslashes, 779 bytes in
  // all. The length checks below must come before the copies for this to hold.
  char raw[3 * (MaxLogPath + 1) + 4];
  size_t n = 0;
  const char* rest = folder.text;
  uint32_t restLength = folder.length;
  // The first character alone marks a folder as relative, which relies on IsLogFolder having
  // refused other texts that start with a dot.
  if (folder.length && folder.text[0] == '.') {
    size_t b = strlen(base);
    if (b > MaxLogPath) return 1;
    memcpy(raw, base, b);
    n = b;
    // Base already ends with a backslash, so this one doubles it and the loop below drops the
    // extra: "C:\App\", ".\sub" and "a.txt" become "C:\App\sub\a.txt".
    raw[n++] = '\\';
    rest = folder.length > 2 ? folder.text + 2 : folder.text;
    restLength = folder.length > 2 ? folder.length - 2 : 0;
  }
  if (restLength > MaxLogPath || name.length > MaxLogPath) return 1;
  memcpy(raw + n, rest, restLength);
  n += restLength;
  if (name.length) {
    raw[n++] = '\\';
    memcpy(raw + n, name.text, name.length);
    n += name.length;
  }
  // Collapse repeated backslashes (the leading pair of a network path stays).
  size_t m = 0;
  for (size_t i = 0; i < n; i++) {
    if (raw[i] == '\\' && m >= 2 && out[m - 1] == '\\') continue;
    if (m >= capacity) return 1;
    out[m++] = raw[i];
  }
  // Drops a trailing backslash, as when "." with no name gives "C:\App\", but keeps it in "C:\",
  // which without it would mean the drive's current folder.
  if (m > 3 && out[m - 1] == '\\') m--;
  // Covers the terminator's place as well. After a return of 1, out may hold an unterminated part
  // of the path and must not be read.
  if (m > MaxLogPath || m >= capacity) return 1;
  out[m] = 0;
  return 0;
}

// ---- Entries --------------------------------------------------------------------

bool BeginLogEntries(const LogRecord& record, LogEntryWalk* walk) {
  if (record.length < 4) return false;
  walk->p = record.payload + 4;
  walk->end = record.payload + record.length;
  // The count is taken as claimed; the Next functions check each entry against end, so a count
  // that is too high runs into a failed read.
  walk->left = LoadU32(record.payload);
  return true;
}

// The calls run in the order of the stored fields and must stay so. False means either no entries
// left or a cut one: left drops only after a whole entry, so a nonzero left tells the second case.
// After a cut entry p may stand in its middle, and the walk is of no further use.
bool NextFileEntry(LogEntryWalk* w, LogFileView* e) {
  if (!w->left || !ReadText(w, &e->folder) || !ReadText(w, &e->name) || w->p == w->end) return false;
  e->attributes = *w->p++;
  w->left--;
  return true;
}

bool NextShortcutEntry(LogEntryWalk* w, LogShortcutView* e) {
  if (!w->left || w->p == w->end) return false;
  e->depth = *w->p++;
  if (!ReadText(w, &e->folder) || !ReadText(w, &e->actualFolder) || !ReadText(w, &e->name)) return false;
  w->left--;
  return true;
}

bool NextRegistryKey(LogEntryWalk* w, LogKeyView* e) {
  if (!w->left || w->end - w->p < 4) return false;
  e->root = LoadU32(w->p);
  w->p += 4;
  if (!ReadText(w, &e->path)) return false;
  w->left--;
  return true;
}

bool NextRegistryValue(LogEntryWalk* w, LogValueView* e) {
  if (!w->left || w->end - w->p < 4) return false;
  e->root = LoadU32(w->p);
  w->p += 4;
  if (!ReadText(w, &e->key) || !ReadText(w, &e->name)) return false;
  w->left--;
  return true;
}

bool NextLogText(LogEntryWalk* w, LogText* t) {
  if (!w->left || !ReadText(w, t)) return false;
  w->left--;
  return true;
}

bool IsUsableFileEntry(const LogFileView& e) {
  // A folder item whose path ends with a backslash is logged with an empty name: the
  // entry then names its folder, and carries no attributes.
  return IsLogFolder(e.folder, true) && (IsLogName(e.name) || (e.name.length == 0 && e.attributes == 0));
}

bool IsUsableShortcutEntry(const LogShortcutView& e) {
  return IsLogFolder(e.folder, false) && IsLogName(e.name) &&
         (!e.actualFolder.length || IsLogFolder(e.actualFolder, false));
}

bool IsUsableKeyEntry(const LogKeyView& e) { return IsLogRoot(e.root) && IsLogKeyPath(e.path); }

bool IsUsableValueEntry(const LogValueView& e) {
  return IsLogRoot(e.root) && IsLogKeyPath(e.key) && e.name.length <= MaxLogPath && !HasNul(e.name);
}

// A keys, values or texts record (the kinds a registry table carries): every entry read
// and checked, the entries filling the payload exactly. `refused` counts those framed
// soundly whose texts break the rules.
static bool CheckTableList(const LogRecord& r, uint32_t* refused) {
  LogEntryWalk w;
  if (!BeginLogEntries(r, &w)) return false;
  switch (r.tag) {
    case TagRegistryKeys: {
      LogKeyView e;
      while (w.left) {
        if (!NextRegistryKey(&w, &e)) return false;
        *refused += !IsUsableKeyEntry(e);
      }
      break;
    }
    case TagRegistryValues: {
      LogValueView e;
      while (w.left) {
        if (!NextRegistryValue(&w, &e)) return false;
        *refused += !IsUsableValueEntry(e);
      }
      break;
    }
    default: {
      LogText t;
      if (w.left > MaxUninstallTexts) return false;
      while (w.left)
        if (!NextLogText(&w, &t) || HasNul(t)) return false;
    }
  }
  return w.p == w.end;
}

// Every entry of a list record read and checked; the entries fill the payload exactly.
// An entry that is framed soundly but breaks the rules of its texts is counted in
// `refused`: the reader's users skip it, the rest of the log stays usable.
static bool CheckList(const LogRecord& r, uint32_t* refused) {
  LogEntryWalk w;
  if (r.tag < TagFileList || r.tag > TagUninstallTexts || r.tag == TagLogStart) return true;
  if (r.tag != TagFileList && r.tag != TagShortcutList) return CheckTableList(r, refused);
  if (!BeginLogEntries(r, &w)) return false;
  if (r.tag == TagFileList) {
    LogFileView e;
    while (w.left) {
      if (!NextFileEntry(&w, &e)) return false;
      *refused += !IsUsableFileEntry(e);
    }
  } else {
    LogShortcutView e;
    while (w.left) {
      if (!NextShortcutEntry(&w, &e)) return false;
      *refused += !IsUsableShortcutEntry(e);
    }
  }
  return w.p == w.end;
}

// ---- The chain ------------------------------------------------------------------

static bool ReadRecordAt(const uint8_t* p, const uint8_t* end, LogRecord* r, uint8_t* flags) {
  if (end - p < 8) return false;
  uint32_t length = LoadU32(p + 4);
  // Widened so that a length near 4 GB is compared by its true value.
  if (uint64_t(end - p - 8) < length) return false;
  r->tag = LoadU16(p);
  r->payload = p + 8;
  r->length = length;
  if (flags) *flags = p[2];
  return true;
}

// The chain whose start record lies at `image`: where the executable image ends, or 0
// in a file beside the uninstaller.
static int ParseChain(const uint8_t* file, uint32_t size, uint32_t image, UninstallLog* log) {
  log->errorOffset = image;
  if (size - image < LogStartRecordSize || LoadU16(file + image) != TagLogStart ||
      LoadU32(file + image + 4) != 8 || LoadU32(file + image + 8) != LogStartMagic ||
      LoadU32(file + image + 12) != LogVersion)
    return LogNoStart;
  log->chainStart = image + LogStartRecordSize;
  if (size - log->chainStart < 8 || LoadU16(file + size - 8) != TagEndRecord) {
    log->errorOffset = size;
    return LogNoEnd;
  }
  log->endOffset = size - 8;
  log->endFlags = file[size - 6];
  const uint8_t* p = file + log->chainStart;
  const uint8_t* end = file + log->endOffset;
  while (p < end) {
    log->errorOffset = uint32_t(p - file);
    LogRecord r;
    uint8_t flags;
    if (!ReadRecordAt(p, end, &r, &flags) || (flags & RecordCompressed)) return LogBroken;
    switch (r.tag) {
      case TagFileList:
        log->installations++;
        break;
      case TagShortcutList: case TagRegistryKeys: case TagRegistryValues: case TagUninstallTexts:
        if (!log->installations) return LogBroken;  // records of no installation
        break;
      case TagLogStart: case TagEndRecord:
        return LogBroken;
      default:
        break;  // a kind this reader does not know: skipped by its length
    }
    if (!CheckList(r, &log->refusedEntries)) return LogBroken;
    p = r.payload + r.length;
  }
  log->errorOffset = 0;
  if (!log->installations) return LogEmpty;
  if (!(log->endFlags & EndRecordCarriesLog)) {
    log->errorOffset = log->endOffset;
    return LogBroken;
  }
  return LogParsed;
}

bool IsUsableRegistryTable(const uint8_t* table, uint32_t size, bool* masked) {
  using namespace table_components;
  const uint8_t* p = table;
  const uint8_t* end = table + size;
  uint32_t entries = 0;
  const LogRecord* masks = nullptr;
  LogRecord maskRecord;
  while (p < end) {
    LogRecord r;
    uint8_t flags;
    if (!ReadRecordAt(p, end, &r, &flags) || (flags & RecordCompressed)) return false;
    if (r.tag == TagRegistryKeys || r.tag == TagRegistryValues || r.tag == TagUninstallTexts) {
      uint32_t refused = 0;
      if (!CheckTableList(r, &refused) || refused) return false;
      if (r.tag != TagUninstallTexts) entries += LoadU32(r.payload);
    } else if (r.tag == TagTableComponents) {
      if (masks) return false;  // one per table
      maskRecord = r;
      masks = &maskRecord;
    } else if ((r.tag >= TagFileList && r.tag <= TagLogStart) || r.tag == TagEndRecord) {
      return false;  // file and shortcut lists, start and end records shape the chain
    }
    p = r.payload + r.length;
  }
  if (masked) *masked = masks != nullptr;
  // Entries and masks pair up one to one, the folder's two after them.
  return !masks || (masks->length >= Masks && LoadU32(masks->payload + Count) == entries &&
                    masks->length == Masks + 4 * (uint64_t(entries) + FolderMasks));
}

bool FindTableComponents(const uint8_t* table, uint32_t size, TableComponents* found) {
  using namespace table_components;
  LogRecordWalk walk = {table, table + size};
  LogRecord r;
  while (NextLogRecord(&walk, &r)) {
    if (r.tag != TagTableComponents || r.length < Masks) continue;
    uint32_t count = LoadU32(r.payload + Count);
    if ((r.length - Masks) / 4 < uint64_t(count) + FolderMasks) return false;
    found->masks = r.payload + Masks;
    found->count = count;
    found->folderRegistry = LoadU32(found->masks + 4 * count);
    found->folderIni = LoadU32(found->masks + 4 * count + 4);
    found->named = found->folderRegistry | found->folderIni;
    for (uint32_t i = 0; i < count; i++) found->named |= LoadU32(found->masks + 4 * i);
    return true;
  }
  return false;
}

uint32_t FilterRegistryTable(const uint8_t* table, uint32_t size, uint32_t chosen, uint8_t* out) {
  TableComponents c;
  if (!FindTableComponents(table, size, &c)) {
    memcpy(out, table, size);
    return size;
  }
  LogRecordWalk walk = {table, table + size};
  LogRecord r;
  uint8_t* at = out;
  uint32_t entry = 0;
  while (NextLogRecord(&walk, &r)) {
    if (r.tag == TagTableComponents) continue;
    LogEntryWalk w;
    if ((r.tag != TagRegistryKeys && r.tag != TagRegistryValues) || !BeginLogEntries(r, &w)) {
      uint32_t whole = uint32_t(sizeof(RecordHeader) + r.length);
      memcpy(at, r.payload - sizeof(RecordHeader), whole);
      at += whole;
      continue;
    }
    // The header and count come last, once the entries that stay are known.
    uint8_t* record = at;
    uint8_t* p = at + LogListHeaderSize;
    uint32_t kept = 0;
    while (w.left) {
      const uint8_t* from = w.p;
      LogKeyView key;
      LogValueView value;
      if (r.tag == TagRegistryKeys ? !NextRegistryKey(&w, &key) : !NextRegistryValue(&w, &value)) break;
      if (entry < c.count && !AppliesTo(LoadU32(c.masks + 4 * entry), chosen)) {
        entry++;
        continue;
      }
      entry++;
      memcpy(p, from, size_t(w.p - from));
      p += w.p - from;
      kept++;
    }
    if (!kept) continue;
    memcpy(record, r.payload - sizeof(RecordHeader), sizeof(RecordHeader));
    StoreU32(record + 4, uint32_t(p - record - sizeof(RecordHeader)));
    StoreU32(record + sizeof(RecordHeader), kept);
    at = p;
  }
  return uint32_t(at - out);
}

int ParseUninstallLog(const uint8_t* file, uint32_t size, UninstallLog* log) {
  // Zeroes the counters that ParseChain increments. The log keeps the file pointer, so the bytes
  // must outlive it and every record read from it.
  memset(log, 0, sizeof *log);
  log->file = file;
  log->size = size;
  uint32_t image = FindImageEnd(file, size);
  if (!image) return LogNotExecutable;
  return ParseChain(file, size, image, log);
}

int ParseBesideLog(const uint8_t* file, uint32_t size, UninstallLog* log) {
  memset(log, 0, sizeof *log);
  log->file = file;
  log->size = size;
  return ParseChain(file, size, 0, log);
}

bool BesideLogPath(char* out, size_t capacity, const char* uninstallerPath) {
  if (!CopyText(out, capacity, uninstallerPath)) {
    out[0] = 0;
    return false;
  }
  char* name = const_cast<char*>(BaseName(out));
  // Searching from the base name on leaves dots in folder names alone: "C:\App.1\remove" becomes
  // "C:\App.1\remove.dat".
  if (char* dot = strrchr(name, '.')) *dot = 0;
  if (!AppendText(out, capacity, BesideLogExtension)) {
    out[0] = 0;
    return false;
  }
  return true;
}

bool NextLogRecord(LogRecordWalk* walk, LogRecord* record) {
  if (walk->p >= walk->end || !ReadRecordAt(walk->p, walk->end, record, nullptr)) return false;
  walk->p = record->payload + record->length;
  return true;
}

bool OpenInstallation(const UninstallLog& log, uint32_t index, LogRecordWalk* walk) {
  if (index >= log.installations) return false;
  LogRecordWalk all = {log.file + log.chainStart, log.file + log.endOffset};
  LogRecord r;
  uint32_t seen = 0;
  // Holds the offset of the record about to be read, since all.p has already moved past it once
  // NextLogRecord returns.
  const uint8_t* at = all.p;
  while (NextLogRecord(&all, &r)) {
    if (r.tag == TagFileList) {
      // With three installations and index 1, the second FileList sets the start and the third
      // sets the end.
      if (seen == index) walk->p = at;
      if (seen == index + 1) {
        walk->end = at;
        return true;
      }
      seen++;
    }
    at = all.p;
  }
  // The newest installation has no FileList after it, so the end record closes it.
  walk->end = log.file + log.endOffset;
  return seen > index;
}

const char* InstallationText(const UninstallLog& log, uint32_t index, uint32_t which,
                             char* buffer, size_t capacity) {
  LogRecordWalk walk;
  LogRecord r;
  // A capacity of 0 would wrap in capacity - 1 below.
  if (!capacity || !OpenInstallation(log, index, &walk)) return nullptr;
  while (NextLogRecord(&walk, &r)) {
    LogEntryWalk w;
    LogText t;
    if (r.tag != TagUninstallTexts || !BeginLogEntries(r, &w)) continue;
    for (uint32_t i = 0; NextLogText(&w, &t); i++) {
      // Texts vary in length, so the earlier ones must be read to reach this one. An empty text
      // still returns buffer, which callers can tell from null for a missing one.
      if (i != which) continue;
      uint32_t n = t.length < capacity - 1 ? t.length : uint32_t(capacity - 1);
      memcpy(buffer, t.text, n);
      buffer[n] = 0;
      return buffer;
    }
  }
  return nullptr;
}
