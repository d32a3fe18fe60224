#include "archive/messages.h"

int (*ShowMessageHook)(const char* text, uint32_t style);

// Without a display the answer is the hook's, or the first button (OK or Yes).
int ShowMessage(const char* text, uint32_t style) {
  if (ShowMessageHook) return ShowMessageHook(text, style);
  return (style & StyleButtonsMask) == StyleButtonsYesNo ? AnswerYes : AnswerOk;
}
