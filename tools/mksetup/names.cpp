/*
 * Maps the words of a project file to the numeric values the builder works with. The tables are
 * constant data: several words may share one value, and one word may stand for a combination of
 * flags. RootHandle is the one piece of logic; it takes a value found through RootNames and gives
 * the handle value for the same root in the uninstall log, so its array has to follow the order of
 * the Root constants.
 */
#include "names.h"

#include "format/uninstall_log.h"
#include "look_layout.h"
#include "platform/hooks.h"

namespace mksetup {

const NameTable OsNames = {
    {"95", OsWin95},     {"98", OsWin98},   {"me", OsWinMe},     {"nt4", OsNt4},
    {"2000", OsWin2000}, {"xp", OsWinXp},   {"vista", OsVista},
    {"9x", OsFilter9x},  {"nt", OsFilterNt}, {"all", OsBits},
};
// "system" and "shared" are two words for the same kind, FolderShared, so a value cannot be turned
// back into the one word the project used.
const NameTable FolderKinds = {
    {"install", FolderInstall}, {"windows", FolderWindows}, {"system", FolderShared},
    {"shared", FolderShared},   {"fonts", FolderFonts},     {"install-flat", FolderInstallFlat},
    {"desktop", FolderDesktop}, {"custom", FolderCustom},   {"documents", FolderDocuments},
    {"appdata", FolderAppData},
};
const NameTable RunMoments = {
    {"never", RunNever}, {"install-end", RunOnInstallEnd}, {"finished", RunOnFinished},
    {"exit", RunOnExit}, {"exit-if-checked", RunOnExitIfChecked},
};
// Both spellings are accepted and give the same value.
const NameTable ShowModes = {
    {"normal", ShowNormal},       {"minimised", ShowMinimised}, {"minimized", ShowMinimised},
    {"maximised", ShowMaximised}, {"maximized", ShowMaximised},
};
const NameTable PageNames = {
    {"welcome", PageWelcome}, {"information", PageInformation}, {"agreement", PageAgreement},
    {"destination", PageDestination}, {"ready", PageReady}, {"installing", PageInstalling},
    {"finished", PageFinished}, {"components", PageComponents},
};
const NameTable LanguageFlagNames = {
    {"estimate-ignores-existing", LangNoDeductExisting},
    {"folder-changeable", LangFolderChangeable},
    {"record-folder-registry", LangRecordFolderRegistry},
    {"record-folder-ini", LangRecordFolderIni},
    {"keep-uninstaller", LangKeepUninstaller},
    {"uninstall-entry", LangUninstallEntry},
    {"run-button", LangRunButton},
    {"run-check", LangRunCheck},
    {"all-users", LangAllUsers},
    {"append-product", LangAppendProduct},
};
const NameTable WizardFlagNames = {
    {"install-before-finished", WizardUnattendedInstall}, {"page-title-in-caption", WizardTitleInCaption},
};
const NameTable RootNames = {
    {"HKCR", RootClasses}, {"HKCU", RootCurrentUser}, {"HKLM", RootLocalMachine}, {"HKU", RootUsers},
    {"HKLM-or-HKCU", RootMachineThenUser},
};
const NameTable ControlKinds = {
    {"static", ControlStatic},      {"edit", ControlEdit},       {"button", ControlPushButton},
    {"check-box", ControlCheckBox}, {"radio", ControlRadioButton}, {"group-box", ControlGroupBox},
    {"progress", ControlProgress},  {"rich-text", ControlRichText}, {"combo-box", ControlComboBox},
};
const NameTable PageLookFlagNames = {
    {"side-line", LookSideLine}, {"side-image-centred", LookSideImageCentred},
    {"side-image-framed", LookSideImageFramed}, {"header-line", LookHeaderLine},
    {"header-image-centred", LookHeaderImageCentredY}, {"header-image-framed", LookHeaderImageFramed},
    {"header-image-right", LookHeaderImageRight},
};
// These are flags to be combined: "centre" sets the two axis flags at once and equals listing
// "centre-x" and "centre-y".
const NameTable ImagePlacements = {
    {"stretch", SetupImageStretch}, {"tile", SetupImageTile},   {"centre-x", SetupImageCentreX},
    {"right", SetupImageRight},     {"centre-y", SetupImageCentreY}, {"bottom", SetupImageBottom},
    {"centre", SetupImageCentreX | SetupImageCentreY},
};

// The index must be 0 to 4, a value from RootNames, as it goes straight into the array. Index 4,
// "HKLM-or-HKCU", gives the same handle as index 2.
uint32_t RootHandle(uint32_t index) {
  // By RootNames index; the machine-then-user look-up's keys are the machine's.
  static const uint32_t handles[] = {LogRootClasses, LogRootCurrentUser, LogRootLocalMachine, LogRootUsers,
                                     LogRootLocalMachine};
  // Stops the build when a root is added without its handle, which would otherwise read past the
  // array.
  static_assert(RootMachineThenUser == 4 && sizeof handles / sizeof *handles == RootMachineThenUser + 1);
  return handles[index];
}

}  // namespace mksetup
