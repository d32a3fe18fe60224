/*
 * Defines the replaceable calls, null until assigned, and PageResult, initially zero.
 */
#include "common/hooks.h"

void (*PumpMessagesHook)(bool wait);
void (*StopInstallationHook)();
void (*ClearLinkRegistryHook)();
int32_t PageResult;
