// Folder macros in paths and texts.
#pragma once
#include <cstdint>

// The system's numbers (CSIDL values) of the shell folders the setup asks for.
enum ShellFolder : int {
  CsidlPrograms = 0x02, CsidlDocuments = 0x05, CsidlStartup = 0x07, CsidlStartMenu = 0x0B,
  CsidlDesktop = 0x10, CsidlFonts = 0x14, CsidlAppData = 0x1A, CsidlLocalAppData = 0x1C,
  CsidlProfile = 0x28,
};

int GetSpecialFolderPath(char* buffer, int folder);  // ShellFolder; 1 when a path was written
void ResolveFolderMacro(char* buffer);                // one token in, its value out
// Returns the length of the complete expansion; dest may be null or the source itself.
// An expansion is at most ExpansionLimit - 1 characters: a longer one is cut there.
inline constexpr uint32_t ExpansionLimit = 65500;
uint32_t ExpandMacros(char* dest, const char* source, uint32_t capacity);
