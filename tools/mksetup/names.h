// The names a project file gives the archive's values: systems, folder kinds, run
// moments, window states, pages, language and wizard flags, registry roots, control
// kinds and the look's flags.
#pragma once
#include <cstdint>

#include "table_view.h"

namespace mksetup {

extern const NameTable OsNames;            // os = [...]
extern const NameTable FolderKinds;        // folder = "..."
extern const NameTable RunMoments;         // run = "..."
extern const NameTable ShowModes;          // a shortcut's show = "..."
extern const NameTable PageNames;          // pages = [...], page.<name>, preview.page
extern const NameTable LanguageFlagNames;  // language-flags = [...]
extern const NameTable WizardFlagNames;    // wizard-flags = [...]
extern const NameTable RootNames;          // root = "...": the index of the folder look-up's root
extern const NameTable ControlKinds;       // a control's kind = "..."
extern const NameTable PageLookFlagNames;  // a page look's flags = [...]
extern const NameTable ImagePlacements;    // look.image-placement = [...]

// The root key handle value the uninstall log names for a RootNames index.
uint32_t RootHandle(uint32_t index);

}  // namespace mksetup
