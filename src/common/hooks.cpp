#include "common/hooks.h"

void (*PumpMessagesHook)(bool wait);
void (*StopInstallationHook)();
int32_t PageResult;
