// What the engine uses from the integration subsystem that has no header of its own
// yet. Each declaration moves to its owner's header when that lands.
#pragma once

// Starts a program with arguments; with wait, waits for it while the windows stay
// served. 1 = started.
int RunProgram(const char* program, const char* arguments, bool wait);

// Ends the installation: held files, the uninstall log and entry, run kind 1 items;
// clears InstallInProgress.
void CompleteInstallation();
