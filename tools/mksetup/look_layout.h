// The wizard look layout, shared with the setup program.
#pragma once
#include "ui/look_format.h"
