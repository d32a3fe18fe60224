// Hands the wizard to the run sequence: fills its window hooks (main window class,
// main window and frame, the page walk, the restart prompt). The program's entry calls
// it once before RunSetup; a program that never calls it has no wizard linked in.
#pragma once

void ConnectWizard();
