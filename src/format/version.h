// The version rule of upgrades: how a setup with a product id compares its own version
// with the one its product's uninstall entry gives (DisplayVersion), and what the builder
// accepts as such a version. One definition for the setup and the builder.
//
// A version is one to four decimal numbers separated by dots ("2", "1.10", "3.0.2.17"),
// each of one to nine digits, nothing else (no blanks, signs or suffixes). Versions compare
// number by number from the left, as numbers ("1.10" is newer than "1.9", "1.05" equals
// "1.5"); missing numbers count as 0 ("1.2" equals "1.2.0.0"). An installed entry whose
// version is no version by this rule (an entry changed by hand, or made by another
// program) counts as older than every version: the setup upgrades it.
#pragma once
#include <cstdint>

inline constexpr uint32_t VersionParts = 4;
inline constexpr uint32_t VersionDigitsLimit = 9;  // 999,999,999 fits a u32
inline constexpr uint32_t VersionTextLimit = VersionParts * (VersionDigitsLimit + 1);

// Reads text into parts (missing ones 0); false when it is no version by the rule.
inline bool ParseProductVersion(const char* text, uint32_t parts[VersionParts]) {
  for (uint32_t i = 0; i < VersionParts; i++) parts[i] = 0;
  if (!text) return false;
  uint32_t part = 0;
  for (;;) {
    uint32_t digits = 0, n = 0;
    while (*text >= '0' && *text <= '9') {
      if (++digits > VersionDigitsLimit) return false;
      n = n * 10 + uint32_t(*text++ - '0');
    }
    if (!digits) return false;
    parts[part++] = n;
    if (!*text) return true;
    if (*text != '.' || part == VersionParts) return false;
    text++;
  }
}

// Negative when a is older than b, 0 when they are the same, positive when a is newer. A
// text that is no version is older than every version and the same as another such text.
inline int CompareProductVersions(const char* a, const char* b) {
  uint32_t pa[VersionParts], pb[VersionParts];
  bool va = ParseProductVersion(a, pa), vb = ParseProductVersion(b, pb);
  if (va != vb) return va ? 1 : -1;
  for (uint32_t i = 0; va && i < VersionParts; i++)
    if (pa[i] != pb[i]) return pa[i] < pb[i] ? -1 : 1;
  return 0;
}
