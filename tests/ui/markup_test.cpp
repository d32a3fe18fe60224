// The markup parser: plain text, runs and links for the texts setups carry.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/markup.h"

namespace {

// Runs written as "row:start-end@size", in list order; links as "start=target".
std::string Describe(const MarkupParse& m) {
  std::string s;
  for (uint32_t i = 0; i < m.runCount; ++i) {
    const MarkupRun& r = m.runs[i];
    s += (s.empty() ? "" : " ") + std::to_string(r.row) + ":" + std::to_string(r.start) + "-" +
         std::to_string(r.end) + "@" + std::to_string(r.fontSize);
  }
  for (uint32_t i = 0; i < m.linkCount; ++i)
    s += " " + std::to_string(m.links[i].start) + "=" + std::string(m.links[i].target, m.links[i].targetLength);
  return s;
}

struct Case { const char* input; const char* text; const char* runs; };

const Case Cases[] = {
    {"<b><fontsize=12>Welcome</font></b>.", "Welcome.", "5:0-7@12 0:0-7@12"},
    {"<B>Bold</b>", "Bold", "0:0-4@0"},
    {"a < b", "a < b", ""},
    {"<x>y", "<x>y", ""},
    {"x</b>", "x</b>", ""},
    {"<", "<", ""},
    {"<b>a<b>b</b>c</b>", "abc</b>", "0:0-2@0"},
    {"<red>a<blue>b</blue>c</red>", "abc", "10:1-2@0 8:0-3@0"},
    {"<fontsize=1x2>a</font>", "a", "5:0-1@12"},
    {"<fontsize=>a</font>", "a", "5:0-1@0"},
    {"<b>Hello", "Hello", "0:0-5@0"},
    {"<link=#InstallDir#\\Manual.pdf>Manual</link>", "Manual", "4:0-6@0 0=#InstallDir#\\Manual.pdf"},
    {"<link=>www.example.org</link>", "www.example.org", "4:0-15@0"},
    {"<b>I agree</b>", "I agree", "0:0-7@0"},
    // Every row, with upper-case tags, open to the end in row order.
    {"<I><U><S><BLACK><WHITE><GREEN>z", "z", "1:0-1@0 2:0-1@0 3:0-1@0 6:0-1@0 7:0-1@0 9:0-1@0"},
    // Tags need not nest; a link left open gets no record; the target runs to the end.
    {"<i>a<u>b</i>c</u>", "abc", "1:0-2@0 2:1-3@0"},
    {"x<link=t>open", "xopen", "4:1-5@0"},
    {"x<link=no end", "x", "4:1-1@0"},
    {"<fontsize=9", "", "5:0-0@9"},
    // A second opening of a link replaces the pending target; the size stays current.
    {"<link=a>p<link=b>q</link><fontsize=8>r", "pqr", "4:0-2@0 5:2-3@8 0=b"},
    {"<link=a>p</link>, <link=b>q</link>", "p, q", "4:0-1@0 4:3-4@0 0=a 3=b"},
};

TEST(Markup, ParsesTheTagLanguage) {
  for (const Case& c : Cases) {
    MarkupParse m;
    ASSERT_EQ(ParseMarkup(c.input, &m), 1);
    EXPECT_EQ(std::string(m.text, m.length), c.text) << c.input;
    EXPECT_EQ(Describe(m), c.runs) << c.input;
    FreeMarkup(&m);
  }
}

TEST(Markup, LineBreaksCountAsTheRichTextControlCounts) {
  MarkupParse m;
  ASSERT_EQ(ParseMarkup("a\r\nb\r\n<b>c</b>\n<link=t>d</link>", &m), 1);
  CountLineBreaksAsOne(&m);
  EXPECT_EQ(Describe(m), "0:4-5@0 4:6-7@0 6=t");
  FreeMarkup(&m);
}

TEST(Markup, Utf8PositionsCountUtf16Units) {
  // 日 本 😀 x CR LF é: 3, 3, 4, 1, 1, 1 and 2 bytes; 😀 is two UTF-16 units.
  const char* text = "\xE6\x97\xA5<b>\xE6\x9C\xAC</b>\xF0\x9F\x98\x80<link=t>x</link>\r\n<i>\xC3\xA9</i>";
  struct {
    bool lineBreaksAsOne, utf8;
    const char* runs;
  } cases[] = {
      {true, true, "0:1-2@0 4:4-5@0 1:6-7@0 4=t"},
      {false, true, "0:1-2@0 4:4-5@0 1:7-8@0 4=t"},
      {false, false, "0:3-6@0 4:10-11@0 1:13-15@0 10=t"},
  };
  for (const auto& c : cases) {
    MarkupParse m;
    ASSERT_EQ(ParseMarkup(text, &m), 1);
    CountControlPositions(&m, c.lineBreaksAsOne, c.utf8);
    EXPECT_EQ(Describe(m), c.runs) << c.lineBreaksAsOne << c.utf8;
    FreeMarkup(&m);
  }
}

TEST(Markup, LinkTablesAndTheRegistry) {
  MarkupParse m;
  ASSERT_EQ(ParseMarkup("<link=one>a</link> <link=two>b</link>", &m), 1);
  int controls[LinkRegistrySize + 2];
  for (int i = 0; i < LinkRegistrySize + 1; ++i) RegisterLinkTable(&controls[i], BuildLinkTable(m));
  EXPECT_STREQ(FindLinkTarget(&controls[0], 0), "one");
  EXPECT_STREQ(FindLinkTarget(&controls[LinkRegistrySize - 1], 2), "two");
  EXPECT_EQ(FindLinkTarget(&controls[0], 1), nullptr);
  // The registry is full: the 51st control's links open their own text.
  EXPECT_EQ(FindLinkTarget(&controls[LinkRegistrySize], 0), nullptr);
  // Registering again replaces the table.
  MarkupParse other;
  ASSERT_EQ(ParseMarkup("<link=three>c</link>", &other), 1);
  RegisterLinkTable(&controls[0], BuildLinkTable(other));
  EXPECT_STREQ(FindLinkTarget(&controls[0], 0), "three");
  EXPECT_EQ(FindLinkTarget(&controls[0], 2), nullptr);
  FreeMarkup(&other);
  EXPECT_EQ(BuildLinkTable(other), nullptr);  // no links, no table
  ClearLinkRegistry();
  EXPECT_EQ(FindLinkTarget(&controls[1], 0), nullptr);
  FreeMarkup(&m);
}

TEST(Markup, DocumentTypeOfALink) {
  const char* cases[][2] = {{"C:\\Doc\\Manual.pdf", ".pdf"}, {"readme.txt", ".txt"},
                            {"http://example.org/", ".htm"}, {"a.b", ".htm"}, {".abc", ".abc"}, {"", ".htm"}};
  for (auto& c : cases) {
    char type[5];
    LinkDocumentType(c[0], type);
    EXPECT_STREQ(type, c[1]) << c[0];
  }
}

}  // namespace
