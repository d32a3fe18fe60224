// The platform layer's values that several layers write (state.h).
#include "platform/state.h"

bool RunAtEnd = true;
uint32_t ProgramIdentity;
int32_t PageResult;
