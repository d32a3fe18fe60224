// Every user-visible text comes from the current language block.
#pragma once
#include <cstdint>

extern const char EmptyString[];

// Message box styles the program uses, and the bits that pick a style's buttons.
enum : uint32_t {
  StyleInfo = 0x40, StyleQuestion = 0x24, StyleQuestionNoDefault = 0x124, StyleInfoOkCancel = 0x41,
  StyleButtonsMask = 0xF, StyleButtonsOkCancel = 1, StyleButtonsYesNo = 4,
};
enum : int { AnswerOk = 1, AnswerCancel = 2, AnswerYes = 6, AnswerNo = 7 };

const char* GetString(int group, uint32_t index);  // EmptyString when missing
int ShowMessage(const char* text, uint32_t style);  // the button pressed
int AskThenNotify(int question, int notice);       // 1 = go on, 0 = stop

// The message box itself, past Hooks.showMessage (Windows only): owned by the wizard
// frame, else by the main window, titled with message 0.
int BoxMessage(const char* text, uint32_t style);
