// One running copy per program file: a starting copy asks every window of the main
// window class for its program identity (the rolling checksum of its program path).
#pragma once
#include <cstdint>

inline constexpr uint32_t IdentityQueryMessage = 0x8001;  // WM_APP + 1, wParam 1, lParam 2
inline constexpr char MainWindowClass[] = "TarnelClass";

// For the main window procedure: true for the identity query, with the answer
// (ProgramIdentity) in *result; false for any other parameters (default handling).
bool AnswerIdentityQuery(uintptr_t wParam, intptr_t lParam, intptr_t* result);

// Windows only. True when a window of the main window class answers with the same
// identity; that copy is then brought to the front and restored if minimised.
bool FindRunningCopy(uint32_t identity);
