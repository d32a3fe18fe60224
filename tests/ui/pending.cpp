/*
 * Gives the wizard a scripted engine and simple loader accessors. A test calls ResetEngine, sets
 * results and step counts in the global Engine, and afterwards reads from it what was called. An
 * installation runs from PrepareInstallation through repeated InstallStep calls to
 * CompleteInstallation, with InstallInProgress shared between them and the stop hook.
 */
#include "pending.h"

#include <cstring>

#include "archive/archive.h"
#include "archive/language.h"
#include "common/hooks.h"
#include "common/state.h"
#include "integration/macros.h"
#include "ui/engine_calls.h"
#include "ui/wizard.h"

namespace uitest {
EngineScript Engine;

static void Stop() {
  Engine.stopped++;
  InstallInProgress = false;
}
static int Open(const char* target, const char* type) {
  Engine.opened.push_back(std::string(target) + "|" + type);
  return 1;
}
// Resets only Engine and the two hooks; InstallInProgress and InstallResult keep their values.
void ResetEngine() {
  Engine = EngineScript{};
  StopInstallationHook = Stop;
  OpenDocumentHook = Open;
}
}  // namespace uitest

using uitest::Engine;

// ---- The loader's accessors (offsets resolved on access) ------------------------------
LoadedArchive Archive;

// Null means no setup info, a type beyond the table, or a slot whose offset is 0.
const uint8_t* PageLookOf(uint32_t pageType) {
  if (!Archive.setupInfo || pageType >= setup_info::PageLookSlots) return nullptr;
  uint32_t offset = LoadU32(Archive.setupInfo + setup_info::PageLooks + 4 * pageType);
  return offset ? Archive.setupInfo + offset : nullptr;
}
const char* LanguageText(uint32_t field) {
  if (!CurrentLanguageBlock) return nullptr;
  uint32_t offset = LoadU32(CurrentLanguageBlock + field);
  return offset ? reinterpret_cast<const char*>(CurrentLanguageBlock + offset) : nullptr;
}
// The literal offsets 0 here and 2 below must agree with LanguageFlags and WizardFlags, which
// BuildLanguage writes.
uint16_t CurrentLanguageFlags() { return CurrentLanguageBlock ? LoadU16(CurrentLanguageBlock) : 0; }
uint32_t CurrentWizardFlags() { return CurrentLanguageBlock ? LoadU32(CurrentLanguageBlock + 2) : 0; }
const uint8_t* CurrentPageSequence() {
  return CurrentLanguageBlock ? CurrentLanguageBlock + language_block::PageSequence : nullptr;
}

// ---- Folder macros: "#InstallDir#" only -------------------------------------------------
uint32_t ExpandMacros(char* dest, const char* source, uint32_t capacity) {
  std::string s = source;
  size_t at = s.find("#InstallDir#");
  if (at != std::string::npos) {
    std::string dir = InstallDir ? InstallDir : "";
    // Avoids a doubled separator: "C:\Demo\" with "#InstallDir#\Manual.pdf" gives
    // "C:\Demo\Manual.pdf".
    if (!dir.empty() && dir.back() == '\\') dir.pop_back();
    s.replace(at, 12, dir);
  }
  if (dest && capacity) {
    strncpy(dest, s.c_str(), capacity - 1);
    dest[capacity - 1] = 0;
  }
  // The full length, even if dest is null or too small: the 18 characters above with capacity 8
  // store "C:\Demo" and still return 18.
  return uint32_t(s.size());
}

// ---- Engine -----------------------------------------------------------------------------
bool DestinationChecked;
bool ReadOnlyTargetSeen;

int PrepareInstallation() {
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

// With steps = 2 the calls return 1, 1, 0. The callback runs first on each call and may stop the
// installation. 0 covers finished, failed and stopped alike; only a failure sets InstallResult
// here.
int InstallStep() {
  if (Engine.duringStep) Engine.duringStep();
  if (!InstallInProgress) return 0;  // stopped inside the step
  if (Engine.stepsDone < Engine.steps) {
    ++Engine.stepsDone;
    return 1;
  }
  if (Engine.stepFailure) InstallResult = Engine.stepFailure;
  return 0;
}

void InstallUnattended() {
  Engine.unattended++;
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
      // One before the match, so advancing by one lands on it: type 6 at index 6 stores 5. A type
      // not in the sequence changes nothing.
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
