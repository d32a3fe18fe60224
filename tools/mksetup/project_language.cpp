// Reading one language of a project: its names, texts, pages, folder rules and flags,
// and the registry table its setup hands to the uninstaller.
#include <algorithm>
#include <array>
#include <filesystem>

#include "format/messages.h"
#include "format/uninstall_log.h"
#include "names.h"
#include "platform/hooks.h"
#include "project_parts.h"
#include "project_target.h"
#include "texts.h"
#include "values.h"

namespace fs = std::filesystem;

namespace mksetup {

namespace {

// The key under which Windows lists installed programs; the product name follows it.
constexpr char UninstallKeyPrefix[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

// The block's groups up to the unused one; its slot holds the uninstaller's texts here.
constexpr int UninstallerSlot = GroupUnused;
// And one more slot for the components page's texts, which go to the block's group 9
// in a setup with components.
constexpr int ComponentsSlot = language_block::StringGroupCount;
using TextGroups = std::array<std::vector<std::string>, language_block::StringGroupCount + 1>;

// The named texts of a slot.
const std::vector<TextSlot>& SlotsOf(int slot) {
  if (slot == UninstallerSlot) return UninstallerSlots();
  if (slot == ComponentsSlot) return GroupSlots(GroupComponents);
  return GroupSlots(slot);
}

constexpr size_t ProductNameLimit = 200;
constexpr size_t MegabytesLimit = 40;          // the destination page's space format
constexpr size_t RichTextDefaultLimit = 32767;  // characters a rich text control takes unless raised
constexpr size_t MaxPages = language_block::PageSequenceSize - 1;  // the sequence ends with PageSequenceEnd

// The table that gives key k for this language: its own when it has k, else the top level.
const TableView& Owner(const TableView* lt, const TableView& root, const char* k) {
  return (lt && lt->Has(k)) ? *lt : root;
}

// The page texts a project may give as files, and what a warning calls them.
struct FileText {
  const char* key;
  int group;
  uint32_t index;
  const char* what;
};
constexpr FileText FileTexts[] = {
    {"licence", PageAgreement, AgreementText, "agreement"},
    {"information", PageInformation, PageText0, "information"},
};

// The product name, the title and the language's display name.
void ReadNames(const TableView* lt, const TableView& where, std::string& product, std::string& title,
               writer::LanguageFields& block) {
  if (lt) {
    if (auto p = lt->Text("product")) product = *p;
    if (auto t = lt->Text("title")) title = *t;
  }
  block.productName = Ansi(where, "product", product, ProductNameLimit);
  std::string languageName = "English";
  if (lt) {
    // Each language's records follow its own block: a language without a name is
    // most likely a table meant for another one.
    auto n = lt->Text("name");
    if (!n || n->empty()) lt->Fail("name", "a language needs name = \"English\" (its display name)");
    languageName = *n;
  }
  block.languageName = Ansi(where, "name", languageName, PathLimit);
}

// Texts given in a `texts` table replace the defaults, slot by slot.
void ReadTexts(const std::optional<TableView>& texts, TextGroups& groups) {
  if (!texts) return;
  for (auto&& [key, value] : texts->Table()) {
    std::string g(key.str());
    int group = g == "uninstaller" ? UninstallerSlot : g == "components" ? ComponentsSlot : GroupByName(g);
    if (group < 0) continue;  // reported as unknown by Finish
    TableView gt = *texts->Sub(g);
    const std::vector<TextSlot>& slots = SlotsOf(group);
    for (size_t i = 0; i < slots.size(); ++i)
      if (*slots[i].name)  // a slot without a name is another feature's, kept empty here
        if (auto v = gt.Text(slots[i].name)) groups[group][i] = *v;
    gt.Finish();
  }
  texts->Finish();
}

// The texts as given: the English defaults, replaced by the top level's texts, then by
// the language's own, then by the licence and information files.
TextGroups GatherTexts(const TableView* lt, const TableView& root, const std::string& baseDir) {
  TextGroups groups;
  for (int g = 0; g <= ComponentsSlot; ++g)
    for (const TextSlot& slot : SlotsOf(g)) groups[g].push_back(slot.english);
  ReadTexts(root.Sub("texts"), groups);
  if (lt) ReadTexts(lt->Sub("texts"), groups);
  for (const FileText& f : FileTexts) {
    const TableView& from = Owner(lt, root, f.key);
    if (auto file = from.Text(f.key)) groups[f.group][f.index] = ReadTextFile(from, f.key, fs::path(baseDir) / *file);
  }
  return groups;
}

// A rich text control takes 32,767 characters unless its page raises the limit.
void WarnOfLongTexts(const TableView& where, const TextGroups& groups, std::vector<std::string>& warnings) {
  for (const FileText& f : FileTexts)
    if (groups[f.group][f.index].size() > RichTextDefaultLimit)
      warnings.push_back(where.At("").Describe() + ": the " + f.what + " text is " +
                         std::to_string(groups[f.group][f.index].size()) +
                         " bytes; a text control may show only its first 32,767 characters");
}

// The pages as listed, else every page that has its text.
std::vector<uint8_t> ReadPageSequence(const TableView& pt, const TextGroups& groups, bool components) {
  std::vector<uint8_t> pages;
  if (auto list = pt.Texts("pages")) {
    for (const std::string& n : *list) {
      auto it = std::find_if(PageNames.begin(), PageNames.end(), [&](auto& p) { return n == p.first; });
      if (it == PageNames.end())
        pt.Fail("pages", "unknown page \"" + n + "\" (expected welcome, information, agreement, destination, "
                         "components, ready, installing or finished)");
      if (it->second == PageComponents && !components)
        pt.Fail("pages", "the components page needs [[component]] tables");
      pages.push_back(static_cast<uint8_t>(it->second));
    }
    if (pages.size() > MaxPages) pt.Fail("pages", "at most 11 pages fit the page sequence");
  } else {
    pages.push_back(PageWelcome);
    if (!groups[PageInformation][PageText0].empty()) pages.push_back(PageInformation);
    if (!groups[PageAgreement][AgreementText].empty()) pages.push_back(PageAgreement);
    pages.push_back(PageDestination);
    if (components) pages.push_back(PageComponents);
    for (uint8_t p : {PageReady, PageInstalling, PageFinished}) pages.push_back(p);
  }
  for (uint8_t p : pages) {
    if (p == PageAgreement && groups[PageAgreement][AgreementText].empty())
      pt.Fail("pages", "the agreement page has no agreement text (set licence = \"file\" or "
                       "texts.agreement.agreement)");
    if (p == PageInformation && groups[PageInformation][PageText0].empty())
      pt.Fail("pages", "the information page has no text (set information = \"file\" or "
                       "texts.information.text)");
  }
  return pages;
}

// The components of the folder's two records (record = true): each is written only when
// one of its components is chosen; the look-ups stay whatever is chosen.
struct FolderRecordMasks {
  uint32_t registry = 0, ini = 0;
};

// The folder rules of the [folder] table: the default folder and the look-ups that find
// an earlier installation's. Returns the language flags they set.
uint32_t ReadFolderRules(const TableView& owner, const std::string& product, const LanguageDefaults& c,
                         writer::LanguageFields& block, FolderRecordMasks& masks) {
  uint32_t flags = LangFolderChangeable | LangAppendProduct;
  // A per-user setup installs into the user's own programs folder.
  bool user = ProjectTarget().scope == Scope::User;
  std::string defaultFolder = (user ? "#LocalAppData#\\Programs\\" : "#Program Files#\\") + product;
  auto ft = owner.Sub("folder");
  if (!ft) {
    block.defaultFolder = Ansi(owner, "product", defaultFolder, PathLimit);
    return flags;
  }
  if (auto v = ft->Text("default")) {
    defaultFolder = *v;
    if (std::string m = MachineFolderMacro(*v); !m.empty())
      RefuseForUserOnly(*ft, "default", "a default folder below " + m);
  }
  if (!ft->Bool("changeable").value_or(true)) flags &= ~uint32_t(LangFolderChangeable);
  if (!ft->Bool("append-product").value_or(true)) flags &= ~uint32_t(LangAppendProduct);
  if (auto rt = ft->Sub("registry")) {
    block.folderRegistryRoot = rt->Choice("root", RootNames, uint32_t(user ? RootCurrentUser : RootLocalMachine));
    bool machineRoot = block.folderRegistryRoot == RootLocalMachine || block.folderRegistryRoot == RootMachineThenUser;
    if (machineRoot && rt->Bool("record").value_or(true))
      RefuseForUserOnly(*rt, "root", "recording the folder under HKLM");
    auto key = rt->Text("key");
    if (!key) rt->Fail("", "a registry look-up needs key = \"Software\\\\...\"");
    block.folderRegistryKey = Ansi(*rt, "key", *key, PathLimit);
    if (auto v = rt->Text("value")) block.folderRegistryValue = Ansi(*rt, "value", *v, PathLimit);
    if (rt->Bool("record").value_or(true)) flags |= LangRecordFolderRegistry;
    masks.registry = ComponentMaskOf(c.componentIds, ReadNamedComponents(*rt));
    rt->Finish();
  }
  if (auto it = ft->Sub("ini")) {
    auto file = it->Text("file"), section = it->Text("section"), key = it->Text("key");
    if (!file || !section || !key) it->Fail("", "an INI look-up needs file, section and key");
    if (std::string m = MachineFolderMacro(*file); !m.empty() && it->Bool("record").value_or(true))
      RefuseForUserOnly(*it, "file", "recording the folder in an INI file below " + m);
    block.folderIniFile = Ansi(*it, "file", *file, PathLimit);
    block.folderIniSection = Ansi(*it, "section", *section, PathLimit);
    block.folderIniKey = Ansi(*it, "key", *key, PathLimit);
    if (it->Bool("record").value_or(true)) flags |= LangRecordFolderIni;
    masks.ini = ComponentMaskOf(c.componentIds, ReadNamedComponents(*it));
    it->Finish();
  }
  block.defaultFolder = Ansi(*ft, "default", defaultFolder, PathLimit);
  ft->Finish();
  return flags;
}

// The language flags: the folder rules', the uninstaller's, those named, and those the
// finished page's captions ask for.
uint16_t LanguageFlags(uint32_t flags, const LanguageDefaults& c, const std::string& product, const TableView& named,
                       const TextGroups& groups) {
  if (c.hasUninstaller && c.uninstallEntry && !product.empty()) flags |= LangUninstallEntry;
  if (c.allUsers) flags |= LangAllUsers;
  if (c.keepUninstaller) flags |= LangKeepUninstaller;
  flags |= named.Flags("language-flags", LanguageFlagNames);
  if (!groups[PageFinished][FinishedRunButton].empty()) flags |= LangRunButton;  // a caption shows the button
  if (!groups[PageFinished][FinishedRunCheck].empty()) flags |= LangRunCheck;    // and the check box
  return static_cast<uint16_t>(flags);
}

// The final texts of one language, converted and checked, into the block's groups.
// Returns the uninstaller's texts.
std::vector<std::string> FinishTexts(const TableView& where, const TextGroups& groups, const LanguageDefaults& c,
                                     const std::string& product, const std::string& title,
                                     writer::LanguageFields& block) {
  for (int g = 0; g <= ComponentsSlot; ++g) {
    if (g == UninstallerSlot || (g == ComponentsSlot && !c.components)) continue;
    const std::vector<TextSlot>& slots = SlotsOf(g);
    std::vector<std::string> out;
    for (size_t i = 0; i < slots.size(); ++i) {
      const TextSlot& s = slots[i];
      bool formatted = s.placeholders[0] != 0;
      std::string key = std::string("texts.") + (g == ComponentsSlot ? "components" : GroupName(g)) + "." + s.name;
      // The product name and title are plain text: inside a format, '%' must be doubled.
      std::string p = formatted ? Replace(product, "%", "%%") : product;
      std::string t = formatted ? Replace(title, "%", "%%") : title;
      std::string text = Replace(Replace(groups[g][i], "{product}", p), "{title}", t);
      if (ProjectTarget().UsesLaterMessages())
        text = Replace(text, "{arch}", ProjectTarget().arch == Arch::Arm64 ? "ARM64" : "x64");
      // A page's title and subtitle, and the setup title, are bounded as captions.
      bool caption = i == PageTitle || i == PageSubtitle || (g == GroupMessages && i == MessageSetupTitle);
      size_t limit = formatted ? FormatLimit : caption ? CaptionLimit : TextLimit;
      if (g == PageDestination && (i == DestinationMegabytes || i == DestinationGigabytes)) limit = MegabytesLimit;
      std::string ansi = Ansi(where, key, text, limit);
      if (formatted) {
        std::string why = CheckPlaceholders(ansi, s.placeholders);
        if (!why.empty()) where.Fail(key, why);
      } else if (g == GroupMessages && ansi.find("%s") != std::string::npos) {
        where.Fail(key, "this message takes no placeholder, and the setup would format a \"%s\" in it");
      }
      out.push_back(ansi);
    }
    block.groups[g == ComponentsSlot ? GroupComponents : g] = out;
  }
  // The messages past the base ones only for the features that word them: the builder's
  // output for other projects stays as it was.
  std::vector<std::string>& messages = *block.groups[GroupMessages];
  auto drop = [&messages](size_t first, size_t last) {
    for (size_t i = first; i <= last; ++i) messages[i].clear();
  };
  bool target = ProjectTarget().UsesLaterMessages();
  if (!c.components) drop(MessageUnknownComponent, MessageComponentFixed);
  if (!target) drop(MessageNeeds64Bit, MessageElevationFailed);
  if (c.productId.empty()) drop(MessageDowngrade, MessageDowngradeRefused);
  bool asked = ProjectTarget().scope == Scope::Ask;
  if (!c.webTexts) drop(MessageDownloading, MessageDownloadMismatch);
  if (!asked) drop(MessageScopeEveryone, MessageScopeMe);
  messages.resize(asked                    ? MessageScopeMe + 1
                  : c.webTexts             ? MessageDownloadMismatch + 1
                  : !c.productId.empty() ? MessageDowngradeRefused + 1
                  : target               ? MessageElevationFailed + 1
                  : c.components         ? MessageComponentFixed + 1
                                         : BaseMessageCount);
  std::vector<std::string> uninstaller;
  for (size_t i = 0; i < UninstallerSlots().size(); ++i) {
    std::string key = std::string("texts.uninstaller.") + UninstallerSlots()[i].name;
    uninstaller.push_back(
        Ansi(where, key, Replace(Replace(groups[UninstallerSlot][i], "{product}", product), "{title}", title),
             PathLimit));
  }
  return uninstaller;
}

// The registry table for the uninstaller: the uninstall entry's own key, then the
// project's keys and values, and the uninstaller's texts; with components named by any of
// the keys, values or folder records, their masks. Nothing when all are empty.
std::optional<Bytes> UninstallTable(const TableView& where, const LanguageDefaults& c, uint16_t languageFlags,
                                    const std::string& productName, const std::vector<std::string>& texts,
                                    const FolderRecordMasks& folder) {
  writer::RegistryTableFields table;
  if (languageFlags & LangUninstallEntry) {
    // Named by the product id when there is one (the same for every language), else by the product.
    std::string entry = std::string(UninstallKeyPrefix) + (c.productId.empty() ? productName : c.productId);
    if (entry.size() > PathLimit) where.Fail("product", "the product name is too long for the uninstall key");
    table.keys.push_back({LogRootCurrentUser, entry});
    table.keys.push_back({LogRootLocalMachine, entry});
  }
  table.keyMasks.assign(table.keys.size(), 0);  // the entry's keys belong to every installation
  for (auto& k : c.uninstallKeys) table.keys.push_back(k);
  table.values = c.uninstallValues;
  for (const NamedComponents& n : c.uninstallKeyComponents) table.keyMasks.push_back(ComponentMaskOf(c.componentIds, n));
  for (const NamedComponents& n : c.uninstallValueComponents)
    table.valueMasks.push_back(ComponentMaskOf(c.componentIds, n));
  table.folderRegistryMask = folder.registry;
  table.folderIniMask = folder.ini;
  // Only a project that gives one of them a component carries the masks: the others'
  // tables stay as they were.
  table.componentMasks = folder.registry || folder.ini;
  for (uint32_t m : table.keyMasks) table.componentMasks |= m != 0;
  for (uint32_t m : table.valueMasks) table.componentMasks |= m != 0;
  if (c.hasUninstaller) table.texts = texts;
  Bytes encoded = writer::BuildRegistryTable(table);
  if (encoded.empty()) return std::nullopt;
  return encoded;
}

}  // namespace

Language ReadLanguage(const TableView* lt, const TableView& root, const LanguageDefaults& c,
                      const std::string& baseDir, const ItemDefaults& d, std::vector<std::string>& warnings) {
  const TableView& where = lt ? *lt : root;
  Language lang;
  lang.where = where.At("");
  writer::LanguageFields& b = lang.block;
  std::string product = c.product, title = c.title;
  ReadNames(lt, where, product, title, b);
  TextGroups groups = GatherTexts(lt, root, baseDir);
  WarnOfLongTexts(where, groups, warnings);
  b.pageSequence = ReadPageSequence(Owner(lt, root, "pages"), groups, c.components);
  FolderRecordMasks folderMasks;
  uint32_t folderFlags = ReadFolderRules(Owner(lt, root, "folder"), product, c, b, folderMasks);
  b.languageFlags = LanguageFlags(folderFlags, c, product, Owner(lt, root, "language-flags"), groups);
  b.wizardFlags = Owner(lt, root, "wizard-flags").Flags("wizard-flags", WizardFlagNames);
  std::vector<std::string> uninstallerTexts = FinishTexts(where, groups, c, product, title, b);
  // Only a large setup carries the gigabytes format (MakeSetupImage): the others stay as
  // they were.
  std::vector<std::string>& destination = *b.groups[PageDestination];
  lang.gigabytes = destination.at(DestinationGigabytes);
  destination.resize(DestinationGigabytes);
  lang.registryTable = UninstallTable(where, c, b.languageFlags, *b.productName, uninstallerTexts, folderMasks);
  if (lt) {
    ReadFolders(*lt, "directory", lang.items);
    ReadFiles(*lt, "file", baseDir, d, lang.items);
  }
  return lang;
}

}  // namespace mksetup
