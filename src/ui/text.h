// Formatting of texts from the archive with one argument. Unlike wsprintfA it never
// reads an argument that was not passed: every "%s" takes the text, every "%d", "%i"
// and "%u" the number, "%%" is a percent sign, anything else is copied as written.
#pragma once
#include <cstddef>
#include <cstdint>

// Always terminates; returns the length written.
size_t FormatText(char* dest, size_t capacity, const char* format, const char* text, int32_t number);
bool ContainsText(const char* text, const char* piece);
