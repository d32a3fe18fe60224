// POSIX backend of the file primitives, for native builds and tests.
#include <fcntl.h>
#include <glob.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "common/file.h"

// O_CLOEXEC keeps the descriptor out of programs started through exec. The mode 0644 counts only
// for FileCreate, the one caller that passes O_CREAT, and the process's umask can narrow it.
static FileHandle OpenWith(const char* path, int flags) {
  int fd = open(path, flags | O_CLOEXEC, 0644);
  // Descriptor 0 is a valid result, so only negative values become InvalidFile.
  return fd < 0 ? InvalidFile : FileHandle(fd);
}

FileHandle FileOpenRead(const char* path) { return OpenWith(path, O_RDONLY); }
FileHandle FileOpenWrite(const char* path) { return OpenWith(path, O_WRONLY); }
FileHandle FileOpenReadWrite(const char* path) { return OpenWith(path, O_RDWR); }
FileHandle FileCreate(const char* path) { return OpenWith(path, O_WRONLY | O_CREAT | O_TRUNC); }

int FileRead(FileHandle f, void* buffer, uint32_t n) {
  if (f == InvalidFile) return 1;
  uint8_t* p = static_cast<uint8_t*>(buffer);
  // One read may deliver fewer bytes than asked, for instance from a pipe, so the loop goes on
  // until n is used up. With n = 0 it returns success without touching the buffer.
  while (n) {
    ssize_t got = read(int(f), p, n);
    // A zero here is the end of the file. Bytes read before it stay in the buffer and the position
    // has moved past them, although the result is 1.
    if (got <= 0) return 1;
    p += got;
    n -= uint32_t(got);
  }
  return 0;
}

int FileWrite(FileHandle f, const void* buffer, uint32_t n) {
  if (f == InvalidFile) return 2;
  const uint8_t* p = static_cast<const uint8_t*>(buffer);
  while (n) {
    ssize_t put = write(int(f), p, n);
    if (put < 0) return 2;
    // A write that makes no progress ends the loop here, since repeating it could go on forever.
    if (put == 0) return 3;
    p += put;
    n -= uint32_t(put);
  }
  return 0;
}

// 0xFFFFFFFF is kept for failure, so the largest position that can be reported is 0xFFFFFFFE.
static uint32_t Position(off_t at) { return (at < 0 || at > off_t(0xFFFFFFFE)) ? 0xFFFFFFFFu : uint32_t(at); }

uint32_t FileTell(FileHandle f) { return f == InvalidFile ? 0xFFFFFFFFu : Position(lseek(int(f), 0, SEEK_CUR)); }

// Offsets from the current position or the end keep their sign: -16 with SeekEnd lands 16 bytes
// before the end. From the start, the same bits mean 0xFFFFFFF0.
uint32_t FileSeek(FileHandle f, int32_t offset, int origin) {
  if (f == InvalidFile) return 0xFFFFFFFFu;
  int whence = origin == SeekCurrent ? SEEK_CUR : origin == SeekEnd ? SEEK_END : SEEK_SET;
  // From the start the offset is an unsigned 32-bit position.
  off_t off = origin == SeekStart ? off_t(uint32_t(offset)) : off_t(offset);
  return Position(lseek(int(f), off, whence));
}

uint32_t FileSize(FileHandle f) {
  struct stat st;
  if (f == InvalidFile || fstat(int(f), &st) != 0) return 0xFFFFFFFFu;
  return Position(st.st_size);
}

uint64_t FileSize64(FileHandle f) {
  struct stat st;
  if (f == InvalidFile || fstat(int(f), &st) != 0 || st.st_size < 0) return FileFailed64;
  return uint64_t(st.st_size);
}

uint64_t FileSeek64(FileHandle f, uint64_t position) {
  // A larger value would turn negative when converted to the signed off_t.
  if (f == InvalidFile || position > uint64_t(INT64_MAX)) return FileFailed64;
  off_t at = lseek(int(f), off_t(position), SEEK_SET);
  return at < 0 ? FileFailed64 : uint64_t(at);
}

void FileClose(FileHandle f) {
  if (f != InvalidFile) close(int(f));
}

bool FileExists(const char* path) {
  if (strpbrk(path, "*?")) {
    glob_t g;
    bool found = glob(path, 0, nullptr, &g) == 0 && g.gl_pathc > 0;
    globfree(&g);
    return found;
  }
  struct stat st;
  // lstat does not follow links, so a symbolic link whose target is gone still counts as existing.
  return lstat(path, &st) == 0;
}
