// The languages' selection and view (state.h); the loaded archive is model.cpp's.
#include "archive/state.h"

int32_t LanguageCount;
int32_t CurrentLanguage = -1;
uint8_t* CurrentLanguageBlock;
ItemEntry* FirstItem;
uint32_t CurrentItemCount;
