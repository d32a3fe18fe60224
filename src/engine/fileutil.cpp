#include "engine/fileutil.h"

#include <cstring>

#include "common/checksum.h"
#include "common/memory.h"
#include "common/path.h"

void SetExtension(char* name, size_t capacity, const char* ext) {
  char* dot = strrchr(name, '.');
  if (!dot || strchr(dot, '\\')) {
    AppendText(name, capacity, ext);
    return;
  }
  CopyText(dot, capacity - size_t(dot - name), ext);
}

uint32_t FileChecksum(FileHandle file) {
  enum : uint32_t { Chunk = 16384 };
  HeapBlock<uint8_t> buffer(Chunk);
  if (!buffer) return 0;
  uint64_t size = FileSize64(file);
  uint32_t at = FileTell(file), value = 0;
  if (size == FileFailed64 || at == 0xFFFFFFFFu || at > size) return 0;
  for (uint64_t left = size - at; left;) {
    uint32_t n = left < Chunk ? uint32_t(left) : Chunk;
    // A failed read leaves the buffer as it was; the sum then matches no packaged file.
    FileRead(file, buffer.get(), n);
    value = RollingChecksum(value, buffer.get(), n);
    left -= n;
  }
  return value;
}

void ShortenPath(char* text, size_t limit) {
  size_t length = strlen(text);
  if (length <= limit) return;
  const char* first = strchr(text, '\\');
  const char* last = strrchr(text, '\\');
  if (!first || last - first < 4) return;
  size_t tail = length - size_t(last - text);  // the last backslash and the file name
  const char* cut = first;
  const char* insert = first + 1;
  while (last - cut >= 4) {
    if (size_t(cut - text) + tail >= limit) break;
    insert = cut + 1;
    cut = strchr(insert, '\\');
    if (!cut) break;
  }
  // "..." plus the tail never ends after the original terminator: insert + 3 <= last.
  char* at = text + (insert - text);
  memcpy(at, "...", 3);
  memmove(at + 3, last, tail + 1);
}
