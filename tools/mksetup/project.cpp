// Reading a project file: TOML in, the model of model.h out. Every value is checked
// where it is read, so that an error names the file, the line and the key. This file
// reads the top level; project_items.cpp, project_language.cpp and project_look.cpp
// read the rest.
#include <toml++/toml.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>

#include "format/messages.h"
#include "format/uninstall_log.h"
#include "format/version.h"
#include "compress.h"
#include "look_layout.h"
#include "names.h"
#include "platform/hooks.h"
#include "project_parts.h"
#include "project_target.h"
#include "values.h"
#include "winget.h"

namespace fs = std::filesystem;

namespace mksetup {

namespace {

constexpr int64_t MinVolumeSize = 65536;
constexpr int64_t MaxVolumeSize = int64_t(1) << 48;  // beyond 4 GiB the setup is a large one

// A -D override: "dotted.key=value", the value TOML when it parses as such, else a text.
void ApplyOverride(toml::table& root, const std::string& text) {
  size_t eq = text.find('=');
  if (eq == std::string::npos || eq == 0) throw BuildError("-D " + text + ": expected name=value");
  std::string name = text.substr(0, eq), value = text.substr(eq + 1);
  std::vector<std::string> parts = Split(name, '.');
  toml::node* at = &root;
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    const std::string& part = parts[i];
    toml::node* next = nullptr;
    if (toml::table* t = at->as_table()) {
      next = t->get(part);
      if (!next) next = &t->insert_or_assign(part, toml::table{}).first->second;
    } else if (toml::array* a = at->as_array()) {
      char* end = nullptr;
      unsigned long k = strtoul(part.c_str(), &end, 10);
      if (*end || k >= a->size()) throw BuildError("-D " + name + ": no element " + part);
      next = a->get(k);
    }
    if (!next || (!next->is_table() && !next->is_array()))
      throw BuildError("-D " + name + ": \"" + part + "\" is not a table");
    at = next;
  }
  toml::table* target = at->as_table();
  if (!target) throw BuildError("-D " + name + ": the value's parent is not a table");
  try {
    toml::table v = toml::parse("v = " + value);
    if (toml::node* n = v.get("v")) {
      target->insert_or_assign(parts.back(), *n);
      return;
    }
  } catch (const toml::parse_error&) {
  }
  target->insert_or_assign(parts.back(), value);
}

// The project file parsed, with the -D overrides applied.
toml::table ParseProject(const std::string& path, const std::vector<std::string>& overrides) {
  toml::table root;
  try {
    root = toml::parse_file(path);
  } catch (const toml::parse_error& e) {
    Origin o;
    o.file = path;
    o.line = static_cast<int>(e.source().begin.line);
    o.column = static_cast<int>(e.source().begin.column);
    if (!fs::exists(path)) throw BuildError(path + ": cannot read the project file");
    Fail(o, std::string(e.description()));
  }
  for (const std::string& o : overrides) ApplyOverride(root, o);
  return root;
}

// volume-url: where a web setup downloads its volumes from, each template with {name} for
// the volume's file name, tried in order. Only https:// unless allow-insecure-http (the
// setup checks every volume by its digest either way).
void ReadVolumeUrls(const TableView& t, Project& p) {
  p.allowInsecureHttp = t.Bool("allow-insecure-http").value_or(false);
  auto urls = t.Texts("volume-url");
  if (!urls) return;
  if (p.volumeSize == 0)
    t.Fail("volume-url", "a web setup needs volume-size: the volume files are what it downloads");
  // The setup skips a volume it does not need by its size, which the record holds in 32 bits.
  if (p.volumeSize > UINT32_MAX)
    t.Fail("volume-url", "a web setup's volume-size is below 4 GiB (" + std::to_string(p.volumeSize) + " given)");
  if (urls->empty() || urls->size() > volume_urls::CountLimit)
    t.Fail("volume-url", "expected 1 to " + std::to_string(volume_urls::CountLimit) + " URL templates");
  for (const std::string& u : *urls) {
    auto starts = [&](const char* prefix) { return u.compare(0, strlen(prefix), prefix) == 0; };
    if (!starts("https://") && !(starts("http://") && p.allowInsecureHttp))
      t.Fail("volume-url", "\"" + u + "\": only https:// addresses are accepted" +
                               std::string(starts("http://") ? " (http:// needs allow-insecure-http = true)" : ""));
    size_t host = u.find("://") + 3;
    if (host >= u.size() || u[host] == '/' || u[host] == ':')
      t.Fail("volume-url", "\"" + u + "\": the address names no server");
    if (u.find(VolumeNamePlaceholder) == std::string::npos)
      t.Fail("volume-url", "\"" + u + "\": the template needs {name}, the volume's file name");
    if (u.size() >= volume_urls::TemplateLimit)
      t.Fail("volume-url", "\"" + u.substr(0, 40) + "...\": a template is at most " +
                               std::to_string(volume_urls::TemplateLimit - 1) + " bytes");
    for (unsigned char ch : u)
      if (ch <= ' ' || ch >= 0x7F)
        t.Fail("volume-url", "\"" + u + "\": a URL template is printable ASCII without spaces (write %20)");
  }
  p.volumeUrls = *urls;
}

// The product, the title, the output and the volume size.
// product-id: a key name of the list of installed programs, the same for every version
// of the product (a GUID, say): no backslash (a key below it), no control character, no
// blank at either end, at most ProductIdLimit characters. Empty without one.
std::string ReadProductId(const TableView& t) {
  auto id = t.Text("product-id");
  if (!id) return {};
  if (id->empty()) t.Fail("product-id", "the product id is empty");
  for (unsigned char ch : *id) {
    if (ch < 0x20 || ch == 0x7F) t.Fail("product-id", "the product id holds a control character");
    if (ch == '\\') t.Fail("product-id", "the product id names a registry key and cannot hold a backslash");
  }
  if (id->front() == ' ' || id->back() == ' ') t.Fail("product-id", "the product id starts or ends with a blank");
  return Ansi(t, "product-id", *id, ProductIdLimit);
}

LanguageDefaults ReadProduct(const TableView& t, Project& p) {
  LanguageDefaults c;
  auto product = t.Text("product");
  if (!product || product->empty()) t.Fail("product", "the project needs product = \"Name\"");
  c.product = *product;
  c.title = t.Text("title").value_or(c.product + " Setup");
  c.productId = ReadProductId(t);
  p.output = t.Text("output").value_or("");
  p.standardExitCodes = t.Choice<bool>("exit-codes", {{"setup", false}, {"standard", true}}, false);
  if (const toml::node* n = t.Raw("volume-size")) {
    if (!n->is_integer() || n->as_integer()->get() < MinVolumeSize || n->as_integer()->get() > MaxVolumeSize)
      t.Fail("volume-size", "expected a size in bytes, at least 65536 and at most 2^48, for example 1457664");
    p.volumeSize = static_cast<uint64_t>(n->as_integer()->get());
  }
  ReadVolumeUrls(t, p);
  c.webTexts = !p.volumeUrls.empty();
  return c;
}

// The [compression] table: the records' method, and the files' unless they name one.
ItemDefaults ReadCompressionTable(const TableView& t, Project& p) {
  ItemDefaults d;
  if (auto ct = t.Sub("compression")) {
    p.recordCompression = ReadCompression(*ct, "records", p.recordCompression, true);
    d.compression = ReadCompression(*ct, "files", d.compression, false);
    d.smallest = ct->Bool("smallest").value_or(true);
    p.solidBlock = SolidBlockSize(*ct, "solid");
    p.pieces = uint32_t(ct->Int("pieces", 1, MaxPieces).value_or(DefaultPieces));
    p.smallestRecords = d.smallest;
    ct->Finish();
  }
  return d;
}

// The [sign] table: command = ["program", "argument", ...], an argument array (never a
// shell line) in which "{in}" and "{out}" stand for the file to sign and the signed file.
void ReadSign(const TableView& t, Project& p) {
  std::optional<TableView> st = t.Sub("sign");
  if (!st) return;
  const toml::node* n = st->Raw("command");
  if (!n) st->Fail("", "the [sign] table needs command = [\"program\", \"argument\", ..., \"{in}\", \"{out}\"]");
  const toml::array* a = n->as_array();
  if (!a)
    st->Fail("command", "expected an array of texts, the program first (it runs without a shell), found " +
                            TableView::TypeName(*n));
  SignCommand c;
  c.where = st->At("command");
  c.folder = p.baseDir;
  for (const toml::node& e : *a) {
    if (!e.is_string()) st->Fail("command", "every argument must be a text, found " + TableView::TypeName(e));
    c.arguments.emplace_back(e.as_string()->get());
  }
  if (c.arguments.empty() || c.arguments[0].empty()) st->Fail("command", "the command names no program");
  bool in = false, out = false;
  for (const std::string& arg : c.arguments) {
    in = in || arg.find(SignInputMark) != std::string::npos;
    out = out || arg.find(SignOutputMark) != std::string::npos;
  }
  if (!in || !out) st->Fail("command", "the command must name the file to sign as {in} and the signed file as {out}");
  st->Finish();
  p.sign = std::move(c);
}

// The keys and values the uninstaller removes besides the logged items.
void ReadUninstallRegistry(const TableView& ut, LanguageDefaults& c) {
  for (const TableView& k : ut.Tables("keys")) {
    uint32_t keyRoot = k.Choice("root", RootNames, uint32_t(RootCurrentUser));
    if (keyRoot == RootLocalMachine || keyRoot == RootMachineThenUser)
      RefuseForUserOnly(k, "root", "removing a key under HKLM");
    auto key = k.Text("key");
    if (!key) k.Fail("", "a key needs key = \"Software\\\\...\"");
    c.uninstallKeys.push_back({RootHandle(keyRoot), RegistryKeyPath(k, "key", *key)});
    c.uninstallKeyComponents.push_back(ReadNamedComponents(k));
    k.Finish();
  }
  for (const TableView& v : ut.Tables("values")) {
    uint32_t valueRoot = v.Choice("root", RootNames, uint32_t(RootCurrentUser));
    if (valueRoot == RootLocalMachine || valueRoot == RootMachineThenUser)
      RefuseForUserOnly(v, "root", "removing a value under HKLM");
    auto key = v.Text("key");
    if (!key) v.Fail("", "a value needs key = \"Software\\\\...\" and value = \"Name\"");
    c.uninstallValues.push_back({RootHandle(valueRoot), RegistryKeyPath(v, "key", *key),
                                 Ansi(v, "value", v.Text("value").value_or(""), PathLimit)});
    c.uninstallValueComponents.push_back(ReadNamedComponents(v));
    v.Finish();
  }
}

// The [uninstall] table: its settings for every language, and the uninstaller, a
// program carried as the item with status 2 (the project's own, or the default one).
std::optional<Item> ReadUninstall(const TableView& t, const std::string& baseDir, const std::string& defaultUninstaller,
                                  const ItemDefaults& d, bool signing, LanguageDefaults& c) {
  std::optional<TableView> ut = t.Sub("uninstall");
  std::string program;
  bool wanted = true;
  Origin where = t.At("uninstall");
  // A signed uninstaller keeps its log beside it: written onto it, the log would void
  // the signature.
  bool beside = signing;
  if (ut) {
    if (auto log = ut->Text("log")) {
      if (*log == "beside") beside = true;
      else if (*log == "end" && signing)
        ut->Fail("log", "a signed uninstaller keeps its log beside it: log = \"end\" would void its signature");
      else if (*log == "end") beside = false;
      else ut->Fail("log", "unknown value \"" + *log + "\" (expected one of: beside, end)");
    }
    if (const toml::node* n = ut->Raw("program")) {
      if (n->is_boolean()) wanted = n->as_boolean()->get();
      else if (n->is_string()) program = std::string(n->as_string()->get());
      else ut->Fail("program", "expected a path or false");
      where = ut->At("program");
    }
    c.uninstallEntry = ut->Bool("entry").value_or(true);
    c.allUsers = ut->Bool("all-users").value_or(false);
    if (c.allUsers && ProjectTarget().scope != Scope::Machine)
      ut->Fail("all-users", "with install.scope the scope decides where the uninstall entry goes: leave all-users out");
    c.keepUninstaller = ut->Bool("keep-existing").value_or(false);
    ReadUninstallRegistry(*ut, c);
  }
  if (wanted && program.empty() && !defaultUninstaller.empty()) program = defaultUninstaller;
  std::optional<Item> uninstaller;
  if (wanted && !program.empty()) {
    fs::path full = fs::path(baseDir) / program;
    std::error_code ec;
    if (!fs::is_regular_file(full, ec)) Fail(where, "the uninstaller \"" + full.string() + "\" does not exist");
    Item item;
    item.where = where;
    item.source = full.string();
    item.uninstaller = true;
    item.entry.status = StatusUninstaller;
    item.entry.flags = OsBits;
    if (beside) item.entry.extraFlags |= LogBesideUninstaller;
    item.entry.strings[ItemPath] =
        ut ? NameBelowFolder(*ut, "name", Ansi(*ut, "name", ut->Text("name").value_or("uninstall.exe"), PathLimit))
           : "uninstall.exe";
    item.compression = d.compression;
    item.smallest = d.smallest;
    item.fileTimes = true;
    uninstaller = item;
  } else if (ut) {
    ut->Raw("name");
  }
  if (ut) ut->Finish();
  c.hasUninstaller = uninstaller.has_value();
  return uninstaller;
}

// The [[language]] tables, or the top level as the one language.
void ReadLanguages(const TableView& t, const LanguageDefaults& c, const ItemDefaults& d, Project& p) {
  std::vector<TableView> langs = t.Tables("language");
  if (langs.size() > MaxLanguages)
    langs[MaxLanguages].Fail("", "at most " + std::to_string(MaxLanguages) + " languages fit a setup");
  if (langs.empty()) {
    p.languages.push_back(ReadLanguage(nullptr, t, c, p.baseDir, d, p.warnings));
    return;
  }
  for (const TableView& lt : langs) {
    p.languages.push_back(ReadLanguage(&lt, t, c, p.baseDir, d, p.warnings));
    p.languages.back().id = static_cast<uint16_t>(lt.Int("id", 1, 0xFFFF).value_or(0));
    ReadLanguageComponents(lt, p, p.languages.back());
    lt.Finish();
  }
  // Keys a single language would take at the top level are read there too.
  for (const char* k : {"pages", "licence", "information", "language-flags", "wizard-flags", "folder", "texts"})
    if (t.Has(k)) t.Raw(k);
}

// How the setup picks its language: the languages' ids, language-dialog, language-choice
// and start-language. Nothing when the project gives none of them: the first language.
void ReadLanguageChoice(const TableView& t, Project& p) {
  bool ask = t.Bool("language-dialog").value_or(false);
  std::optional<uint32_t> choice;
  if (t.Has("language-choice"))
    choice = t.Choice("language-choice", {{"user", 0u}, {"fixed", uint32_t(ChoiceFixed)}}, 0u);
  int64_t start = t.Int("start-language", 0, static_cast<int64_t>(p.languages.size()) - 1).value_or(0);
  bool ids = std::any_of(p.languages.begin(), p.languages.end(), [](const Language& l) { return l.id != 0; });
  if (!ask && !choice && !ids && !t.Has("start-language")) return;
  Bytes b(language_choice::Ids + 2 * p.languages.size(), 0);
  StoreU16(&b[language_choice::Flags], uint16_t((ask ? ChoiceAsk : 0) | choice.value_or(0)));
  StoreU16(&b[language_choice::StartLanguage], uint16_t(start));
  for (size_t i = 0; i < p.languages.size(); ++i) StoreU16(&b[language_choice::Ids + 2 * i], p.languages[i].id);
  p.languageChoice = std::move(b);
}

// The [preview] table: one page shown alone, in one language.
void ReadPreview(const TableView& t, Project& p) {
  auto pv = t.Sub("preview");
  if (!pv) return;
  std::string page = pv->Text("page").value_or("all");
  uint16_t fixed = NoFixedPage;
  if (page != "all") {
    auto it = std::find_if(PageNames.begin(), PageNames.end(), [&](auto& n) { return page == n.first; });
    if (it == PageNames.end()) pv->Fail("page", "unknown page \"" + page + "\"");
    fixed = static_cast<uint16_t>(it->second);
  }
  int64_t lang = pv->Int("language", 0, static_cast<int64_t>(p.languages.size()) - 1).value_or(0);
  p.preview = std::make_pair(fixed, static_cast<uint16_t>(lang));
  pv->Finish();
}

// The uninstall entry's details: version, publisher and addresses from the top level,
// for every setup that makes an entry (the list of installed programs shows them).
void ReadProductInfo(const TableView& t, Project& p) {
  std::vector<std::string> texts(ProductInfoTextCount);
  const std::pair<const char*, size_t> keys[ProductInfoTextCount] = {
      {"version", PathCapacity - 1}, {"publisher", PathCapacity - 1}, {"url", FormattedTextCapacity - 1},
      {"help-url", FormattedTextCapacity - 1}};
  for (uint32_t i = 0; i < ProductInfoTextCount; i++) {
    auto text = t.Text(keys[i].first);
    if (!text) continue;
    for (unsigned char c : *text)
      if (c < 0x20) t.Fail(keys[i].first, "the text holds a control character");
    texts[i] = Ansi(t, keys[i].first, *text, keys[i].second);
  }
  bool entry = std::any_of(p.languages.begin(), p.languages.end(),
                           [](const Language& l) { return l.block.languageFlags & LangUninstallEntry; });
  if (entry) p.productInfo = writer::BuildProductInfo(ProductNoModify | ProductNoRepair, texts);
}

// The product id's record and the [upgrade] table: a product that names itself is found
// by its later setups, which compare versions (format/version.h), so its entry must be
// written and its version one that compares.
void ReadProductIdentity(const TableView& t, const LanguageDefaults& c, Project& p) {
  std::optional<TableView> ut = t.Sub("upgrade");
  if (c.productId.empty()) {
    if (ut) ut->Fail("", "the [upgrade] table needs product-id = \"...\" at the top level");
    return;
  }
  if (!p.productInfo)
    t.Fail("product-id", "a product id names the uninstall entry, which this project does not write "
                         "(it needs an uninstaller and uninstall.entry = true)");
  auto version = t.Text("version");
  if (!version) t.Fail("product-id", "a product id needs version = \"1.0\": later setups compare it with theirs");
  uint32_t parts[VersionParts];
  if (!ParseProductVersion(version->c_str(), parts))
    t.Fail("version", "\"" + *version + "\" is no version a later setup can compare: one to four numbers of at "
                      "most nine digits separated by dots, such as \"2.1.0\"");
  uint32_t flags = 0;
  if (ut) {
    if (ut->Bool("change-folder").value_or(false)) flags |= IdentityFolderChangeable;
    ut->Finish();
  }
  Bytes b(product_identity::Id, 0);
  StoreU32(&b[product_identity::Flags], flags);
  b.insert(b.end(), c.productId.begin(), c.productId.end());
  b.push_back(0);
  p.productIdentity = std::move(b);
}

// Two items of one table that install to the same place would overwrite each other, and
// an item in the place of the log beside the uninstaller would overwrite the log.
void CheckEachTargetOnce(const Project& p) {
  for (const Language& l : p.languages) {
    std::map<std::string, const Item*> seen;
    std::string logKey;
    const Item* uninstaller = nullptr;
    auto check = [&](const Item& it) {
      if (it.entry.flags & BesideSetup) return;
      std::string name = it.entry.strings[ItemPath];
      if (!KeepsSubfolders(it.entry.folderKind) && name.rfind('\\') != std::string::npos)
        name = name.substr(name.rfind('\\') + 1);
      std::string place = std::to_string(it.entry.folderKind) + "|" + Lower(it.entry.strings[ItemFolderPath]) + "|";
      std::string k = place + Lower(name);
      if (k == logKey)
        Fail(it.where, "\"" + it.entry.strings[ItemPath] + "\" is where the setup writes the uninstall log beside the "
                       "uninstaller (" + uninstaller->where.Describe() + ")");
      auto [pos, fresh] = seen.emplace(k, &it);
      if (!fresh) Fail(it.where, "\"" + it.entry.strings[ItemPath] + "\" is installed twice (also by " +
                                     pos->second->where.Describe() + ")");
      if (it.uninstaller && (it.entry.extraFlags & LogBesideUninstaller)) {
        char log[PathCapacity];
        if (BesideLogPath(log, sizeof log, name.c_str())) {
          logKey = place + Lower(log);
          uninstaller = &it;
        }
      }
    };
    for (const Item& it : p.commonItems) check(it);
    for (const Item& it : l.items) check(it);
  }
}

}  // namespace

std::string FindDefaultUninstaller(const std::string& stubPath) {
  if (stubPath.empty()) return {};
  std::error_code ec;
  fs::path dir = fs::absolute(fs::path(stubPath), ec).parent_path();
  for (const fs::path& c : {dir / "uninstall.exe", dir / ".." / ".." / "uninstaller" / "uninstall.exe"})
    if (fs::is_regular_file(c, ec)) return fs::weakly_canonical(c, ec).string();
  return {};
}

namespace {

// The top-level key encoding: "utf-8", "windows-1252", or absent (Windows-1252 while
// every text fits it).
TextEncoding ReadEncoding(const TableView& t) {
  auto e = t.Text("encoding");
  if (!e) return {};
  if (Lower(*e) == "utf-8") return {true, true};
  if (Lower(*e) == "windows-1252") return {false, true};
  t.Fail("encoding", "expected \"utf-8\" or \"windows-1252\", found \"" + *e + "\"");
}

Project ReadProject(const std::string& path, const std::vector<std::string>& overrides,
                    const std::string& defaultUninstaller, bool utf8) {
  Project p;
  p.path = path;
  p.baseDir = fs::absolute(fs::path(path)).parent_path().string();
  toml::table root = ParseProject(path, overrides);
  TableView t(root, "", path);
  TextEncoding& encoding = ProjectEncoding();
  encoding = ReadEncoding(t);
  if (utf8) encoding.utf8 = true;
  p.utf8 = encoding.utf8;
  ReadInstallTarget(t);
  LanguageDefaults c = ReadProduct(t, p);
  ItemDefaults d = ReadCompressionTable(t, p);
  ReadSign(t, p);
  if (std::optional<Item> uninstaller = ReadUninstall(t, p.baseDir, defaultUninstaller, d, p.sign.has_value(), c))
    p.commonItems.push_back(*uninstaller);
  ReadComponents(t, p);
  c.components = !p.components.empty();
  for (const Component& k : p.components) c.componentIds.push_back(k.fields.id);
  ReadFolders(t, "directory", p.commonItems);
  ReadFiles(t, "file", p.baseDir, d, p.commonItems);
  ReadLanguages(t, c, d, p);
  ResolveComponents(p);
  ReadProductInfo(t, p);
  ReadProductIdentity(t, c, p);
  ReadLanguageChoice(t, p);
  ReadSetupTable(t, c.product, p);
  ReadWinget(t, c.product, p);
  if (p.utf8) {
    // Both programs' manifests ask for the UTF-8 code page.
    if (!p.resources) p.resources.emplace();
    p.resources->utf8 = true;
  }
  if (ProjectTarget().NeedsNoElevation()) {
    // Neither program asks for elevation; a setup for everyone asks for it as it relaunches.
    if (!p.resources) p.resources.emplace();
    p.resources->asInvoker = true;
  }
  ReadPreview(t, p);
  std::optional<TableView> look = t.Sub("look");
  ReadLook(look ? &*look : nullptr, p);
  t.Finish();
  CheckEachTargetOnce(p);
  if (!p.volumeUrls.empty()) {
    // Each component's items lie together, so a volume of unchosen ones is never fetched.
    for (Item& it : p.commonItems) it.dataGroup = it.componentMask;
    for (Language& l : p.languages)
      for (Item& it : l.items) it.dataGroup = it.componentMask;
    GroupItemData(p.commonItems);
    for (Language& l : p.languages) GroupItemData(l.items);
  }
  uint32_t flags2 = (p.utf8 ? uint32_t(Setup2Utf8Texts) : 0) | ProjectTarget().Flags2();
  if (flags2 && p.setupInfo.size() >= setup_info::Flags2 + 4)
    StoreU32(&p.setupInfo[setup_info::Flags2], LoadU32(&p.setupInfo[setup_info::Flags2]) | flags2);
  const InstallTarget& target = ProjectTarget();
  p.scope = target.scope == Scope::User ? "user" : target.scope == Scope::Ask ? "ask" : "machine";
  p.arch = target.arch == Arch::X64 ? "x64" : target.arch == Arch::Arm64 ? "arm64" : "x86";
  return p;
}

}  // namespace

void GroupItemData(std::vector<Item>& items) {
  std::map<uint32_t, size_t> rank;  // each group by its first item's place
  for (const Item& it : items) rank.emplace(it.dataGroup, rank.size());
  if (rank.size() < 2) return;
  std::stable_sort(items.begin(), items.end(),
                   [&](const Item& a, const Item& b) { return rank[a.dataGroup] < rank[b.dataGroup]; });
}

Project LoadProject(const std::string& path, const std::vector<std::string>& overrides,
                    const std::string& defaultUninstaller) {
  // Read in Windows-1252 first: a text that does not fit it, in a project that names no
  // encoding, makes the whole setup UTF-8, and the project is read again.
  try {
    return ReadProject(path, overrides, defaultUninstaller, false);
  } catch (const NeedsUtf8&) {
    return ReadProject(path, overrides, defaultUninstaller, true);
  }
}

}  // namespace mksetup
