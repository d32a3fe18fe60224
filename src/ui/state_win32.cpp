// What start-up gives the wizard (state.h).
#include "ui/state.h"

void* ProgramInstance;
bool RichEdit20Available;
int32_t ScreenCentreX, ScreenCentreY;
bool HighContrast;
bool ScopeNeedsElevation;
