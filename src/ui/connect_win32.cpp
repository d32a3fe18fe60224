#include "ui/connect.h"

#include "common/state.h"
#include "integration/run_setup.h"
#include "ui/wizard.h"

namespace {
// 1 when the user chose to restart now; 2 otherwise (the second button, Escape, the close box).
int ShowRebootPrompt() {
  return int(DialogBoxParamA(HINSTANCE(ProgramInstance), MAKEINTRESOURCEA(TemplateRebootPrompt), HWND(FrameDialog),
                             RebootPromptProcedure, 0));
}
}  // namespace

void ConnectWizard() {
  RegisterMainWindowClassHook = RegisterMainWindowClass;
  CreateMainWindowHook = CreateMainWindow;
  RunWizardHook = RunWizard;
  RebootPromptHook = ShowRebootPrompt;
}
