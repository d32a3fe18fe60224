/*
 * Keeps the chosen components as a bit mask, bit i for component i of the current language's
 * table, and turns it into NotChosen marks on the items. StartComponentChoice forgets the cached
 * table and makes the default choice; setup types, earlier choices and switches then replace it.
 * With a table present, each new set goes through ChooseComponents, which completes it and marks
 * the items again. The size sums and the registry filter read the outcome, so they follow the
 * latest choice.
 */
#include "engine/components.h"

#include "archive/archive.h"
#include "archive/state.h"
#include "common/path.h"
#include "common/state.h"
#include "engine/items.h"
#include "engine/state.h"
#include "format/features.h"
#include "format/format.h"
#include "format/messages.h"
#include "format/uninstall_log.h"

uint32_t ChosenComponents;
// An index into the table's types, or -1 when no type stands behind the set.
int32_t ChosenType = -1;

namespace {

// The view of the table the choice was made for: read again when the language changes.
ComponentView View;
// -1 makes the next CurrentComponents read the table again.
int32_t ViewLanguage = -1;

const uint8_t* CurrentMasks() {
  if (CurrentLanguage < 0) return nullptr;
  return Archive.itemComponents[CurrentLanguage];
}

// Every item of no chosen component gets NotChosen; the others lose it.
void MarkItems() {
  const uint8_t* masks = CurrentMasks();
  ItemEntry* e = FirstItem;
  for (uint32_t i = 0; e && i < CurrentItemCount; i++, e = NextItem(e)) {
    // A mask of 0 means the item belongs to no component and stays in. An item with mask 6 is left
    // out when the set is 1 but stays when it is 5, as they share bit 2.
    uint32_t mask = masks ? ItemComponentMask(masks, i) : 0;
    bool out = mask != 0 && !(mask & ChosenComponents);
    e->extraFlags = out ? (e->extraFlags | NotChosen) : (e->extraFlags & ~uint32_t(NotChosen));
  }
}

// Compares a NUL-terminated text with a counted one, folding ASCII letters only.
bool SameText(const char* a, const char* b, uint32_t bLength) {
  uint32_t i = 0;
  for (; i < bLength; i++) {
    char x = a[i], y = b[i];
    // Stops at the end of a shorter a, before reading past its NUL.
    if (!x) return false;
    if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
    if (x != y) return false;
  }
  // Both must end together: "abc" does not match "ab" of length 2.
  return a[i] == 0;
}

}  // namespace

int32_t FindComponent(const char* id, uint32_t length) {
  // This call also fills View for the current language, so it must come before the loop.
  if (!CurrentComponents()) return -1;
  for (uint32_t i = 0; i < View.count; i++)
    if (SameText(View.text[i][ComponentIdText], id, length)) return int32_t(i);
  return -1;
}

namespace {

void CopyPart(char* out, uint32_t capacity, const char* from, uint32_t length) {
  if (!capacity) return;
  uint32_t n = length < capacity - 1 ? length : capacity - 1;
  for (uint32_t i = 0; i < n; i++) out[i] = from[i];
  out[n] = 0;
}

}  // namespace

// Every use of the components starts here: a program built without them (format/features.h)
// has none, whatever the archive holds (its loader refuses such an archive).
const ComponentView* CurrentComponents() {
  if (!WithComponents || CurrentLanguage < 0 || !Archive.componentTable[CurrentLanguage]) return nullptr;
  // ViewLanguage is set only after a successful read, so a failed one is tried again at the next
  // call.
  if (ViewLanguage != CurrentLanguage) {
    if (!ReadComponentTable(Archive.componentTable[CurrentLanguage], Archive.componentTableSize[CurrentLanguage],
                            &View))
      return nullptr;  // the loader checked it: not met
    ViewLanguage = CurrentLanguage;
  }
  return &View;
}

bool StartComponentChoice() {
  // Even an unchanged language number must not bring back the view of an earlier table.
  ViewLanguage = -1;
  const ComponentView* v = CurrentComponents();
  if (!v) {
    ChosenComponents = 0;
    ChosenType = -1;
    MarkItems();
    return false;
  }
  if (v->types) {
    ChooseSetupType(0);
  } else {
    uint32_t mask = 0;
    for (uint32_t i = 0; i < v->count; i++)
      if (v->flags[i] & ComponentDefault) mask |= 1u << i;
    ChosenType = -1;
    ChooseComponents(mask);
  }
  return true;
}

void ChooseEarlierComponents(uint32_t earlier) {
  const ComponentView* v = CurrentComponents();
  if (!v) return;
  // Under the type that chooses the same set, else the first custom one.
  ChosenType = -1;
  // Both sides are completed first, so sets that differ only in what CompleteChoice adjusts count
  // as the same. The first match wins.
  for (uint32_t t = 0; t < v->types && ChosenType < 0; t++)
    if (CompleteChoice(*v, v->typeMask[t]) == CompleteChoice(*v, earlier)) ChosenType = int32_t(t);
  for (uint32_t t = 0; t < v->types && ChosenType < 0; t++)
    if (v->typeFlags[t] & SetupTypeCustom) ChosenType = int32_t(t);
  ChooseComponents(earlier);
}

void ChooseSetupType(int32_t type) {
  const ComponentView* v = CurrentComponents();
  if (!v) return;
  // An index out of range, -1 included, keeps type and set; the call below still completes the set
  // and marks the items.
  if (type >= 0 && uint32_t(type) < v->types) {
    ChosenType = type;
    ChosenComponents = v->typeMask[type];
  }
  ChooseComponents(ChosenComponents);
}

void ChooseComponents(uint32_t mask) {
  const ComponentView* v = CurrentComponents();
  ChosenComponents = v ? CompleteChoice(*v, mask) : 0;
  MarkItems();
}

int32_t ChooseFromSwitches(const char* type, const char* list, char* argument, uint32_t capacity) {
  const ComponentView* v = CurrentComponents();
  argument[0] = 0;
  if (!v) return 0;  // a setup without components installs everything, whatever is asked
  // The set is built in this local and applied only at the end, so a refused switch leaves
  // ChosenComponents and the item marks alone.
  uint32_t mask = ChosenComponents;
  if (*type) {
    uint32_t n = 0;
    while (type[n]) n++;
    int32_t found = -1;
    for (uint32_t t = 0; t < v->types && found < 0; t++)
      if (SameText(v->typeText[t][SetupTypeIdText], type, n)) found = int32_t(t);
    if (found < 0) {
      CopyPart(argument, capacity, type, n);
      return MessageUnknownType;
    }
    ChosenType = found;
    mask = v->typeMask[found];
  }
  if (*list) {
    // Names without '!' choose; without /TYPE they alone are the set.
    bool named = false;
    uint32_t add = 0, drop = 0;
    // Commas separate names: leading commas and spaces are skipped and trailing spaces cut, while
    // spaces inside a name stay.
    for (const char* p = list; *p;) {
      while (*p == ',' || *p == ' ') p++;
      if (!*p) break;
      bool minus = *p == '!';
      if (minus) p++;
      const char* start = p;
      while (*p && *p != ',') p++;
      uint32_t length = uint32_t(p - start);
      while (length && start[length - 1] == ' ') length--;
      int32_t i = FindComponent(start, length);
      if (i < 0) {
        CopyPart(argument, capacity, start, length);
        return MessageUnknownComponent;
      }
      if (minus) {
        if (v->flags[i] & ComponentRequired) {
          CopyPart(argument, capacity, start, length);
          return MessageComponentFixed;
        }
        drop |= 1u << i;
      } else {
        // A second member of an exclusive group named alongside another is refused,
        // not dropped unseen.
        uint8_t parent = v->parent[i];
        // add holds only the names read so far, so the later of two rivals is the one reported.
        // Naming the same component twice passes.
        if (parent != ComponentNoParent && (v->flags[parent] & ComponentExclusive))
          for (uint32_t k = 0; k < v->count; k++)
            if (int32_t(k) != i && v->parent[k] == parent && (add >> k & 1)) {
              CopyPart(argument, capacity, start, length);
              return MessageComponentFixed;
            }
        add |= 1u << i;
        named = true;
      }
    }
    // A list of only '!' names leaves named false, so it subtracts from the present set instead of
    // starting from nothing.
    if (!*type && named) mask = 0, ChosenType = -1;
    // A named member of an exclusive group replaces the type's one.
    for (uint32_t i = 0; i < v->count; i++) {
      // Clears the whole group, the named member too, which add brings back below. With parent bit
      // 0 and members 1 and 2, mask 3 and add 4 give 1 here and 5 in the end.
      if (!(add >> i & 1)) continue;
      uint8_t parent = v->parent[i];
      if (parent != ComponentNoParent && (v->flags[parent] & ComponentExclusive))
        for (uint32_t k = 0; k < v->count; k++)
          if (v->parent[k] == parent) mask &= ~(1u << k);
    }
    // A dropped parent takes its children along; a chosen child brings its parent
    // (CompleteChoice).
    for (uint32_t i = 0; i < v->count; i++)
      if (v->parent[i] != ComponentNoParent && (drop >> v->parent[i] & 1)) drop |= 1u << i;
    // drop comes last, so in "a,!a" the '!' wins before the set is completed.
    mask = (mask | add) & ~drop;
  }
  ChooseComponents(mask);
  return 0;
}

namespace {
uint32_t Kilobytes(const ItemEntry* e) {
  if (e->flags & (BesideSetup | FolderItem)) return 0;
  // Rounds up: 1 byte and 1024 bytes both count 1 KB, 1025 bytes count 2.
  return (e->fileSize + 1023u) / 1024u;
}
}  // namespace

uint32_t ComponentKilobytes(uint32_t component) {
  const uint8_t* masks = CurrentMasks();
  uint32_t sum = 0;
  ItemEntry* e = FirstItem;
  // An item of several components counts in full for each, so these figures can add up to more
  // than the items take together.
  for (uint32_t i = 0; masks && e && i < CurrentItemCount; i++, e = NextItem(e))
    if ((ItemComponentMask(masks, i) >> component & 1) && (e->flags & OsClass)) sum += Kilobytes(e);
  return sum;
}

uint32_t ChosenKilobytes() {
  uint32_t sum = 0;
  ItemEntry* e = FirstItem;
  for (uint32_t i = 0; e && i < CurrentItemCount; i++, e = NextItem(e))
    if (ItemForThisSystem(e)) sum += Kilobytes(e);
  return sum;
}

bool CurrentTableComponents(TableComponents* t) {
  // CurrentComponents has ruled out a negative language; the second test bounds the index into
  // registryTable.
  if (!CurrentComponents() || uint32_t(CurrentLanguage) >= MaxLanguages) return false;
  const uint8_t* table = Archive.registryTable[CurrentLanguage];
  return table && FindTableComponents(table, Archive.registryTableSize[CurrentLanguage], t);
}

const uint8_t* ChosenRegistryTable(uint8_t* out, uint32_t* size) {
  TableComponents t;
  // On null neither out nor size has been written.
  if (!CurrentTableComponents(&t)) return nullptr;
  *size = FilterRegistryTable(Archive.registryTable[CurrentLanguage], Archive.registryTableSize[CurrentLanguage],
                              ChosenComponents, out);
  return out;
}

bool FolderRecordChosen(bool ini) {
  TableComponents t;
  // The masks in t are read only when the call has filled them.
  return !CurrentTableComponents(&t) || AppliesTo(ini ? t.folderIni : t.folderRegistry, ChosenComponents);
}
