#include "archive/messages.h"

#include "platform/hooks.h"

// Without a display the answer is the hook's, or the first button (OK or Yes).
int ShowMessage(const char* text, uint32_t style) {
  if (Hooks.showMessage) return Hooks.showMessage(text, style);
  return (style & StyleButtonsMask) == StyleButtonsYesNo ? AnswerYes : AnswerOk;
}
