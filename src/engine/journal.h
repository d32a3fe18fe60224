// The installation's journal (docs/journal.md, layout in format/journal.h): each change
// of the installation is recorded before it is made, so that a failure, a cancel or a
// kill leaves nothing half-done. Every call does nothing while no journal is open.
#pragma once
#include <cstdint>

// Reports one undone change (what, path) to the run log. Set by the run sequence when
// the run log opens (startup); null = not reported. Owned by engine/journal_win32.cpp.
using UndoReport = void (*)(const char* what, const char* path);
extern UndoReport JournalReport;

// At the start of the installation: completes the rollback of an earlier run's journal
// of the same product, then opens this run's. False when no journal could be opened
// (the installation goes on without one, as before).
bool BeginJournal();
// Ends the journal: on success (the completion wrote the log and the entries) the
// renamed-aside old files are deleted, otherwise every change is undone in reverse order;
// then the journal is removed. Nothing without one.
void EndJournal(bool success);
bool JournalOpen();

// One record (format/journal.h, JournalKind); texts may be null.
void JournalNote(uint16_t kind, const char* a, const char* b = nullptr, const char* c = nullptr, uint32_t number = 0,
                 uint32_t number2 = 0, const void* data = nullptr, uint32_t size = 0);
// The change the last record announced was not made.
void JournalWithdraw();
// The old value (or its absence) of root\key\name (null name = the default value), before
// it is written or deleted.
void JournalOldValue(void* root, const char* key, const char* name);
// Each level of root\key that does not exist yet, before the key is created.
void JournalNewKeys(void* root, const char* key);
// The old value of an INI key (and the file when this write creates it).
void JournalOldIni(const char* file, const char* section, const char* key);
// Before a file is written at path by a call that overwrites: the existing file is
// renamed aside (recorded), or the new one recorded as placed. False = an existing file
// could not be renamed aside (it is left as it is; the write should not happen).
bool JournalBeforeWrite(const char* path);
// Before an existing file is replaced by a rename (the NT family): it is renamed aside
// (recorded). False = not renamed (no journal, or the name is in use): replace as before.
bool JournalReplaceAside(const char* path);
// The name the last file renamed aside has now.
const char* JournalLastAside();
// The restart operation (platform/restart.h's ScheduleOnRestart), recorded first.
int ScheduleOnRestartJournaled(const char* newName, const char* existing);
