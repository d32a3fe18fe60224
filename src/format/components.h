// Components and setup types: the parts of a product the user chooses, and the sets of
// them a setup type names. Two records per language, met only in setups whose project
// has [[component]] tables (Setup2Components); a setup without them installs every item.
//
// ComponentTable (tag 0x1449), after its language block:
//   u16 components (1 to MaxComponents), u16 types (0 to MaxSetupTypes),
//   components x {u8 parent (ComponentNoParent, or the index of an earlier component),
//                 u8 ComponentFlags},
//   types x {u32 mask of the components it chooses, u32 SetupTypeFlags},
//   then the texts, NUL-terminated, this language's: per component its id, name and
//   description, then per type its id and name.
// ItemComponents (tag 0x144A), after its item table:
//   u32 count (the item table's), then count u32 masks: bit i = component i. An item
//   whose mask is 0 belongs to no component and is always installed; any other item is
//   installed when one of its components is chosen.
#pragma once
#include <cstdint>

inline constexpr uint32_t MaxComponents = 32;   // one bit each in a u32 mask
inline constexpr uint32_t MaxSetupTypes = 16;
inline constexpr uint32_t MaxComponentDepth = 3; // a tree of at most three levels
inline constexpr uint8_t ComponentNoParent = 0xFF;
inline constexpr uint32_t ComponentIdCapacity = 64;  // an id with its NUL

namespace component_table {
inline constexpr uint32_t Components = 0;  // u16
inline constexpr uint32_t Types = 2;       // u16
inline constexpr uint32_t Entries = 4;
inline constexpr uint32_t ComponentEntrySize = 2;  // u8 parent, u8 flags
inline constexpr uint32_t TypeEntrySize = 8;       // u32 mask, u32 flags
}  // namespace component_table

enum ComponentFlags : uint8_t {
  ComponentRequired = 0x1,   // always chosen; its check box cannot be cleared
  ComponentDefault = 0x2,    // chosen when no type is given and the setup has none
  ComponentExclusive = 0x4,  // its children form a group of which at most one is chosen
  ComponentKeptWhenDropped = 0x8,  // an upgrade that drops it leaves its files in place
};
enum SetupTypeFlags : uint32_t {
  SetupTypeCustom = 0x1,  // the user picks: the page's tree can be changed
};

enum ComponentText : uint32_t { ComponentIdText = 0, ComponentNameText = 1, ComponentDescriptionText = 2 };
enum SetupTypeText : uint32_t { SetupTypeIdText = 0, SetupTypeNameText = 1 };

// The table read in place: pointers into the payload. Filled by ReadComponentTable.
struct ComponentView {
  uint32_t count, types;
  uint8_t parent[MaxComponents], flags[MaxComponents];
  uint8_t depth[MaxComponents];  // 0 for a top-level component
  uint32_t typeMask[MaxSetupTypes], typeFlags[MaxSetupTypes];
  const char* text[MaxComponents][3];
  const char* typeText[MaxSetupTypes][2];
};

// Checks a ComponentTable payload and fills the view: counts within their limits, each
// parent an earlier component, at most three levels, masks naming components only, a
// required component never in an exclusive group, and every text inside the payload.
bool ReadComponentTable(const uint8_t* p, uint32_t n, ComponentView* view);

// Checks an ItemComponents payload against its item table's count and the number of
// components; false when it does not fit.
bool CheckItemComponents(const uint8_t* p, uint32_t n, uint32_t itemCount, uint32_t components);
inline uint32_t ItemComponentMask(const uint8_t* p, uint32_t index) {
  uint32_t v;
  __builtin_memcpy(&v, p + 4 + 4 * index, 4);
  return v;
}

// The choice made whole: the required components added, every chosen component's
// parent chosen, and in each exclusive group only the first chosen child kept.
uint32_t CompleteChoice(const ComponentView& v, uint32_t mask);
