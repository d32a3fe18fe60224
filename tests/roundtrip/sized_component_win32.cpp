// A self-registering component whose registration tells its copies apart: it writes its
// own file's size under HKCU\Software\Rollback Tests\Components, named by its path, and
// its unregistration deletes that value. A newer copy (the same library with bytes
// appended) registers another size, so the registry shows which copy is registered.
#include <windows.h>

static HMODULE Self;
static const char Key[] = "Software\\Rollback Tests\\Components";

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) Self = instance;
  return TRUE;
}

extern "C" __declspec(dllexport) HRESULT __stdcall DllRegisterServer() {
  char path[MAX_PATH];
  GetModuleFileNameA(Self, path, MAX_PATH);
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExA(path, GetFileExInfoStandard, &data)) return E_FAIL;
  HKEY key;
  if (RegCreateKeyA(HKEY_CURRENT_USER, Key, &key) != ERROR_SUCCESS) return E_FAIL;
  DWORD size = data.nFileSizeLow;
  RegSetValueExA(key, path, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&size), sizeof size);
  RegCloseKey(key);
  return S_OK;
}

extern "C" __declspec(dllexport) HRESULT __stdcall DllUnregisterServer() {
  char path[MAX_PATH];
  GetModuleFileNameA(Self, path, MAX_PATH);
  HKEY key;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, Key, 0, KEY_SET_VALUE, &key) == ERROR_SUCCESS) {
    RegDeleteValueA(key, path);
    RegCloseKey(key);
  }
  return S_OK;
}
