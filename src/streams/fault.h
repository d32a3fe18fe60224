// What the bzip2 fault handler needs to clean up: the output handle of the decode in
// progress (set by DecodeStreamToFile for the length of the call) and the temporary
// path registered by the installation. Both builds define these next to the handler.
#pragma once
#include "common/file.h"

void NoteDecodingOutput(FileHandle output);  // InvalidFile when the decode ends
