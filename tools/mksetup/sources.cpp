/*
 * Turns one source pattern into a sorted list of files. ExpandSource splits the pattern at its
 * first component with a wildcard: what comes before is the folder to walk, what follows is
 * matched component by component against each file's path below that folder. A plain file skips
 * the walk, and a plain folder is first rewritten as a pattern. Failures come back as an empty
 * list with the reason in `error`.
 */
#include "sources.h"

#include <algorithm>

#include "values.h"

namespace fs = std::filesystem;

namespace mksetup {

namespace {

// '*' and '?' within one path component.
bool MatchComponent(const char* p, const char* s) {
  for (; *p; ++p, ++s) {
    if (*p == '*') {
      while (p[1] == '*') ++p;
      // k also tries the terminating NUL, so a star can stand for nothing: "a*" matches "a".
      for (const char* k = s;; ++k) {
        if (MatchComponent(p + 1, k)) return true;
        if (!*k) return false;
      }
    }
    if (!*s || (*p != '?' && *p != *s)) return false;
  }
  return *s == 0;
}

// With pat {"**", "*.h"} and path {"a", "x.h"}, k = 0 fails on "a" and k = 1 matches "x.h".
// Letting k reach path.size() allows a closing "**" to match no component.
bool MatchPath(const std::vector<std::string>& pat, size_t pi, const std::vector<std::string>& path, size_t si) {
  if (pi == pat.size()) return si == path.size();
  if (pat[pi] == "**") {
    for (size_t k = si; k <= path.size(); ++k)
      if (MatchPath(pat, pi + 1, path, k)) return true;
    return false;
  }
  return si < path.size() && MatchComponent(pat[pi].c_str(), path[si].c_str()) &&
         MatchPath(pat, pi + 1, path, si + 1);
}

}  // namespace

bool HasWildcard(const std::string& s) { return s.find_first_of("*?[") != std::string::npos; }

std::vector<SourceFile> ExpandSource(const std::string& baseDir, std::string pattern, std::string& error) {
  std::replace(pattern.begin(), pattern.end(), '\\', '/');
  fs::path full = fs::path(pattern).is_absolute() ? fs::path(pattern) : fs::path(baseDir) / pattern;
  std::vector<SourceFile> out;
  auto fail = [&](const std::string& why) {
    error = why;
    return std::vector<SourceFile>();
  };
  std::error_code ec;
  if (!HasWildcard(pattern)) {
    if (fs::is_regular_file(full, ec)) {
      out.push_back({full, full.filename().string()});
      return out;
    }
    if (!fs::is_directory(full, ec)) return fail("the source \"" + full.string() + "\" does not exist");
    pattern += "/**";
  }
  std::vector<std::string> parts = Split(pattern, '/');
  fs::path base = fs::path(pattern).is_absolute() ? fs::path("/") : fs::path(baseDir);
  size_t fixed = 0;
  while (fixed < parts.size() && !HasWildcard(parts[fixed])) base /= parts[fixed++];
  std::vector<std::string> rest(parts.begin() + fixed, parts.end());
  if (rest.empty()) return fail("the pattern \"" + pattern + "\" ends in a folder");
  if (!fs::is_directory(base, ec)) return fail("the folder \"" + base.string() + "\" does not exist");
  // A failed increment ends the loop with ec set, and the check below then rejects the partial
  // list.
  for (auto it = fs::recursive_directory_iterator(base, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    std::string rel = fs::relative(it->path(), base, ec).generic_string();
    if (MatchPath(rest, 0, Split(rel, '/'), 0)) out.push_back({it->path(), rel});
  }
  if (ec) return fail("cannot list \"" + base.string() + "\": " + ec.message());
  if (out.empty()) return fail("no file matches \"" + pattern + "\"");
  std::sort(out.begin(), out.end(), [](const SourceFile& a, const SourceFile& b) { return a.relative < b.relative; });
  return out;
}

}  // namespace mksetup
