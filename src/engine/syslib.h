// Libraries loaded at run time are taken from the System folder by full path, never
// found through the search order (the program's own folder may hold planted copies).
#pragma once

// The module handle (HMODULE), or null. name is a bare file name such as "version.dll".
void* LoadSystemModule(const char* name);
void FreeSystemModule(void* module);  // null is ignored
void* SystemProc(void* module, const char* name);  // null when module or entry is missing
