#include <windows.h>

#include "platform/syslib.h"
#include "startup/run.h"

extern const SystemImports WinHttpImports[];  // main_imports_win32.cpp

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int showCommand) {
  WebImports = WinHttpImports;
  return RunSetup(instance, commandLine, showCommand);
}
