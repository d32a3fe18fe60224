// The platform layer's process-wide state, one instance per process. Defined beside the
// code that owns it: the switches in switches.cpp, the launch values' counter in
// restart_win32.cpp, the installer service in process_win32.cpp; the values that several
// layers write in state.cpp. The replaceable calls are in hooks.h.
#pragma once
#include <cstdint>

// ---- The switches of the command line ---------------------------------------------------
// Set only by ParseCommandLine (startup/cmdline.h), read by every layer. SourcePath (/S) is
// one of the work paths (common/state.h).
extern int32_t AfterRestartLanguage;  // /Bn: the language of a run after a restart (the loader
                                      // then skips picture records); 0 otherwise
extern bool IsTemporaryCopy;    // /DEL: this is a copy in the temporary folder; a missing volume
                                // leads to a disk prompt instead of a failure
extern bool ForceRegistration;  // /F: register components even when the file was already identical
extern bool StayInPlace;        // /H: no relaunch from the temporary folder
extern bool AcceptBadData;      // /R: keep a file whose size or checksum differs without asking
extern bool AllowDowngrade;     // /DOWNGRADE: an unattended run replaces a newer installed version
extern bool QuietMode;          // /Q: no window and no message box
extern char QuietFolder[260];   // /T"folder": the installation folder; empty = none given
extern char RunLogPath[260];    // /L"file": the run log; empty = no log
extern char LanguageSwitch[64]; // /LANG=id or name: the language to run in; empty = none given
extern char TypeSwitch[64];        // /TYPE=id: the setup type of an unattended run; empty = none given
extern char ComponentsSwitch[512]; // /COMPONENTS="a,b,!c": the components of an unattended run
// /ALLUSERS or /CURRENTUSER: the scope of a setup that asks for it (install.scope "ask").
enum ScopeChoice : int32_t { ScopeNotGiven = 0, ScopeAllUsers = 1, ScopeCurrentUser = 2 };
extern int32_t ScopeSwitch;
extern bool RelaunchedElevated;  // /ELEVATED: a copy started with runas, which never relaunches again
// Whether the end programs run: true at start, /N clears it, the finished page's check
// box sets it.
extern bool RunAtEnd;

// ---- The single-instance test (instance.h) ------------------------------------------------
// The rolling checksum of the program's path, set by StartUp: the answer to the identity
// query of a copy that starts later.
extern uint32_t ProgramIdentity;

// ---- Deferred operations (restart.h) ------------------------------------------------------
// The next number of a launch value; shared by every part that registers one.
extern int32_t LaunchValueCounter;

// ---- Starting programs (process.h) --------------------------------------------------------
// The program that installs ".msi" packages; a bare name, as the system has it ("msiexec").
extern const char* InstallerService;

// ---- The page framework's result ----------------------------------------------------------
// The current page's result (PageResultValue, format/look.h). Owned by the page framework
// (ui): it sets ResultRunning when a page starts, and the page ends when the value
// changes. It lives here because lower layers use it too: the volume reader's disk prompt
// sets ResultLeave when the user gives up, the engine's step then stops, and the
// completion's page walk sets ResultNext to go on to the page it chose.
extern int32_t PageResult;
