/* A 64-bit self-registering component for the x64 round trip (target.sh): only a 64-bit
   regsvr32 can load it. Its registration writes a value in the registry as a 64-bit
   program sees it; its unregistration removes the key again. */
#include <windows.h>

#define COMPONENT_KEY "Software\\Target Tests\\Component64"

__declspec(dllexport) HRESULT __stdcall DllRegisterServer(void) {
  HKEY key;
  DWORD bits = 8 * sizeof(void*);
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, COMPONENT_KEY, 0, NULL, 0, KEY_SET_VALUE, NULL, &key, NULL)) return E_FAIL;
  RegSetValueExA(key, "Bits", 0, REG_DWORD, (const BYTE*)&bits, sizeof bits);
  RegCloseKey(key);
  return S_OK;
}

__declspec(dllexport) HRESULT __stdcall DllUnregisterServer(void) {
  return RegDeleteKeyA(HKEY_LOCAL_MACHINE, COMPONENT_KEY) ? E_FAIL : S_OK;
}
