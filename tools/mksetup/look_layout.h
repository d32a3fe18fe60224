// The wizard look layout, shared with the setup program.
#pragma once
#include "format/look.h"
