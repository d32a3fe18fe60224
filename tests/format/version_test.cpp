// The version rule of upgrades (format/version.h): what is a version, and how two compare.
#include <gtest/gtest.h>

#include "format/version.h"

TEST(ProductVersion, TextsThatAreVersionsAndTextsThatAreNot) {
  struct Case {
    const char* text;
    bool ok;
    uint32_t parts[VersionParts];
  };
  const Case cases[] = {
      {"2", true, {2, 0, 0, 0}},
      {"1.10", true, {1, 10, 0, 0}},
      {"3.0.2.17", true, {3, 0, 2, 17}},
      {"01.005", true, {1, 5, 0, 0}},
      {"999999999.0", true, {999999999, 0, 0, 0}},
      {"1000000000", false, {}},  // ten digits would not fit
      {"", false, {}},
      {"1.", false, {}},
      {".1", false, {}},
      {"1..2", false, {}},
      {"1.2.3.4.5", false, {}},
      {"1.0 beta", false, {}},
      {"v1.0", false, {}},
      {"1.-2", false, {}},
      {" 1", false, {}},
  };
  for (const Case& c : cases) {
    uint32_t parts[VersionParts] = {7, 7, 7, 7};
    EXPECT_EQ(ParseProductVersion(c.text, parts), c.ok) << c.text;
    if (c.ok)
      for (uint32_t i = 0; i < VersionParts; i++) EXPECT_EQ(parts[i], c.parts[i]) << c.text << " part " << i;
  }
  uint32_t parts[VersionParts];
  EXPECT_FALSE(ParseProductVersion(nullptr, parts));
}

TEST(ProductVersion, ComparesNumberByNumberWithMissingNumbersZero) {
  struct Case {
    const char *a, *b;
    int order;  // the sign of CompareProductVersions(a, b)
  };
  const Case cases[] = {
      {"2.0", "1.9", 1},         {"1.10", "1.9", 1},       {"1.9", "1.10", -1},
      {"1.2", "1.2.0.0", 0},     {"1.05", "1.5", 0},       {"1.2.0.1", "1.2", 1},
      {"0.9", "0.10.0", -1},     {"4294", "4294.0.0.1", -1},
      // A text that is no version is older than every version, the same as another such.
      {"1.0", "1.0 beta", 1},    {"", "0", -1},            {"beta", "gamma", 0},
      {nullptr, "0.0.0.1", -1},
  };
  for (const Case& c : cases) {
    int got = CompareProductVersions(c.a, c.b);
    EXPECT_EQ((got > 0) - (got < 0), c.order) << (c.a ? c.a : "null") << " vs " << c.b;
    int back = CompareProductVersions(c.b, c.a);
    EXPECT_EQ((back > 0) - (back < 0), -c.order) << c.b << " vs " << (c.a ? c.a : "null");
  }
}
