// The command line: the switches the program gives its own copies (language and
// after-restart mode, deletion of a temporary copy, the file that holds the archive)
// and a few for the person who starts it.
#pragma once
#include <cstddef>

// Switch state, set only by ParseCommandLine. AfterRestartLanguage (/B) is declared
// in archive/archive.h, IsTemporaryCopy (/DEL) in streams/volume.h, RunAtEnd (/N) and
// SourcePath (/S) in common/state.h.
extern bool ForceRegistration;  // /F: register components even when the file was already identical
extern bool StayInPlace;        // /H: no relaunch from the temporary folder
extern bool AcceptBadData;      // /R: keep a file whose size or checksum differs without asking

// Reads the switches of a command line (the part after the program name); null or
// empty does nothing. The first word that is not a switch ends the parsing.
void ParseCommandLine(const char* text);

// Copies one argument, quoted or not, into dest (at most capacity - 1 characters,
// always terminated) and returns the position after it. Inside a switch quoted whole
// ("/TC:\My Folder", insideQuotes) the argument runs to that switch's closing quote,
// which is taken too.
const char* ReadSwitchArgument(const char* text, char* dest, size_t capacity, bool insideQuotes = false);
