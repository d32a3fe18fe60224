// The decoder's last error (state.h); the volume reader's position is volume.cpp's.
#include "streams/state.h"

int32_t DecodeErrorCode;
