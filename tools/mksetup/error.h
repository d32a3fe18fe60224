// Errors of a build: each names the place in the project file it comes from.
#pragma once
#include <stdexcept>
#include <string>

namespace mksetup {

// Where a value came from, so that late errors (a source file that cannot be read, a
// file without a version resource) still name the file, line and key.
struct Origin {
  std::string file;
  int line = 0, column = 0;
  std::string key;
  std::string Describe() const;  // "file:line:column: key"
};

// Every failure of a build: the message names the place; main prints it and exits 1.
struct BuildError : std::runtime_error {
  using std::runtime_error::runtime_error;
};
[[noreturn]] void Fail(const Origin& where, const std::string& message);

}  // namespace mksetup
