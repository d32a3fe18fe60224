// The system's numbers (CSIDL values) of the shell folders that the setup and the
// uninstaller ask for: one table for both programs.
#pragma once

enum ShellFolder : int {
  CsidlPrograms = 0x02, CsidlPersonal = 0x05, CsidlStartup = 0x07, CsidlSendTo = 0x09,
  CsidlStartMenu = 0x0B, CsidlDesktop = 0x10, CsidlFonts = 0x14, CsidlTemplates = 0x15,
  CsidlCommonStartMenu = 0x16, CsidlCommonPrograms = 0x17, CsidlCommonStartup = 0x18,
  CsidlCommonDesktop = 0x19, CsidlAppData = 0x1A, CsidlLocalAppData = 0x1C,
  CsidlCommonAppData = 0x23, CsidlProgramFiles = 0x26, CsidlProfile = 0x28,
  CsidlProgramFilesCommon = 0x2B,
};
