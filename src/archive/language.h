#pragma once
#include <cstdint>

#include "format/format.h"

// Sets CurrentLanguage and the current language's view (archive/state.h).
void SelectLanguage(int32_t index);  // an index the archive has no language for is ignored
void ResolveLanguageFolder(const uint8_t* languageBlock);
// Every language's folder again, after the scope or the registry view changed what its
// macros and look-ups name; InstallDir becomes the current language's.
void ResolveLanguageFolders();  // result in InstallDir
void NormalizePathCase(char* path);                       // in place, at most 260 characters
// The language a run starts in: the one `requested` names (a /LANG switch: a language id,
// decimal or 0x hexadecimal, or a language's name), else the one whose id is the user's
// interface language, then the one of its primary language, then the start language.
// Without a LanguageChoice record: the archive's start language, as ever.
int32_t ChooseLanguage(uint16_t userLanguage, const char* requested);
// True when the archive asks a run with the wizard to let the user choose first.
bool AsksForLanguage();
