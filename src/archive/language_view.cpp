#include "archive/language.h"

// The current language's view; SelectLanguage is its only writer.
uint32_t CurrentItemCount;
ItemEntry* FirstItem;
uint8_t* CurrentLanguageBlock;
