// The [setup] table: the setup program's own icon and version block, which the builder
// writes into the setup program and the uninstaller it carries (pe_resources.h).
#include <algorithm>
#include <filesystem>
#include <fstream>

#include "project_parts.h"
#include "texts.h"
#include "values.h"

namespace fs = std::filesystem;

namespace mksetup {

namespace {

constexpr size_t VersionTextLimit = 1000;

std::u16string Utf16(const TableView& t, std::string_view key, const std::string& utf8) {
  std::u16string out;
  if (!ToUtf16(utf8, out)) t.Fail(key, "the text is not valid UTF-8 or holds a NUL");
  // A version string's length is a u16 count of words, with the whole block's below it.
  if (out.size() > VersionTextLimit)
    t.Fail(key, "the text is " + std::to_string(out.size()) + " characters long; at most " +
                    std::to_string(VersionTextLimit) + " fit the version block");
  return out;
}

// A version of four numbers, "1.2.3.4", as the version block's two words.
std::u16string FourNumbers(const TableView& t, std::string_view key, uint32_t& high, uint32_t& low) {
  std::string s = *t.Text(key);
  if (!ParseFullVersion(s, high, low))
    t.Fail(key, "expected a version of four numbers from 0 to 65535, for example \"1.2.3.4\", found \"" + s + "\"");
  return Utf16(t, key, s);
}

}  // namespace

void ReadSetupTable(const TableView& root, const std::string& product, Project& p) {
  std::optional<TableView> st = root.Sub("setup");
  if (!st) return;
  ProductResources r;
  r.product = Utf16(root, "product", product);
  if (auto icon = st->Text("icon")) {
    fs::path path = fs::path(p.baseDir) / *icon;
    std::ifstream f(path, std::ios::binary);
    if (!f) st->Fail("icon", "cannot read the icon \"" + path.string() + "\"");
    Bytes b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::string why = ReadIconFile(b, r.icon);
    if (!why.empty()) st->Fail("icon", "\"" + path.string() + "\": " + why);
  }
  if (st->Has("version")) {
    r.hasVersion = true;
    r.version = FourNumbers(*st, "version", r.fileHigh, r.fileLow);
    r.productHigh = r.fileHigh;
    r.productLow = r.fileLow;
    r.productVersion = r.version;
    if (st->Has("product-version")) r.productVersion = FourNumbers(*st, "product-version", r.productHigh, r.productLow);
  }
  for (auto [key, text] : {std::pair{"company", &r.company}, {"description", &r.description},
                           {"copyright", &r.copyright}, {"product-version", &r.productVersion}}) {
    if (!st->Has(key)) continue;
    if (!r.hasVersion) st->Fail(key, "the version block needs version = \"1.2.3.4\" too");
    if (text != &r.productVersion) *text = Utf16(*st, key, *st->Text(key));
  }
  st->Finish();
  if (r.icon.empty() && !r.hasVersion) return;
  // The uninstall entry shows the installed uninstaller's icon, which is now the product's.
  bool uninstaller = std::any_of(p.commonItems.begin(), p.commonItems.end(), [](const Item& it) { return it.uninstaller; });
  if (!r.icon.empty() && uninstaller)
    for (Language& l : p.languages)
      if (l.block.languageFlags & LangUninstallEntry) l.block.languageFlags |= LangUninstallerIcon;
  p.resources = std::move(r);
}

}  // namespace mksetup
