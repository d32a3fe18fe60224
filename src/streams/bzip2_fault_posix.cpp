// Native builds link the system's libbz2, which brings its own internal-error handler
// (it reports the fault and ends the process); nothing is kept for it.
#include "streams/decode.h"
#include "streams/fault.h"

void RegisterTemporaryOutput(const char*) {}
void NoteDecodingOutput(FileHandle) {}
