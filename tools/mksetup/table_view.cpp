/*
 * Typed access to one TOML table. The look-ups go through Raw, which notes the key in used_; an
 * absent key gives an empty result or zero, and a wrong type ends in Fail, which does not return,
 * so the code after a type check can rely on it. Finish belongs after the last look-up, since it
 * rejects whatever used_ lacks. A view points at its table without owning it, so the parsed
 * document must outlive it.
 */
#include "table_view.h"

namespace mksetup {

// With path "setup" the key "icon" gives "setup.icon"; at the top level, where the path is empty,
// it stays "icon".
std::string TableView::KeyPath(std::string_view k) const {
  return path_.empty() ? std::string(k) : path_ + "." + std::string(k);
}

// Looks k up directly rather than through Raw, so asking for a place does not mark the key as
// read. An absent key gets the table's position but still its own dotted name, so the message says
// which key was wanted.
Origin TableView::At(std::string_view k) const {
  Origin o;
  o.file = file_;
  const toml::node* n = t_->get(k);
  const toml::source_region& r = n ? n->source() : t_->source();
  o.line = static_cast<int>(r.begin.line);
  o.column = static_cast<int>(r.begin.column);
  o.key = k.empty() ? path_ : KeyPath(k);
  return o;
}

void TableView::Fail(std::string_view k, const std::string& message) const { mksetup::Fail(At(k), message); }

void TableView::FailUnknown(std::string_view k, const std::string& what, const std::vector<const char*>& names) const {
  std::string list;
  for (const char* n : names) list += std::string(list.empty() ? "" : ", ") + n;
  Fail(k, what + list + ")");
}

// The key is noted even when absent. That does no harm, because Finish walks the keys the table
// holds and not used_.
const toml::node* TableView::Raw(std::string_view k) const {
  used_.insert(std::string(k));
  return t_->get(k);
}

// A key tested here and never looked up still fails in Finish.
bool TableView::Has(std::string_view k) const { return t_->get(k) != nullptr; }

std::optional<std::string> TableView::Text(std::string_view k) const {
  const toml::node* n = Raw(k);
  if (!n) return std::nullopt;
  if (!n->is_string()) Fail(k, "expected a text, found " + TypeName(*n));
  return std::string(n->as_string()->get());
}

std::optional<int64_t> TableView::Int(std::string_view k, int64_t lo, int64_t hi) const {
  const toml::node* n = Raw(k);
  if (!n) return std::nullopt;
  if (!n->is_integer()) Fail(k, "expected an integer, found " + TypeName(*n));
  int64_t v = n->as_integer()->get();
  // Both limits are allowed values.
  if (v < lo || v > hi)
    Fail(k, "the value " + std::to_string(v) + " is outside " + std::to_string(lo) + " to " + std::to_string(hi));
  return v;
}

std::optional<bool> TableView::Bool(std::string_view k) const {
  const toml::node* n = Raw(k);
  if (!n) return std::nullopt;
  if (!n->is_boolean()) Fail(k, "expected true or false, found " + TypeName(*n));
  return n->as_boolean()->get();
}

std::optional<TableView> TableView::Sub(std::string_view k) const {
  const toml::node* n = Raw(k);
  if (!n) return std::nullopt;
  if (!n->is_table()) Fail(k, "expected a table, found " + TypeName(*n));
  // The new view starts with an empty used_ of its own: reading "setup" here says nothing about
  // the keys inside it, which need a Finish on that view.
  return TableView(*n->as_table(), KeyPath(k), file_);
}

std::vector<TableView> TableView::Tables(std::string_view k) const {
  std::vector<TableView> out;
  const toml::node* n = Raw(k);
  if (!n) return out;
  // A single table keeps the plain key path, while array elements get an index from 0, such as
  // "file[0]", so that messages tell them apart.
  if (n->is_table()) {
    out.emplace_back(*n->as_table(), KeyPath(k), file_);
    return out;
  }
  if (!n->is_array()) Fail(k, "expected an array of tables, found " + TypeName(*n));
  const toml::array& a = *n->as_array();
  for (size_t i = 0; i < a.size(); ++i) {
    if (!a[i].is_table()) Fail(k, "element " + std::to_string(i) + " is not a table");
    out.emplace_back(*a[i].as_table(), KeyPath(k) + "[" + std::to_string(i) + "]", file_);
  }
  return out;
}

std::optional<std::vector<std::string>> TableView::Texts(std::string_view k) const {
  const toml::node* n = Raw(k);
  if (!n) return std::nullopt;
  std::vector<std::string> out;
  if (n->is_string()) {
    out.push_back(std::string(n->as_string()->get()));
    return out;
  }
  if (!n->is_array()) Fail(k, "expected a text or an array of texts, found " + TypeName(*n));
  for (const toml::node& e : *n->as_array()) {
    if (!e.is_string()) Fail(k, "expected an array of texts, found an element of type " + TypeName(e));
    out.push_back(std::string(e.as_string()->get()));
  }
  return out;
}

// An absent key and an empty array both give 0. Names for 1 and 4 give 5, and naming a flag twice
// changes nothing.
uint32_t TableView::Flags(std::string_view k, const NameTable& names) const {
  auto list = Texts(k);
  uint32_t v = 0;
  if (!list) return v;
  for (const std::string& s : *list) {
    bool found = false;
    for (auto& [n, bit] : names)
      if (s == n) { v |= bit; found = true; }
    if (!found) {
      std::vector<const char*> all;
      for (auto& [n, bit] : names) all.push_back(n);
      // The message leaves its bracket open; FailUnknown closes it after the list of names.
      FailUnknown(k, "unknown flag \"" + s + "\" (expected: ", all);
    }
  }
  return v;
}

void TableView::Finish() const {
  for (auto&& [key, value] : *t_) {
    if (used_.count(std::string(key.str()))) continue;
    Origin o;
    o.file = file_;
    o.line = static_cast<int>(key.source().begin.line);
    o.column = static_cast<int>(key.source().begin.column);
    if (o.line == 0) {  // a key without a place of its own: its value's
      o.line = static_cast<int>(value.source().begin.line);
      o.column = static_cast<int>(value.source().begin.column);
    }
    o.key = KeyPath(key.str());
    mksetup::Fail(o, "unknown key");
  }
}

std::string TableView::TypeName(const toml::node& n) {
  switch (n.type()) {
    case toml::node_type::string: return "a text";
    case toml::node_type::integer: return "an integer";
    case toml::node_type::floating_point: return "a number with a fraction";
    case toml::node_type::boolean: return "true/false";
    case toml::node_type::table: return "a table";
    case toml::node_type::array: return "an array";
    default: return "a date or time";
  }
}

}  // namespace mksetup
