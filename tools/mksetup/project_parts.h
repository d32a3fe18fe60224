// The parts of reading a project file (project.cpp reads the top level): items,
// languages and the look. Each reads its tables through a TableView and fills the model.
#pragma once
#include <string>
#include <vector>

#include "model.h"
#include "table_view.h"

namespace mksetup {

// ---- Items (project_items.cpp) --------------------------------------------------

// What an item takes unless it says otherwise: the project's [compression] table.
struct ItemDefaults {
  writer::Compression compression{writer::Method::Zlib, 9};
  bool smallest = true;
};

// The [[file]] tables under `key` of `owner`, a pattern giving one item per file.
void ReadFiles(const TableView& owner, const std::string& key, const std::string& baseDir, const ItemDefaults& d,
               std::vector<Item>& out);
// The [[directory]] tables under `key` of `owner`: folders created empty.
void ReadFolders(const TableView& owner, const std::string& key, std::vector<Item>& out);
// Folder kinds whose target keeps the whole of ItemPath; the others take its base name.
bool KeepsSubfolders(uint32_t kind);

// ---- Languages (project_language.cpp) -------------------------------------------

// The components an entry other than an item names (an uninstall key or value, a folder
// record), kept until the components are known.
struct NamedComponents {
  std::vector<std::string> ids;
  Origin where;
};

// The settings a language inherits from the top level unless it says otherwise.
struct LanguageDefaults {
  std::string product, title;
  std::string productId;  // product-id, in the archive's code page: names the uninstall entry; empty: the product does
  bool hasUninstaller = false;
  bool uninstallEntry = true, allUsers = false, keepUninstaller = false;
  std::vector<writer::LogKeyFields> uninstallKeys;
  std::vector<writer::LogValueFields> uninstallValues;
  // The component = "id" or ["id", ...] of each key and value, beside them (empty: none).
  std::vector<NamedComponents> uninstallKeyComponents, uninstallValueComponents;
  bool components = false;  // the project has [[component]] tables
  std::vector<std::string> componentIds;  // their ids, in the archive's order
  bool webTexts = false;  // a web setup: the messages group carries the download texts too
};

// One language: its [[language]] table `lt`, or the top level alone when the project
// has none (lt null). Keys a language may leave out are read from `root`.
Language ReadLanguage(const TableView* lt, const TableView& root, const LanguageDefaults& c,
                      const std::string& baseDir, const ItemDefaults& d, std::vector<std::string>& warnings);

// ---- Components and setup types (project_components.cpp) --------------------------

// The [[component]] and [[type]] tables, read before the items.
void ReadComponents(const TableView& root, Project& p);
// An item's component = "id" or ["id", ...], kept for ResolveComponents.
void ReadItemComponents(const TableView& t, Item& item);
// Each item's component names as a mask; fails at the item's key on an unknown id.
void ResolveComponents(Project& p);
// component = ... of a table `t` (empty without the key).
NamedComponents ReadNamedComponents(const TableView& t);
// The mask of the named components among `componentIds` (the archive's order); fails at
// the entry's key on an unknown id, as for items.
uint32_t ComponentMaskOf(const std::vector<std::string>& componentIds, const NamedComponents& named);
// A [[language]] table's own names and descriptions of the components and types.
void ReadLanguageComponents(const TableView& lt, const Project& p, Language& l);

// ---- The setup program's own resources (project_setup.cpp) -----------------------

// The [setup] table: the icon and the version block of the setup program and of its
// uninstaller. Read after the languages, whose uninstall entries then name the icon.
void ReadSetupTable(const TableView& root, const std::string& product, Project& p);

// ---- The look (project_look.cpp) --------------------------------------------------

// The [look] table (lt null: none): the SetupInfo, the pictures, the background title.
void ReadLook(const TableView* lt, Project& p);

}  // namespace mksetup
