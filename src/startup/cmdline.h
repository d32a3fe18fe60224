// The command line: the switches the program gives its own copies (language and
// after-restart mode, deletion of a temporary copy, the file that holds the archive)
// and a few for the person who starts it. The state they set: platform/state.h.
#pragma once

// Reads the switches of a command line (the part after the program name); null or
// empty does nothing. The first word that is not a switch ends the parsing.
void ParseCommandLine(const char* text);
