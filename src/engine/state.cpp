// The installation's course (state.h).
#include "engine/state.h"

bool InstallInProgress;
int32_t RebootMode;
ItemEntry* ScreenSaverItem;
