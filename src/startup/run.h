// The run of the setup program from its entry point to its exit code, and the window
// parts it calls, replaceable for tests.
#pragma once
#include <cstdint>

// The exit codes besides the installation's result (0 or a message number) and
// DecoderFaultExitCode (streams/decode.h).
enum : int {
  ExitStartFailed = -1,    // a start-up step failed: archive, window, work buffers
  ExitRestartNeeded = -2,  // a restart of Windows is needed to finish
};

// Returns the exit code: 0, ExitStartFailed, ExitRestartNeeded or the installation's result.
int RunSetup(void* instance, const char* commandLine, int showCommand);

// The window parts of the user interface, replaceable for tests; null = none (the run
// without /Q then ends with ExitStartFailed once the archive is loaded).
extern int (*RegisterMainWindowClassHook)();  // non-zero on success
extern int (*CreateMainWindowHook)();         // 1 on success
extern void (*RunWizardHook)();
extern int (*RebootPromptHook)();             // IdRestartNow = restart now

// Restarts Windows, with the shutdown privilege on the NT family. The final call goes
// through ExitWindowsHook so that tests can see it without restarting anything.
void RestartWindows();
extern int (*ExitWindowsHook)(unsigned flags, unsigned long reason);
