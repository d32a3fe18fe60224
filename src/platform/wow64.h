// The native places of a 64-bit product, seen from this 32-bit program: the System
// folder, the names 64-bit programs and the registry give its files, the registry's
// 64-bit view (RegistryView, common/state.h), and whether the system is 64-bit at all.
#pragma once
#include <cstdint>

// The System folder of the product: with RegistryView set, the native System32 through
// its alias "Sysnative" (no redirection to change around each file operation); else
// GetSystemDirectoryA's. The length written, 0 on failure.
uint32_t ProductSystemFolder(char* buffer, uint32_t capacity);
// A path in the "Sysnative" alias as 64-bit programs and the registry name it (System32):
// rewritten in place; other paths stay as they are.
void NativeSystemName(char* path, uint32_t capacity);
// Whether this is a 64-bit Windows (this program then runs under WOW64); with arm64, an
// ARM64 Windows.
bool IsWindows64(bool arm64);
// Deletes root\path (a key without subkeys) in RegistryView's view: the parent is opened
// in that view and the last level deleted below it. A Win32 error code.
long DeleteKeyInView(void* root, const char* path);
