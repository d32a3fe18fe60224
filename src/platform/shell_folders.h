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
  // The other shell folders, which the uninstaller never removes either.
  CsidlFavorites = 0x06, CsidlRecent = 0x08, CsidlMyMusic = 0x0D, CsidlMyVideo = 0x0E,
  CsidlNetHood = 0x13, CsidlPrintHood = 0x1B, CsidlCommonFavorites = 0x1F, CsidlInternetCache = 0x20,
  CsidlCookies = 0x21, CsidlHistory = 0x22, CsidlWindows = 0x24, CsidlSystem = 0x25,
  CsidlMyPictures = 0x27, CsidlSystemX86 = 0x29, CsidlProgramFilesX86 = 0x2A,
  CsidlProgramFilesCommonX86 = 0x2C, CsidlCommonTemplates = 0x2D, CsidlCommonDocuments = 0x2E,
  CsidlCommonAdminTools = 0x2F, CsidlAdminTools = 0x30, CsidlCommonMusic = 0x35,
  CsidlCommonPictures = 0x36, CsidlCommonVideo = 0x37, CsidlResources = 0x38, CsidlCdBurnArea = 0x3B,
};
