// The wizard look layout, shared with the setup program.
#pragma once
#if __has_include("ui/look_format.h")
#include "ui/look_format.h"
#else
#include "look_format_local.h"  // to be replaced by ui/look_format.h
#endif
