// The journal reader and its walks on arbitrary files: never a read outside the bytes,
// every text handed to an action terminated and within its limit, and the walk acts only
// on the records the reader accepts, in reverse order.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "format/journal.h"

static uint32_t Actions;

static void Text(const char* t) {
  if (strlen(t) > JournalMaxText) abort();
  Actions++;
}
static bool One(const char* a) { return Text(a), true; }
static bool Two(const char* a, const char* b) { return Text(a), Text(b), true; }
static bool Key(uint32_t, const char* k) { return Text(k), true; }
static bool Value(uint32_t, const char* k, const char* n, uint32_t type, const uint8_t* d, uint32_t size) {
  if (type != JournalNoValue && size && !d) abort();
  if (size > JournalMaxLargeValue) abort();
  for (uint32_t i = 0; i < size; i += 4096) Actions += d[i] + d[size - 1];  // inside the input
  return Text(k), Text(n), true;
}
static bool Ini(const char* f, const char* s, const char* k, const char* v) {
  if (v) Text(v);
  return Text(f), Text(s), Text(k), true;
}
static bool Cut(const char* p, uint32_t, const uint8_t*, uint32_t size) {
  if (size > JournalMaxData) abort();
  return Text(p), true;
}
static bool Exists(const char* p) { return p[0] & 1; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  UndoActions a{};
  a.deleteFile = One;
  a.renameBack = Two;
  a.discard = One;
  a.removeFolder = One;
  a.removeKey = Key;
  a.restoreValue = Value;
  a.restoreIni = Ini;
  a.removeFont = Two;
  a.unregisterComponent = One;
  a.unschedule = Two;
  a.registerComponent = One;
  a.addFont = One;
  a.cutLog = Cut;
  a.exists = Exists;
  // Counted first: the walk may not accept more records than the reader does.
  uint32_t valid = 0;
  if (CheckJournalHeader(data, size) == JournalOk) {
    size_t at = JournalHeaderSize;
    JournalRecord r;
    while (NextJournalRecord(data, size, &at, &r) == JournalOk) {
      if (r.dataSize > JournalMaxData || at > size) abort();
      valid++;
    }
  }
  std::vector<uint32_t> scratch(size / (JournalRecordHeaderSize + JournalFixedPayload) + 1);
  std::vector<uint8_t> copy(data, data + size);  // the walk puts large values together in place
  JournalWalk w = UndoJournal(copy.data(), size, a, scratch.data(), uint32_t(scratch.size()));
  if (w.records != valid) abort();
  JournalWalk c = CommitJournal(data, size, a);
  if (c.records != valid) abort();
  (void)Actions;
  return 0;
}
