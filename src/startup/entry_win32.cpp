// The entry point of the setup stub and the uninstaller, in place of the C run-time's
// start-up code (they link with -nostartfiles). Neither program has static constructors,
// threads, thread-local data, stdio, argument vectors or environment lookups, so what that
// code prepares is only weight, paid on every download. WinMain gets what the run-time
// gave it: the module, the command line after the program's name and the show state.
#include <windows.h>

extern "C" IMAGE_DOS_HEADER __ImageBase;

// The program's name ends at the first space or control character outside double quotes;
// the arguments start after the spaces that follow it. char is signed here: bytes from
// 0x80 end the name too, as they do in the run-time's start-up code.
static char* ArgumentsOf(char* line) {
  bool quoted = false;
  while (*line > ' ' || (*line && quoted)) {
    if (*line == '"') quoted = !quoted;
    ++line;
  }
  while (*line && *line <= ' ') ++line;
  return line;
}

extern "C" __attribute__((noreturn, used)) void ProgramEntry() {
  // The run-time's start-up left the FPU at its power-on state (extended precision); the
  // components a setup loads into its process see the same.
  asm volatile("fninit");
  STARTUPINFOA startup;
  startup.cb = sizeof startup;
  GetStartupInfoA(&startup);
  int show = startup.dwFlags & STARTF_USESHOWWINDOW ? startup.wShowWindow : SW_SHOWDEFAULT;
  ExitProcess(UINT(WinMain(reinterpret_cast<HINSTANCE>(&__ImageBase), nullptr, ArgumentsOf(GetCommandLineA()), show)));
}
