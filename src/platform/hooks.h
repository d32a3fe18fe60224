// Calls from lower subsystems up into the wizard and the engine. The owner fills
// each hook when it starts; a null hook means there is nothing to call (native
// builds, the unattended run before any window exists).
#pragma once
#include <cstdint>

// Dispatches pending window messages; with wait false it returns at once when the
// queue is empty. Filled by the page framework.
extern void (*PumpMessagesHook)(bool wait);
// Closes the data handle, discards held files and clears InstallInProgress.
// Filled by the installation engine.
extern void (*StopInstallationHook)();
// Enables or disables the wizard's Back/Next/Cancel bar while the setup waits for a
// program it started. Filled by the frame while the bar exists.
extern void (*EnableNavigationHook)(bool enable);
// Frees every registered link table of the rich-text controls. Filled by the
// controls' markup code; ShutDown calls it at the end of the run.
extern void (*ClearLinkRegistryHook)();

// The current page's result, written by the pages, the navigation bar and the volume
// reader's disk prompt (2 = leave the wizard). Owned by the page framework.
extern int32_t PageResult;

inline void PumpMessages(bool wait) { if (PumpMessagesHook) PumpMessagesHook(wait); }
