#include <windows.h>

#include <cstring>

#include "archive/archive.h"
#include "common/memory.h"
#include "common/path.h"
#include "common/state.h"
#include "integration/quiet.h"
#include "startup/relaunch.h"

int32_t LaunchValueCounter;

namespace {

// The launch key's path is kept scrambled in the program: each byte XORed with a key
// byte that turns left by one bit per byte. The plain text exists only while compiling.
constexpr uint8_t ScrambleSeed = 0xA7;

template <size_t N>
struct ScrambledText {
  uint8_t bytes[N];
};

constexpr uint8_t TurnLeft(uint8_t k) { return uint8_t((k << 1) | (k >> 7)); }

template <size_t N>
constexpr ScrambledText<N> Scramble(const char (&text)[N]) {
  ScrambledText<N> out{};
  uint8_t k = ScrambleSeed;
  for (size_t i = 0; i < N; ++i, k = TurnLeft(k)) out.bytes[i] = uint8_t(text[i]) ^ k;
  return out;
}

constexpr auto LaunchKey = Scramble("Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce");
static_assert(sizeof LaunchKey.bytes <= 64);

constexpr size_t CommandCapacity = 1200;  // a quoted path, switches and up to three more paths

// The size of the program part: the position after the end record's DataSize field,
// found by walking the record headers from the archive's start without reading payloads.
uint32_t ProgramPartSize(FileHandle source) {
  if (!FindArchive(source)) return 0;
  uint32_t fileSize = FileSize(source);
  uint32_t at = Archive.archiveOffset;
  for (;;) {
    RecordHeader header;
    if (FileSeek(source, int32_t(at), SeekStart) != at || FileRead(source, &header, sizeof header)) return 0;
    at += sizeof header;
    if (header.tag == TagEndRecord) return at + 4;
    // A length that runs past the end of the file is a damaged chain, not a seek back.
    if (uint64_t(at) + header.length > fileSize) return 0;
    at += header.length;
  }
}

bool CopyProgramPart(FileHandle source, FileHandle copy, uint32_t size) {
  HeapBlock<uint8_t> block(size);
  return block && FileSeek(source, 0, SeekStart) == 0 && FileRead(source, block.get(), size) == 0 &&
         FileWrite(copy, block.get(), size) == 0;
}

}  // namespace

void LaunchKeyPath(char* dest) {
  uint8_t k = ScrambleSeed;
  for (size_t i = 0; i < sizeof LaunchKey.bytes; ++i, k = TurnLeft(k)) dest[i] = char(LaunchKey.bytes[i] ^ k);
}

FileHandle CreateTempProgramFile(char* path, const char* nameFormat) {
  char folder[PathCapacity];
  DWORD n = GetTempPathA(PathCapacity, folder);
  if (n == 0 || n >= PathCapacity || !AddTrailingBackslash(folder, sizeof folder)) return InvalidFile;
  for (int number = 1; number <= 998; ++number) {
    char name[1025];  // wsprintfA writes at most 1,024 characters
    wsprintfA(name, nameFormat, number);
    if (!CopyText(path, PathCapacity, folder) || !AppendText(path, PathCapacity, name)) return InvalidFile;
    FileHandle existing = FileOpenRead(path);
    if (existing != InvalidFile) {
      FileClose(existing);
      continue;
    }
    // CREATE_NEW: a name that exists but cannot be read is someone's file, not free.
    HANDLE h = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) return FileHandle(h);
  }
  path[0] = 0;
  return InvalidFile;
}

void* OpenLaunchKey() {
  char path[64];
  LaunchKeyPath(path);
  HKEY key;
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, path, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key,
                      nullptr) == ERROR_SUCCESS)
    return key;
  if (RegCreateKeyA(HKEY_CURRENT_USER, path, &key) == ERROR_SUCCESS) return key;
  return nullptr;
}

int StoreLaunchValue(void* key, const char* command) {
  while (LaunchValueCounter < 100) {
    char name[16];
    wsprintfA(name, "%s%3.3d", "QXLaunch", int(LaunchValueCounter++));
    // Asked for its size only: a value of any length counts as taken.
    if (RegQueryValueExA(HKEY(key), name, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS) continue;
    return RegSetValueExA(HKEY(key), name, 0, REG_SZ, reinterpret_cast<const BYTE*>(command),
                          DWORD(strlen(command) + 1)) == ERROR_SUCCESS
               ? 1
               : 0;
  }
  return 2;
}

int RelaunchFromTemp(int showCommand, bool afterRestart) {
  FileOwner copy(CreateTempProgramFile(WorkPath, "_inst%d.exe"));
  if (!copy.valid()) return 0;
  bool copied = false;
  {
    FileOwner source(FileOpenRead(SourcePath));
    if (source.valid()) {
      uint32_t size = afterRestart ? Archive.dataStart : ProgramPartSize(source.h);
      copied = size != 0 && CopyProgramPart(source.h, copy.h, size);
    }
  }
  copy.reset();
  if (!copied) {
    DeleteFileA(WorkPath);  // our own new file: nothing to leave behind
    return 0;
  }

  // The copy's path is quoted: the temporary folder may contain blanks.
  char command[CommandCapacity] = "\"";
  AppendText(command, sizeof command, WorkPath);
  AppendText(command, sizeof command, "\"");
  if (!afterRestart) {
    AppendText(command, sizeof command, " /S\"");
    AppendText(command, sizeof command, SourcePath);
    AppendText(command, sizeof command, "\" /DEL");
    AppendQuietSwitches(command, sizeof command, QuietFolder);
    if (WinExec(command, UINT(showCommand)) > 31) return 1;
    DeleteFileA(WorkPath);  // not started: the caller installs from here instead
    return 0;
  }
  char switches[32];
  wsprintfA(switches, " /B%d /DEL", int(CurrentLanguage + 1));
  AppendText(command, sizeof command, switches);
  if (!RunAtEnd) AppendText(command, sizeof command, " /N");
  // The folder actually used goes along: the language's default may be another one.
  AppendQuietSwitches(command, sizeof command, InstallDir);
  if (void* key = OpenLaunchKey()) {
    StoreLaunchValue(key, command);
    RegCloseKey(HKEY(key));
  }
  return 1;
}

int ScheduleInWininit(const char* iniPath, const char* newName, const char* existing) {
  char shortExisting[PathCapacity], shortNew[PathCapacity];
  DWORD n = GetShortPathNameA(existing, shortExisting, sizeof shortExisting);
  if (n == 0 || n >= sizeof shortExisting) CopyText(shortExisting, sizeof shortExisting, existing);
  if (newName) {
    n = GetShortPathNameA(newName, shortNew, sizeof shortNew);
    if (n == 0 || n >= sizeof shortNew) CopyText(shortNew, sizeof shortNew, newName);
    WritePrivateProfileStringA("Rename", shortNew, shortExisting, iniPath);
    WritePrivateProfileStringA(nullptr, nullptr, nullptr, iniPath);  // flush the profile cache
    return 1;
  }
  // The profile functions cannot write a second key of the same name, and the key NUL
  // (delete) may occur many times: write a placeholder key, then rename it in the file.
  WritePrivateProfileStringA("Rename", "xyz", shortExisting, iniPath);
  WritePrivateProfileStringA(nullptr, nullptr, nullptr, iniPath);
  FileOwner file(FileOpenReadWrite(iniPath));
  uint32_t size = FileSize(file.h);
  if (!file.valid() || size == 0xFFFFFFFFu || size < 4) return 1;
  size_t length = strlen(shortExisting);
  HeapBlock<char> text;
  if (!AllocateZero(text.p, size + 512) || FileRead(file.h, text.get(), size)) return 1;
  for (uint32_t i = 0; i < size - 4; ++i) {
    char* at = text.get() + i;
    if (memcmp(at, "xyz=", 4) == 0 && i + 4 + length <= size && memcmp(at + 4, shortExisting, length) == 0) {
      memcpy(at, "NUL", 3);
      if (FileSeek(file.h, 0, SeekStart) == 0) FileWrite(file.h, text.get(), size);
      break;
    }
  }
  return 1;
}

int ScheduleOnRestart(const char* newName, const char* existing) {
  if (newName) {
    DWORD attributes = GetFileAttributesA(newName);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY))
      SetFileAttributesA(newName, attributes & ~DWORD(FILE_ATTRIBUTE_READONLY));
  }
  if (IsNT) {
    DWORD flags = newName ? MOVEFILE_REPLACE_EXISTING | MOVEFILE_DELAY_UNTIL_REBOOT : MOVEFILE_DELAY_UNTIL_REBOOT;
    return MoveFileExA(existing, newName, flags) ? 1 : 0;
  }
  char ini[PathCapacity];
  UINT n = GetWindowsDirectoryA(ini, sizeof ini);
  if (n == 0 || n >= sizeof ini) return 1;  // no Windows folder: nothing can be written
  if (!AddTrailingBackslash(ini, sizeof ini) || !AppendText(ini, sizeof ini, "WININIT.INI")) return 1;
  return ScheduleInWininit(ini, newName, existing);
}
