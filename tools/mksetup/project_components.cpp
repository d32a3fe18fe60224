// Reading the components of a project ([[component]]) and its setup types ([[type]]),
// and the components each item names.
#include <functional>
#include <map>

#include "format/components.h"
#include "project_parts.h"
#include "values.h"

namespace mksetup {

namespace {

constexpr size_t NameLimit = 200, DescriptionLimit = 1000;

bool IsIdCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
         c == '.';
}

std::string ReadId(const TableView& t, const char* what) {
  auto id = t.Text("id");
  if (!id || id->empty()) t.Fail("id", std::string("a ") + what + " needs id = \"name\" (letters, digits, - _ .)");
  if (id->size() >= ComponentIdCapacity) t.Fail("id", "an id has at most 63 characters");
  for (char c : *id)
    if (!IsIdCharacter(c)) t.Fail("id", "\"" + *id + "\": an id holds letters, digits, '-', '_' and '.' only");
  return *id;
}

std::string Folded(std::string s) {
  for (char& c : s) c = char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return s;
}

struct Read {
  Origin where, parentWhere, requiredWhere;
  std::string parent;
  writer::ComponentFields fields;
};

}  // namespace

void ReadComponents(const TableView& root, Project& p) {
  std::vector<Read> read;
  std::map<std::string, size_t> byId;  // folded id -> index in read
  for (const TableView& c : root.Tables("component")) {
    Read r;
    r.where = c.At("id");
    r.fields.id = ReadId(c, "component");
    if (!byId.emplace(Folded(r.fields.id), read.size()).second)
      c.Fail("id", "the component \"" + r.fields.id + "\" is defined twice");
    r.fields.name = Ansi(c, "name", c.Text("name").value_or(r.fields.id), NameLimit);
    r.fields.description = Ansi(c, "description", c.Text("description").value_or(""), DescriptionLimit);
    if (c.Bool("required").value_or(false)) r.fields.flags |= ComponentRequired;
    if (c.Bool("default").value_or(true)) r.fields.flags |= ComponentDefault;
    if (c.Bool("exclusive").value_or(false)) r.fields.flags |= ComponentExclusive;
    r.requiredWhere = c.At("required");
    if (auto parent = c.Text("parent")) {
      r.parent = *parent;
      r.parentWhere = c.At("parent");
    }
    if (c.Has("size")) c.Fail("size", "a component's size is its files' sizes: the setup adds them up");
    c.Finish();
    read.push_back(std::move(r));
  }
  bool keep = root.Bool("keep-removed-components").value_or(false);
  if (read.empty()) {
    if (!root.Tables("type").empty()) root.Fail("type", "setup types need [[component]] tables");
    if (keep) root.Fail("keep-removed-components", "keep-removed-components needs [[component]] tables");
    return;
  }
  // Kept per component in the archive, so the table's own flags say it.
  if (keep)
    for (Read& r : read) r.fields.flags |= ComponentKeptWhenDropped;
  if (read.size() > MaxComponents)
    Fail(read[MaxComponents].where, "a setup has at most " + std::to_string(MaxComponents) + " components");

  // Parents by index; a cycle or a fourth level fails at the parent key that makes it.
  std::vector<int> parent(read.size(), -1);
  for (size_t i = 0; i < read.size(); ++i) {
    if (read[i].parent.empty()) continue;
    auto it = byId.find(Folded(read[i].parent));
    if (it == byId.end()) Fail(read[i].parentWhere, "no component is named \"" + read[i].parent + "\"");
    parent[i] = int(it->second);
  }
  for (size_t i = 0; i < read.size(); ++i) {
    size_t levels = 1;
    for (int at = parent[i]; at >= 0; at = parent[size_t(at)]) {
      if (size_t(at) == i || levels > read.size())
        Fail(read[i].parentWhere, "the parents of \"" + read[i].fields.id + "\" make a cycle");
      if (++levels > MaxComponentDepth)
        Fail(read[i].parentWhere, "\"" + read[i].fields.id + "\" would be a fourth level: components nest three deep at most");
    }
  }
  for (size_t i = 0; i < read.size(); ++i) {
    if (parent[i] < 0 || !(read[i].fields.flags & ComponentRequired) ||
        !(read[size_t(parent[i])].fields.flags & ComponentExclusive))
      continue;
    size_t siblings = 0;
    for (size_t k = 0; k < read.size(); ++k) siblings += parent[k] == parent[i];
    if (siblings > 1)
      Fail(read[i].requiredWhere, "\"" + read[i].fields.id + "\" is required in the exclusive group of \"" +
                                      read[size_t(parent[i])].fields.id + "\", which has other members");
  }

  // The archive's order: each tree in the file's order, a parent before its children.
  std::vector<int> archiveIndex(read.size(), -1);
  std::function<void(int)> place = [&](int at) {
    for (size_t i = 0; i < read.size(); ++i) {
      if (parent[i] != at) continue;
      archiveIndex[i] = int(p.components.size());
      Component c{read[i].where, read[i].fields};
      c.fields.parent = at < 0 ? ComponentNoParent : uint8_t(archiveIndex[size_t(at)]);
      p.components.push_back(c);
      place(int(i));
    }
  };
  place(-1);

  for (const TableView& t : root.Tables("type")) {
    SetupType st;
    st.where = t.At("id");
    st.fields.id = ReadId(t, "setup type");
    for (const SetupType& other : p.types)
      if (Folded(other.fields.id) == Folded(st.fields.id)) t.Fail("id", "the setup type \"" + st.fields.id + "\" is defined twice");
    st.fields.name = Ansi(t, "name", t.Text("name").value_or(st.fields.id), NameLimit);
    if (t.Bool("custom").value_or(false)) st.fields.flags |= SetupTypeCustom;
    for (const std::string& id : t.Texts("components").value_or(std::vector<std::string>{})) {
      auto it = byId.find(Folded(id));
      if (it == byId.end()) t.Fail("components", "no component is named \"" + id + "\"");
      st.fields.mask |= 1u << archiveIndex[it->second];
    }
    t.Finish();
    if (p.types.size() == MaxSetupTypes)
      t.Fail("id", "a setup has at most " + std::to_string(MaxSetupTypes) + " setup types");
    p.types.push_back(st);
  }
  // Two members of an exclusive group in one type would leave the setup to pick one.
  for (const SetupType& st : p.types)
    for (size_t g = 0; g < p.components.size(); ++g) {
      if (!(p.components[g].fields.flags & ComponentExclusive)) continue;
      int members = 0;
      for (size_t i = 0; i < p.components.size(); ++i)
        members += p.components[i].fields.parent == g && (st.fields.mask >> i & 1);
      if (members > 1)
        Fail(st.where, "the setup type \"" + st.fields.id + "\" chooses more than one component of the exclusive group \"" +
                           p.components[g].fields.id + "\"");
    }
}

void ReadItemComponents(const TableView& t, Item& item) {
  if (!t.Has("component")) return;
  item.componentsWhere = t.At("component");
  item.components = *t.Texts("component");
}

NamedComponents ReadNamedComponents(const TableView& t) {
  NamedComponents named;
  if (!t.Has("component")) return named;
  named.where = t.At("component");
  named.ids = *t.Texts("component");
  return named;
}

uint32_t ComponentMaskOf(const std::vector<std::string>& componentIds, const NamedComponents& named) {
  uint32_t mask = 0;
  for (const std::string& id : named.ids) {
    size_t i = 0;
    while (i < componentIds.size() && Folded(componentIds[i]) != Folded(id)) ++i;
    if (i == componentIds.size())
      Fail(named.where, componentIds.empty() ? "component needs [[component]] tables (none is defined)"
                                             : "no component is named \"" + id + "\"");
    mask |= 1u << i;
  }
  return mask;
}

void ResolveComponents(Project& p) {
  std::vector<std::string> ids;
  for (const Component& c : p.components) ids.push_back(c.fields.id);
  auto resolve = [&](Item& it) {
    it.componentMask = ComponentMaskOf(ids, {it.components, it.componentsWhere});
    if (it.uninstaller && it.componentMask) Fail(it.componentsWhere, "the uninstaller belongs to every installation");
  };
  for (Item& it : p.commonItems) resolve(it);
  for (Language& l : p.languages)
    for (Item& it : l.items) resolve(it);
}

void ReadLanguageComponents(const TableView& lt, const Project& p, Language& l) {
  bool names = lt.Has("components"), typeNames = lt.Has("types");
  if (!names && !typeNames) return;
  if (p.components.empty()) lt.Fail(names ? "components" : "types", "the project has no [[component]] tables");
  for (const Component& c : p.components) l.components.push_back(c.fields);
  for (const SetupType& t : p.types) l.types.push_back(t.fields);
  if (auto ct = lt.Sub("components")) {
    for (auto&& [key, value] : ct->Table()) {
      std::string id(key.str());
      size_t i = 0;
      while (i < p.components.size() && Folded(p.components[i].fields.id) != Folded(id)) ++i;
      if (i == p.components.size()) ct->Fail(id, "no component is named \"" + id + "\"");
      auto one = ct->Sub(id);
      if (!one) ct->Fail(id, "expected { name = \"...\", description = \"...\" }");
      if (auto n = one->Text("name")) l.components[i].name = Ansi(*one, "name", *n, NameLimit);
      if (auto d = one->Text("description")) l.components[i].description = Ansi(*one, "description", *d, DescriptionLimit);
      one->Finish();
    }
    ct->Finish();
  }
  if (auto tt = lt.Sub("types")) {
    for (auto&& [key, value] : tt->Table()) {
      std::string id(key.str());
      size_t i = 0;
      while (i < p.types.size() && Folded(p.types[i].fields.id) != Folded(id)) ++i;
      if (i == p.types.size()) tt->Fail(id, "no setup type is named \"" + id + "\"");
      auto one = tt->Sub(id);
      if (!one) tt->Fail(id, "expected { name = \"...\" }");
      if (auto n = one->Text("name")) l.types[i].name = Ansi(*one, "name", *n, NameLimit);
      one->Finish();
    }
    tt->Finish();
  }
}

}  // namespace mksetup
