/*
 * Edits, compares and checks path texts held in the caller's fixed buffers. AppendText finds the
 * end of the text and leaves the bounded copy to CopyText, which cuts between whole characters
 * when the global Utf8Texts is set. The same flag sends comparisons of non-ASCII texts to the
 * system's rules. Names to be joined below a folder are split at either slash, and each part is
 * tested, last of all against the device names.
 */
#include "common/path.h"

#include <cstring>

#include "common/state.h"
#include "common/utf8.h"

bool AddTrailingBackslash(char* text, size_t capacity) {
  size_t n = strlen(text);
  if (n == 0 || text[n - 1] == '\\') return true;
  // Room is needed for the backslash and the moved terminator: a 3-character text needs a capacity
  // of 5.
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
  // Reaching this line means n >= capacity, so src[capacity - 1], which Utf8CutPoint inspects,
  // lies within the text. One byte stays free for the terminator.
  if (!fits) n = Utf8Texts ? Utf8CutPoint(src, capacity - 1) : capacity - 1;
  memcpy(dest, src, n);
  dest[n] = 0;
  return fits;
}

bool AppendText(char* dest, size_t capacity, const char* src) {
  // memchr, not strnlen: msvcrt has it, where strnlen comes from the static runtime with
  // an unwind table of its own.
  char* end = static_cast<char*>(memchr(dest, 0, capacity));
  // No terminator within the capacity means there is no text to append to, and dest is left
  // unchanged.
  if (!end) return false;
  return CopyText(end, capacity - size_t(end - dest), src);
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
    // When the system gives no answer, the ASCII-only comparison below decides.
    if (r != CompareUnknown) return r;
  }
  for (;; a++, b++) {
    char x = Lower(*a), y = Lower(*b);
    // Compared as unsigned, bytes from 0x80 up sort after ASCII whether or not char is signed.
    if (x != y) return (unsigned char)x < (unsigned char)y ? -1 : 1;
    if (!x) return 0;
  }
}

static bool IsSlash(char c) { return c == '\\' || c == '/'; }

bool IsDeviceName(const char* p, size_t n) {
  size_t stem = 0;
  while (stem < n && p[stem] != '.') stem++;
  while (stem > 0 && p[stem - 1] == ' ') stem--;
  // The shortest names have 3 characters (con) and the longest 7 (conout$). The upper bound also
  // keeps the key within its 10 bytes: two bars, 7 characters and the terminator.
  if (stem < 3 || stem > 7) return false;
  char key[10] = "|";
  for (size_t i = 0; i < stem; i++) key[i + 1] = Lower(p[i]);
  const char* names = "|con|prn|aux|nul|conin$|conout$|";
  unsigned char d = (unsigned char)key[4];
  // A numbered port is looked up without its digit: "COM1.txt" has the stem "COM1", which becomes
  // the key "|com|". The bars make strstr match whole names only.
  if (stem == 4 && ((d >= '1' && d <= '9') || d == 0xB9 || d == 0xB2 || d == 0xB3)) {
    names = "|com|lpt|";
    stem = 3;
  }
  key[stem + 1] = '|';
  key[stem + 2] = 0;
  return strstr(names, key) != nullptr;
}

NameFault CheckNameBelowFolder(const char* name, size_t length, unsigned rules) {
  if (length == 0) return (rules & NameMayBeEmpty) ? NameStays : NameEmptyPart;
  // Just one slash is dropped, so "a\\" with two slashes still fails with an empty part.
  if ((rules & NameMayEndInSlash) && IsSlash(name[length - 1])) length--;
  if (length == 0) return NameEmptyPart;  // a slash alone is the root
  // i runs up to length itself, so that the last part is closed without a slash after it. For
  // "a\.." the part "a" passes and ".." then gives NameDotPart.
  for (size_t start = 0, i = 0; i <= length; i++) {
    if (i < length && !IsSlash(name[i])) continue;
    const char* part = name + start;
    size_t n = i - start;
    start = i + 1;
    if (n == 0) return NameEmptyPart;
    // This must come before the trailing-dot test, which would otherwise report "." and ".." as
    // NameTrailingDot.
    if ((n == 1 && part[0] == '.') || (n == 2 && part[0] == '.' && part[1] == '.')) return NameDotPart;
    if (memchr(part, ':', n)) return NameColon;
    if (part[n - 1] == '.' || part[n - 1] == ' ') return NameTrailingDot;
    if (IsDeviceName(part, n)) return NameDevice;
  }
  return NameStays;
}

NameFault CheckNameBelowFolder(const char* name, unsigned rules) {
  return CheckNameBelowFolder(name, strlen(name), rules);
}
