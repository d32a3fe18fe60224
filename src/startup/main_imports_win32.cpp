// The system functions the setup program calls, bound by ProgramEntry once the safe search
// path is set (platform/system_imports.h). A call added anywhere in the program's code
// that is missing here shows as a static import: the build's import check names it.
#include "platform/system_imports.h"

#define USER32_CALLS(F) F(AdjustWindowRectEx, "@16") F(BeginPaint, "@8") F(BringWindowToTop, "@4") \
  F(CallWindowProcA, "@20") F(CheckDlgButton, "@12") F(CheckRadioButton, "@16") \
  F(CreateDialogParamA, "@20") F(CreateWindowExA, "@48") F(DefWindowProcA, "@16") F(DestroyWindow, "@4") \
  F(DialogBoxParamA, "@20") F(DispatchMessageA, "@4") F(DrawTextA, "@20") F(EnableWindow, "@8") \
  F(EndDialog, "@8") F(EndPaint, "@8") F(ExitWindowsEx, "@8") F(FillRect, "@12") F(FindWindowExA, "@16") \
  F(GetClassNameA, "@12") F(GetClientRect, "@8") F(GetDC, "@4") F(GetDlgItem, "@8") F(GetDlgItemTextA, "@16") \
  F(GetLastActivePopup, "@4") F(GetMessageA, "@16") F(GetParent, "@4") F(GetPropA, "@8") \
  F(GetSysColor, "@4") F(GetSystemMetrics, "@4") F(GetWindow, "@8") F(GetWindowLongA, "@8") F(GetWindowTextA, "@12") F(GetWindowTextLengthA, "@4") \
  F(GetWindowRect, "@8") F(InvalidateRect, "@12") F(IsDialogMessageA, "@8") F(IsDlgButtonChecked, "@8") \
  F(IsIconic, "@4") F(IsWindowEnabled, "@4") F(IsWindowVisible, "@4") F(LoadCursorA, "@8") \
  F(LoadIconA, "@8") F(MapWindowPoints, "@16") F(MessageBoxA, "@16") F(MoveWindow, "@24") F(MsgWaitForMultipleObjects, "@20") F(OffsetRect, "@12") \
  F(GetQueueStatus, "@4") F(PeekMessageA, "@20") F(PostMessageA, "@16") F(PostQuitMessage, "@4") F(RedrawWindow, "@16") \
  F(RegisterClassA, "@4") F(ReleaseDC, "@8") F(RemovePropA, "@8") F(ScreenToClient, "@8") F(SendMessageA, "@16") \
  F(SendDlgItemMessageA, "@20") F(SendMessageTimeoutA, "@28") F(SetDlgItemTextA, "@12") F(SetFocus, "@4") F(SetPropA, "@12") \
  F(SetWindowLongA, "@12") F(SetWindowPos, "@28") F(SetWindowTextA, "@8") F(ShowWindow, "@8") F(SystemParametersInfoA, "@16") \
  F(TranslateMessage, "@4") F(UpdateWindow, "@4") F(ValidateRect, "@8") F(wsprintfA, "")
#define GDI32_CALLS(F) F(AddFontResourceA, "@4") F(BitBlt, "@36") F(CreateCompatibleBitmap, "@12") \
  F(CreateCompatibleDC, "@4") F(CreateDIBPatternBrush, "@8") F(CreateFontIndirectA, "@4") \
  F(CreateHalftonePalette, "@4") F(CreatePalette, "@4") F(CreateSolidBrush, "@4") F(DeleteDC, "@4") \
  F(DeleteObject, "@4") F(ExtTextOutA, "@32") F(GetDeviceCaps, "@8") F(GetStockObject, "@4") \
  F(GetSystemPaletteEntries, "@16") F(RealizePalette, "@4") F(RemoveFontResourceA, "@4") \
  F(SelectObject, "@8") F(SelectPalette, "@12") F(SetBkColor, "@8") F(SetBkMode, "@8") \
  F(SetBrushOrgEx, "@16") F(SetStretchBltMode, "@8") F(SetTextColor, "@8") F(StretchDIBits, "@52")
#define ADVAPI32_CALLS(F) F(AdjustTokenPrivileges, "@24") F(CryptAcquireContextA, "@20") \
  F(CryptCreateHash, "@20") F(CryptDestroyHash, "@4") F(CryptGetHashParam, "@20") F(CryptHashData, "@16") \
  F(CryptReleaseContext, "@8") F(GetTokenInformation, "@20") F(LookupPrivilegeValueA, "@12") \
  F(OpenProcessToken, "@12") F(RegCloseKey, "@4") F(RegCreateKeyA, "@12") F(RegCreateKeyExA, "@36") \
  F(RegDeleteKeyA, "@8") \
  F(RegDeleteValueA, "@8") F(RegDeleteValueW, "@8") F(RegOpenKeyA, "@12") F(RegOpenKeyExA, "@20") \
  F(RegQueryInfoKeyA, "@48") F(RegQueryValueA, "@16") F(RegQueryValueExA, "@24") F(RegQueryValueExW, "@24") \
  F(RegSetValueExA, "@24") F(RegSetValueExW, "@24")
#define SHELL32_CALLS(F) F(SHBrowseForFolderA, "@4") F(SHGetMalloc, "@4") F(SHGetPathFromIDListA, "@8") \
  F(SHGetSpecialFolderLocation, "@12") F(ShellExecuteA, "@24") F(ShellExecuteExA, "@4")
#define OLE32_CALLS(F) F(CoCreateInstance, "@20") F(CoGetMalloc, "@8") F(OleInitialize, "@4") \
  F(OleUninitialize, "@0")
// Bound by the first download only (platform/http_win32.cpp), so that a setup that
// downloads nothing never loads winhttp.dll.
#define WINHTTP_CALLS(F) F(WinHttpCloseHandle, "@4") F(WinHttpConnect, "@16") F(WinHttpCrackUrl, "@16") \
  F(WinHttpOpen, "@20") F(WinHttpOpenRequest, "@28") F(WinHttpQueryDataAvailable, "@8") F(WinHttpQueryHeaders, "@24") \
  F(WinHttpReadData, "@16") F(WinHttpReceiveResponse, "@8") F(WinHttpSendRequest, "@28") \
  F(WinHttpSetOption, "@16") F(WinHttpSetTimeouts, "@20")

TARNEL_PROGRAM_IMPORTS()
TARNEL_SYSTEM_IMPORTS(WinHttpSlots, WinHttpNames, WINHTTP_CALLS)
extern const SystemImports WinHttpImports[] = {{"winhttp.dll", WinHttpNames, WinHttpSlots}, {}};
