// The reader of a switch's argument, shared with the uninstaller, and the switches a copy
// of the program is given. The switch state itself is the platform's (platform/state.h).
#pragma once
#include <cstddef>

// Copies one argument, quoted or not, into dest (at most capacity - 1 characters,
// always terminated) and returns the position after it. Inside a switch quoted whole
// ("/TC:\My Folder", insideQuotes) the argument runs to that switch's closing quote,
// which is taken too.
const char* ReadSwitchArgument(const char* text, char* dest, size_t capacity, bool insideQuotes = false);

// The switches a copy of the program started by this one needs to carry on the same
// way: /Q, /T with the folder given (none when null or empty), /L, /LANG, /TYPE, /COMPONENTS. False when the line
// would not hold them all (nothing is added then).
bool AppendQuietSwitches(char* line, size_t capacity, const char* folder);
