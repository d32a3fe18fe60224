// The project reader's checked TOML view: typed look-ups, wrong types and ranges, names
// and flags, unknown keys, and the file, line, column and dotted key each error names.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "table_view.h"

using mksetup::BuildError;
using mksetup::NameTable;
using mksetup::TableView;

namespace {

// Each Shown overload turns a look-up's optional result into text, so that one string comparison
// serves all the cases. An absent key gives "(none)". For a text this plain overload is chosen
// before the template, whose std::to_string takes no string.
std::string Shown(const std::optional<std::string>& v) { return v ? *v : "(none)"; }
// Serves integers and truth values alike: std::to_string promotes a bool to int, so false is shown
// as "0", which the case for b = false expects.
template <typename T>
std::string Shown(const std::optional<T>& v) { return v ? std::to_string(*v) : "(none)"; }
// Joins the elements with commas, "a" and "b" giving "a,b". An empty list gives an empty text, so
// it stays distinct from an absent key.
std::string Shown(const std::optional<std::vector<std::string>>& v) {
  if (!v) return "(none)";
  std::string s;
  for (const std::string& t : *v) s += (s.empty() ? "" : ",") + t;
  return s;
}

// The order of the entries matters: the message for an unknown value lists the names as "one,
// two".
const NameTable Numbers = {{"one", 1}, {"two", 2}};
// Each name has a bit of its own, so flags combine without loss: "a" and "c" give 1 | 4 = 5.
const NameTable Bits = {{"a", 1}, {"b", 2}, {"c", 4}};

}  // namespace

// Each row parses a small document, makes its look-ups through a view of it and compares either
// the value or the error's full text. A change to the wording or the position of a message
// therefore shows here.
TEST(BuilderTableView, LooksUpCheckedValuesAndNamesWhereTheyFail) {
  using Read = std::function<std::string(const TableView&)>;
  // The view reaches the lambdas as a const reference, so the look-ups and Finish have to stay
  // callable on a const TableView.
  struct Case {
    const char* toml;
    Read read;
    std::string expect;  // the value as read, or "error: " and the message
  };
  // Lines and columns count from 1. A wrong value is reported where the value starts, an unknown
  // key where the key starts: 5 in "name = 5" stands at 1:8, while bee on the second line is named
  // at 2:1.
  const Case cases[] = {
      // Texts, integers, truth values.
      {"name = \"x\"\n", [](auto& t) { return Shown(t.Text("name")); }, "x"},
      {"other = 1\n", [](auto& t) { return Shown(t.Text("name")); }, "(none)"},
      {"name = 5\n", [](auto& t) { return Shown(t.Text("name")); },
       "error: p.toml:1:8: name: expected a text, found an integer"},
      {"d = 1979-05-27\n", [](auto& t) { return Shown(t.Text("d")); },
       "error: p.toml:1:5: d: expected a text, found a date or time"},
      {"n = 3\n", [](auto& t) { return Shown(t.Int("n", 1, 5)); }, "3"},
      {"n = 7\n", [](auto& t) { return Shown(t.Int("n", 1, 5)); },
       "error: p.toml:1:5: n: the value 7 is outside 1 to 5"},
      {"n = 1.5\n", [](auto& t) { return Shown(t.Int("n", 1, 5)); },
       "error: p.toml:1:5: n: expected an integer, found a number with a fraction"},
      {"b = false\n", [](auto& t) { return Shown(t.Bool("b")); }, "0"},
      {"b = \"yes\"\n", [](auto& t) { return Shown(t.Bool("b")); },
       "error: p.toml:1:5: b: expected true or false, found a text"},
      // Tables: the dotted key of a nested value, arrays of tables by index.
      {"[a]\nb = { c = 1 }\n", [](auto& t) { return Shown(t.Sub("a")->Sub("b")->Text("c")); },
       "error: p.toml:2:11: a.b.c: expected a text, found an integer"},
      {"a = [1]\n", [](auto& t) { return t.Sub("a") ? "table" : "none"; },
       "error: p.toml:1:5: a: expected a table, found an array"},
      {"[f]\nx = 1\n", [](auto& t) { return std::to_string(t.Tables("f").size()); }, "1"},
      {"[[f]]\nx = 1\n[[f]]\nx = \"2\"\n",
       [](auto& t) {
         // The first table reads as "1", then the second throws and the text gathered so far is
         // lost. Indexes in the dotted key count from 0, so the second table is f[1].
         std::string s;
         for (const TableView& f : t.Tables("f")) s += Shown(f.Int("x", 0, 9));
         return s;
       },
       "error: p.toml:4:5: f[1].x: expected an integer, found a text"},
      {"f = [{ x = 1 }, 2]\n", [](auto& t) { return std::to_string(t.Tables("f").size()); },
       "error: p.toml:1:5: f: element 1 is not a table"},
      {"f = 3\n", [](auto& t) { return std::to_string(t.Tables("f").size()); },
       "error: p.toml:1:5: f: expected an array of tables, found an integer"},
      // A text or an array of texts.
      {"t = \"a\"\n", [](auto& t) { return Shown(t.Texts("t")); }, "a"},
      {"t = [\"a\", \"b\"]\n", [](auto& t) { return Shown(t.Texts("t")); }, "a,b"},
      {"t = [\"a\", 1]\n", [](auto& t) { return Shown(t.Texts("t")); },
       "error: p.toml:1:5: t: expected an array of texts, found an element of type an integer"},
      {"t = true\n", [](auto& t) { return Shown(t.Texts("t")); },
       "error: p.toml:1:5: t: expected a text or an array of texts, found true/false"},
      // Names and flags.
      {"k = \"two\"\n", [](auto& t) { return std::to_string(t.Choice("k", Numbers, 0u)); }, "2"},
      {"j = 1\n", [](auto& t) { return std::to_string(t.Choice("k", Numbers, 0u)); }, "0"},
      {"k = \"three\"\n", [](auto& t) { return std::to_string(t.Choice("k", Numbers, 0u)); },
       "error: p.toml:1:5: k: unknown value \"three\" (expected one of: one, two)"},
      {"f = [\"a\", \"c\"]\n", [](auto& t) { return std::to_string(t.Flags("f", Bits)); }, "5"},
      {"f = \"b\"\n", [](auto& t) { return std::to_string(t.Flags("f", Bits)); }, "2"},
      {"f = [\"a\", \"d\"]\n", [](auto& t) { return std::to_string(t.Flags("f", Bits)); },
       "error: p.toml:1:5: f: unknown flag \"d\" (expected: a, b, c)"},
      // Every key must be read: the first one that was not is named where it stands.
      {"a = 1\nbee = 2\n", [](auto& t) { t.Int("a", 0, 9); t.Finish(); return std::string("read"); },
       "error: p.toml:2:1: bee: unknown key"},
      {"[[file]]\nsource = \"x\"\nrun-at = 1\n",
       [](auto& t) {
         // Finish is called on the element's own view, after its known keys were read. The error
         // therefore carries the element's index, file[0].
         for (const TableView& f : t.Tables("file")) {
           // The value is dropped on purpose: reading the key is what keeps Finish from reporting
           // it. Raw has the same effect, Has does not, as the two cases after this one show.
           f.Text("source");
           f.Finish();
         }
         // Returned only when no Finish has thrown, so "read" stands for a document without
         // unknown keys.
         return std::string("read");
       },
       "error: p.toml:3:1: file[0].run-at: unknown key"},
      {"a = 1\n", [](auto& t) { t.Has("a"); t.Finish(); return std::string("read"); },
       "error: p.toml:1:1: a: unknown key"},
      {"a = 1\n", [](auto& t) { t.Raw("a"); t.Finish(); return std::string("read"); }, "read"},
      // The place of a table itself, and of a key it does not have.
      {"x = 1\n[look]\ny = 2\n", [](auto& t) { return t.Sub("look")->At("").Describe(); }, "p.toml:2:1: look"},
      {"x = 1\n[look]\ny = 2\n", [](auto& t) { return t.Sub("look")->At("z").Describe(); }, "p.toml:2:1: look.z"},
      {"x = 1\n[look]\ny = 2\n", [](auto& t) { return t.Sub("look")->At("y").Describe(); }, "p.toml:3:5: look.y"},
  };
  for (const Case& c : cases) {
    // Adds the document to a failure's output, since the rows have no names of their own.
    SCOPED_TRACE(c.toml);
    // The name is given to the parser and to the view. The expected messages start with it.
    toml::table root = toml::parse(std::string_view(c.toml), std::string_view("p.toml"));
    // The empty key is the root's: its values are named without a prefix ("name"), nested ones
    // with their path ("a.b.c").
    TableView t(root, "", "p.toml");
    std::string got;
    // Only a BuildError becomes text to compare. A syntax error in a row's document is another
    // exception and fails the test.
    try {
      got = c.read(t);
    } catch (const BuildError& e) {
      // The prefix keeps a message apart from a value that was read, so a look-up that wrongly
      // succeeds cannot match an expected error.
      got = std::string("error: ") + e.what();
    }
    EXPECT_EQ(got, c.expect);
  }
}
