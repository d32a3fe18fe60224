// Child process of the bzip2 fault test: writes a temporary output file as the
// installation does, registers it or not (argv[2] "register" / "none"), then reports
// a bzip2 internal fault the way the library does. The handler must not return.
#include <cstring>

#include "common/file.h"
#include "streams/decode.h"
#include "streams/fault.h"

extern "C" void bz_internal_error(int errcode);

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  FileHandle out = FileCreate(argv[1]);
  if (out == InvalidFile || FileWrite(out, "half a file", 11) != 0) return 3;
  if (strcmp(argv[2], "register") == 0) RegisterTemporaryOutput(argv[1]);
  NoteDecodingOutput(out);  // as DecodeStreamToFile does while it runs
  bz_internal_error(1007);
  return 0;  // the handler returned: the test sees exit code 0
}
