#pragma once
#include <cstdint>

#include "format/format.h"

// The current language's view (SelectLanguage sets it).
extern uint32_t CurrentItemCount;
extern ItemEntry* FirstItem;
extern uint8_t* CurrentLanguageBlock;

void SelectLanguage(int32_t index);  // an index the archive has no language for is ignored
void ResolveLanguageFolder(const uint8_t* languageBlock);  // result in InstallDir
void NormalizePathCase(char* path);                       // in place, at most 260 characters
