// Win32 backend of the file primitives.
#include <windows.h>

#include "common/file.h"

// The share mode limits what other opens of the same file may do while this handle lives: 0
// refuses them all, FILE_SHARE_READ admits readers only.
static FileHandle OpenWith(const char* path, DWORD access, DWORD share, DWORD disposition) {
  HANDLE h = CreateFileA(path, access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  return h == INVALID_HANDLE_VALUE ? InvalidFile : FileHandle(h);
}

FileHandle FileOpenRead(const char* path) { return OpenWith(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING); }
FileHandle FileOpenWrite(const char* path) { return OpenWith(path, GENERIC_WRITE, 0, OPEN_EXISTING); }
FileHandle FileOpenReadWrite(const char* path) {
  return OpenWith(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, OPEN_EXISTING);
}
FileHandle FileCreate(const char* path) { return OpenWith(path, GENERIC_WRITE, 0, CREATE_ALWAYS); }

int FileRead(FileHandle f, void* buffer, uint32_t n) {
  DWORD got = 0;
  if (f == InvalidFile || !ReadFile(HANDLE(f), buffer, n, &got, nullptr)) return 1;
  // ReadFile also succeeds at the end of the file, with fewer bytes or none, so the count has to
  // be compared to detect a short read.
  return got == n ? 0 : 1;
}

int FileWrite(FileHandle f, const void* buffer, uint32_t n) {
  DWORD put = 0;
  if (f == InvalidFile || !WriteFile(HANDLE(f), buffer, n, &put, nullptr)) return 2;
  // A call that succeeds but writes less than n is told apart from a failed one (2).
  return put == n ? 0 : 3;
}

uint32_t FileSeek(FileHandle f, int32_t offset, int origin) {
  if (f == InvalidFile) return 0xFFFFFFFFu;
  DWORD method = origin == SeekCurrent ? FILE_CURRENT : origin == SeekEnd ? FILE_END : FILE_BEGIN;
  // From the start the offset is an unsigned 32-bit position; only that form reaches 4 GB.
  LONG high = 0;
  // With a high half given, the low half is taken as unsigned, so 0x80000000 from the start means
  // 2 GiB forward. Without one, the distance is a signed 32-bit value, which lets -16 step back
  // from the end or the current position; a zero high half would turn that into a long move
  // forward.
  DWORD at = SetFilePointer(HANDLE(f), LONG(offset), origin == SeekStart ? &high : nullptr, method);
  return at;  // INVALID_SET_FILE_POINTER is 0xFFFFFFFF
}

// A move by zero bytes changes nothing and returns the current position.
uint32_t FileTell(FileHandle f) { return FileSeek(f, 0, SeekCurrent); }

uint32_t FileSize(FileHandle f) {
  if (f == InvalidFile) return 0xFFFFFFFFu;
  return GetFileSize(HANDLE(f), nullptr);
}

uint64_t FileSize64(FileHandle f) {
  if (f == InvalidFile) return FileFailed64;
  DWORD high = 0;
  SetLastError(NO_ERROR);  // a low half of 0xFFFFFFFF is a size too
  DWORD low = GetFileSize(HANDLE(f), &high);
  if (low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) return FileFailed64;
  return uint64_t(high) << 32 | low;
}

uint64_t FileSeek64(FileHandle f, uint64_t position) {
  if (f == InvalidFile) return FileFailed64;
  // SetFilePointer reads the upper 32 bits of the target from here and writes those of the new
  // position back, which the return statement joins with the low half.
  LONG high = LONG(position >> 32);
  // The low half of a valid position can be 0xFFFFFFFF, as in 0x1FFFFFFFF. Only the last error
  // tells that from a failure, so an error left by an earlier call must be cleared first.
  SetLastError(NO_ERROR);
  DWORD low = SetFilePointer(HANDLE(f), LONG(uint32_t(position)), &high, FILE_BEGIN);
  if (low == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR) return FileFailed64;
  return uint64_t(uint32_t(high)) << 32 | low;
}

void FileClose(FileHandle f) {
  if (f != InvalidFile) CloseHandle(HANDLE(f));
}

bool FileExists(const char* path) {
  WIN32_FIND_DATAA data;
  // The search matches folders as well as files, and its handle must be closed with FindClose, not
  // CloseHandle.
  HANDLE h = FindFirstFileA(path, &data);
  if (h == INVALID_HANDLE_VALUE) return false;
  FindClose(h);
  return true;
}
