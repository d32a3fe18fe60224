// A checked view of one TOML table of a project file. Every look-up checks the value's
// type and range and fails with the file, line, column and dotted key of the value;
// Finish then fails on the first key that no look-up asked for (a misspelling).
#pragma once
#include <toml++/toml.h>

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "error.h"

namespace mksetup {

// The names a project file may give a value, with the values they stand for.
template <typename T>
using Names = std::vector<std::pair<const char*, T>>;
using NameTable = Names<uint32_t>;

class TableView {
 public:
  // `path` is the table's dotted key ("" for the file itself), `file` the project file.
  TableView(const toml::table& t, std::string path, std::string file)
      : t_(&t), path_(std::move(path)), file_(std::move(file)) {}

  std::string KeyPath(std::string_view k) const;
  // The place of key k, or of the table itself when k is empty or absent.
  Origin At(std::string_view k) const;
  [[noreturn]] void Fail(std::string_view k, const std::string& message) const;

  // The value of k, whatever its type, counted as read; null when absent.
  const toml::node* Raw(std::string_view k) const;
  bool Has(std::string_view k) const;  // without counting k as read

  // Typed look-ups: nothing when the key is absent, a failure when its type is wrong.
  std::optional<std::string> Text(std::string_view k) const;
  std::optional<int64_t> Int(std::string_view k, int64_t lo, int64_t hi) const;
  std::optional<bool> Bool(std::string_view k) const;
  std::optional<TableView> Sub(std::string_view k) const;
  std::vector<TableView> Tables(std::string_view k) const;                // an array of tables, or one table
  std::optional<std::vector<std::string>> Texts(std::string_view k) const;  // a text or an array of texts
  // A text that must be one of `names`.
  template <typename T>
  T Choice(std::string_view k, const Names<T>& names, T fallback) const;
  // A text or an array of texts, each one of `names`: their values or'ed together.
  uint32_t Flags(std::string_view k, const NameTable& names) const;

  // Fails on the first key that was not read.
  void Finish() const;

  const toml::table& Table() const { return *t_; }
  static std::string TypeName(const toml::node& n);  // "a text", "an integer", ...

 private:
  [[noreturn]] void FailUnknown(std::string_view k, const std::string& what, const std::vector<const char*>& names) const;

  const toml::table* t_;
  std::string path_, file_;
  mutable std::set<std::string, std::less<>> used_;
};

template <typename T>
T TableView::Choice(std::string_view k, const Names<T>& names, T fallback) const {
  auto s = Text(k);
  if (!s) return fallback;
  std::vector<const char*> all;
  for (auto& [n, v] : names) {
    if (*s == n) return v;
    all.push_back(n);
  }
  FailUnknown(k, "unknown value \"" + *s + "\" (expected one of: ", all);
}

}  // namespace mksetup
