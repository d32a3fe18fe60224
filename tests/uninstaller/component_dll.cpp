// A self-registering component for the uninstaller's tests. DllUnregisterServer notes
// which program called it (under HKCU\Software\TarnelTestComponents, by the DLL's
// path); a copy whose name holds "crash" then faults, as a broken component might.
#include <windows.h>

#include <cstring>

static HMODULE Self;

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) Self = instance;
  return TRUE;
}

extern "C" __declspec(dllexport) HRESULT __stdcall DllUnregisterServer() {
  char path[MAX_PATH], host[MAX_PATH];
  GetModuleFileNameA(Self, path, MAX_PATH);
  GetModuleFileNameA(nullptr, host, MAX_PATH);
  const char* name = strrchr(host, '\\') ? strrchr(host, '\\') + 1 : host;
  HKEY key;
  if (RegCreateKeyA(HKEY_CURRENT_USER, "Software\\TarnelTestComponents", &key) == ERROR_SUCCESS) {
    RegSetValueExA(key, path, 0, REG_SZ, reinterpret_cast<const BYTE*>(name), DWORD(strlen(name) + 1));
    RegCloseKey(key);
  }
  if (strstr(path, "crash")) *static_cast<volatile int*>(nullptr) = 1;
  return S_OK;
}
