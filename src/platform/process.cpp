// The command line of a program started by the setup.
#include "platform/process.h"

#include <cstring>

#include "common/path.h"

bool BuildProgramCommand(char* dest, size_t capacity, const char* program, const char* arguments) {
  // The program is quoted so that nothing in its path or the arguments can name
  // another program; a quote inside the path could end the quoting early.
  if (capacity == 0) return false;
  dest[0] = 0;
  if (strchr(program, '"')) return false;
  bool ok = CopyText(dest, capacity, "\"") && AppendText(dest, capacity, program) &&
            AppendText(dest, capacity, "\"");
  if (ok && *arguments) ok = AppendText(dest, capacity, " ") && AppendText(dest, capacity, arguments);
  if (!ok) dest[0] = 0;
  return ok;
}
