// Scripted stand-ins for the engine and integration operations the wizard calls, so
// that its tests choose how an installation goes (steps, failures, answers) and see
// what the wizard asked for. Linked as objects ahead of the library, they take the
// place of the real operations in the wizard's test programs only.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace uitest {
struct EngineScript {
  int steps = 0;               // InstallStep returns 1 this many times, then 0
  int stepsDone = 0;
  bool prepareSucceeds = true;
  int32_t prepareFailure = 17; // InstallResult when preparation fails
  int32_t stepFailure = 0;     // InstallResult set by the last step
  int32_t prepareDirResult = 0;
  uint32_t diskSpaceResult = 0;
  bool readOnlySeen = false;
  uint32_t freeKilobytes = 2 * 1024 * 1024, cluster = 4;
  // What happened.
  int prepared = 0, completed = 0, unattended = 0, stopped = 0;
  std::vector<std::string> runs;  // "kind/filter"
  std::vector<std::string> opened;  // "target|type"
  // Called inside each step (the volume reader pumps messages there).
  void (*duringStep)() = nullptr;
};
extern EngineScript Engine;
void ResetEngine();
}  // namespace uitest
