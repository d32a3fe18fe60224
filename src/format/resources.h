// The resources the setup program carries, by number: one definition for its resource
// script (src/resources/setup.rc), its code (format/look.h names them) and the
// uninstaller's script, which shares the version. Plain #defines, as the resource
// compiler reads this header too.
#pragma once

#define TARNEL_VERSION 0,1,0,0
#define TARNEL_VERSION_TEXT "0.1.0.0"

#define TARNEL_TEMPLATE_CHILD 112          // window-mode frame, navigation bar, every page
#define TARNEL_TEMPLATE_POPUP_FRAME 113    // background-mode frame
#define TARNEL_TEMPLATE_REBOOT_PROMPT 131
#define TARNEL_TEMPLATE_PANEL 132          // header and side panels
#define TARNEL_TEMPLATE_LANGUAGE 133       // the language dialog (language-dialog = true)
#define TARNEL_ICON_MAIN 800

// The restart prompt's controls; the dialog ends with the id of the button pressed.
#define TARNEL_ID_RESTART_NOW 1            // IDOK
#define TARNEL_ID_RESTART_LATER 2          // IDCANCEL
#define TARNEL_ID_RESTART_QUESTION 1000

// The language dialog's list; it ends with OK (IDOK) or Cancel (IDCANCEL).
#define TARNEL_ID_LANGUAGE_LIST 1001
