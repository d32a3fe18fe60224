/*
 * Answers the identity query FindRunningCopy sends; other parameters leave *result untouched.
 */
#include "platform/instance.h"

#include "platform/state.h"

bool AnswerIdentityQuery(uintptr_t wParam, intptr_t lParam, intptr_t* result) {
  if (wParam != 1 || lParam != 2) return false;
  *result = intptr_t(ProgramIdentity);
  return true;
}
