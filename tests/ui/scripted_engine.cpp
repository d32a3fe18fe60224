/*
 * Answers the wizard's engine and integration calls from one shared object, Engine, and records
 * there what was called. Preparing zeroes the step count and raises InstallInProgress, each step
 * counts up to the scripted number, and completing or stopping lowers the flag again. ResetEngine
 * has to run before each case, or the counters, answers and callback of the previous one remain.
 */
#include "scripted_engine.h"

#include <cstring>

#include "archive/archive.h"
#include "archive/language.h"
#include "archive/state.h"
#include "common/state.h"
#include "engine/state.h"
#include "integration/integration.h"
#include "integration/state.h"
#include "platform/hooks.h"
#include "platform/state.h"
#include "ui/engine_calls.h"
#include "ui/wizard.h"

namespace uitest {
EngineScript Engine;

void ResetEngine() {
  Engine = EngineScript{};
  Hooks.stopInstallation = StopInstallation;
}
}  // namespace uitest

using uitest::Engine;

// ---- Engine -----------------------------------------------------------------------------
ProgressBinding ProgressPage;
bool DestinationChecked;
bool ReadOnlyTargetSeen;

int32_t PrepareInstallation() {
  Engine.prepared++;
  InstallResult = 0;
  if (!Engine.prepareSucceeds) {
    InstallResult = Engine.prepareFailure;
    return 0;
  }
  Engine.stepsDone = 0;
  InstallInProgress = true;
  return 1;
}

int32_t InstallStep() {
  // The callback runs before the flag is tested, so a stop made inside it ends this same step.
  if (Engine.duringStep) Engine.duringStep();
  if (!InstallInProgress) return 0;  // stopped inside the step
  if (Engine.stepsDone < Engine.steps) {
    ++Engine.stepsDone;
    return 1;
  }
  if (Engine.stepFailure) InstallResult = Engine.stepFailure;
  return 0;
}

void StopInstallation() {
  Engine.stopped++;
  InstallInProgress = false;
}

void InstallUnattended() {
  Engine.unattended++;
  // Goes through the functions above and below, so an unattended run also counts as prepared and
  // completed. A failed preparation leaves completed unchanged.
  if (!PrepareInstallation()) return;
  while (InstallStep()) {
  }
  CompleteInstallation();
}

int32_t PrepareInstallDir() { return Engine.prepareDirResult; }
uint32_t CheckDiskSpace() {
  ReadOnlyTargetSeen = Engine.readOnlySeen;
  return Engine.diskSpaceResult;
}
uint32_t QueryFreeSpace(const char* path, uint32_t* cluster) {
  if (cluster) *cluster = Engine.cluster;
  return (path && *path) ? Engine.freeKilobytes : 0xFFFFFFFF;
}

// ---- Integration ------------------------------------------------------------------------
void GoToPageType(int32_t pageType) {
  const uint8_t* seq = CurrentPageSequence();
  for (int i = 0; seq && i < 12 && seq[i] != 0xFF; ++i)
    if (seq[i] == pageType) {
      // With the sequence 3, 6 and page type 6 the match is at 1, so the index becomes 0 and the
      // result 1 leads on to the finished page.
      PageSequenceIndex = i - 1;
      PageResult = 1;
      return;
    }
}

void CompleteInstallation() {
  Engine.completed++;
  if (Archive.fixedPage == 0xFFFF) GoToPageType(6);
  InstallInProgress = false;
}

void RunItems(uint32_t kind, uint32_t filter, uint32_t) {
  Engine.runs.push_back(std::to_string(kind) + "/" + std::to_string(filter));
}

void OpenDocument(const char* target, const char* type) { Engine.opened.push_back(std::string(target) + "|" + type); }
