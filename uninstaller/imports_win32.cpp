// The system functions the uninstaller calls, bound by ProgramEntry once the safe search
// path is set (platform/system_imports.h). A call added to the uninstaller that is
// missing here shows as a static import: the build's import check names it.
#include "platform/system_imports.h"

#define USER32_CALLS(F) F(MessageBoxA, "@16") F(SendMessageTimeoutA, "@28") F(wsprintfA, "")
#define GDI32_CALLS(F) F(AddFontResourceA, "@4") F(RemoveFontResourceA, "@4")
#define ADVAPI32_CALLS(F) F(GetTokenInformation, "@20") F(OpenProcessToken, "@12") F(RegCloseKey, "@4") F(RegCreateKeyA, "@12") F(RegCreateKeyExA, "@36") \
  F(RegDeleteKeyA, "@8") F(RegDeleteValueA, "@8") F(RegDeleteValueW, "@8") F(RegEnumKeyA, "@16") \
  F(RegEnumValueA, "@32") F(RegOpenKeyExA, "@20") F(RegQueryInfoKeyA, "@48") F(RegQueryValueExA, "@24") \
  F(RegQueryValueExW, "@24") F(RegSetValueExA, "@24") F(RegSetValueExW, "@24")
#define SHELL32_CALLS(F) F(SHGetPathFromIDListA, "@8") F(SHGetSpecialFolderLocation, "@12") F(ShellExecuteExA, "@4")
#define OLE32_CALLS(F) F(CoInitialize, "@4") F(CoTaskMemFree, "@4") F(CoUninitialize, "@0")

TARNEL_PROGRAM_IMPORTS()
