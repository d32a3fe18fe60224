/*
 * Decodes and validates UTF-8, and finds where a text can be cut without splitting a character.
 * DecodeUtf8 is the strict test that IsValidUtf8 repeats over a whole text. The two cutting
 * functions look only at lead and continuation bytes, and leave the cut where it was when the
 * bytes around it form no split character.
 */
#include "common/utf8.h"

static bool Continues(unsigned char c) { return (c & 0xC0) == 0x80; }

size_t DecodeUtf8(const char* s, size_t n, uint32_t* codePoint) {
  if (n == 0) return 0;
  unsigned char c = static_cast<unsigned char>(s[0]);
  size_t length;
  uint32_t cp, least;
  if (c < 0x80) { length = 1; cp = c; least = 0; }
  else if ((c & 0xE0) == 0xC0) { length = 2; cp = c & 0x1F; least = 0x80; }
  else if ((c & 0xF0) == 0xE0) { length = 3; cp = c & 0x0F; least = 0x800; }
  else if ((c & 0xF8) == 0xF0) { length = 4; cp = c & 0x07; least = 0x10000; }
  else return 0;
  if (length > n) return 0;
  for (size_t k = 1; k < length; ++k) {
    unsigned char d = static_cast<unsigned char>(s[k]);
    if (!Continues(d)) return 0;
    cp = (cp << 6) | (d & 0x3F);
  }
  // Rejects overlong forms (C0 80 would decode to 0, below the two-byte minimum of 0x80),
  // surrogates, and values beyond Unicode's last code point.
  if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  if (codePoint) *codePoint = cp;
  return length;
}

bool IsValidUtf8(const char* s, size_t n) {
  for (size_t i = 0; i < n;) {
    size_t k = DecodeUtf8(s + i, n - i, nullptr);
    if (!k) return false;
    i += k;
  }
  return true;
}

size_t Utf8WholePrefix(const char* s, size_t n) {
  size_t at = n;
  while (at > 0 && n - at < 4 && Continues(static_cast<unsigned char>(s[at - 1]))) --at;
  // No lead byte was found before the trailing continuation bytes, so there is no unfinished
  // character to drop.
  if (at == 0 || n - at >= 4) return n;
  unsigned char lead = static_cast<unsigned char>(s[at - 1]);
  size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
  // For E2 82 with n = 2, the lead at 0 announces 3 bytes but only 2 are there, so the result is
  // 0.
  return length && at - 1 + length > n ? at - 1 : n;
}

// s[keep] is read, so it must exist. For "a" followed by E2 82 AC and keep = 3, the walk goes back
// to E2 at 1; its character ends at 4, past the cut, so 1 is returned.
size_t Utf8CutPoint(const char* s, size_t keep) {
  if (!Continues(static_cast<unsigned char>(s[keep]))) return keep;
  // Back to the lead byte of the character that s[keep] continues, three bytes at most.
  size_t at = keep;
  while (at > 0 && keep - at < 3 && Continues(static_cast<unsigned char>(s[at]))) --at;
  unsigned char lead = static_cast<unsigned char>(s[at]);
  size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
  // Not a character that the cut splits (a stray byte): left as it is.
  return length && at + length > keep ? at : keep;
}
