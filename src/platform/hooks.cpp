#include "platform/hooks.h"

void (*PumpMessagesHook)(bool wait);
void (*StopInstallationHook)();
void (*EnableNavigationHook)(bool enable);
void (*ClearLinkRegistryHook)();
int32_t PageResult;
