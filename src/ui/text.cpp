#include "ui/text.h"

#include <cstring>

#include "common/state.h"
#include "common/utf8.h"

namespace {
void Put(char* dest, size_t capacity, size_t& n, char c) {
  // One byte stays reserved for the terminator: a capacity of 4 takes 3 characters and drops the
  // rest.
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

size_t FormatSpace(char* dest, size_t capacity, const char* megabytes, const char* gigabytes, uint64_t kilobytes) {
  // Shifts, not divisions: the stub carries no 64-bit division.
  constexpr unsigned KilobytesPerMegabyte = 10, KilobytesPerGigabyte = 20;  // as shifts
  const uint64_t mb = (kilobytes + (1u << KilobytesPerMegabyte) - 1) >> KilobytesPerMegabyte;
  if (mb < GigabytesFrom || !gigabytes || !*gigabytes)
    return FormatText(dest, capacity, megabytes, "", int32_t(mb > 0x7FFFFFFF ? 0x7FFFFFFF : mb));
  // The free space is a u32 of kilobytes and the need stays below 2^48 bytes (2^38 KB):
  // beyond 2^40 KB the figure stops, and its tenths fit 32 bits.
  constexpr uint64_t Most = uint64_t(1) << 40;
  if (kilobytes > Most) kilobytes = Most;
  uint32_t tenths = uint32_t((kilobytes * 10 + (uint64_t(1) << KilobytesPerGigabyte) - 1) >> KilobytesPerGigabyte);
  char number[16];
  int k = 0;
  number[k++] = char('0' + tenths % 10);
  number[k++] = '.';
  uint32_t whole = tenths / 10;
  do number[k++] = char('0' + whole % 10); while ((whole /= 10) != 0);
  char text[16];
  for (int i = 0; i < k; ++i) text[i] = number[k - 1 - i];
  text[k] = 0;
  return FormatText(dest, capacity, gigabytes, text, 0);
}

bool ContainsText(const char* text, const char* piece) { return text && strstr(text, piece) != nullptr; }
