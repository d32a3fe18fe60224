// File primitives shared by every part that touches files. Results are small
// integers; the system's own error code is not kept.
#pragma once
#include <cstdint>

using FileHandle = intptr_t;
constexpr FileHandle InvalidFile = -1;

enum : int { SeekStart = 0, SeekCurrent = 1, SeekEnd = 2 };

FileHandle FileOpenRead(const char* path);       // existing file, shared with other readers
FileHandle FileOpenWrite(const char* path);      // existing file, not shared
FileHandle FileOpenReadWrite(const char* path);  // existing file, shared with readers
FileHandle FileCreate(const char* path);         // create or truncate for writing, not shared

int FileRead(FileHandle f, void* buffer, uint32_t n);         // 0 = all n read, 1 = failure or short read
int FileWrite(FileHandle f, const void* buffer, uint32_t n);  // 0 = written, 2 = write failed, 3 = short write
uint32_t FileTell(FileHandle f);                              // 0xFFFFFFFF on failure
uint32_t FileSeek(FileHandle f, int32_t offset, int origin);  // new position, 0xFFFFFFFF on failure
uint32_t FileSize(FileHandle f);                              // the position is kept; 0xFFFFFFFF on failure
void FileClose(FileHandle f);                                 // ignores InvalidFile
// The 64-bit forms, for files of 4 GiB and more; FileFailed64 on failure.
constexpr uint64_t FileFailed64 = ~uint64_t(0);
uint64_t FileSize64(FileHandle f);
uint64_t FileSeek64(FileHandle f, uint64_t position);  // from the start; the new position

// True when a directory search finds anything for the path (wildcards included).
bool FileExists(const char* path);

// Closes its handle when it goes out of scope.
struct FileOwner {
  FileHandle h = InvalidFile;
  FileOwner() = default;
  explicit FileOwner(FileHandle f) : h(f) {}
  FileOwner(const FileOwner&) = delete;
  FileOwner& operator=(const FileOwner&) = delete;
  ~FileOwner() { FileClose(h); }
  bool valid() const { return h != InvalidFile; }
  FileHandle release() { FileHandle f = h; h = InvalidFile; return f; }
  void reset(FileHandle f = InvalidFile) { FileClose(h); h = f; }
};
