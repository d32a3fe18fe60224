// libbzip2 compiled with BZ_NO_STDIO calls bz_internal_error when one of its own
// consistency checks fails. Its state is then corrupt and it does not expect the call
// to return, so the handler ends the process: the half-written temporary file is
// closed and removed first, so that no damaged file is left beside the target.
// This object also holds the decoder's record of its output, so every program that
// decodes links the handler.
#include <windows.h>

#include "common/path.h"
#include "streams/decode.h"
#include "streams/fault.h"

static char TemporaryOutput[PathCapacity];
static FileHandle DecodingOutput = InvalidFile;

void RegisterTemporaryOutput(const char* path) {
  // A path that does not fit is not kept: a cut name could name another file.
  if (!path || !CopyText(TemporaryOutput, sizeof TemporaryOutput, path)) TemporaryOutput[0] = 0;
}

void NoteDecodingOutput(FileHandle output) { DecodingOutput = output; }

extern "C" void bz_internal_error(int) {
  FileClose(DecodingOutput);
  if (TemporaryOutput[0]) DeleteFileA(TemporaryOutput);
  ExitProcess(UINT(DecoderFaultExitCode));
}
