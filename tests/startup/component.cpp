// An installed component whose import lies beside it.
#include <windows.h>

extern "C" __declspec(dllimport) int TarnelDependencyAnswer();
extern "C" __declspec(dllexport) int TarnelComponentAnswer() { return TarnelDependencyAnswer(); }
