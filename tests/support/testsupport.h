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

#ifdef _WIN32
// Starts a command line (with the application's path when given, else the program the
// line names; in folder when given) and waits up to two minutes for its end. The exit
// code, or RunFailed when it could not be started or did not end.
constexpr long RunFailed = -1000;
long RunAndWait(const std::string& commandLine, const std::string& folder = {}, const std::string& application = {});
#endif

// Allocates the process-wide work buffers for a test and releases them after it.
struct WorkBuffers {
  WorkBuffers();
  ~WorkBuffers();
};

}  // namespace testsupport

// ---- Archive fixtures (the archive writer) --------------------------------------------
#include "writer/writer.h"

namespace testsupport {

// A language with every string group present: groups 0..6 and 8 hold "g<group>.<n>"
// texts, group 7 the 33 messages "message <n>" (0 = the setup title), group 9 is empty.
writer::LanguageFields FixtureLanguage(const std::string& defaultFolder = "C:\\Tool");
// A usable setup: a SetupInfo with a welcome PageLook and a navigation bar, one
// FixtureLanguage, an item table with one file item and its data (zlib).
writer::SetupImage FixtureSetup();
// Puts a record of this payload (uncompressed) in place of every record of the tag.
void ReplaceRecords(writer::SetupImage& setup, uint16_t tag, const writer::Bytes& payload);
// Lays the setup out and writes it (with its volumes) as `name` in folder; returns the
// program's path, or an empty text with a test failure.
std::string WriteSetup(const std::string& folder, const writer::SetupImage& setup,
                       const std::string& name = "setup.exe");
inline std::string WriteSetup(const TempDir& dir, const writer::SetupImage& setup,
                              const std::string& name = "setup.exe") {
  return WriteSetup(dir.path, setup, name);
}

}  // namespace testsupport
