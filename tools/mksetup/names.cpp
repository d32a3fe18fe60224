#include "names.h"

#include "look_layout.h"

namespace mksetup {

const NameTable OsNames = {
    {"95", 0x2000},     {"98", 0x4000},    {"me", 0x8000},  {"nt4", 0x10000},
    {"2000", 0x20000},  {"xp", 0x40000},   {"vista", 0x80000},
    {"9x", 0xE000},     {"nt", 0xF0000},   {"all", OsBits},
};
const NameTable FolderKinds = {
    {"install", FolderInstall}, {"windows", FolderWindows}, {"system", FolderShared},
    {"shared", FolderShared},   {"fonts", FolderFonts},     {"install-flat", 4},
    {"desktop", FolderDesktop}, {"custom", FolderCustom},   {"documents", FolderDocuments},
    {"appdata", FolderAppData},
};
const NameTable RunMoments = {
    {"never", 0}, {"install-end", 1}, {"finished", 2}, {"exit", 3}, {"exit-if-checked", 4},
};
const NameTable ShowModes = {
    {"normal", 0}, {"minimised", 1}, {"minimized", 1}, {"maximised", 2}, {"maximized", 2},
};
const NameTable PageNames = {
    {"welcome", PageWelcome}, {"information", PageInformation}, {"agreement", PageAgreement},
    {"destination", PageDestination}, {"ready", PageReady}, {"installing", PageInstalling},
    {"finished", PageFinished},
};
const NameTable LanguageFlagNames = {
    {"estimate-ignores-existing", 0x1}, {"folder-changeable", 0x2}, {"record-folder-registry", 0x4},
    {"record-folder-ini", 0x8},         {"keep-uninstaller", 0x10}, {"uninstall-entry", 0x20},
    {"run-button", 0x40},               {"run-check", 0x80},        {"all-users", 0x1000},
    {"append-product", 0x2000},
};
const NameTable WizardFlagNames = {
    {"install-before-finished", 0x20}, {"page-title-in-caption", 0x20000000},
};
const NameTable RootNames = {
    {"HKCR", 0}, {"HKCU", 1}, {"HKLM", 2}, {"HKU", 3}, {"HKLM-or-HKCU", 4},
};
const NameTable ControlKinds = {
    {"static", ControlStatic},      {"edit", ControlEdit},       {"button", ControlPushButton},
    {"check-box", ControlCheckBox}, {"radio", ControlRadioButton}, {"group-box", ControlGroupBox},
    {"progress", ControlProgress},  {"rich-text", ControlRichText},
};
const NameTable PageLookFlagNames = {
    {"side-line", LookSideLine}, {"side-image-centred", LookSideImageCentred},
    {"side-image-framed", LookSideImageFramed}, {"header-line", LookHeaderLine},
    {"header-image-centred", LookHeaderImageCentredY}, {"header-image-framed", LookHeaderImageFramed},
    {"header-image-right", LookHeaderImageRight},
};
const NameTable ImagePlacements = {
    {"stretch", SetupImageStretch}, {"tile", SetupImageTile},   {"centre-x", SetupImageCentreX},
    {"right", SetupImageRight},     {"centre-y", SetupImageCentreY}, {"bottom", SetupImageBottom},
    {"centre", SetupImageCentreX | SetupImageCentreY},
};

uint32_t RootHandle(uint32_t index) {
  static const uint32_t handles[] = {0x80000000u, 0x80000001u, 0x80000002u, 0x80000003u, 0x80000002u};
  return handles[index];
}

}  // namespace mksetup
