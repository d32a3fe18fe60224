#include "common/path.h"

#include <cstring>

#include "common/state.h"
#include "common/utf8.h"

bool AddTrailingBackslash(char* text, size_t capacity) {
  size_t n = strlen(text);
  if (n == 0 || text[n - 1] == '\\') return true;
  if (n + 2 > capacity) return false;
  text[n] = '\\';
  text[n + 1] = 0;
  return true;
}

void RemoveTrailingBackslash(char* text) {
  size_t n = strlen(text);
  if (n > 3 && text[n - 1] == '\\') text[n - 1] = 0;
}

bool CopyText(char* dest, size_t capacity, const char* src) {
  if (capacity == 0) return false;
  size_t n = strlen(src);
  bool fits = n < capacity;
  if (!fits) n = Utf8Texts ? Utf8CutPoint(src, capacity - 1) : capacity - 1;
  memcpy(dest, src, n);
  dest[n] = 0;
  return fits;
}

bool AppendText(char* dest, size_t capacity, const char* src) {
  size_t n = strnlen(dest, capacity);
  if (n >= capacity) return false;
  return CopyText(dest + n, capacity - n, src);
}

const char* BaseName(const char* path) {
  const char* slash = strrchr(path, '\\');
  return slash ? slash + 1 : path;
}

static char Lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : c; }

static bool HasNonAscii(const char* s) {
  for (; *s; ++s)
    if (static_cast<unsigned char>(*s) >= 0x80) return true;
  return false;
}

int CompareNoCase(const char* a, const char* b) {
  // UTF-8 texts beyond ASCII compare by the system's rules (Привет equals ПРИВЕТ).
  if (Utf8Texts && (HasNonAscii(a) || HasNonAscii(b))) {
    int r = CompareUtf8NoCase(a, b);
    if (r != CompareUnknown) return r;
  }
  for (;; a++, b++) {
    char x = Lower(*a), y = Lower(*b);
    if (x != y) return (unsigned char)x < (unsigned char)y ? -1 : 1;
    if (!x) return 0;
  }
}
