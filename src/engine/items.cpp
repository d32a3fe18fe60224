#include "engine/items.h"

#include <cstring>

#include "archive/messages.h"
#include "common/memory.h"
#include "common/path.h"
#include "common/state.h"

ItemEntry* NextItem(ItemEntry* entry) {
  return reinterpret_cast<ItemEntry*>(reinterpret_cast<uint8_t*>(entry) + entry->entrySize);
}

const char* ItemString(const ItemEntry* entry, int n) {
  uint32_t size = entry->entrySize;
  uint32_t at = ItemStringsOffset(entry->flags);
  if (n < 0 || n >= ItemStringCount || size <= at) return EmptyString;
  const char* base = reinterpret_cast<const char*>(entry);
  for (int i = 0;; i++) {
    const char* s = base + at;
    // With entrySize 100 and strings at 90, "ab" has its terminator at 92, so string 1 starts at
    // 93.
    const void* nul = memchr(s, 0, size - at);
    if (!nul) return EmptyString;  // runs past the entry, or the entry ends here
    if (i == n) return s;
    at = uint32_t(static_cast<const char*>(nul) - base) + 1;
    if (at >= size) return EmptyString;
  }
}

const VersionBlock* ItemVersion(const ItemEntry* entry) {
  if (!(entry->flags & (CompareVersion | CompareLanguage)) || entry->entrySize < sizeof(ItemEntry) + sizeof(VersionBlock))
    return nullptr;
  return reinterpret_cast<const VersionBlock*>(reinterpret_cast<const uint8_t*>(entry) + sizeof(ItemEntry));
}

const FileTimes* ItemFileTimes(const ItemEntry* entry) {
  if (!(entry->flags & HasFileTimes)) return nullptr;
  // The times lie directly before the strings, so their place is counted back from there.
  uint32_t at = ItemStringsOffset(entry->flags) - sizeof(FileTimes);
  if (entry->entrySize < at + sizeof(FileTimes)) return nullptr;
  return reinterpret_cast<const FileTimes*>(reinterpret_cast<const uint8_t*>(entry) + at);
}

static bool Stays(const char* name, size_t n, unsigned rules) { return CheckNameBelowFolder(name, n, rules) == NameStays; }

bool ItemPathStays(const ItemEntry* entry) {
  const char* path = ItemString(entry, ItemPath);
  return Stays(path, strlen(path), (entry->flags & FolderItem) ? unsigned(NameMayEndInSlash) : 0u);
}

static bool IsShortcutName(const char* name) {
  return !strpbrk(name, "\\/") && Stays(name, strlen(name), NameMayBeEmpty);
}

// The length of the shell folder macro a start-menu folder starts with (the shortcut
// maker's "#Start Menu#" and "#Desktop#" with one backslash after them, "#Startup#"
// alone), or 0: the folder lies below Programs.
static size_t ShellFolderPrefix(const char* p, size_t n) {
  struct Head { const char* text; bool alone; };
  static const Head Heads[] = {{"#Start Menu#", false}, {"#Desktop#", false}, {"#Startup#", true}};
  for (const Head& head : Heads) {
    size_t h = strlen(head.text), i = 0;
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : c; };
    while (i < h && i < n && lower(p[i]) == lower(head.text[i])) i++;
    if (i < h || (head.alone && n != h)) continue;
    return (n > h && p[h] == '\\') ? h + 1 : h;
  }
  return 0;
}

bool ItemNamesStay(const ItemEntry* entry) {
  if (!ItemPathStays(entry) || !IsShortcutName(ItemString(entry, ItemStartMenuName)) ||
      !IsShortcutName(ItemString(entry, ItemDesktopName)))
    return false;
  for (const char* p = ItemString(entry, ItemStartMenuFolders);;) {
    const char* end = strchr(p, ';');
    size_t n = end ? size_t(end - p) : strlen(p);
    size_t skip = ShellFolderPrefix(p, n);
    if (!Stays(p + skip, n - skip, NameMayBeEmpty | NameMayEndInSlash)) return false;
    if (!end) return true;
    p = end + 1;
  }
}

bool ItemForThisSystem(const ItemEntry* entry) {
  return (entry->flags & OsClass) != 0 && !(entry->extraFlags & NotChosen);
}

// Slot table of held names; grows by doubling, lives until ReleaseAllHeldNames.
static char** HeldSlots;
static uint32_t HeldSlotCount;

static char** SlotOf(const ItemEntry* entry) {
  // Slot numbers are one-based: heldPath 1 means HeldSlots[0].
  uint32_t slot = entry->heldPath;
  return (slot && slot <= HeldSlotCount) ? &HeldSlots[slot - 1] : nullptr;
}

bool SetHeldName(ItemEntry* entry, const char* name) {
  // The old name goes first, so name must not point at this entry's own held copy, and a failure
  // below leaves the entry without one.
  ReleaseHeldName(entry);
  size_t n = strlen(name) + 1;
  char* copy;
  if (!Allocate(copy, n)) return false;
  memcpy(copy, name, n);
  uint32_t free = 0;
  while (free < HeldSlotCount && HeldSlots[free]) free++;
  if (free == HeldSlotCount) {
    // A full table of 16 grows to 32, and the new name gets heldPath 17. Only the pointers move,
    // so strings handed out by HeldName stay valid.
    uint32_t grown = HeldSlotCount ? HeldSlotCount * 2 : 16;
    char** slots;
    if (!AllocateZero(slots, grown * sizeof(char*))) {
      Release(copy);
      return false;
    }
    if (HeldSlotCount) memcpy(slots, HeldSlots, HeldSlotCount * sizeof(char*));
    Release(HeldSlots);
    HeldSlots = slots;
    HeldSlotCount = grown;
  }
  HeldSlots[free] = copy;
  entry->heldPath = free + 1;
  return true;
}

const char* HeldName(const ItemEntry* entry) {
  char** slot = SlotOf(entry);
  return slot ? *slot : nullptr;
}

void ReleaseHeldName(ItemEntry* entry) {
  char** slot = SlotOf(entry);
  if (slot) Release(*slot);
  entry->heldPath = 0;
}

void ReleaseAllHeldNames() {
  for (uint32_t i = 0; i < HeldSlotCount; i++) Release(HeldSlots[i]);
  Release(HeldSlots);
  // With a count of 0, SlotOf answers null for entries that still carry a slot number.
  HeldSlotCount = 0;
}
