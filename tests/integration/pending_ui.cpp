// Test-only stand-ins for the page framework's state, until it lands.
#include "integration/state.h"

int32_t PageSequenceIndex;
#ifdef _WIN32
#include <windows.h>
HWND NavigationBar;
#endif
