// The system look-ups behind folder macros and the installation-folder rules. The
// platform file fills the table: macros_win32.cpp with the real calls, macros_posix.cpp
// with look-ups that find nothing, which native tests replace with their own.
#pragma once
#include <cstdint>

// Registry roots by the archive's index: 0 HKEY_CLASSES_ROOT, 1 HKEY_CURRENT_USER,
// 2 HKEY_LOCAL_MACHINE, 3 HKEY_USERS.
enum : uint32_t { RootClasses = 0, RootCurrentUser = 1, RootLocalMachine = 2, RootUsers = 3 };
enum : int { QueryOk = 0, QueryNoKey = 1, QueryNoValue = 2 };

struct SystemLookups {
  // GetLocalTime's year, month and day.
  void (*localDate)(uint32_t* year, uint32_t* month, uint32_t* day);
  // GetWindowsDirectoryA / GetSystemDirectoryA: the length written, 0 on failure.
  uint32_t (*windowsFolder)(char* buffer, uint32_t capacity);
  uint32_t (*systemFolder)(char* buffer, uint32_t capacity);
  // Opens key under root for reading (wow64: in the 64-bit view) and reads value (null =
  // the default value) into buffer, terminated; QueryOk, QueryNoKey or QueryNoValue.
  // On failure the buffer holds what it held before.
  int (*queryValue)(uint32_t root, const char* key, const char* value, bool wow64, char* buffer,
                    uint32_t capacity);
  // GetPrivateProfileStringA with an empty default: the length read.
  uint32_t (*readIni)(const char* file, const char* section, const char* key, char* buffer,
                      uint32_t capacity);
  // Whether the folder can be made the current directory (the current directory
  // itself is left as it was).
  int (*folderExists)(const char* path);
  // FindFirstFileA: the name the file system reports for path (its long name in its
  // stored spelling), into a buffer of 260; 1 when found.
  int (*foundName)(const char* path, char* name);
  // The shell's path of a special folder (CSIDL) into a buffer of 260; 1 when written.
  int (*specialFolder)(char* buffer, int folder);
};
extern SystemLookups Lookups;
