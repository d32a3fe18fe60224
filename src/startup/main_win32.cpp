/*
 * Passes the program's start on to RunSetup, whose result becomes the exit code.
 */
#include <windows.h>

#include "startup/run.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int showCommand) {
  return RunSetup(instance, commandLine, showCommand);
}
