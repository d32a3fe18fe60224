// The system's side of the installation journal (docs/journal.md): the journal file
// itself and the undo actions that the walk in format/journal.h calls. Texts arrive
// terminated. Windows only, except the table's type.
#pragma once
#include <cstdint>

#include "common/file.h"

// One undo action per change kind. Each returns true when the change is undone (or
// there was nothing left to undo); a null entry is reported and skipped.
struct UndoActions {
  bool (*deleteFile)(const char* path);
  // Puts aside back at target, removing what is at target first.
  bool (*renameBack)(const char* target, const char* aside);
  // Deletes a renamed-aside old file on success: now, else at the next restart.
  bool (*discard)(const char* aside);
  bool (*removeFolder)(const char* path);  // only when empty
  bool (*removeKey)(uint32_t root, const char* key);  // only without values and subkeys
  // type JournalNoValue: the value is deleted.
  bool (*restoreValue)(uint32_t root, const char* key, const char* name, uint32_t type, const uint8_t* data,
                       uint32_t size);
  bool (*restoreIni)(const char* file, const char* section, const char* key, const char* value);  // null = delete
  bool (*removeFont)(const char* path, const char* listName);
  bool (*unregisterComponent)(const char* path);
  bool (*unschedule)(const char* existing, const char* newName);  // newName empty: a deletion
  bool (*cutLog)(const char* path, uint32_t length, const uint8_t* tail, uint32_t tailSize);
  bool (*exists)(const char* path);
  // A component or font that was there before: registered again, added to the font table
  // again, once its old file is back.
  bool (*registerComponent)(const char* path);
  bool (*addFont)(const char* path);
  // What was undone, for the run log (the uninstaller's report); may be null.
  void (*note)(const char* what, const char* path);
};

// Fills the table with the system's actions; removeFont, unregisterComponent,
// registerComponent, addFont and note are left null for the program to fill.
void SystemUndoActions(UndoActions* actions);

// The journal's place for a product (the uninstall key's name): the temporary folder of
// the user, or for a machine installation the Windows folder, which only administrators
// can write. False when the product has no name or the path does not fit (260 bytes).
bool JournalPathFor(char* out, const char* product, bool machine);

// Takes the restart operation (newName empty: a deletion) out of the Rename section of
// the 95 family's WININIT.INI at ini, the way ScheduleInWininit wrote it (short names).
// True when it is not there (any more).
bool UnscheduleInWininit(const char* ini, const char* existing, const char* newName);

// Creates the journal file (write-through, readable by others); InvalidFile on failure.
FileHandle CreateJournalFile(const char* path);
// Appends one record with a single write. 0 = written.
int AppendJournal(FileHandle journal, const void* bytes, uint32_t size);
