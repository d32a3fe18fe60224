/*
 * Serves plain and zeroed blocks from the process heap through one helper; a zero size asks for
 * one byte, as in the POSIX backend.
 */
#include <windows.h>

#include "common/memory.h"

static void* HeapTry(size_t n, DWORD flags) {
  HANDLE heap = GetProcessHeap();
  void* p = HeapAlloc(heap, flags, n ? n : 1);
  if (!p) {
    HeapCompact(heap, 0);
    p = HeapAlloc(heap, flags, n ? n : 1);
  }
  return p;
}

void* AllocateBlock(size_t n) { return HeapTry(n, 0); }
void* AllocateZeroed(size_t n) { return HeapTry(n, HEAP_ZERO_MEMORY); }
void ReleaseBlock(void* p) {
  if (p) HeapFree(GetProcessHeap(), 0, p);
}
