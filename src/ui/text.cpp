#include "ui/text.h"

#include <cstring>

#include "common/state.h"
#include "common/utf8.h"

namespace {
void Put(char* dest, size_t capacity, size_t& n, char c) {
  if (n + 1 < capacity) dest[n++] = c;
}
}  // namespace

size_t FormatText(char* dest, size_t capacity, const char* format, const char* text, int32_t number) {
  if (capacity == 0) return 0;
  size_t n = 0;
  if (!text) text = "";
  for (const char* p = format ? format : ""; *p; ++p) {
    if (p[0] == '%' && p[1] == 's') {
      for (const char* t = text; *t; ++t) Put(dest, capacity, n, *t);
      ++p;
    } else if (p[0] == '%' && (p[1] == 'd' || p[1] == 'i' || p[1] == 'u')) {
      char digits[12];
      int k = 0;
      uint32_t v = uint32_t(number);
      if (p[1] != 'u' && number < 0) {
        Put(dest, capacity, n, '-');
        v = 0u - v;
      }
      do digits[k++] = char('0' + v % 10); while ((v /= 10) != 0);
      while (k) Put(dest, capacity, n, digits[--k]);
      ++p;
    } else if (p[0] == '%' && p[1] == '%') {
      Put(dest, capacity, n, '%');
      ++p;
    } else {
      Put(dest, capacity, n, *p);
    }
  }
  if (Utf8Texts) n = Utf8WholePrefix(dest, n);  // a cut text ends on a whole character
  dest[n] = 0;
  return n;
}

bool ContainsText(const char* text, const char* piece) { return text && strstr(text, piece) != nullptr; }
