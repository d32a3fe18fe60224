#include "platform/hooks.h"

// Null from the load: each owner fills its entry (hooks.h).
HookTable Hooks;
