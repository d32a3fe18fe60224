// The installation journal: records read back as written; a walk undoes the valid part
// in reverse order and nothing after the first damaged record; a commit deletes only the
// renamed-aside files that were not withdrawn.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "common/checksum.h"
#include "format/format.h"
#include "format/journal.h"

namespace {

// What the walk asked for, one line per action.
std::vector<std::string>* Calls;
std::vector<std::string> Present;  // what exists for the walk

void Call(const std::string& s) { Calls->push_back(s); }
bool DeleteFile(const char* p) { Call(std::string("delete ") + p); return true; }
bool RenameBack(const char* t, const char* a) { Call(std::string("back ") + a + " > " + t); return true; }
bool Discard(const char* a) { Call(std::string("discard ") + a); return true; }
bool RemoveFolder(const char* p) { Call(std::string("rmdir ") + p); return true; }
bool RemoveKey(uint32_t root, const char* k) { Call("key " + std::to_string(root) + " " + k); return true; }
bool RestoreValue(uint32_t root, const char* k, const char* n, uint32_t type, const uint8_t* d, uint32_t size) {
  Call("value " + std::to_string(root) + " " + k + " [" + n + "] " +
       (type == JournalNoValue ? std::string("none") : std::to_string(type) + " " + std::string(reinterpret_cast<const char*>(d), size)));
  return true;
}
bool RestoreIni(const char* f, const char* s, const char* k, const char* v) {
  Call(std::string("ini ") + f + " " + s + " " + k + " " + (v ? v : "(none)"));
  return true;
}
bool RemoveFont(const char* p, const char* n) { Call(std::string("font ") + p + " " + n); return true; }
bool Unregister(const char* p) { Call(std::string("unregister ") + p); return true; }
bool Unschedule(const char* e, const char* n) { Call(std::string("unschedule ") + e + " > " + n); return true; }
bool CutLog(const char* p, uint32_t length, const uint8_t* tail, uint32_t size) {
  Call(std::string("cut ") + p + " " + std::to_string(length) + " " + std::string(reinterpret_cast<const char*>(tail), size));
  return true;
}
bool RegisterAgain(const char* p) { Call(std::string("register ") + p); return true; }
bool AddFont(const char* p) { Call(std::string("add font ") + p); return true; }
bool Exists(const char* p) {
  for (const std::string& s : Present)
    if (s == p) return true;
  return false;
}

UndoActions Recording() {
  UndoActions a{};
  a.deleteFile = DeleteFile;
  a.renameBack = RenameBack;
  a.discard = Discard;
  a.removeFolder = RemoveFolder;
  a.removeKey = RemoveKey;
  a.restoreValue = RestoreValue;
  a.restoreIni = RestoreIni;
  a.removeFont = RemoveFont;
  a.unregisterComponent = Unregister;
  a.unschedule = Unschedule;
  a.cutLog = CutLog;
  a.exists = Exists;
  a.registerComponent = RegisterAgain;
  a.addFont = AddFont;
  return a;
}

struct Journal {
  std::vector<uint8_t> bytes = std::vector<uint8_t>(JournalHeaderSize);
  std::vector<size_t> starts;  // each record's offset
  Journal() { StoreJournalHeader(bytes.data()); }
  Journal& Add(JournalRecord r) {
    std::vector<uint8_t> out(JournalRecordHeaderSize + JournalMaxRecord);
    uint32_t n = EncodeJournalRecord(out.data(), uint32_t(out.size()), r);
    EXPECT_NE(n, 0u);
    starts.push_back(bytes.size());
    bytes.insert(bytes.end(), out.begin(), out.begin() + n);
    return *this;
  }
  Journal& Add(uint16_t kind, const char* a, const char* b = nullptr, const char* c = nullptr, uint32_t number = 0,
               uint32_t number2 = 0, const char* data = nullptr) {
    JournalRecord r = MakeJournalRecord(kind, a, b, c);
    r.number = number;
    r.number2 = number2;
    r.data = reinterpret_cast<const uint8_t*>(data);
    r.dataSize = data ? uint32_t(strlen(data)) : 0;
    return Add(r);
  }
};

// The journal of an installation that got far: every kind once.
Journal Full() {
  Journal j;
  j.Add(JournalFolder, "C:\\P")
      .Add(JournalTemporary, "C:\\P\\a.$$A")
      .Add(JournalPlaced, "C:\\P\\a.exe", "C:\\P\\a.$$A")
      .Add(JournalTemporary, "C:\\P\\b.$$A")
      .Add(JournalWithdrawn, nullptr)  // b.$$A was taken: not ours
      .Add(JournalAside, "C:\\P\\c.txt", "C:\\P\\c.txt.$$R")
      .Add(JournalRegistryKey, "Software\\V", nullptr, nullptr, 0x80000001u)
      .Add(JournalRegistryValue, "Software\\V", "Dir", nullptr, 0x80000001u, JournalNoValue)
      .Add(JournalRegistryValue, "Software\\S", "n", nullptr, 0x80000002u, 4, "\x01\x00\x00")
      .Add(JournalIniValue, "C:\\w.ini", "S", "K", 1, 0, "old")
      .Add(JournalIniValue, "C:\\w.ini", "S", "N", 0)
      .Add(JournalFont, "C:\\F\\f.ttf", "F (TrueType)")
      .Add(JournalComponent, "C:\\P\\c.dll")
      .Add(JournalRestart, "C:\\P\\d.$$A", "C:\\P\\d.dll")
      .Add(JournalLogAppend, "C:\\P\\uninstall.exe", nullptr, nullptr, 4096, 0, "ENDTAIL!");
  return j;
}

const std::vector<std::string> FullUndone = {
    "cut C:\\P\\uninstall.exe 4096 ENDTAIL!",
    "unschedule C:\\P\\d.$$A > C:\\P\\d.dll",
    "unregister C:\\P\\c.dll",
    "font C:\\F\\f.ttf F (TrueType)",
    "ini C:\\w.ini S N (none)",
    "ini C:\\w.ini S K old",
    "value 2147483650 Software\\S [n] 4 \x01",
    "value 2147483649 Software\\V [Dir] none",
    "key 2147483649 Software\\V",
    "back C:\\P\\c.txt.$$R > C:\\P\\c.txt",
    "delete C:\\P\\a.exe",
    "rmdir C:\\P",
};

JournalWalk Undo(std::vector<uint8_t> bytes, std::vector<std::string>* calls) {
  Calls = calls;
  std::vector<uint32_t> scratch(bytes.size() / 8 + 1);
  return UndoJournal(bytes.data(), bytes.size(), Recording(), scratch.data(), uint32_t(scratch.size()));
}

TEST(Journal, UndoesEveryKindInReverseOrderAndSkipsWithdrawn) {
  Present = {"C:\\P\\a.exe", "C:\\P\\c.txt.$$R", "C:\\P\\b.$$A"};
  Journal j = Full();
  std::vector<std::string> calls;
  JournalWalk w = Undo(j.bytes, &calls);
  EXPECT_EQ(w.status, JournalEnd);
  EXPECT_EQ(w.records, j.starts.size());
  EXPECT_EQ(calls, FullUndone);  // b.$$A exists but was withdrawn: never deleted
}

TEST(Journal, PlacedFileWhoseRenameNeverHappenedLeavesTheTargetAlone) {
  // Killed between the record and the rename: the temporary is still there, and the
  // file at the target (someone else's, or none) stays.
  Present = {"C:\\P\\a.exe", "C:\\P\\a.$$A"};
  Journal j;
  j.Add(JournalPlaced, "C:\\P\\a.exe", "C:\\P\\a.$$A").Add(JournalAside, "C:\\P\\x", "C:\\P\\x.$$R");
  std::vector<std::string> calls;
  Undo(j.bytes, &calls);
  EXPECT_EQ(calls, std::vector<std::string>{"delete C:\\P\\a.$$A"});  // x.$$R absent: x never moved
}

TEST(Journal, CommitDiscardsTheAsidesThatWereNotWithdrawn) {
  Present = {"C:\\P\\c.txt.$$R", "C:\\P\\d.$$R", "C:\\P\\e.$$S"};
  Journal j;
  j.Add(JournalAside, "C:\\P\\c.txt", "C:\\P\\c.txt.$$R")
      .Add(JournalAside, "C:\\P\\d", "C:\\P\\d.$$R")
      .Add(JournalWithdrawn, nullptr)
      .Add(JournalPlaced, "C:\\P\\a", "C:\\P\\a.$$A")
      .Add(JournalAside, "C:\\P\\e", "C:\\P\\e.$$S");
  std::vector<std::string> calls;
  Calls = &calls;
  JournalWalk w = CommitJournal(j.bytes.data(), j.bytes.size(), Recording());
  EXPECT_EQ(w.status, JournalEnd);
  EXPECT_EQ(calls, (std::vector<std::string>{"discard C:\\P\\c.txt.$$R", "discard C:\\P\\e.$$S"}));
}

// A journal cut anywhere (a write the killed run did not finish) undoes exactly the
// records that are whole.
TEST(Journal, CutAnywhereUndoesTheWholeRecordsOnly) {
  Present = {"C:\\P\\a.exe", "C:\\P\\c.txt.$$R"};
  Journal j = Full();
  for (size_t cut = 0; cut < j.bytes.size(); cut++) {
    std::vector<uint8_t> part(j.bytes.begin(), j.bytes.begin() + cut);
    std::vector<std::string> calls;
    JournalWalk w = Undo(part, &calls);
    size_t whole = 0;
    while (whole < j.starts.size() && (whole + 1 < j.starts.size() ? j.starts[whole + 1] : j.bytes.size()) <= cut) whole++;
    if (cut < JournalHeaderSize) {
      EXPECT_EQ(w.status, JournalBadHeader) << cut;
      EXPECT_TRUE(calls.empty()) << cut;
      continue;
    }
    EXPECT_EQ(w.records, whole) << cut;
    bool boundary = std::find(j.starts.begin(), j.starts.end(), cut) != j.starts.end();
    EXPECT_EQ(w.status, boundary ? JournalEnd : JournalCut) << cut;
  }
}

// Damage in the middle: the walk stops at it, undoes what came before, never what
// follows, and says why.
struct Damage {
  const char* name;
  void (*apply)(std::vector<uint8_t>& b, size_t at);  // at = the damaged record's offset
  int status;
};

void Reseal(std::vector<uint8_t>& b, size_t at) {
  uint32_t length = LoadU32(&b[at + 4]);
  StoreU32(&b[at + 8], RollingChecksum(0, &b[at + JournalRecordHeaderSize], length));
}

const Damage Damages[] = {
    {"unknown kind", [](std::vector<uint8_t>& b, size_t at) { b[at] = 0x77; }, JournalUnknownKind},
    {"kind zero", [](std::vector<uint8_t>& b, size_t at) { b[at] = 0; }, JournalUnknownKind},
    {"reserved bits", [](std::vector<uint8_t>& b, size_t at) { b[at + 2] = 1; }, JournalBadLength},
    {"length below the fixed part", [](std::vector<uint8_t>& b, size_t at) { StoreU32(&b[at + 4], 3); }, JournalBadLength},
    {"length beyond any record", [](std::vector<uint8_t>& b, size_t at) { StoreU32(&b[at + 4], 0x7FFFFFFF); },
     JournalBadLength},
    {"length past the end", [](std::vector<uint8_t>& b, size_t at) { StoreU32(&b[at + 4], uint32_t(b.size())); },
     JournalCut},
    {"flipped payload byte", [](std::vector<uint8_t>& b, size_t at) { b[at + JournalRecordHeaderSize + 9] ^= 1; },
     JournalBadChecksum},
    {"text longer than the payload",
     [](std::vector<uint8_t>& b, size_t at) {
       b[at + JournalRecordHeaderSize + 8] = 0xFF;
       b[at + JournalRecordHeaderSize + 9] = 0x01;
       Reseal(b, at);
     },
     JournalBadLength},
    {"NUL inside a text",
     [](std::vector<uint8_t>& b, size_t at) {
       b[at + JournalRecordHeaderSize + 11] = 0;
       Reseal(b, at);
     },
     JournalBadLength},
};

TEST(Journal, DamagedRecordEndsTheValidPart) {
  Present = {"C:\\P\\a.exe", "C:\\P\\c.txt.$$R"};
  Journal j = Full();
  const size_t damaged = 5;  // the aside of c.txt: the first five records are valid
  for (const Damage& d : Damages) {
    std::vector<uint8_t> b = j.bytes;
    d.apply(b, j.starts[damaged]);
    std::vector<std::string> calls;
    JournalWalk w = Undo(b, &calls);
    EXPECT_EQ(w.status, d.status) << d.name;
    EXPECT_EQ(w.records, damaged) << d.name;
    EXPECT_EQ(calls, (std::vector<std::string>{"delete C:\\P\\a.exe", "rmdir C:\\P"})) << d.name;
  }
}

TEST(Journal, ForeignHeaderActsOnNothing) {
  Journal j = Full();
  for (size_t at : {size_t(0), size_t(4)}) {
    std::vector<uint8_t> b = j.bytes;
    b[at] ^= 0x20;
    std::vector<std::string> calls;
    EXPECT_EQ(Undo(b, &calls).status, JournalBadHeader);
    EXPECT_TRUE(calls.empty());
  }
}

TEST(Journal, ComponentsAndFontsThatWereThereComeBackAfterTheirOldFiles) {
  // A replaced component and font: the new one's registration and font entry go first,
  // then the new files, then the old files come back, then they are registered again.
  // A file that is not there (the walk's target gone) is not registered.
  Present = {"C:\\P\\c.dll", "C:\\P\\c.dll.$$R", "C:\\F\\f.ttf", "C:\\F\\f.ttf.$$R"};
  Journal j;
  j.Add(JournalRegisterAgain, "C:\\P\\c.dll")
      .Add(JournalAside, "C:\\P\\c.dll", "C:\\P\\c.dll.$$R")
      .Add(JournalPlaced, "C:\\P\\c.dll", "C:\\P\\c.$$A")
      .Add(JournalComponent, "C:\\P\\c.dll")
      .Add(JournalFontAgain, "C:\\F\\f.ttf")
      .Add(JournalAside, "C:\\F\\f.ttf", "C:\\F\\f.ttf.$$R")
      .Add(JournalPlaced, "C:\\F\\f.ttf", "C:\\F\\f.$$A")
      .Add(JournalFont, "C:\\F\\f.ttf", "F (TrueType)")
      .Add(JournalRegisterAgain, "C:\\P\\gone.dll")
      .Add(JournalFontAgain, "C:\\F\\gone.ttf");
  std::vector<std::string> calls;
  JournalWalk w = Undo(j.bytes, &calls);
  EXPECT_EQ(w.status, JournalEnd);
  EXPECT_EQ(calls, (std::vector<std::string>{
                       "font C:\\F\\f.ttf F (TrueType)", "delete C:\\F\\f.ttf",
                       "back C:\\F\\f.ttf.$$R > C:\\F\\f.ttf", "add font C:\\F\\f.ttf",
                       "unregister C:\\P\\c.dll", "delete C:\\P\\c.dll",
                       "back C:\\P\\c.dll.$$R > C:\\P\\c.dll", "register C:\\P\\c.dll"}));
}

// An old value larger than a record's data: a record that names it, then its parts.
Journal& AddLargeValue(Journal& j, const std::string& value, uint32_t partSize = JournalMaxData) {
  uint8_t total[4];
  StoreU32(total, uint32_t(value.size()));
  JournalRecord r = MakeJournalRecord(JournalLargeValue, "Software\\L", "Big");
  r.number = 0x80000001u;
  r.number2 = 3;
  r.data = total;
  r.dataSize = 4;
  j.Add(r);
  for (size_t at = 0; at < value.size(); at += partSize) {
    JournalRecord p = MakeJournalRecord(JournalValuePart, nullptr);
    p.number = uint32_t(at);
    p.data = reinterpret_cast<const uint8_t*>(value.data()) + at;
    p.dataSize = uint32_t(std::min<size_t>(partSize, value.size() - at));
    j.Add(p);
  }
  return j;
}

std::string LargeValue(size_t n) {
  std::string v(n, 0);
  uint32_t seed = 7;
  for (char& c : v) c = char((seed = seed * 1103515245 + 12345) >> 24);
  return v;
}

TEST(Journal, LargeOldValueIsPutTogetherFromItsPartsAndRestoredWhole) {
  // Three sizes: just over one record's data, several whole parts, a last short part.
  for (size_t n : {size_t(JournalMaxData) + 1, size_t(JournalMaxData) * 3, size_t(100000)}) {
    const std::string value = LargeValue(n);
    Present = {};
    Journal j;
    j.Add(JournalFolder, "C:\\P");
    AddLargeValue(j, value).Add(JournalRegistryValue, "Software\\L", "Small", nullptr, 0x80000001u, JournalNoValue);
    std::vector<std::string> calls;
    JournalWalk w = Undo(j.bytes, &calls);
    EXPECT_EQ(w.status, JournalEnd);
    EXPECT_EQ(calls, (std::vector<std::string>{"value 2147483649 Software\\L [Small] none",
                                               "value 2147483649 Software\\L [Big] 3 " + value, "rmdir C:\\P"}))
        << n;
  }
}

TEST(Journal, LargeOldValueWhosePartsAreNotAllThereIsLeftAlone) {
  // The value is written after its last part: a journal cut before that, or parts that
  // do not follow on, never restore (or delete) it. The records before it are undone.
  const std::string value = LargeValue(size_t(JournalMaxData) * 2 + 10);
  Present = {};
  Journal whole;
  whole.Add(JournalFolder, "C:\\P");
  AddLargeValue(whole, value);
  for (size_t part = 2; part < whole.starts.size(); part++) {  // cut right after part 1, 2
    std::vector<uint8_t> cut(whole.bytes.begin(), whole.bytes.begin() + whole.starts[part]);
    std::vector<std::string> calls;
    Undo(cut, &calls);
    EXPECT_EQ(calls, std::vector<std::string>{"rmdir C:\\P"}) << part;
  }
  // Parts of 1,000 bytes with the second one missing: a gap at offset 1,000.
  Journal gap;
  gap.Add(JournalFolder, "C:\\P");
  AddLargeValue(gap, value, 1000);
  std::vector<uint8_t> b(gap.bytes.begin(), gap.bytes.begin() + gap.starts[3]);
  b.insert(b.end(), gap.bytes.begin() + gap.starts[4], gap.bytes.end());
  std::vector<std::string> calls;
  JournalWalk w = Undo(b, &calls);
  EXPECT_EQ(w.status, JournalEnd);
  EXPECT_EQ(calls, std::vector<std::string>{"rmdir C:\\P"});
  // A size beyond what the journal keeps: reported, not restored.
  Journal huge;
  uint8_t total[4];
  StoreU32(total, JournalMaxLargeValue + 1);
  JournalRecord r = MakeJournalRecord(JournalLargeValue, "Software\\L", "Big");
  r.number = 0x80000001u;
  r.data = total;
  r.dataSize = 4;
  huge.Add(r);
  calls.clear();
  Undo(huge.bytes, &calls);
  EXPECT_TRUE(calls.empty());
}

TEST(Journal, EncodingRefusesTextsAndDataBeyondTheirLimits) {
  std::string longText(JournalMaxText + 1, 'x');
  uint8_t out[JournalRecordHeaderSize + JournalMaxRecord];
  EXPECT_EQ(EncodeJournalRecord(out, sizeof out, MakeJournalRecord(JournalPlaced, longText.c_str())), 0u);
  JournalRecord r = MakeJournalRecord(JournalLogAppend, "x");
  std::vector<uint8_t> data(JournalMaxData + 1);
  r.data = data.data();
  r.dataSize = uint32_t(data.size());
  EXPECT_EQ(EncodeJournalRecord(out, sizeof out, r), 0u);
  EXPECT_EQ(EncodeJournalRecord(out, 20, MakeJournalRecord(JournalPlaced, "C:\\a")), 0u);  // no room
  longText.pop_back();
  EXPECT_NE(EncodeJournalRecord(out, sizeof out, MakeJournalRecord(JournalPlaced, longText.c_str())), 0u);
}

}  // namespace
