// Test-only stand-ins for the archive loader's state, until it lands.
#include "archive/archive.h"
#include "archive/language.h"

LoadedArchive Archive;

uint16_t CurrentLanguageFlags() {
  return CurrentLanguageBlock ? LoadU16(CurrentLanguageBlock + language_block::LanguageFlags) : 0;
}
