// Start-up and shut-down of the run: the single-instance test, the system's class,
// COM, the libraries and the work buffers (Windows only).
#pragma once

enum : int {
  StartUpFailed = -1,     // a work buffer could not be had; everything is released again
  StartUpOtherCopy = 0,   // a running copy of this program file was brought to the front
  StartUpContinue = 1,
};

// instance: the program's HINSTANCE. On StartUpContinue the caller owes one ShutDown.
int StartUp(void* instance);
// Releases what StartUp acquired. Calling it again does nothing.
void ShutDown();
// Draws only window frames with visual styles, when the theme library offers it.
void ApplyThemePolicy();
