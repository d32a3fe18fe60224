/*
 * Builds a message by putting a path in place of the first %s, later ones staying as text, and
 * turning %% into %.
 */
#include <cstring>

#include "common/state.h"
#include "common/utf8.h"
#include "engine/target.h"

void FormatWithPath(char* out, uint32_t capacity, const char* format, const char* arg) {
  if (capacity == 0) return;
  uint32_t n = 0;
  bool used = false;
  auto put = [&](char c) {
    // One byte stays free for the terminator: capacity 8 takes 7 bytes.
    if (n + 1 < capacity) out[n++] = c;
  };
  for (const char* p = format; *p; p++) {
    if (p[0] == '%' && p[1] == '%') {
      put('%');
      p++;
    } else if (p[0] == '%' && p[1] == 's' && !used) {
      for (const char* a = arg; *a; a++) put(*a);
      used = true;
      p++;
    } else {
      put(*p);
    }
  }
  if (Utf8Texts) n = uint32_t(Utf8WholePrefix(out, n));  // a cut text ends on a whole character
  out[n] = 0;
}
