// The switch state of the command line, set only by ParseCommandLine (startup/cmdline.h),
// read by every layer; the reader of a switch's argument, shared with the uninstaller;
// the switches a copy of the program is given. RunAtEnd (/N) and SourcePath (/S) are
// part of the run's state (common/state.h).
#pragma once
#include <cstddef>
#include <cstdint>

extern int32_t AfterRestartLanguage;  // /Bn: the language of a run after a restart (the loader
                                      // then skips picture records); 0 otherwise
extern bool IsTemporaryCopy;    // /DEL: this is a copy in the temporary folder; a missing volume
                                // leads to a disk prompt instead of a failure
extern bool ForceRegistration;  // /F: register components even when the file was already identical
extern bool StayInPlace;        // /H: no relaunch from the temporary folder
extern bool AcceptBadData;      // /R: keep a file whose size or checksum differs without asking
extern bool QuietMode;          // /Q: no window and no message box
extern char QuietFolder[260];   // /T"folder": the installation folder; empty = none given
extern char RunLogPath[260];    // /L"file": the run log; empty = no log

// Copies one argument, quoted or not, into dest (at most capacity - 1 characters,
// always terminated) and returns the position after it. Inside a switch quoted whole
// ("/TC:\My Folder", insideQuotes) the argument runs to that switch's closing quote,
// which is taken too.
const char* ReadSwitchArgument(const char* text, char* dest, size_t capacity, bool insideQuotes = false);

// The switches a copy of the program started by this one needs to carry on the same
// way: /Q, /T with the folder given (none when null or empty), /L. False when the line
// would not hold them all (nothing is added then).
bool AppendQuietSwitches(char* line, size_t capacity, const char* folder);
