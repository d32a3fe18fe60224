// The source files of a project's file items: a file, a folder (everything below it),
// or a pattern with '*' and '?' (within one path component) and '**' (any number of
// folders).
#pragma once
#include <filesystem>
#include <string>
#include <vector>

namespace mksetup {

struct SourceFile {
  std::filesystem::path file;
  std::string relative;  // with '/' separators, from the pattern's fixed base
};

bool HasWildcard(const std::string& pattern);

// The files a pattern names, relative to baseDir unless absolute, sorted by their
// relative path so that the table order never depends on the file system's listing
// order. Nothing, with the reason in `error`, when the pattern names no file.
std::vector<SourceFile> ExpandSource(const std::string& baseDir, std::string pattern, std::string& error);

}  // namespace mksetup
