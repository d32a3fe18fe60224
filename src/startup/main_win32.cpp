#include <windows.h>

#include "integration/run_setup.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int showCommand) {
  return RunSetup(instance, commandLine, showCommand);
}
