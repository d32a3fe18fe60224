// Fixtures shared by the native and the Windows tests.
#pragma once
#include <string>
#include <vector>

namespace testsupport {

// A fresh folder for one test, removed with everything in it at the end.
// Paths use the platform's separator; on Windows they are Windows paths.
struct TempDir {
  std::string path;
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  std::string operator/(const std::string& name) const;
};

char Separator();
bool WriteFileBytes(const std::string& path, const std::vector<unsigned char>& bytes);
bool WriteFileText(const std::string& path, const std::string& text);
std::vector<unsigned char> ReadFileBytes(const std::string& path);
bool PathExists(const std::string& path);

// Allocates the process-wide work buffers for a test and releases them after it.
struct WorkBuffers {
  WorkBuffers();
  ~WorkBuffers();
};

}  // namespace testsupport
