// A library an installed component imports from its own folder.
#include <windows.h>

extern "C" __declspec(dllexport) int TarnelDependencyAnswer() { return 42; }
