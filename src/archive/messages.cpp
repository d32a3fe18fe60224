#include "archive/messages.h"

#include <cstring>

#include "archive/language.h"
#include "archive/state.h"
#include "format/format.h"

const char EmptyString[] = "";

// Groups are validated when the language block is loaded: every string of a
// present group ends inside the block, so the walk needs no further bounds.
const char* GetString(int group, uint32_t index) {
  if (group < 0 || uint32_t(group) >= language_block::StringGroupCount || !CurrentLanguageBlock) return EmptyString;
  uint32_t offset = LoadU32(CurrentLanguageBlock + language_block::StringGroups + 4 * uint32_t(group));
  if (offset == 0) return EmptyString;
  const uint8_t* p = CurrentLanguageBlock + offset;
  uint16_t count = LoadU16(p);
  if (uint16_t(index) >= count || index > 0xFFFF) return EmptyString;
  const char* s = reinterpret_cast<const char*>(p + 2);
  for (uint32_t i = 0; i < index; i++) s += strlen(s) + 1;
  return s;
}

int AskThenNotify(int question, int notice) {
  const char* q = GetString(GroupMessages, uint32_t(question));
  if (*q && ShowMessage(q, StyleQuestion) != AnswerYes) return 0;
  if (notice != 0) {
    const char* n = GetString(GroupMessages, uint32_t(notice));
    if (*n) ShowMessage(n, StyleInfo);
  }
  return 1;
}
