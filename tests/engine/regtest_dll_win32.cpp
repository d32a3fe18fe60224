// Test component: registering writes "<dll>.registered" beside it, holding the current
// directory of the call; unregistering deletes it. Built with TARNEL_CRASH, registering
// writes the file and then faults.
#include <windows.h>

static HMODULE Self;

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) Self = instance;
  return TRUE;
}

static void MarkerPath(char* out) {
  GetModuleFileNameA(Self, out, MAX_PATH);
  lstrcatA(out, ".registered");
}

extern "C" __declspec(dllexport) HRESULT __stdcall DllRegisterServer() {
  char path[MAX_PATH + 16], current[MAX_PATH];
  MarkerPath(path);
  DWORD n = GetCurrentDirectoryA(MAX_PATH, current);
  HANDLE f = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  DWORD put;
  WriteFile(f, current, n, &put, nullptr);
  CloseHandle(f);
#ifdef TARNEL_CRASH
  *static_cast<volatile int*>(nullptr) = 1;
#endif
  return S_OK;
}

extern "C" __declspec(dllexport) HRESULT __stdcall DllUnregisterServer() {
  char path[MAX_PATH + 16];
  MarkerPath(path);
  DeleteFileA(path);
  return S_OK;
}
