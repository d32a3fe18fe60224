// The bzip2 library's internal-error handler of the Windows build ends the process
// with its own exit code and removes the registered temporary file.
#ifdef _WIN32
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "streams/decode.h"
#include "support/testsupport.h"

namespace {

std::string HelperPath() {
  char self[MAX_PATH];
  DWORD n = GetModuleFileNameA(nullptr, self, sizeof self);
  std::string path(self, n);
  return path.substr(0, path.find_last_of('\\') + 1) + "bzip2_fault_helper.exe";
}

DWORD RunHelper(const std::string& args) {
  std::string command = "\"" + HelperPath() + "\" " + args;
  STARTUPINFOA si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
    ADD_FAILURE() << "cannot start " << command;
    return 0;
  }
  WaitForSingleObject(pi.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return code;
}

TEST(Bzip2Fault, EndsTheProcessAndRemovesTheTemporaryFile) {
  struct Case { const char* mode; bool removed; };
  const Case cases[] = {{"register", true}, {"none", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    testsupport::TempDir dir;
    std::string temp = dir / "target.$$A";
    EXPECT_EQ(RunHelper("\"" + temp + "\" " + c.mode), DWORD(DecoderFaultExitCode));
    EXPECT_EQ(testsupport::PathExists(temp), !c.removed);
  }
}

}  // namespace
#endif
