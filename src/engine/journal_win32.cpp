// The setup's journal: the open journal file and its records, the rollback and the
// commit at the end, the recovery of an earlier run's journal at the start.
#include <windows.h>

#include <cstring>

#include "archive/archive.h"
#include "archive/state.h"
#include "common/file.h"
#include "common/memory.h"
#include "common/path.h"
#include "common/state.h"
#include "engine/fonts.h"
#include "engine/journal.h"
#include "engine/registration.h"
#include "format/format.h"
#include "format/journal.h"
#include "platform/journal.h"
#include "platform/restart.h"
#include "platform/state.h"

// The journal of this run: its file while open, its path, and the buffer one record is
// encoded in. Owned here alone; the stub runs no constructors, so plain values. The file
// stands apart so that the rest starts as zeros and takes no room in the program file.
static FileHandle JournalFile = InvalidFile;
static struct {
  uint8_t* record;  // JournalRecordHeaderSize + JournalMaxRecord bytes
  char path[PathCapacity];
  char aside[PathCapacity];  // the last file renamed aside
} Journal;

bool JournalOpen() { return JournalFile != InvalidFile; }

void JournalNote(uint16_t kind, const char* a, const char* b, const char* c, uint32_t number, uint32_t number2,
                 const void* data, uint32_t size) {
  if (!JournalOpen()) return;
  JournalRecord r = MakeJournalRecord(kind, a, b, c);
  r.number = number;
  r.number2 = number2;
  r.data = static_cast<const uint8_t*>(data);
  r.dataSize = size;
  uint32_t n = EncodeJournalRecord(Journal.record, JournalRecordHeaderSize + JournalMaxRecord, r);
  if (n) AppendJournal(JournalFile, Journal.record, n);
}

void JournalWithdraw() { JournalNote(JournalWithdrawn, nullptr); }

static uint32_t RootNumber(void* root) { return uint32_t(reinterpret_cast<uintptr_t>(root)); }

void JournalOldValue(void* root, const char* key, const char* name) {
  if (!JournalOpen()) return;
  HKEY k;
  DWORD type = 0, size = 0;
  HeapBlock<uint8_t> old;
  uint32_t oldType = JournalNoValue;
  if (RegOpenKeyExA(HKEY(root), key, 0, KEY_QUERY_VALUE | RegistryView, &k) == ERROR_SUCCESS) {
    if (RegQueryValueExA(k, name, nullptr, &type, nullptr, &size) == ERROR_SUCCESS) {
      // A value too large to keep, or one that cannot be read, is left out of the journal
      // and so not touched by a rollback: never deleted in place of being restored.
      if (size > JournalMaxLargeValue || !Allocate(old.p, size + 1) ||
          RegQueryValueExA(k, name, nullptr, &type, old.get(), &size) != ERROR_SUCCESS) {
        RegCloseKey(k);
        return;
      }
      oldType = type;
    }
    RegCloseKey(k);
  }
  if (oldType != JournalNoValue && size > JournalMaxData) {
    // Kept in parts after a record that names the value and its size.
    uint8_t total[4];
    StoreU32(total, size);
    JournalNote(JournalLargeValue, key, name ? name : "", nullptr, RootNumber(root), oldType, total, 4);
    for (uint32_t at = 0; at < size; at += JournalMaxData)
      JournalNote(JournalValuePart, nullptr, nullptr, nullptr, at, 0, old.get() + at,
                  size - at < JournalMaxData ? size - at : JournalMaxData);
    return;
  }
  JournalNote(JournalRegistryValue, key, name ? name : "", nullptr, RootNumber(root), oldType, old.get(),
              oldType == JournalNoValue ? 0 : size);
}

void JournalNewKeys(void* root, const char* key) {
  if (!JournalOpen()) return;
  HKEY k;
  if (RegOpenKeyExA(HKEY(root), key, 0, KEY_READ | RegistryView, &k) == ERROR_SUCCESS) {
    RegCloseKey(k);
    return;
  }
  char prefix[JournalMaxText + 1];
  if (!CopyText(prefix, sizeof prefix, key)) return;
  bool missing = false;
  for (char* at = prefix;; at++) {
    if (*at != '\\' && *at) continue;
    char was = *at;
    *at = 0;
    if (!missing && RegOpenKeyExA(HKEY(root), prefix, 0, KEY_READ | RegistryView, &k) == ERROR_SUCCESS) {
      RegCloseKey(k);
    } else {
      missing = true;  // every level below a missing one is missing too
      JournalNote(JournalRegistryKey, prefix, nullptr, nullptr, RootNumber(root));
    }
    *at = was;
    if (!was) break;
  }
}

void JournalOldIni(const char* file, const char* section, const char* key) {
  if (!JournalOpen()) return;
  if (GetFileAttributesA(file) == INVALID_FILE_ATTRIBUTES) {
    JournalNote(JournalPlaced, file);
    JournalNote(JournalIniValue, file, section, key, 0);
    return;
  }
  // A default no value can have tells an absent key from an empty one.
  static const char Absent[] = "\x01";
  char old[JournalMaxText + 1];
  GetPrivateProfileStringA(section, key, Absent, old, sizeof old, file);
  bool had = strcmp(old, Absent) != 0;
  JournalNote(JournalIniValue, file, section, key, had ? 1 : 0, 0, old, had ? uint32_t(strlen(old)) : 0);
}

// Renames an existing file aside in its own folder: its name with ".$$R" (to .$$Z while
// that is taken) added. The record comes first and is withdrawn when the name was taken.
static bool MoveAside(const char* path) {
  char* aside = Journal.aside;
  if (!CopyText(aside, PathCapacity, path) || !AppendText(aside, PathCapacity, ".$$R")) return false;
  size_t n = strlen(aside);
  for (char c = 'R'; c <= 'Z'; c++) {
    aside[n - 1] = c;
    JournalNote(JournalAside, path, aside);
    if (MoveFileA(path, aside)) return true;
    DWORD error = GetLastError();
    JournalWithdraw();
    if (error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS) return false;
  }
  return false;
}

bool JournalBeforeWrite(const char* path) {
  if (!JournalOpen()) return true;
  if (GetFileAttributesA(path) == INVALID_FILE_ATTRIBUTES) {
    JournalNote(JournalPlaced, path);
    return true;
  }
  return MoveAside(path);
}

bool JournalReplaceAside(const char* path) { return JournalOpen() && IsNT && MoveAside(path); }

const char* JournalLastAside() { return Journal.aside; }

int ScheduleOnRestartJournaled(const char* newName, const char* existing) {
  if (JournalOpen() && !IsNT) {
    // The 95 family's list is a file of the Windows folder: a new one goes with the rollback.
    char ini[PathCapacity];
    UINT n = GetWindowsDirectoryA(ini, sizeof ini);
    if (n && n < sizeof ini && AddTrailingBackslash(ini, sizeof ini) && AppendText(ini, sizeof ini, "WININIT.INI") &&
        GetFileAttributesA(ini) == INVALID_FILE_ATTRIBUTES)
      JournalNote(JournalPlaced, ini);
  }
  JournalNote(JournalRestart, existing, newName);
  int done = ScheduleOnRestart(newName, existing);
  if (!done) JournalWithdraw();
  return done;
}

// ---- The end: rollback or commit --------------------------------------------------------

UndoReport JournalReport;

static void Noted(const char* what, const char* path) {
  if (JournalReport) JournalReport(what, path);
}

static bool RemoveFont(const char* path, const char*) {
  RemoveFontResourceA(path);
  return true;
}

static bool AddFont(const char* path) {
  if (AddFontResourceA(path)) SendMessageTimeoutA(HWND_BROADCAST, WM_FONTCHANGE, 0, 0, SMTO_NORMAL, 5000, nullptr);
  return true;
}

// The component at path through the engine's own registration, which works on TargetPath.
static bool Registration(const char* path, int32_t registerFlag) {
  if (!CopyText(TargetPath, PathCapacity, path)) return false;
  RegisterComponent(registerFlag);
  return true;
}
static bool Unregister(const char* path) { return Registration(path, 0); }
static bool RegisterAgain(const char* path) { return Registration(path, 1); }

// Reads a whole journal file into a heap block; its size in *size.
static uint8_t* ReadJournal(const char* path, uint32_t* size) {
  FileOwner f(FileOpenRead(path));
  if (!f.valid()) return nullptr;
  uint32_t n = FileSize(f.h);
  uint8_t* bytes = nullptr;
  if (n == 0xFFFFFFFFu || !Allocate(bytes, n + 1)) return nullptr;
  if (n && FileRead(f.h, bytes, n)) {
    Release(bytes);
    return nullptr;
  }
  *size = n;
  return bytes;
}

// Acts on the journal at path (undo or commit) and deletes it.
static void Settle(const char* path, bool success) {
  uint32_t size = 0;
  uint8_t* bytes = ReadJournal(path, &size);
  if (bytes) {
    UndoActions actions;
    SystemUndoActions(&actions);
    actions.removeFont = RemoveFont;
    actions.unregisterComponent = Unregister;
    actions.registerComponent = RegisterAgain;
    actions.addFont = AddFont;
    actions.note = Noted;
    // A folder that is the current directory cannot be removed: the walk runs from the
    // Windows folder, which it never removes.
    char windows[PathCapacity];
    UINT n = GetWindowsDirectoryA(windows, sizeof windows);
    if (n && n < sizeof windows) SetCurrentDirectoryA(windows);
    if (success) {
      CommitJournal(bytes, size, actions);
    } else {
      uint32_t slots = size / (JournalRecordHeaderSize + JournalFixedPayload) + 1;
      HeapBlock<uint32_t> offsets(slots * sizeof(uint32_t));
      if (offsets) UndoJournal(bytes, size, actions, offsets.get(), slots);
    }
    Release(bytes);
  }
  DeleteFileA(path);
}

// The product's journal place: the uninstall key's name, else the setup program's
// identity (the rolling checksum of its path).
static bool ProductJournalPath(char* out) {
  const char* product = LanguageText(language_block::ProductName);
  char name[32];
  if (!product || !*product) {
    wsprintfA(name, "setup-%08X", unsigned(ProgramIdentity));
    product = name;
  }
  // Where the uninstall entry goes decides: the machine's for all-users and for a setup
  // that asked its scope and installs for everyone, never for a per-user one.
  bool asked = Archive.setupInfo && (LoadU32(Archive.setupInfo + setup_info::Flags2) & Setup2ScopeAsk);
  bool machine = IsNT && !PerUserInstall && ((CurrentLanguageFlags() & LangAllUsers) || asked);
  return JournalPathFor(out, product, machine);
}

bool BeginJournal() {
  // Opened once per run: the destination page may have begun it with the folder.
  if (JournalOpen()) return true;
  if (!ProductJournalPath(Journal.path)) return false;
  if (GetFileAttributesA(Journal.path) != INVALID_FILE_ATTRIBUTES) {
    Noted("completing the rollback of an earlier run", Journal.path);
    Settle(Journal.path, false);
  }
  if (!Journal.record && !Allocate(Journal.record, JournalRecordHeaderSize + JournalMaxRecord)) return false;
  JournalFile = CreateJournalFile(Journal.path);
  if (!JournalOpen()) return false;
  uint8_t header[JournalHeaderSize];
  StoreJournalHeader(header);
  if (AppendJournal(JournalFile, header, sizeof header) != 0) {
    FileClose(JournalFile);
    JournalFile = InvalidFile;
    DeleteFileA(Journal.path);
    return false;
  }
  return true;
}

void EndJournal(bool success) {
  if (!JournalOpen()) return;
  FileClose(JournalFile);
  JournalFile = InvalidFile;
  if (!success) Noted("rolling back the installation", Journal.path);
  Settle(Journal.path, success);
  Journal.path[0] = 0;
}
