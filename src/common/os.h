// The systems an item can be meant for: one bit each, as the archive's item flags store
// them (item_flags::OsBits, format/format.h) and as OsClass holds the running one.
#pragma once
#include <cstdint>

enum OsFilter : uint32_t {
  OsWin95 = 0x2000,     // the builder's "95"
  OsWin98 = 0x4000,     // "98"
  OsWinMe = 0x8000,     // "me"
  OsNt4 = 0x10000,      // "nt4"
  OsWin2000 = 0x20000,  // "2000"
  OsWinXp = 0x40000,    // "xp"
  OsVista = 0x80000,    // "vista": Vista and every later version
  OsFilterAll = OsWin95 | OsWin98 | OsWinMe | OsNt4 | OsWin2000 | OsWinXp | OsVista,  // "all"
};
