// What the wizard calls in the installation engine and the system integration.
#pragma once
#include <cstdint>

#include "engine/install.h"        // InstallStep, InstallUnattended, StopInstallation, ProgressPage
#include "engine/prepare.h"        // PrepareInstallation, PrepareInstallDir, CheckDiskSpace, QueryFreeSpace
#include "integration/integration.h"  // CompleteInstallation, GoToPageType, RunItems, OpenDocument
