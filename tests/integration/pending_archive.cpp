// Test-only stand-ins for the archive loader, until it lands: the tests hand in a
// language block and an item table built by the fixture.
#include <cstring>

#include "archive/archive.h"
#include "archive/language.h"
#include "common/path.h"
#include "common/state.h"
#include "fixture.h"

LoadedArchive Archive;
int32_t AfterRestartLanguage;

namespace fixture {
// When set, LoadArchive reports failure and leaves the selected language as it was. The attempt is
// still counted in PendingLoads.
bool PendingLoadFails;
int PendingLoads;
}  // namespace fixture

int LoadArchive() {
  fixture::PendingLoads++;
  if (fixture::PendingLoadFails) return 0;
  SelectLanguage(Archive.startLanguage);
  return 1;
}
void FreeArchive() {}

// The table's first four bytes are the item count and the entries start behind them. A language
// without a table gets a count of 0 and a null first item. InstallDir changes only when the
// language has a folder.
void SelectLanguage(int32_t index) {
  CurrentLanguage = index;
  CurrentLanguageBlock = Archive.languageBlock[index];
  uint8_t* table = Archive.itemTable[index];
  CurrentItemCount = table ? LoadU32(table) : 0;
  FirstItem = table ? reinterpret_cast<ItemEntry*>(table + 4) : nullptr;
  if (Archive.languageFolder[index]) CopyText(InstallDir, PathCapacity, Archive.languageFolder[index]);
}

// The field holds an offset from the start of the block, and 0 marks an absent text, returned as
// null.
const char* LanguageText(uint32_t field) {
  if (!CurrentLanguageBlock) return nullptr;
  uint32_t offset = LoadU32(CurrentLanguageBlock + field);
  return offset ? reinterpret_cast<const char*>(CurrentLanguageBlock + offset) : nullptr;
}
uint16_t CurrentLanguageFlags() { return CurrentLanguageBlock ? LoadU16(CurrentLanguageBlock) : 0; }
uint32_t CurrentWizardFlags() { return CurrentLanguageBlock ? LoadU32(CurrentLanguageBlock + 2) : 0; }
const uint8_t* CurrentPageSequence() {
  return CurrentLanguageBlock ? CurrentLanguageBlock + language_block::PageSequence : nullptr;
}
