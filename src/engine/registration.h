// Registering installed items with the system: registry scripts, type libraries and
// self-registering components, now or (for files replaced at the restart) then.
#pragma once
#include <cstdint>

#include "format/format.h"

// 1 = done or nothing to do; 0 = a registration deferred to the restart could not be stored.
int32_t RegisterItem(ItemEntry* entry);

// Registers (1) or unregisters (0) the component at TargetPath: through regsvr32 on
// NT 6 and later, else (or when regsvr32 cannot start) by calling its entry point in
// this process, with any exception it raises contained.
void RegisterComponent(int32_t registerFlag);

// Calls a function without arguments (stdcall or cdecl) under an exception frame of
// its own. 0 = it returned, 1 = it raised an exception, which ended the call.
extern "C" int CallContained(void* function);
