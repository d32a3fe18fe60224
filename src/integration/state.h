// The integration layer's process-wide state, one instance per process.
#pragma once
#include <cstdint>

// Position of the current page in the page sequence, from 0. The page framework's (ui),
// which defines it beside its walk (ui/wizard_win32.cpp); it lives here because the
// completion's page walk (GoToPageType) moves it.
extern int32_t PageSequenceIndex;
