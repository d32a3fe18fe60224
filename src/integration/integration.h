// System integration: shortcuts, the completion step with the uninstall log and the
// registry and INI records, and the items run or opened at their moments.
#pragma once
#include <cstddef>
#include <cstdint>

#include "common/file.h"
#include "format/format.h"

// ---- Shortcuts ---------------------------------------------------------------------

// Creates every shortcut of the current item table; with a log (not InvalidFile) it
// appends one shortcut record once an entry names a shortcut.
void CreateShortcuts(FileHandle log);
// One shortcut in the folder a folder text names ("#Start Menu#\sub", "#Startup#",
// "#Desktop#\sub", else a folder under the programs menu); with a log, one shortcut
// entry. Returns 1 when the link was saved.
int CreateShortcut(const char* target, char* folderText, const char* linkName, const char* arguments,
                   const char* iconFile, int iconIndex, uint32_t showMode, FileHandle log);
// Saves a shell link at linkPath (260 bytes; its extension may change to the one the
// system used). actualPath (260 bytes, may be null) receives the name the link was
// stored under. Returns the COM result of the save (negative on failure).
long CreateShellLink(char* actualPath, const char* target, char* linkPath, const char* arguments,
                     const char* iconFile, int iconIndex, uint32_t showMode);
// The show command of a 2-bit show mode: normal, minimised without activation, maximised.
int ShowCommandOf(uint32_t showMode);

// ---- Uninstall log and completion -------------------------------------------------------

// u16 length, then the bytes; texts longer than a u16 can count are cut. 0 = written.
int WriteLogString(FileHandle f, const char* text);
// One file entry for TargetPath: its folder relative to UninstallerFolder when it lies below it.
void LogFileEntry(FileHandle log, uint8_t attributes);
// The uninstall log's attributes byte of an installed item.
uint8_t LogAttributesOf(const ItemEntry* e);
// Ends an installation: held files, uninstall log, shortcuts, uninstall entry, folder
// record, RunOnInstallEnd, and the move to the finished page.
void CompleteInstallation();
// Moves the page walk so that its next step lands on the first page of that type.
void GoToPageType(int32_t pageType);

// ---- The unattended run ------------------------------------------------------------------

// Prepares, runs every step dispatching queued messages between them, then completes.
void InstallUnattended();
// The end of the finished page in the unattended run: the restart text, the status
// check of the items, and RunOnFinished.
void FinishUnattended();

// ---- Running programs, installers and documents --------------------------------------

enum RunFilter : int { FilterAll = 0, FilterPrograms = 1, FilterDocuments = 2 };
enum RunPass : int { PassNormal = 0, PassAfterRestart = 1 };

// Whether an item with these flags runs in this call (filter, run kind, restart rule);
// runKindMask is RunMomentFlags of the moment.
bool RunItemSelected(uint32_t flags, uint32_t runKindMask, int filter, int pass, int32_t rebootMode);
// Runs or opens every selected item of the current table, in table order. The run kind
// is a RunMoment or its RunMomentFlags.
void RunItems(uint32_t runKind, uint32_t filter, uint32_t pass);
// Opens a document or web address with its associated program; the extension (with its
// dot) names the class to use when the shell cannot open it.
void OpenDocument(const char* document, const char* extension);
// The default value of root\subkey into out (260 bytes); 0 when the key opened.
long ReadRegistryDefault(void* root, const char* subkey, char* out);

// Command texts, kept apart so that their rules can be tested on their own. Each
// returns false (and builds nothing usable) when the result would not fit.
// The installer service's arguments: /i "package" [arguments].
bool BuildMsiArguments(char* dest, size_t capacity, const char* package, const char* arguments);
// The open command of a class with the document in place of its "%1" (template in dest).
bool BuildOpenCommand(char* dest, size_t capacity, const char* document);
// True when the path ends in ".msi", any case, and is longer than three characters.
bool IsInstallerPackage(const char* path);

// The item table asks for a copy of the program to run after the restart.
bool NeedsRestartRelaunch();
