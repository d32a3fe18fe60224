// Formatting of texts from the archive with one argument. Unlike wsprintfA it never
// reads an argument that was not passed: every "%s" takes the text, every "%d", "%i"
// and "%u" the number, "%%" is a percent sign, anything else is copied as written.
#pragma once
#include <cstddef>
#include <cstdint>

// Always terminates; returns the length written.
size_t FormatText(char* dest, size_t capacity, const char* format, const char* text, int32_t number);
// A size in kilobytes as the destination page shows it, rounded up: in megabytes by
// `megabytes` ("%d MB"), or from GigabytesFrom megabytes on, when `gigabytes` ("%s GB")
// is not empty, in gigabytes with one decimal. Setups whose texts lack the gigabytes
// format show megabytes as they always did.
inline constexpr uint64_t GigabytesFrom = 1024;
size_t FormatSpace(char* dest, size_t capacity, const char* megabytes, const char* gigabytes, uint64_t kilobytes);
bool ContainsText(const char* text, const char* piece);
