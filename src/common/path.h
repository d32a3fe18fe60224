// Path texts live in fixed buffers; these never write past the capacity given.
#pragma once
#include <cstddef>

constexpr size_t PathCapacity = 260;     // ordinary path buffers
constexpr size_t LongPathCapacity = 520; // TargetPath and command lines

// Adds a backslash unless the text is empty or already ends with one.
// Returns false (text unchanged) when there is no room.
bool AddTrailingBackslash(char* text, size_t capacity);
// Removes a trailing backslash only from texts longer than three characters,
// so that a drive root such as C:\ keeps it.
void RemoveTrailingBackslash(char* text);

// Bounded copy and append: always terminate; return false when the text was cut (with
// UTF-8 texts, before the character that would not fit whole).
bool CopyText(char* dest, size_t capacity, const char* src);
bool AppendText(char* dest, size_t capacity, const char* src);

// The part after the last backslash (the whole text when it has none).
const char* BaseName(const char* path);
// Case-insensitive comparison, 0 when equal: ASCII letters, and with UTF-8 texts every
// letter by the system's rules (common/utf8.h).
int CompareNoCase(const char* a, const char* b);
