/* The program the example setup installs: it greets and names its own folder. */
#include <windows.h>

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR command, int show) {
  char path[MAX_PATH], text[MAX_PATH + 64];
  (void)instance; (void)previous; (void)show;
  if (!GetModuleFileNameA(NULL, path, sizeof path)) path[0] = 0;
  wsprintfA(text, "Hello from the example setup.\n\nInstalled as %s\nArguments: %s", path, command);
  MessageBoxA(NULL, text, "Hello", MB_OK | MB_ICONINFORMATION);
  return 0;
}
