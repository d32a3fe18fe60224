#include <windows.h>

#include "archive/messages.h"
#include "common/state.h"
#include "format/format.h"

int (*ShowMessageHook)(const char* text, uint32_t style);

int BoxMessage(const char* text, uint32_t style) {
  HWND owner = FrameDialog ? HWND(FrameDialog) : MainWindow ? HWND(MainWindow) : nullptr;
  return MessageBoxA(owner, text, GetString(GroupMessages, MessageSetupTitle), style);
}

int ShowMessage(const char* text, uint32_t style) {
  if (ShowMessageHook) return ShowMessageHook(text, style);
  return BoxMessage(text, style);
}
