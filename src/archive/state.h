// The archive layer's process-wide state, one instance per process: the loaded archive
// (defined in model.cpp) and the languages' selection and view (state.cpp).
#pragma once
#include <cstdint>

struct ItemEntry;
struct LoadedArchive;

// Everything the loader keeps, from LoadArchive to FreeArchive (archive.h says what may be
// read in place).
extern LoadedArchive Archive;

// ---- The languages ---------------------------------------------------------------------
extern int32_t LanguageCount;    // languages of the loaded archive; set by the loader
extern int32_t CurrentLanguage;  // the selected one; -1 before any selection
// The current language's view: set by SelectLanguage, cleared (with CurrentLanguage) by
// FreeArchive.
extern uint8_t* CurrentLanguageBlock;
extern ItemEntry* FirstItem;
extern uint32_t CurrentItemCount;
