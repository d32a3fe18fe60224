// What the wizard calls in the installation engine and the system integration, and
// the progress page the installation loop updates.
#pragma once
#include <cstdint>

// Installation engine.
int32_t InstallStep();        // non-zero while work remains
void InstallUnattended();     // the whole installation without a page, then CompleteInstallation
int32_t PrepareInstallation();  // 0 on failure, the reason in InstallResult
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
extern void (*OpenDocumentHook)(const char* document, const char* extension);

// The installing page as the installation loop sees it, set by BindProgressPage: while
// page is null nothing is shown; setText puts a (markup) text into a page control.
// The same shape as the engine's binding, which replaces this one when it lands.
struct ProgressBinding {
  void* page;         // HWND of the installing page
  void* progressBar;  // HWND of its progress bar, or null
  void (*setText)(void* page, int controlId, const char* text);
};
extern ProgressBinding ProgressPage;
