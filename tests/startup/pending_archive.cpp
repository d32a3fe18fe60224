// Test-only stand-ins for the archive loader's FindArchive and Archive, used until the
// loader itself is part of the library. Delete this file then.
#include <cstring>

#include "archive/archive.h"
#include "common/memory.h"

LoadedArchive Archive;

int FindArchive(FileHandle file) {
  uint32_t size = FileSize(file);
  if (size == 0xFFFFFFFFu || size <= ScanWindowStart) return 0;
  uint32_t window = size - ScanWindowStart < ScanWindowLimit ? size - ScanWindowStart : ScanWindowLimit;
  HeapBlock<uint8_t> bytes(window + 8);
  if (!bytes || FileSeek(file, ScanWindowStart, SeekStart) != ScanWindowStart) return 0;
  if (FileRead(file, bytes.get(), window)) return 0;
  for (uint32_t i = ScanFirstOffset - ScanWindowStart; i + sizeof ArchiveSignature <= window; ++i)
    if (memcmp(bytes.get() + i, ArchiveSignature, sizeof ArchiveSignature) == 0) {
      Archive.archiveOffset = ScanWindowStart + i + uint32_t(sizeof ArchiveSignature);
      return 1;
    }
  return 0;
}
