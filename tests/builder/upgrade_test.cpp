// A product that names itself (product-id): the record the builder writes, the entry it
// names, the messages it carries, and the refused ids and versions.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "format/messages.h"
#include "model.h"
#include "support/testsupport.h"

namespace fs = std::filesystem;
using mksetup::BuildError;
using mksetup::LoadProject;
using mksetup::Project;
using testsupport::TempDir;

namespace {

// Binary mode keeps the line ends as given, so the bytes on disk are the bytes of the text. The
// stream is a temporary that closes at the end of its statement, before the path is returned.
// Writing a name again replaces the file.
std::string Write(const TempDir& dir, const std::string& name, const std::string& text) {
  fs::path p = fs::path(dir.path) / name;
  std::ofstream(p, std::ios::binary) << text;
  return p.string();
}

// Searches the table's raw bytes, zero bytes included, for a fragment. A missing table gives
// false, so an EXPECT_FALSE on its own does not prove that the table exists.
bool Holds(const std::optional<mksetup::Bytes>& b, const std::string& text) {
  return b && std::string(b->begin(), b->end()).find(text) != std::string::npos;
}

const char EntryKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

}  // namespace

TEST(BuilderUpgrade, ProductIdNamesTheEntryAndCarriesItsMessages) {
  TempDir dir;
  std::string u = Write(dir, "u.exe", "MZ");
  const std::string base = "product = \"Tool\"\nversion = \"2.1\"\n";
  // All three projects share one file name. Each is loaded before the next Write replaces the
  // text, so the calls must stay in this order.
  Project plain = LoadProject(Write(dir, "project.toml", base), {}, u);
  // The id goes in front of the other lines because it is a top-level key; behind the [upgrade]
  // header of the next project it would belong to that table.
  Project named = LoadProject(Write(dir, "project.toml", "product-id = \"{0A1B-C}\"\n" + base), {}, u);
  Project changeable = LoadProject(
      Write(dir, "project.toml", "product-id = \"Tool.X\"\n" + base + "[upgrade]\nchange-folder = true\n"), {}, u);

  EXPECT_FALSE(plain.productIdentity);
  ASSERT_TRUE(named.productIdentity);
  const auto& b = *named.productIdentity;
  EXPECT_EQ(LoadU32(b.data() + product_identity::Flags), 0u);
  // The id runs to the end of the record with its terminating zero. The length is given because a
  // plain literal would lose that zero: eight characters and the terminator make 9.
  EXPECT_EQ(std::string(b.begin() + product_identity::Id, b.end()), std::string("{0A1B-C}\0", 9));
  ASSERT_TRUE(changeable.productIdentity);
  // Compared for equality, not masked: changing the folder is the only flag set.
  EXPECT_EQ(LoadU32(changeable.productIdentity->data() + product_identity::Flags), uint32_t(IdentityFolderChangeable));

  // The uninstaller removes the entry by the key the setup writes it under.
  EXPECT_TRUE(Holds(plain.languages[0].registryTable, std::string(EntryKey) + "Tool"));
  EXPECT_TRUE(Holds(named.languages[0].registryTable, std::string(EntryKey) + "{0A1B-C}"));
  // The id takes the place of the product name in the key; it does not add a second entry.
  EXPECT_FALSE(Holds(named.languages[0].registryTable, std::string(EntryKey) + "Tool"));

  // Only a product with an id carries the downgrade messages; the others keep today's 33.
  EXPECT_EQ(plain.languages[0].block.groups[GroupMessages]->size(), size_t(BaseMessageCount));
  const auto& messages = *named.languages[0].block.groups[GroupMessages];
  // Fatal, since the lines below index up to the last message. The downgrade texts are the end of
  // this list.
  ASSERT_EQ(messages.size(), size_t(MessageDowngradeRefused + 1));
  // The product name is filled in while the project loads, but %s stays in the text for the
  // version, which is known only when the setup runs.
  EXPECT_EQ(messages[MessageDowngrade],
            "A newer version of Tool (%s) is already installed.\n\nReplace it with this older version?");
  EXPECT_NE(messages[MessageDowngradeRefused].find("(%s)"), std::string::npos);
}

// Texts given under a [[language]] reach that language's messages. {product} is replaced with
// Werkzeug at load time, while %s must pass through untouched in both texts.
TEST(BuilderUpgrade, LanguageTextsGiveTheDowngradeMessages) {
  TempDir dir;
  std::string u = Write(dir, "u.exe", "MZ");
  Project p = LoadProject(Write(dir, "project.toml",
                                "product = \"Werkzeug\"\nproduct-id = \"W\"\nversion = \"1\"\n"
                                "[[language]]\nname = \"Deutsch\"\n"
                                "[language.texts.messages]\ndowngrade = \"Neuere Version %s von {product} ersetzen?\"\n"
                                "downgrade-refused = \"Version %s bleibt.\"\n"),
                          {}, u);
  const auto& messages = *p.languages[0].block.groups[GroupMessages];
  ASSERT_EQ(messages.size(), size_t(MessageDowngradeRefused + 1));
  EXPECT_EQ(messages[MessageDowngrade], "Neuere Version %s von Werkzeug ersetzen?");
  EXPECT_EQ(messages[MessageDowngradeRefused], "Version %s bleibt.");
}

// Each refusal names file, line and key, and nothing is written (LoadProject throws
// before any output exists).
TEST(BuilderUpgrade, RefusedIdsAndVersionsNameFileLineAndKey) {
  struct Case {
    const char* what;
    std::string project;
    std::string expect;  // after "project.toml:"
  };
  const std::string tail = "product = \"P\"\nversion = \"1.0\"\n";
  // The long id has 201 characters, one more than the limit. A conflict with another setting, such
  // as a missing version or entry = false, is reported at product-id, the key that makes the
  // demand.
  const Case cases[] = {
      {"empty id", "product-id = \"\"\n" + tail, "1:14: product-id: the product id is empty"},
      {"backslash", "product-id = \"A\\\\B\"\n" + tail, "1:14: product-id: the product id names a registry key"},
      {"control character", "product-id = \"A\\tB\"\n" + tail, "1:14: product-id: the product id holds a control"},
      {"blank at the end", "product-id = \"AB \"\n" + tail, "1:14: product-id: the product id starts or ends"},
      {"too long", "product-id = \"" + std::string(201, 'x') + "\"\n" + tail,
       "1:14: product-id: the text is 201 bytes long; the setup holds at most 200"},
      {"not a text", "product-id = 7\n" + tail, "1:14: product-id: expected a text"},
      {"no version", "product-id = \"A\"\nproduct = \"P\"\n", "1:14: product-id: a product id needs version"},
      {"version with a word", "product-id = \"A\"\nproduct = \"P\"\nversion = \"1.0 beta\"\n",
       "3:11: version: \"1.0 beta\" is no version a later setup can compare"},
      {"five numbers", "product-id = \"A\"\nproduct = \"P\"\nversion = \"1.2.3.4.5\"\n", "3:11: version:"},
      {"no entry", "product-id = \"A\"\n" + tail + "[uninstall]\nentry = false\n",
       "1:14: product-id: a product id names the uninstall entry"},
      {"upgrade without id", tail + "[upgrade]\nchange-folder = true\n", "3:1: upgrade: the [upgrade] table needs"},
      {"unknown upgrade key", "product-id = \"A\"\n" + tail + "[upgrade]\nchange-folders = true\n",
       "upgrade.change-folders: unknown key"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    std::string u = Write(dir, "u.exe", "MZ");
    std::string path = Write(dir, "project.toml", c.project);
    try {
      LoadProject(path, {}, u);
      // Reached only when LoadProject did not throw. It is not fatal, so the remaining cases still
      // run.
      ADD_FAILURE() << c.what << ": accepted";
    } catch (const BuildError& e) {
      std::string m = e.what();
      // The path must open the message; the fragment on the next line may follow anywhere.
      EXPECT_EQ(m.rfind(path + ":", 0), 0u) << c.what << ": " << m;
      EXPECT_NE(m.find(c.expect), std::string::npos) << c.what << ": " << m;
    }
  }
}
