// String look-up and the question-then-notice rule over a real language block.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/language.h"
#include "archive/messages.h"
#include "archive/state.h"
#include "platform/hooks.h"
#include "support/testsupport.h"
#include "writer/writer.h"

namespace {

// The tests replace the message box hook with a recorder and point the look-up code at a language
// block built in memory. SetUp empties this list, resets the reply and installs both before each
// test. Record then stores each text with its style and returns Answer as the user's reply, so a
// test can check what was shown and in which order.
std::vector<std::pair<std::string, uint32_t>> Shown;
int Answer = AnswerYes;
int Record(const char* text, uint32_t style) {
  Shown.push_back({text, style});
  return Answer;
}

class Messages : public ::testing::Test {
 protected:
  writer::Bytes block;
  void Use(const writer::LanguageFields& l) {
    block = writer::BuildLanguageBlock(l);
    // This points into block's own storage, so it must be set again after every rebuild, and
    // TearDown clears it before the fixture's bytes go away.
    CurrentLanguageBlock = block.data();
  }
  void SetUp() override {
    Shown.clear();
    Answer = AnswerYes;
    Hooks.showMessage = Record;
    Use(testsupport::FixtureLanguage());
  }
  void TearDown() override {
    CurrentLanguageBlock = nullptr;
    Hooks.showMessage = nullptr;
  }
};

}  // namespace

TEST_F(Messages, GetStringFindsTextsAndEmptiesTheRest) {
  writer::LanguageFields l = testsupport::FixtureLanguage();
  l.groups[3] = std::vector<std::string>{"", "second", ""};
  l.groups[4].reset();
  l.groups[GroupButtons] = std::vector<std::string>{};
  // SetUp already built a block from the unchanged fixture, so the edited groups count only after
  // this second build.
  Use(l);
  struct Case { int group; uint32_t index; const char* text; } cases[] = {
      {7, 0, "message 0"}, {7, 32, "message 32"}, {7, 33, ""},   // past the count
      {3, 0, ""},          {3, 1, "second"},      {3, 2, ""},     // empty entries are entries
      {4, 0, ""},                                                 // absent group
      {8, 0, ""},                                                 // count 0
      {10, 0, ""},         {-1, 0, ""},                           // no such group
      {7, 0x10001, ""},                                           // the index is never cut to 16 bits
  };
  for (const Case& c : cases) EXPECT_STREQ(GetString(c.group, c.index), c.text) << c.group << "," << c.index;
  // Comparing C strings with EXPECT_EQ compares addresses, so an absent group must yield the
  // shared EmptyString itself, not just some empty text.
  EXPECT_EQ(GetString(4, 0), EmptyString);
  CurrentLanguageBlock = nullptr;
  EXPECT_EQ(GetString(7, 0), EmptyString);
}

TEST_F(Messages, AskThenNotify) {
  struct Case {
    const char* question;
    const char* notice;
    int noticeIndex;
    int answer;
    int result;
    std::vector<std::pair<std::string, uint32_t>> shown;
  } cases[] = {
      {"Stop?", "Stopped.", 15, AnswerYes, 1, {{"Stop?", StyleQuestion}, {"Stopped.", StyleInfo}}},
      {"Stop?", "Stopped.", 15, AnswerNo, 0, {{"Stop?", StyleQuestion}}},
      {"", "Stopped.", 15, AnswerNo, 1, {{"Stopped.", StyleInfo}}},  // an empty question counts as Yes
      {"Stop?", "", 15, AnswerYes, 1, {{"Stop?", StyleQuestion}}},    // an empty notice is not shown
      {"Stop?", "Stopped.", 0, AnswerYes, 1, {{"Stop?", StyleQuestion}}},  // no notice asked for
  };
  // The third row answers No on purpose: a result of 1 shows that the reply was never asked for.
  for (const Case& c : cases) {
    writer::LanguageFields l = testsupport::FixtureLanguage();
    (*l.groups[GroupMessages])[14] = c.question;
    (*l.groups[GroupMessages])[15] = c.notice;
    Use(l);
    Shown.clear();
    Answer = c.answer;
    EXPECT_EQ(AskThenNotify(14, c.noticeIndex), c.result);
    EXPECT_EQ(Shown, c.shown);
  }
}
