// The components the run installs (format/components.h): the current language's table,
// the chosen set, and the items it leaves out. A setup without components chooses
// nothing and leaves nothing out.
#pragma once
#include <cstdint>

#include "format/components.h"
#include "format/uninstall_log.h"

// Reads the current language's table and makes the default choice: the first setup
// type's set, else the components marked default; then marks the items. False when the
// setup has no components.
bool StartComponentChoice();
// The components the newest installation in the log at the uninstaller's place (for the
// current folder) chose, as its uninstall log records them (TagChosenComponents): a mask
// of the current table, ids it no longer has left out. False without one.
bool EarlierChoice(uint32_t* mask);
// In an upgrade, the files of the components the earlier installation chose and this run
// drops (unless the table keeps them, ComponentKeptWhenDropped): each one the earlier log
// lists is renamed aside in the journal, so it goes when the installation succeeds and
// comes back when it fails. Called once the journal is open, before the first item.
void RemoveDroppedComponents();
// The same for the registry: the keys and values of the current registry table whose
// components are dropped and which the earlier log lists are noted, and removed once the
// installation has succeeded (the values, then the keys without subkeys, deepest first).
// After a successful installation: those keys and values, the folders those files leave
// empty, and the dropped components' folder items, up to the installation folder.
void RemoveDroppedFolders();
// Takes such a choice as the default, under the type that chooses the same set, else
// the first custom type.
void ChooseEarlierComponents(uint32_t mask);
// The index of the component with this id (length bytes, any case), or -1.
int32_t FindComponent(const char* id, uint32_t length);
// The current language's table, or null without components.
const ComponentView* CurrentComponents();

// Chooses a setup type (its set) or, for -1, keeps the chosen set; the set is made whole
// (CompleteChoice) and the items are marked again.
void ChooseSetupType(int32_t type);
void ChooseComponents(uint32_t mask);

// The switches of an unattended run: /TYPE=id and /COMPONENTS=list ("a,b,!c": the type's
// set, or only those named when no type is given, with the named ones added and the
// ones after '!' dropped). 0, or the message that refuses them with its argument.
int32_t ChooseFromSwitches(const char* type, const char* list, char* argument, uint32_t capacity);

// The component masks of the current language's registry table (TagTableComponents), in
// a setup with components; false without them.
bool CurrentTableComponents(TableComponents* masks);
// The current language's registry table as the uninstall log takes it: with component
// masks (TagTableComponents), only the keys and values of the chosen components, into out
// (room for the table's size); else null, and the table goes in as it is.
const uint8_t* ChosenRegistryTable(uint8_t* out, uint32_t* size);
// Whether the folder's registry record (ini false) or INI record is written: always,
// unless the table gives it components of which none is chosen.
bool FolderRecordChosen(bool ini);

// Kilobytes each component's own items take (their sizes rounded up to whole KB), and
// all the chosen items together, the ones of no component included.
uint32_t ComponentKilobytes(uint32_t component);
uint32_t ChosenKilobytes();
