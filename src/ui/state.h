// The user interface's process-wide state, one instance per process. Windows only.
// Defined beside the code that owns it: the frame's windows, brushes and font in
// frame_win32.cpp, the page framework's in wizard_win32.cpp; what start-up gives the
// wizard in state_win32.cpp; the scale in scale_win32.cpp. The main window and the frame are the run's
// (common/state.h), the page's result the platform's (platform/state.h), the position
// in the page sequence the integration's (integration/state.h).
#pragma once
#include <windows.h>

#include <cstdint>

// ---- What start-up gives the wizard ----------------------------------------------------
extern void* ProgramInstance;      // HINSTANCE of the setup, set by StartUp: templates, class
extern bool RichEdit20Available;   // StartUp loaded RICHED20.DLL: rich-text controls are 2.0
// The screen's centre, set when the main window is made: the frame is centred on it.
extern int32_t ScreenCentreX, ScreenCentreY;
// The system's high-contrast setting, read at start-up and again when the system says it
// changed (FollowSystemColours): while it is on, the wizard draws with system colours and
// no pictures.
extern bool HighContrast;
// A setup that asks its scope on its first page, started without administrator rights:
// "for everyone" there needs the run again, elevated (ScopeRelaunchWanted).
extern bool ScopeNeedsElevation;

// ---- The frame (frame_win32.cpp) -------------------------------------------------------
// Its permanent panels and the buttons of the navigation bar, from each one's creation
// to its destruction; null otherwise.
extern HWND HeaderPanel, SidePanel, NavigationBar, NextButton, CancelButton;
extern HBRUSH HeaderBrush, SideBrush;  // the current page's panel colours; null = default
extern HFONT DialogFont;               // the setup info's dialog font, while the frame lives

// ---- Scale (scale_win32.cpp) -------------------------------------------------------------
// The DPI the wizard is laid out for: its main window's screen's, at creation, then as
// WM_DPICHANGED reports.
extern uint32_t WizardDpi;

// ---- The page framework (wizard_win32.cpp) ---------------------------------------------
extern int32_t CurrentPageType;  // the page type being shown (0..9)
extern uint32_t ButtonMask;      // the current page's ButtonMaskBits (format/look.h)
extern HWND PageDialog;          // the current page's dialog; null between pages
// Next on the scope choice with "for everyone" in a run without the rights: the wizard
// has ended, and start-up runs the setup again elevated.
extern bool ScopeRelaunchWanted;
