// What the wizard calls in the installation engine and the system integration, and
// the progress page the installation loop updates.
#pragma once
#include <cstdint>

// Installation engine.
int InstallStep();            // non-zero while work remains
void InstallUnattended();     // the whole installation without a page, then CompleteInstallation
int PrepareInstallation();    // 0 on failure, the reason in InstallResult
int32_t PrepareInstallDir();  // 0 ready, 5 invalid folder, -1 the user declined creating it
uint32_t CheckDiskSpace();    // bit 0: not enough space
uint32_t QueryFreeSpace(const char* path, uint32_t* cluster);  // kilobytes; -1 unknown, -2 4 TiB+
extern bool DestinationChecked;
extern bool ReadOnlyTargetSeen;

// System integration.
void CompleteInstallation();
void GoToPageType(int32_t pageType);  // the next Next step of the walk lands on that page
void RunItems(uint32_t runKind, uint32_t filter, uint32_t timing);
enum : uint32_t { RunFilterAll = 0, RunFilterPrograms = 1, RunFilterDocuments = 2 };
enum : uint32_t { RunTimingNormal = 0 };
// Opens a document or web address; until the integration's OpenDocument is linked the
// wizard calls it through this pointer (null: the click does nothing).
extern int (*OpenDocumentHook)(const char* target, const char* type);

// The installing page and its progress bar (HWNDs), set by BindProgressPage.
struct ProgressPageBinding {
  void* page;
  void* bar;
};
extern ProgressPageBinding ProgressPage;
