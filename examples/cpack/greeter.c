/* The example's program: a greeting in a message box. */
#include <windows.h>

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR line, int show) {
  (void)instance, (void)previous, (void)line, (void)show;
  MessageBoxA(NULL, "Hello from Greeter 1.4.2.", "Greeter", MB_OK);
  return 0;
}
