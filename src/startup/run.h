// The run of the setup program from its entry point to its exit code, and the window
// parts it calls, replaceable for tests.
#pragma once
#include <cstdint>

// Returns the exit code: 0, -1 (a start-up step failed), -2 (a restart is needed) or the
// installation's result.
int RunSetup(void* instance, const char* commandLine, int showCommand);

// The window parts of the user interface, replaceable for tests; null = none (the run
// without /Q then ends with -1 once the archive is loaded).
extern int (*RegisterMainWindowClassHook)();  // non-zero on success
extern int (*CreateMainWindowHook)();         // 1 on success
extern void (*RunWizardHook)();
extern int (*RebootPromptHook)();             // 1 = restart now

// Restarts Windows, with the shutdown privilege on the NT family. The final call goes
// through ExitWindowsHook so that tests can see it without restarting anything.
void RestartWindows();
extern int (*ExitWindowsHook)(unsigned flags, unsigned long reason);
