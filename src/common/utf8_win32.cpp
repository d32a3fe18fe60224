/*
 * Compares two UTF-8 texts by converting both to UTF-16 in stack buffers, then maps
 * CompareStringW's 1, 2 and 3 to -1, 0 and 1.
 */
#include <windows.h>

#include "common/path.h"
#include "common/utf8.h"

int CompareUtf8NoCase(const char* a, const char* b) {
  WCHAR wa[LongPathCapacity], wb[LongPathCapacity];
  int na = MultiByteToWideChar(CP_UTF8, 0, a, -1, wa, int(LongPathCapacity));
  int nb = MultiByteToWideChar(CP_UTF8, 0, b, -1, wb, int(LongPathCapacity));
  if (!na || !nb) return CompareUnknown;
  int r = CompareStringW(LOCALE_INVARIANT, NORM_IGNORECASE, wa, -1, wb, -1);
  return r ? r - CSTR_EQUAL : CompareUnknown;
}
