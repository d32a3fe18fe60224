#include <windows.h>

#include "startup/cmdline.h"
#include "startup/startup.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int) {
  int started = StartUp(instance);
  if (started != StartUpContinue) return started == StartUpOtherCopy ? 0 : -1;
  ParseCommandLine(commandLine);
  ShutDown();
  return 0;
}
