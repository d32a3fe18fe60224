// Reading the items of a project: files (one item per file a source names), folders,
// their shortcuts and options.
#include <algorithm>
#include <cstdint>

#include "names.h"
#include "project_parts.h"
#include "project_target.h"
#include "sources.h"
#include "values.h"

namespace mksetup {

// Only these kinds may have a `target` subfolder; ReadFiles refuses the key for the others, and an
// omitted `folder` counts as FolderInstall, so it passes.
bool KeepsSubfolders(uint32_t kind) { return kind == FolderInstall || kind == FolderDocuments || kind == FolderAppData; }

namespace {

void ReadShortcut(const TableView& s, Item& item, bool desktop) {
  writer::ItemFields& e = item.entry;
  std::string name = Ansi(s, "name", s.Text("name").value_or(""), PathLimit);
  if (name.empty()) s.Fail("name", "a shortcut needs a name, for example \"Hello.lnk\"");
  if (name.find('.') == std::string::npos) name += ".lnk";
  if (name.find_first_of("\\/") != std::string::npos)
    s.Fail("name", "\"" + name + "\": a shortcut's name is one name; its folders go in folders");
  NameBelowFolder(s, "name", name);
  std::string args = Ansi(s, "arguments", s.Text("arguments").value_or(""), CommandLimit);
  std::string icon = Ansi(s, "icon", s.Text("icon").value_or(""), PathLimit);
  uint32_t show = s.Choice("show", ShowModes, uint32_t(ShowNormal));
  if (desktop) {
    e.strings[ItemDesktopName] = name;
    e.strings[ItemDesktopArguments] = args;
    e.strings[ItemDesktopIcon] = icon;
    e.extraFlags |= show << DesktopShowShift;
    if (s.Has("icon-index")) s.Fail("icon-index", "the desktop shortcut always uses icon 0 of its icon file");
  } else {
    std::string folders;
    if (auto f = s.Texts("folders"))
      for (const std::string& one : *f) {
        FolderBelowRoot(s, "folders", one, {"#Start Menu#", "#Startup#", "#Desktop#"}, false);
        folders += (folders.empty() ? "" : ";") + one;
      }
    e.strings[ItemStartMenuFolders] = Ansi(s, "folders", folders, PathLimit);
    e.strings[ItemStartMenuName] = name;
    e.strings[ItemStartMenuArguments] = args;
    e.strings[ItemStartMenuIcon] = icon;
    e.extraFlags |= show;
    e.iconIndex = static_cast<uint16_t>(s.Int("icon-index", 0, UINT16_MAX).value_or(0));
  }
  s.Finish();
}

// The options every item kind shares; `t` is the item's own table.
void ReadItemOptions(const TableView& t, Item& item, const ItemDefaults& d) {
  writer::ItemFields& e = item.entry;
  e.flags = 0;
  if (auto os = t.Texts("os")) e.flags |= t.Flags("os", OsNames);
  else e.flags |= OsBits;
  if ((e.flags & OsBits) == 0) t.Fail("os", "the item would be installed on no system");

  e.folderKind = t.Choice("folder", FolderKinds, uint32_t(FolderInstall));
  if (e.folderKind == FolderWindows || e.folderKind == FolderShared || e.folderKind == FolderFonts)
    RefuseForUser(t, "folder", "an item in the " + std::string(e.folderKind == FolderWindows ? "Windows"
                                                                  : e.folderKind == FolderShared ? "System"
                                                                                                  : "Fonts") +
                                   " folder");
  if (auto p = t.Text("folder-path")) {
    if (e.folderKind != FolderCustom) t.Fail("folder-path", "folder-path needs folder = \"custom\"");
    if (std::string m = MachineFolderMacro(*p); !m.empty()) RefuseForUser(t, "folder-path", "an item below " + m);
    e.strings[ItemFolderPath] = FolderBelowRoot(t, "folder-path", Ansi(t, "folder-path", *p, PathLimit), {}, true);
  } else if (e.folderKind == FolderCustom) {
    t.Fail("folder", "folder = \"custom\" needs folder-path, for example \"#CommonFiles#\\\\Acme\"");
  }

  struct Bit { const char* key; uint32_t bit; };
  static const Bit bits[] = {
      {"keep-existing", KeepExisting}, {"not-logged", NotLogged},     {"beside-setup", BesideSetup},
      {"shared", SharedFile},          {"screen-saver", ScreenSaver}, {"deduct-existing", DeductExisting},
      {"document", OpenAsDocument},    {"wait", WaitForEnd},          {"after-restart", AfterRestart},
  };
  for (const Bit& b : bits)
    if (t.Bool(b.key).value_or(false)) e.flags |= b.bit;
  if (e.flags & SharedFile) RefuseForUser(t, "shared", "a shared-file count (kept for the whole machine)");
  if ((e.flags & SharedFile) && e.folderKind == FolderInstall)
    t.Fail("shared", "shared-file counts are kept only for items outside the installation folder "
                     "(set folder to \"system\", \"windows\", ...)");

  if (t.Bool("read-only").value_or(false)) e.extraFlags |= ReadOnlyAfter;
  if (auto reg = t.Text("register")) {
    RefuseForUser(t, "register", "a registration (written for the whole machine)");
    e.flags |= SelfRegister;
    if (*reg == "regfile") e.extraFlags |= RegFile;
    else if (*reg == "typelib") e.extraFlags |= TypeLibrary;
    else if (*reg != "component")
      t.Fail("register", "unknown registration \"" + *reg + "\" (expected component, regfile or typelib)");
  }

  uint32_t run = t.Choice("run", RunMoments, uint32_t(RunNever));
  e.flags |= RunMomentFlags(run);
  e.strings[ItemRunArguments] = Ansi(t, "arguments", t.Text("arguments").value_or(""), CommandLimit);
  if (run == RunNever) {
    for (const char* k : {"wait", "arguments", "document", "after-restart"})
      if (t.Has(k)) t.Fail(k, std::string(k) + " needs run = \"install-end\", \"finished\", ...");
  }
  if ((e.flags & AfterRestart) && run != RunOnInstallEnd && run != RunOnFinished)
    t.Fail("after-restart", "after-restart applies to run = \"install-end\" or \"finished\" only");

  ReadItemComponents(t, item);
  if (auto s = t.Sub("start-menu")) ReadShortcut(*s, item, false);
  if (auto s = t.Sub("desktop")) ReadShortcut(*s, item, true);

  item.compression = ReadCompression(t, "compression", d.compression, false);
  item.smallest = t.Bool("smallest").value_or(d.smallest);
  item.fileTimes = t.Bool("file-times").value_or(true);

  // Version and language checks: values given here, or read from the file's resource.
  bool cmpVersion = false, cmpLanguage = false;
  VersionBlock vb{};
  if (const toml::node* n = t.Raw("compare-version")) {
    if (n->is_boolean()) {
      cmpVersion = n->as_boolean()->get();
      item.versionFromFile = cmpVersion;
    } else if (n->is_string()) {
      cmpVersion = true;
      if (!ParseVersion(std::string(n->as_string()->get()), vb.fileVersionHigh, vb.fileVersionLow))
        t.Fail("compare-version", "expected true or a version \"1.2.3.4\"");
    } else {
      t.Fail("compare-version", "expected true/false or a version \"1.2.3.4\", found " + TableView::TypeName(*n));
    }
  }
  if (const toml::node* n = t.Raw("compare-language")) {
    if (n->is_boolean()) {
      cmpLanguage = n->as_boolean()->get();
      item.languageFromFile = cmpLanguage;
    } else if (n->is_integer() && n->as_integer()->get() >= 0 && n->as_integer()->get() <= UINT16_MAX) {
      cmpLanguage = true;
      vb.languageId = static_cast<uint32_t>(n->as_integer()->get());
    } else {
      t.Fail("compare-language", "expected true/false or a language id such as 0x0409");
    }
  }
  if (cmpVersion) e.flags |= CompareVersion;
  if (cmpLanguage) e.flags |= CompareLanguage;
  if (cmpVersion || cmpLanguage) e.version = vb;
}

// Target path of ItemPath: the subfolder, then the file's path below the pattern base
// (`nameKey` gives it: "name", "source" or "path"). Neither may leave the folder.
std::string TargetName(const TableView& t, const std::string& subfolder, const std::string& relative,
                       std::string_view nameKey, unsigned rules = 0) {
  std::string rel = relative;
  std::replace(rel.begin(), rel.end(), '/', '\\');
  NameBelowFolder(t, nameKey, rel, rules);
  std::string s = subfolder;
  std::replace(s.begin(), s.end(), '/', '\\');
  NameBelowFolder(t, "target", s, NameMayBeEmpty | NameMayEndInSlash);
  while (!s.empty() && s.back() == '\\') s.pop_back();
  std::string full = s.empty() ? rel : s + "\\" + rel;
  return Ansi(t, "target", full, PathLimit);
}

}  // namespace

void ReadFiles(const TableView& root, const std::string& key, const std::string& baseDir, const ItemDefaults& d,
               std::vector<Item>& out) {
  for (const TableView& f : root.Tables(key)) {
    auto source = f.Text("source");
    bool beside = f.Bool("beside-setup").value_or(false);
    std::string subfolder = f.Text("target").value_or("");
    auto rename = f.Text("name");
    Item proto;
    proto.where = f.At("source");
    ReadItemOptions(f, proto, d);
    if (!subfolder.empty() && !KeepsSubfolders(proto.entry.folderKind))
      f.Fail("target", "this folder kind installs files by their base name; target would be ignored");
    if (beside) {
      // Referred to, not copied: no data.
      if (!rename) f.Fail("name", "a beside-setup item needs the name of the file beside the setup");
      if (source) f.Fail("source", "a beside-setup item has no source: the file is not carried");
      Item item = proto;
      item.entry.strings[ItemPath] = TargetName(f, subfolder, *rename, "name");
      item.fileTimes = false;
      out.push_back(item);
      f.Finish();
      continue;
    }
    if (!source) f.Fail("", "a file needs source = \"path or pattern\"");
    std::string why;
    std::vector<SourceFile> found = ExpandSource(baseDir, *source, why);
    if (!why.empty()) f.Fail("source", why);
    if (rename && (found.size() != 1 || HasWildcard(*source)))
      f.Fail("name", "name renames a single file; \"" + *source + "\" is a pattern");
    bool shortcut = !proto.entry.strings[ItemStartMenuName].empty() || !proto.entry.strings[ItemDesktopName].empty();
    if (shortcut && found.size() != 1)
      f.Fail("source", "a shortcut belongs to a single file; \"" + *source + "\" matches " +
                           std::to_string(found.size()));
    if (RunKindOf(proto.entry.flags) && found.size() != 1)
      f.Fail("run", "run belongs to a single file; \"" + *source + "\" matches " + std::to_string(found.size()));
    for (const SourceFile& m : found) {
      Item item = proto;
      item.source = m.file.string();
      item.entry.strings[ItemPath] = TargetName(f, subfolder, rename ? *rename : m.relative, rename ? "name" : "source");
      out.push_back(item);
    }
    f.Finish();
  }
}

void ReadFolders(const TableView& root, const std::string& key, std::vector<Item>& out) {
  for (const TableView& f : root.Tables(key)) {
    Item item;
    item.where = f.At("path");
    auto path = f.Text("path");
    if (!path) f.Fail("", "a folder item needs path = \"sub\\\\folder\"");
    std::string p = TargetName(f, "", *path, "path", NameMayBeEmpty | NameMayEndInSlash);
    if (p.empty()) f.Fail("path", "the folder path is empty");
    if (p.back() != '\\') p += '\\';
    if (p.size() > PathLimit) f.Fail("path", "the folder path is too long");
    item.entry.flags = FolderItem;
    if (f.Texts("os")) item.entry.flags |= f.Flags("os", OsNames);
    else item.entry.flags |= OsBits;
    item.entry.folderKind = f.Choice("folder", FolderKinds, uint32_t(FolderInstall));
    if (auto c = f.Text("folder-path"))
      item.entry.strings[ItemFolderPath] = FolderBelowRoot(f, "folder-path", Ansi(f, "folder-path", *c, PathLimit), {}, true);
    if (item.entry.folderKind == FolderCustom && item.entry.strings[ItemFolderPath].empty())
      f.Fail("folder", "folder = \"custom\" needs folder-path");
    item.entry.strings[ItemPath] = p;
    item.fileTimes = false;
    ReadItemComponents(f, item);
    out.push_back(item);
    f.Finish();
  }
}

}  // namespace mksetup
