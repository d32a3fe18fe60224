#include "engine/components.h"

#include <windows.h>

#include <cstring>

#include "archive/archive.h"
#include "archive/state.h"
#include "common/file.h"
#include "common/memory.h"
#include "common/state.h"
#include "common/path.h"
#include "engine/items.h"
#include "engine/journal.h"
#include "engine/state.h"
#include "engine/target.h"
#include "format/features.h"
#include "format/uninstall_log.h"
#include "platform/hooks.h"
#include "platform/wow64.h"

namespace {

// The log of an earlier installation in the uninstaller's place for the current folder:
// the file beside the uninstaller, else the uninstaller's own end.
bool ReadEarlierLog(HeapBlock<uint8_t>& bytes, UninstallLog* log) {
  ItemEntry* e = FirstItem;
  uint32_t i = 0;
  for (; e && i < CurrentItemCount && !HasUninstallerMark(e->status); i++) e = NextItem(e);
  if (!e || i == CurrentItemCount) return false;
  ResolveTarget(e);
  if (!*TargetPath) return false;
  char beside[PathCapacity];
  for (int place = 0; place < 2; place++) {
    if (place == 0 && !BesideLogPath(beside, sizeof beside, TargetPath)) continue;
    FileOwner f(FileOpenRead(place == 0 ? beside : TargetPath));
    if (!f.valid()) continue;
    uint32_t size = FileSize(f.h);
    constexpr uint32_t Largest = 64u << 20;  // an uninstaller with its logs
    if (size == 0xFFFFFFFFu || size > Largest) continue;
    Release(bytes.p);
    if (!Allocate(bytes.p, size ? size : 1) || FileRead(f.h, bytes.get(), size) != 0) continue;
    int r = place == 0 ? ParseBesideLog(bytes.get(), size, log) : ParseUninstallLog(bytes.get(), size, log);
    if (r == LogParsed) return true;
  }
  return false;
}

}  // namespace

// The ids the newest installation of the log chose (TagChosenComponents), as a mask of
// the current table; false when no installation recorded any.
static bool LoggedChoice(const UninstallLog& log, uint32_t* mask) {
  for (uint32_t k = log.installations; k-- > 0;) {
    LogRecordWalk walk;
    LogRecord r;
    if (!OpenInstallation(log, k, &walk)) continue;
    while (NextLogRecord(&walk, &r)) {
      LogEntryWalk entries;
      if (r.tag != TagChosenComponents || !BeginLogEntries(r, &entries)) continue;
      uint32_t found = 0;
      LogText id;
      while (entries.left && NextLogText(&entries, &id)) {
        int32_t i = FindComponent(id.text, id.length);
        if (i >= 0) found |= 1u << i;  // one the product no longer has is passed over
      }
      *mask = found;
      return true;
    }
  }
  return false;
}

// Every entry point stops first in a program built without components
// (format/features.h), so that nothing they reach is linked into it.
bool EarlierChoice(uint32_t* mask) {
  if (!WithComponents) return false;
  const ComponentView* v = CurrentComponents();
  HeapBlock<uint8_t> bytes;
  UninstallLog log;
  return v && ReadEarlierLog(bytes, &log) && LoggedChoice(log, mask);
}

namespace {

// The components an earlier installation chose that this run drops, and whose files it
// removed (their folders go once the installation has succeeded).
uint32_t DroppedComponents;

// Whether any installation of the log lists the file or folder at path as its own plain
// entry (shared files, fonts and self-registered ones keep their counts and stay).
bool ListedInLog(const UninstallLog& log, const char* base, const char* path) {
  constexpr uint8_t Counted = 1 | 2 | 4;  // shared, font, self-registered
  for (uint32_t k = 0; k < log.installations; k++) {
    LogRecordWalk walk;
    LogRecord r;
    if (!OpenInstallation(log, k, &walk)) continue;
    while (NextLogRecord(&walk, &r)) {
      LogEntryWalk entries;
      if (r.tag != TagFileList || !BeginLogEntries(r, &entries)) continue;
      LogFileView f;
      char full[PathCapacity];
      while (entries.left && NextFileEntry(&entries, &f))
        if (!(f.attributes & Counted) && ComposeLogPath(full, sizeof full, base, f.folder, f.name) == 0 &&
            lstrcmpiA(full, path) == 0)
          return true;
    }
  }
  return false;
}

// Items of a dropped component: it was chosen before, none of the item's components is now.
bool OfDroppedComponent(const uint8_t* masks, uint32_t index, const ItemEntry* e) {
  if (!masks || !(e->extraFlags & NotChosen) || (e->flags & BesideSetup) || !(e->flags & OsClass)) return false;
  return (ItemComponentMask(masks, index) & DroppedComponents) != 0;
}

void LogRemoved(const char* what, const char* path) {
  if (!Hooks.logLine) return;
  char line[PathCapacity + 64];
  if (CopyText(line, sizeof line, what) && AppendText(line, sizeof line, path)) Hooks.logLine(line);
}

// Renamed aside in the journal, so a failed installation puts it back; without a
// journal (or on the 95 family) it goes now.
void RemoveListed(const char* path) {
  if (GetFileAttributesA(path) == INVALID_FILE_ATTRIBUTES) return;
  if (JournalReplaceAside(path) || DeleteFileA(path))
    LogRemoved("removed with a dropped component: ", path);
  else
    LogRemoved("not removed (in use): ", path);
}

bool SameName(LogText logged, const char* name) {
  return *name && strlen(name) == logged.length && _strnicmp(logged.text, name, logged.length) == 0;
}

// The earlier installations' shortcuts of the item's names (start menu or desktop): a
// chosen item of the same name makes its own again at the end of the run.
void RemoveShortcuts(const UninstallLog& log, const ItemEntry* e) {
  const char* menu = ItemString(e, ItemStartMenuName);
  const char* desktop = ItemString(e, ItemDesktopName);
  if (!*menu && !*desktop) return;
  for (uint32_t k = 0; k < log.installations; k++) {
    LogRecordWalk walk;
    LogRecord r;
    if (!OpenInstallation(log, k, &walk)) continue;
    while (NextLogRecord(&walk, &r)) {
      LogEntryWalk entries;
      if (r.tag != TagShortcutList || !BeginLogEntries(r, &entries)) continue;
      LogShortcutView link;
      char full[PathCapacity];
      while (entries.left && NextShortcutEntry(&entries, &link)) {
        if (!IsUsableShortcutEntry(link) || !(SameName(link.name, menu) || SameName(link.name, desktop))) continue;
        if (ComposeLogPath(full, sizeof full, "", link.folder, link.name) == 0) RemoveListed(full);
        if (link.actualFolder.length && ComposeLogPath(full, sizeof full, "", link.actualFolder, link.name) == 0)
          RemoveListed(full);
      }
    }
  }
}

// The entries of the current registry table (in its order) that the dropped components
// leave: each of a dropped component, of none chosen now, and listed by the earlier log.
// Removed once the installation has succeeded; the new log does not list them.
HeapBlock<uint8_t> DroppedEntries;

bool SameText(LogText a, LogText b) {
  return a.length == b.length && (a.length == 0 || _strnicmp(a.text, b.text, a.length) == 0);
}

// Whether any installation of the earlier log lists the key (value null) or the value.
bool RegistryListedInLog(const UninstallLog& log, const LogKeyView* key, const LogValueView* value) {
  for (uint32_t k = 0; k < log.installations; k++) {
    LogRecordWalk walk;
    LogRecord r;
    if (!OpenInstallation(log, k, &walk)) continue;
    while (NextLogRecord(&walk, &r)) {
      LogEntryWalk entries;
      if (r.tag != (value ? TagRegistryValues : TagRegistryKeys) || !BeginLogEntries(r, &entries)) continue;
      LogKeyView k2;
      LogValueView v2;
      while (entries.left && (value ? NextRegistryValue(&entries, &v2) : NextRegistryKey(&entries, &k2)))
        if (value ? v2.root == value->root && SameText(v2.key, value->key) && SameText(v2.name, value->name)
                  : k2.root == key->root && SameText(k2.path, key->path))
          return true;
    }
  }
  return false;
}

// The key and value entries of the current registry table, in its order, with their masks.
struct TableEntries {
  TableComponents masks;
  LogRecordWalk records;
  LogRecord record;
  LogEntryWalk entries;
  uint32_t index;  // the last entry's
};

// False without component masks.
bool OpenTableEntries(TableEntries* t) {
  t->entries.left = 0;
  t->index = 0xFFFFFFFFu;
  if (!CurrentTableComponents(&t->masks)) return false;
  const uint8_t* table = Archive.registryTable[CurrentLanguage];
  t->records = {table, table + Archive.registryTableSize[CurrentLanguage]};
  return true;
}

// The next key (record.tag TagRegistryKeys) or value; false after the last.
bool NextTableEntry(TableEntries* t, LogKeyView* key, LogValueView* value) {
  while (!t->entries.left) {
    if (!NextLogRecord(&t->records, &t->record)) return false;
    if ((t->record.tag != TagRegistryKeys && t->record.tag != TagRegistryValues) ||
        !BeginLogEntries(t->record, &t->entries))
      t->entries.left = 0;
  }
  bool read = t->record.tag == TagRegistryKeys ? NextRegistryKey(&t->entries, key) : NextRegistryValue(&t->entries, value);
  return read && ++t->index < t->masks.count;
}

void NoteDroppedEntries(const UninstallLog& log) {
  TableEntries t;
  LogKeyView key;
  LogValueView value;
  bool any = false;
  Release(DroppedEntries.p);
  if (!OpenTableEntries(&t) || !AllocateZero(DroppedEntries.p, t.masks.count + 1)) return;
  while (NextTableEntry(&t, &key, &value)) {
    uint32_t mask = LoadU32(t.masks.masks + 4 * t.index);
    bool isKey = t.record.tag == TagRegistryKeys;
    if ((mask & DroppedComponents) && !AppliesTo(mask, ChosenComponents) &&
        RegistryListedInLog(log, isKey ? &key : nullptr, isKey ? nullptr : &value))
      DroppedEntries.p[t.index] = any = true;
  }
  if (!any) Release(DroppedEntries.p);
}

bool TextOf(LogText t, char* out, uint32_t capacity) {
  if (t.length >= capacity) return false;
  memcpy(out, t.text, t.length);
  out[t.length] = 0;
  return true;
}

// The noted entries go as the uninstaller removes them: the values, and each key once it
// has no subkeys (what lies below it is not the component's), so the passes go on while a
// key goes; a per-user installation touches nothing of the machine's.
void RemoveDroppedRegistry() {
  if (!DroppedEntries) return;
  char path[2 * PathCapacity], name[PathCapacity];
  for (bool again = true; again;) {
    again = false;
    TableEntries t;
    LogKeyView key;
    LogValueView value;
    OpenTableEntries(&t);
    while (NextTableEntry(&t, &key, &value)) {
      if (!DroppedEntries.p[t.index]) continue;
      bool isKey = t.record.tag == TagRegistryKeys;
      uint32_t root = isKey ? key.root : value.root;
      HKEY h, rootKey = reinterpret_cast<HKEY>(uintptr_t(root));
      DWORD subkeys = 0;
      bool removed = false;
      if ((PerUserInstall && root == LogRootLocalMachine) || !TextOf(isKey ? key.path : value.key, path, sizeof path) ||
          (!isKey && !TextOf(value.name, name, sizeof name)) ||
          RegOpenKeyExA(rootKey, path, 0, KEY_READ | KEY_SET_VALUE | RegistryView, &h) != ERROR_SUCCESS) {
        DroppedEntries.p[t.index] = 0;
        continue;
      }
      if (isKey)
        RegQueryInfoKeyA(h, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                         nullptr);
      else
        removed = RegDeleteValueA(h, name) == ERROR_SUCCESS;
      RegCloseKey(h);
      if (subkeys) continue;  // perhaps in a later pass
      DroppedEntries.p[t.index] = 0;
      if (isKey) again = removed = DeleteKeyInView(rootKey, path) == ERROR_SUCCESS;
      else if (AppendText(path, sizeof path, "\\")) AppendText(path, sizeof path, name);
      if (removed)
        LogRemoved(isKey ? "registry key removed with a dropped component: "
                         : "registry value removed with a dropped component: ",
                   path);
    }
  }
  Release(DroppedEntries.p);
}

}  // namespace

void RemoveDroppedComponents() {
  if (!WithComponents) return;
  DroppedComponents = 0;
  const ComponentView* v = CurrentComponents();
  const uint8_t* masks = CurrentLanguage >= 0 ? Archive.itemComponents[CurrentLanguage] : nullptr;
  HeapBlock<uint8_t> bytes;
  UninstallLog log;
  uint32_t earlier;
  if (!v || !masks || !ReadEarlierLog(bytes, &log) || !LoggedChoice(log, &earlier)) return;
  uint32_t dropped = earlier & ~ChosenComponents;
  for (uint32_t i = 0; i < v->count; i++)
    if (v->flags[i] & ComponentKeptWhenDropped) dropped &= ~(1u << i);
  DroppedComponents = dropped;
  if (!dropped) return;
  NoteDroppedEntries(log);
  // ReadEarlierLog left the uninstaller's path: its folder is the base of "." entries.
  char base[PathCapacity];
  if (!CopyText(base, sizeof base, TargetPath)) return;
  if (char* slash = strrchr(base, '\\')) *slash = 0;
  ItemEntry* e = FirstItem;
  for (uint32_t i = 0; e && i < CurrentItemCount; i++, e = NextItem(e)) {
    if (!OfDroppedComponent(masks, i, e) || (e->flags & FolderItem)) continue;
    ResolveTarget(e);
    if (!*TargetPath || !ListedInLog(log, base, TargetPath)) continue;
    RemoveListed(TargetPath);
    RemoveShortcuts(log, e);
  }
}

void RemoveDroppedFolders() {
  if (!WithComponents) return;
  const uint8_t* masks = CurrentLanguage >= 0 ? Archive.itemComponents[CurrentLanguage] : nullptr;
  RemoveDroppedRegistry();
  if (!DroppedComponents || !masks) return;
  ItemEntry* e = FirstItem;
  for (uint32_t i = 0; e && i < CurrentItemCount; i++, e = NextItem(e)) {
    if (!OfDroppedComponent(masks, i, e)) continue;
    ResolveTarget(e);
    if (!*TargetPath) continue;
    // Each folder that held only what was removed goes, up to the installation folder;
    // RemoveDirectory takes empty ones only, so nothing of the user's is touched.
    char folder[PathCapacity];
    if (!CopyText(folder, sizeof folder, TargetPath)) continue;
    RemoveTrailingBackslash(folder);
    if (!(e->flags & FolderItem))
      if (char* slash = strrchr(folder, '\\')) *slash = 0;
    char top[PathCapacity];
    if (!CopyText(top, sizeof top, InstallDir)) continue;
    RemoveTrailingBackslash(top);
    size_t topLength = strlen(top);
    while (strlen(folder) > topLength && _strnicmp(folder, top, topLength) == 0 && folder[topLength] == '\\' &&
           RemoveDirectoryA(folder)) {
      char* slash = strrchr(folder, '\\');
      if (!slash) break;
      *slash = 0;
    }
  }
  DroppedComponents = 0;
}
