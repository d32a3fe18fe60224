// A program for the tests: appends its working directory and command line to the file
// named by TARNEL_RECORD. With TARNEL_RECORD_DELAY (milliseconds) it waits first, so a
// caller that waited for it can tell.
#include <windows.h>

#include <cstdio>
#include <cstdlib>

int main() {
  const char* delay = getenv("TARNEL_RECORD_DELAY");
  if (delay) Sleep(DWORD(atoi(delay)));  // the delay under test: a program that takes its time
  const char* record = getenv("TARNEL_RECORD");
  if (!record) return 1;
  char cwd[MAX_PATH] = "";
  GetCurrentDirectoryA(sizeof cwd, cwd);
  FILE* f = fopen(record, "ab");
  if (!f) return 1;
  fprintf(f, "cwd=%s\r\ncmd=%s\r\n", cwd, GetCommandLineA());
  fclose(f);
  return 0;
}
