#include "format/components.h"

#include <cstring>

#include "format/format.h"

namespace {

// The NUL-terminated text at *at, inside n bytes; null when it runs past the end.
const char* TakeText(const uint8_t* p, uint32_t n, uint32_t* at) {
  if (*at >= n) return nullptr;
  const void* end = memchr(p + *at, 0, n - *at);
  if (!end) return nullptr;
  const char* text = reinterpret_cast<const char*>(p + *at);
  *at = uint32_t(static_cast<const uint8_t*>(end) - p) + 1;
  return text;
}

}  // namespace

bool ReadComponentTable(const uint8_t* p, uint32_t n, ComponentView* v) {
  using namespace component_table;
  if (!p || n < Entries) return false;
  uint32_t count = LoadU16(p + Components), types = LoadU16(p + Types);
  if (count == 0 || count > MaxComponents || types > MaxSetupTypes) return false;
  uint32_t at = Entries;
  if (n - at < count * ComponentEntrySize + types * TypeEntrySize) return false;
  uint32_t all = count == 32 ? 0xFFFFFFFFu : (1u << count) - 1;
  v->count = count;
  v->types = types;
  for (uint32_t i = 0; i < count; i++, at += ComponentEntrySize) {
    uint8_t parent = p[at], flags = p[at + 1];
    if (parent != ComponentNoParent && parent >= i) return false;
    uint8_t depth = parent == ComponentNoParent ? 0 : uint8_t(v->depth[parent] + 1);
    if (depth >= MaxComponentDepth) return false;
    // A required child of an exclusive group would force its siblings out for good.
    if ((flags & ComponentRequired) && parent != ComponentNoParent && (v->flags[parent] & ComponentExclusive))
      return false;
    v->parent[i] = parent;
    v->flags[i] = flags;
    v->depth[i] = depth;
  }
  for (uint32_t t = 0; t < types; t++, at += TypeEntrySize) {
    v->typeMask[t] = LoadU32(p + at);
    v->typeFlags[t] = LoadU32(p + at + 4);
    if (v->typeMask[t] & ~all) return false;
  }
  for (uint32_t i = 0; i < count; i++)
    for (uint32_t k = 0; k < 3; k++)
      if (!(v->text[i][k] = TakeText(p, n, &at))) return false;
  for (uint32_t t = 0; t < types; t++)
    for (uint32_t k = 0; k < 2; k++)
      if (!(v->typeText[t][k] = TakeText(p, n, &at))) return false;
  return true;
}

bool CheckItemComponents(const uint8_t* p, uint32_t n, uint32_t itemCount, uint32_t components) {
  if (!p || n < 4 || LoadU32(p) != itemCount || (n - 4) / 4 < itemCount) return false;
  uint32_t all = components >= 32 ? 0xFFFFFFFFu : (1u << components) - 1;
  for (uint32_t i = 0; i < itemCount; i++)
    if (ItemComponentMask(p, i) & ~all) return false;
  return true;
}

uint32_t CompleteChoice(const ComponentView& v, uint32_t mask) {
  for (uint32_t i = 0; i < v.count; i++)
    if (v.flags[i] & ComponentRequired) mask |= 1u << i;
  // Children come after their parents: from the last one up, each chosen child chooses
  // its parent, so a choice three levels deep reaches the top.
  for (uint32_t i = v.count; i-- > 0;)
    if ((mask >> i & 1) && v.parent[i] != ComponentNoParent) mask |= 1u << v.parent[i];
  for (uint32_t g = 0; g < v.count; g++) {
    if (!(v.flags[g] & ComponentExclusive)) continue;
    bool taken = false;
    for (uint32_t i = g + 1; i < v.count; i++)
      if (v.parent[i] == g && (mask >> i & 1)) {
        if (taken) mask &= ~(1u << i);
        taken = true;
      }
  }
  // A component whose parent was left out of its group is left out too.
  for (uint32_t i = 0; i < v.count; i++)
    if (v.parent[i] != ComponentNoParent && !(mask >> v.parent[i] & 1)) mask &= ~(1u << i);
  return mask & (v.count >= 32 ? 0xFFFFFFFFu : (1u << v.count) - 1);
}
