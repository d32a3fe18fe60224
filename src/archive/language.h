#pragma once
#include <cstdint>

#include "format/format.h"

// Sets CurrentLanguage and the current language's view (archive/state.h).
void SelectLanguage(int32_t index);  // an index the archive has no language for is ignored
void ResolveLanguageFolder(const uint8_t* languageBlock);  // result in InstallDir
void NormalizePathCase(char* path);                       // in place, at most 260 characters
