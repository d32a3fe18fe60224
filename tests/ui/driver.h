// Drives a running wizard from outside, the way a user or an automation tool would:
// finds the windows of class "TarnelClass" of one process, the frame, the navigation
// bar and the page, presses buttons and reads texts. Works from another thread or
// another process.
#pragma once
#include <windows.h>

#include <functional>
#include <string>

namespace uitest {

struct Driver {
  DWORD process;
  int timeoutMs = 15000;
  bool failed = false;
  std::string log;

  explicit Driver(DWORD pid) : process(pid) {}
  HWND Main();                  // the top-level window of class "TarnelClass"
  HWND Frame();                 // the frame dialog (child in window mode, owned popup in background mode)
  HWND NavigationBar();         // the frame's child dialog holding buttons 1, 2 and 1045
  HWND Control(int id);         // the visible control with that id on the current page
  std::string Text(HWND w);
  std::string TextOf(int id) { return Text(Control(id)); }
  std::string ButtonText(int id);
  bool ButtonEnabled(int id);
  // Waits until holds() is true; on timeout records that what did not happen and
  // returns false.
  bool Until(const std::function<bool()>& holds, const std::string& what);
  bool WaitFor(bool (*test)(Driver&));  // the same for a test of the driver
  // Waits until the page's control id shows a text containing piece; false on timeout.
  bool WaitForText(int id, const std::string& piece);
  // Waits until the wizard's thread has handled every message posted to it before this
  // call: a marker posted after them is taken from its queue once they are done (or
  // once one of them waits in a loop of its own). For a wizard of this process.
  bool Processed();
  void Press(int id);           // a navigation button (BM_CLICK, posted)
  void PressOnPage(int id);     // a control of the page
  void Key(WPARAM key);         // a key press sent to the focused control's queue
  void Mnemonic(char letter);   // Alt and the letter, as the focused control receives them
  HWND Focused();               // the wizard thread's focused window, if any
  void Close();                 // the frame's system menu Close
  // Waits for a message box of the process that has the button, presses it and returns
  // the box's text ("<none>" on timeout). For boxes the program really shows.
  std::string AnswerMessageBox(int button);
  // The setup's message box that has the button, if one is up now (no waiting).
  HWND MessageBoxWith(int button);
  // Waits until no window of the wizard's thread has a paint pending: what a picture
  // taken next shows is drawn.
  bool Painted();
  // The main window (or the whole X screen), with ImageMagick's import.
  bool Screenshot(const std::string& pngPath, bool wholeScreen = false);
  void Fail(const std::string& why);
};

}  // namespace uitest
