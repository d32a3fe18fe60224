// The system functions the uninstaller calls, bound by ProgramEntry once the safe search
// path is set (platform/system_imports.h). A call added to the uninstaller that is
// missing here shows as a static import: the build's import check names it.
#include "platform/system_imports.h"

#define USER32_CALLS(F) F(MessageBoxA, "@16") F(SendMessageTimeoutA, "@28") F(wsprintfA, "")
#define GDI32_CALLS(F) F(RemoveFontResourceA, "@4")
#define ADVAPI32_CALLS(F) F(RegCloseKey, "@4") F(RegCreateKeyA, "@12") F(RegCreateKeyExA, "@36") \
  F(RegDeleteKeyA, "@8") F(RegDeleteValueA, "@8") F(RegDeleteValueW, "@8") F(RegEnumKeyA, "@16") \
  F(RegEnumValueA, "@32") F(RegOpenKeyExA, "@20") F(RegQueryInfoKeyA, "@48") F(RegQueryValueExA, "@24") \
  F(RegQueryValueExW, "@24") F(RegSetValueExA, "@24") F(RegSetValueExW, "@24")
#define SHELL32_CALLS(F) F(SHGetPathFromIDListA, "@8") F(SHGetSpecialFolderLocation, "@12")
#define OLE32_CALLS(F) F(CoInitialize, "@4") F(CoTaskMemFree, "@4") F(CoUninitialize, "@0")

TARNEL_SYSTEM_IMPORTS(User32Slots, User32Names, USER32_CALLS)
TARNEL_SYSTEM_IMPORTS(Gdi32Slots, Gdi32Names, GDI32_CALLS)
TARNEL_SYSTEM_IMPORTS(Advapi32Slots, Advapi32Names, ADVAPI32_CALLS)
TARNEL_SYSTEM_IMPORTS(Shell32Slots, Shell32Names, SHELL32_CALLS)
TARNEL_SYSTEM_IMPORTS(Ole32Slots, Ole32Names, OLE32_CALLS)

bool BindProgramImports() {
  static const SystemImports table[] = {
      {"user32.dll", User32Names, User32Slots},
      {"gdi32.dll", Gdi32Names, Gdi32Slots},
      {"advapi32.dll", Advapi32Names, Advapi32Slots},
      {"shell32.dll", Shell32Names, Shell32Slots},
      {"ole32.dll", Ole32Names, Ole32Slots},
      {},
  };
  return BindSystemImports(table);
}
