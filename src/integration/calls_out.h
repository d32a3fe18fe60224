// The installation engine's operations that this layer calls (the installation loop's
// own header, engine/install.h, where its operations are used).
#pragma once

#include "engine/fileutil.h"
#include "engine/items.h"
#include "engine/target.h"
