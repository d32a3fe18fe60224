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

TEST(Bzip2Fault, EndsTheProcessAndRemovesTheTemporaryFile) {
  struct Case { const char* mode; bool removed; };
  const Case cases[] = {{"register", true}, {"none", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    testsupport::TempDir dir;
    std::string temp = dir / "target.$$A";
    EXPECT_EQ(testsupport::RunAndWait("\"" + HelperPath() + "\" \"" + temp + "\" " + c.mode),
              long(DecoderFaultExitCode));
    EXPECT_EQ(testsupport::PathExists(temp), !c.removed);
  }
}

}  // namespace
#endif
