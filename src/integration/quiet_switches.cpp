// The switch state of the unattended run, apart from the rest so that the command-line
// parser brings nothing else along.
#include <cstring>

#include "common/path.h"
#include "quiet.h"

bool QuietMode;
char QuietFolder[260];
char RunLogPath[260];

bool AppendQuietSwitches(char* line, size_t capacity, const char* folder) {
  // All or nothing: a cut path would send the copy somewhere else.
  char switches[600] = "";
  bool ok = true;
  if (QuietMode) ok = AppendText(switches, sizeof switches, " /Q");
  if (ok && folder && *folder)
    ok = AppendText(switches, sizeof switches, " /T\"") && AppendText(switches, sizeof switches, folder) &&
         AppendText(switches, sizeof switches, "\"");
  if (ok && *RunLogPath)
    ok = AppendText(switches, sizeof switches, " /L\"") && AppendText(switches, sizeof switches, RunLogPath) &&
         AppendText(switches, sizeof switches, "\"");
  size_t used = strlen(line);
  if (!ok || used + strlen(switches) >= capacity) return false;
  strcpy(line + used, switches);
  return true;
}

