// How a run picks its language: the /LANG switch (an id or a language's name), the user's
// interface language (exactly, then by its primary language), the start language; and
// archives without the LanguageChoice record, which start in their first language.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/archive.h"
#include "archive/language.h"
#include "archive/state.h"
#include "writer/writer.h"

namespace {

// Three languages (Greek, English UK, Russian) as loaded, with the record `choice`.
struct Loaded {
  // Owns the bytes that Archive.languageBlock points into. The object must therefore outlive every
  // read of Archive in its scope.
  std::vector<writer::Bytes> blocks;
  writer::Bytes choice;
  // The number of languages is fixed at three by the names, while `ids` sizes only the record.
  // Passing fewer ids than languages therefore yields a record shorter than the language list.
  Loaded(const std::vector<uint16_t>& ids, uint16_t flags, uint16_t start, bool withRecord) {
    const char* names[] = {"\xCE\x95\xCE\xBB\xCE\xBB\xCE\xB7\xCE\xBD\xCE\xB9\xCE\xBA\xCE\xAC", "English",
                           "\xD0\xA0\xD1\x83\xD1\x81\xD1\x81\xD0\xBA\xD0\xB8\xD0\xB9"};
    for (const char* n : names) {
      writer::LanguageFields l;
      l.languageName = n;
      blocks.push_back(writer::BuildLanguageBlock(l));
    }
    for (size_t i = 0; i < blocks.size(); ++i) Archive.languageBlock[i] = blocks[i].data();
    LanguageCount = int32_t(blocks.size());
    // Set to a known value here because the destructor leaves it alone.
    Archive.startLanguage = 0;
    Archive.languageChoice = nullptr;
    Archive.languageChoiceSize = 0;
    if (!withRecord) return;
    // Three ids take Ids + 6 bytes, id i standing at Ids + 2 * i. The resize zeroes the bytes
    // before they are stored.
    choice.resize(language_choice::Ids + 2 * ids.size());
    StoreU16(&choice[language_choice::Flags], flags);
    StoreU16(&choice[language_choice::StartLanguage], start);
    for (size_t i = 0; i < ids.size(); ++i) StoreU16(&choice[language_choice::Ids + 2 * i], ids[i]);
    Archive.languageChoice = choice.data();
    Archive.languageChoiceSize = uint32_t(choice.size());
  }
  // Archive is global, so its pointers are cleared before the vectors behind them are released;
  // otherwise the next test would read freed memory.
  ~Loaded() {
    for (size_t i = 0; i < blocks.size(); ++i) Archive.languageBlock[i] = nullptr;
    Archive.languageChoice = nullptr;
    Archive.languageChoiceSize = 0;
    LanguageCount = 0;
  }
};

TEST(LanguageChoice, Table) {
  const std::vector<uint16_t> ids = {0x0408, 0x0809, 0x0419};
  struct Case {
    const char* what;
    bool record;
    uint16_t flags, start, user;
    const char* requested;
    int32_t expected;
  } cases[] = {
      {"no record: the first language, whatever the user's", false, 0, 0, 0x0419, "", 0},
      {"no record: /LANG by name still chooses", false, 0, 0, 0x0419, "english", 1},
      {"the user's language exactly", true, 0, 0, 0x0419, "", 2},
      {"the user's primary language (English US to English UK)", true, 0, 0, 0x0409, "", 1},
      {"no match: the start language", true, 0, 2, 0x040C, "", 2},
      {"fixed: the start language", true, ChoiceFixed, 2, 0x0408, "", 2},
      {"/LANG as hexadecimal id", true, ChoiceFixed, 0, 0x0409, "0x0419", 2},
      {"/LANG as decimal id", true, 0, 0, 0x0409, "1032", 0},
      {"/LANG by a UTF-8 name", true, 0, 0, 0x0409, "\xD0\xA0\xD1\x83\xD1\x81\xD1\x81\xD0\xBA\xD0\xB8\xD0\xB9", 2},
      {"/LANG naming nothing: as without it", true, 0, 0, 0x0419, "Klingon", 2},
      {"/LANG a number no language has", true, 0, 1, 0x040C, "0x9999", 1},
      {"a start language the archive lacks", true, 0, 7, 0x040C, "", 0},
  };
  for (const Case& c : cases) {
    // Built anew for each case and destroyed at the end of the pass, so no record or start
    // language carries over to the next row.
    Loaded l(ids, c.flags, c.start, c.record);
    EXPECT_EQ(ChooseLanguage(c.user, c.requested), c.expected) << c.what;
  }
}

TEST(LanguageChoice, AskingFollowsTheRecord) {
  {
    // The ids 1, 2 and 3 are mere placeholders: the answer is expected to follow the ChoiceAsk
    // flag.
    Loaded l({1, 2, 3}, ChoiceAsk, 0, true);
    EXPECT_TRUE(AsksForLanguage());
  }
  {
    Loaded l({1, 2, 3}, 0, 0, true);
    EXPECT_FALSE(AsksForLanguage());
  }
  Loaded l({}, 0, 0, false);
  EXPECT_FALSE(AsksForLanguage());
  // A record shorter than its languages: those without an id match nothing.
  Loaded s({0x0419}, 0, 1, true);
  // The single id belongs to language 0, whatever that block's name says, so 0x0419 gives 0 here
  // and not 2 as in the table above.
  EXPECT_EQ(ChooseLanguage(0x0419, ""), 0);
  // 0x0408 is in no row of this record, so the choice falls back to the start language, 1.
  EXPECT_EQ(ChooseLanguage(0x0408, ""), 1);
}

}  // namespace
