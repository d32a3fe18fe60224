// The run of the setup program from its entry point to its exit code. The wizard's
// windows and the restart it calls are replaceable: RunHooks (platform/hooks.h).
#pragma once

#include "format/format.h"  // the exit codes besides the installation's result

// Returns the exit code: 0, ExitStartFailed, ExitRestartNeeded or the installation's result.
int RunSetup(void* instance, const char* commandLine, int showCommand);

// Restarts Windows, with the shutdown privilege on the NT family. The final call goes
// through RunHooks.exitWindows so that tests can see it without restarting anything.
void RestartWindows();
