#include "common/utf8.h"

// The builder and the native tests have no system rules: ASCII letters only.
int CompareUtf8NoCase(const char*, const char*) { return CompareUnknown; }
