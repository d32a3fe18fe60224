// Operations of the installation engine and the start-up code that this subsystem calls
// (the installation loop's own header, engine/install.h, where its operations are used).
#pragma once

#include "engine/fileutil.h"
#include "engine/items.h"
#include "engine/target.h"
#include "startup/cmdline.h"
#include "startup/relaunch.h"
#include "startup/startup.h"
