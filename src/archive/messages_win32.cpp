/*
 * Shows texts in a Windows message box, unless an installed hook answers instead.
 */
#include <windows.h>

#include "archive/messages.h"
#include "common/state.h"
#include "format/format.h"
#include "platform/hooks.h"

int BoxMessage(const char* text, uint32_t style) {
  // With neither handle set, the null owner gives a box without an owner.
  HWND owner = FrameDialog ? HWND(FrameDialog) : MainWindow ? HWND(MainWindow) : nullptr;
  return MessageBoxA(owner, text, GetString(GroupMessages, MessageSetupTitle), style);
}

int ShowMessage(const char* text, uint32_t style) {
  if (Hooks.showMessage) return Hooks.showMessage(text, style);
  return BoxMessage(text, style);
}
