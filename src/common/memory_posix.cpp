#include <cstdlib>

#include "common/memory.h"

// malloc has no heap to compact; the retry is kept for the same shape as on Windows.
void* AllocateBlock(size_t n) {
  void* p = malloc(n ? n : 1);
  if (!p) p = malloc(n ? n : 1);
  return p;
}
void* AllocateZeroed(size_t n) {
  void* p = calloc(1, n ? n : 1);
  if (!p) p = calloc(1, n ? n : 1);
  return p;
}
void ReleaseBlock(void* p) { free(p); }
