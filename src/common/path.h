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

// Why a name that is joined below a folder would not stay there, or would not be made
// as written: the system reads ".." and "." as steps, an empty part after a slash as the
// root, a colon as a drive or a stream, a device name (CON, NUL, COM1, also "nul.txt")
// as the device, and drops trailing dots and blanks. Either slash separates parts.
enum NameFault : int {
  NameStays = 0,
  NameEmptyPart = 1,    // empty, a leading slash (the drive's root) or a doubled slash
  NameDotPart = 2,      // a "." or ".." part
  NameColon = 3,        // a drive letter or a stream
  NameDevice = 4,       // a device name, with or without an extension
  NameTrailingDot = 5,  // a part ending with a dot or a blank
};
enum NameRule : unsigned {
  NameMayBeEmpty = 0x1,      // nothing at all is the folder itself
  NameMayEndInSlash = 0x2,   // a folder's name: one slash at the very end
};
NameFault CheckNameBelowFolder(const char* name, unsigned rules = 0);
// CON, PRN, AUX, NUL, COM1-9, LPT1-9, CONIN$, CONOUT$, in any case, before any extension
// and the blanks before it; the superscript digits 1, 2 and 3 of the ANSI code page count
// as digits. n bytes of p, a single path component.
bool IsDeviceName(const char* p, size_t n);
// The same for length bytes of a text without a terminator.
NameFault CheckNameBelowFolder(const char* name, size_t length, unsigned rules);
