// Starting programs: a bare name is looked up among the system's programs only, the
// command line quotes the program, and a wait keeps the windows alive.
#pragma once
#include <cstddef>

// Starts a program (quoted) with its arguments; waits for its end when asked, keeping
// the windows alive. 1 = started.
int RunProgram(const char* program, const char* arguments, bool wait);
// 1 and the process handle, or 0. A program named without a folder is looked up in the
// System and Windows folders only (FindSystemProgram) and not started when it is not there.
int StartProcess(const char* program, const char* arguments, void** process);
// The full path of a program of the system (".exe" added to a name without extension)
// into path (260 bytes); 0 when neither the System nor the Windows folder has it.
int FindSystemProgram(const char* name, char* path);
int IsProcessRunning(void* process);

// Returns false (and builds nothing usable) when the command would not fit:
// "program" quoted, then a space and the arguments when there are any.
bool BuildProgramCommand(char* dest, size_t capacity, const char* program, const char* arguments);

// Whether this process holds the administrators' full rights: its token is elevated
// (Vista and later), or the system has no such distinction.
bool IsElevated();
// This program again with `parameters`, started with administrator rights (the system
// asks the user for them), waited for: its exit code, or -1 when it did not start.
int RunElevatedCopy(const char* parameters);
