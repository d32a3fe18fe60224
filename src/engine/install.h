// The installation loop: one item per step, the held files, the progress display.
#pragma once
#include <cstdint>

#include "format/format.h"

// The progress page as the installing page binds it: while page is null nothing is
// shown. setText puts a (markup) text into a control of the page.
struct ProgressBinding {
  void* page;         // HWND of the installing page
  void* progressBar;  // HWND of its progress bar, or null
  void (*setText)(void* page, int controlId, const char* text);
};
// The binding itself (ProgressPage) and the step's cursor are in engine/state.h.

// 1 = an item was processed, call again after dispatching messages; 0 = over (all done,
// or stopped: InstallResult tells why, and stays 0 for a cancel).
int32_t InstallStep();
void CompleteHeldFiles();   // puts held files in place (InstallResult 0)
void DiscardHeldFiles();    // deletes them
// Closes the data handle, discards held files, rolls the installation back (engine/
// journal.h), clears InstallInProgress.
void StopInstallation();

void ReportProgress(uint32_t percent);
void ShowCurrentFile(const char* path);
void ShowDownload(const char* text);  // a web setup's download progress, where the current file shows
// InstallResult for a decoder failure (12, 18, 19, 21 for a stream longer than its item,
// or 31); ErrorArgument = name.
int32_t MapDecodeFailure(int status, const char* name);
// 1 = keep a file whose size or checksum is wrong (/R, or the user agreed); 0 = stop
// (InstallResult 21, ErrorArgument TargetPath).
int32_t ConfirmBadData();
