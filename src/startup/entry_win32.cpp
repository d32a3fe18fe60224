// The entry point of the setup stub and the uninstaller, in place of the C run-time's
// start-up code (they link with -nostartfiles). Neither program has static constructors,
// threads, thread-local data, stdio, argument vectors or environment lookups, so what that
// code prepares is only weight, paid on every download. WinMain gets what the run-time
// gave it: the module, the command line after the program's name and the show state.
#include <windows.h>

#include "platform/syslib.h"

extern "C" IMAGE_DOS_HEADER __ImageBase;

// The program's name ends at the first space or control character outside double quotes;
// the arguments start after the spaces that follow it. Bytes from 0x80 are letters of the
// name (the run-time's start-up compared them as signed chars, so an unquoted name such as
// C:\Téléchargements\setup.exe ended at its first accent and lost every switch).
static char* ArgumentsOf(char* line) {
  auto at = [&line] { return static_cast<unsigned char>(*line); };
  bool quoted = false;
  while (at() > ' ' || (at() && quoted)) {
    if (*line == '"') quoted = !quoted;
    ++line;
  }
  while (at() && at() <= ' ') ++line;
  return line;
}

extern "C" __attribute__((noreturn, used)) void ProgramEntry() {
  // The run-time's start-up left the FPU at its power-on state (extended precision); the
  // components a setup loads into its process see the same.
  asm volatile("fninit");
  // The program imports kernel32 alone: every other system library is loaded here, from
  // the System folder, once no load can reach the program's folder. Without them there is
  // no window to tell why: the exit code says the program could not start.
  SecureDllSearchPath();
  if (!BindProgramImports()) ExitProcess(UINT(-1));
  LoadDeferredSystemLibraries();
  STARTUPINFOA startup;
  startup.cb = sizeof startup;
  GetStartupInfoA(&startup);
  int show = startup.dwFlags & STARTF_USESHOWWINDOW ? startup.wShowWindow : SW_SHOWDEFAULT;
  ExitProcess(UINT(WinMain(reinterpret_cast<HINSTANCE>(&__ImageBase), nullptr, ArgumentsOf(GetCommandLineA()), show)));
}
