/*
 * Builds the place prefix of an error message and throws it; without a positive line, line and
 * column drop out.
 */
#include "error.h"

namespace mksetup {

std::string Origin::Describe() const {
  std::string s = file;
  if (line > 0) s += ":" + std::to_string(line) + ":" + std::to_string(column);
  if (!key.empty()) s += ": " + key;
  return s;
}

void Fail(const Origin& where, const std::string& message) {
  throw BuildError(where.Describe() + ": " + message);
}

}  // namespace mksetup
