// UTF-8 texts in byte buffers: a setup whose archive says its texts are UTF-8 runs in the
// UTF-8 code page, and every cut of a text at a buffer's limit keeps whole characters.
#pragma once
#include <cstddef>
#include <cstdint>

// The length of the well-formed character at s[0..n) (1 to 4) and its code point, or 0
// when the bytes there are no such character (a stray continuation byte, a sequence cut
// short, an overlong form, a surrogate or a code point above U+10FFFF).
size_t DecodeUtf8(const char* s, size_t n, uint32_t* codePoint);
// True when all of s[0..n) is well-formed UTF-8.
bool IsValidUtf8(const char* s, size_t n);
// Where to cut a text so that its first `keep` bytes end on a character boundary: `keep`,
// or less when s[keep] continues the character before it (s holds at least keep + 1
// bytes, its NUL counting). Bytes that are no UTF-8 stay as they are.
size_t Utf8CutPoint(const char* s, size_t keep);
// The length of s[0..n) without a character that its end cuts short: n, or the start of
// that last character (a text filled up to its buffer's limit).
size_t Utf8WholePrefix(const char* s, size_t n);
// Two UTF-8 texts compared without regard to case by the system's rules (UTF-16 through
// CompareStringW, whatever the program's code page): -1, 0 or 1; CompareUnknown where
// there are no such rules (natively) or a text is too long for them.
inline constexpr int CompareUnknown = 2;
int CompareUtf8NoCase(const char* a, const char* b);
