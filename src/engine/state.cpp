// The installation's course (state.h).
#include "engine/state.h"

bool InstallInProgress;
int32_t RebootMode;
ItemEntry* ScreenSaverItem;
// Set before the installation by the upgrade decision (integration/upgrade.h).
bool KeepInstalledLog;
bool InstallFolderFixed;
