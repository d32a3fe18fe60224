// The page framework's walk state that the completion step and the item runner touch.
// Defined by the page framework.
#pragma once
#include <cstdint>

extern int32_t PageSequenceIndex;  // position of the current page in the sequence, from 0
extern void* NavigationBar;        // HWND of the Back/Next/Cancel bar; null without a wizard
