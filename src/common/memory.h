// Heap primitives: a failed allocation compacts the heap once and retries.
#pragma once
#include <cstddef>
#include <cstdint>

void* AllocateBlock(size_t n);   // null when even the retry fails
void* AllocateZeroed(size_t n);  // zero-filled
void ReleaseBlock(void* p);      // null is ignored

template <class T>
bool Allocate(T*& ref, size_t n) { ref = static_cast<T*>(AllocateBlock(n)); return ref != nullptr; }
template <class T>
bool AllocateZero(T*& ref, size_t n) { ref = static_cast<T*>(AllocateZeroed(n)); return ref != nullptr; }
template <class T>
void Release(T*& ref) { ReleaseBlock(const_cast<void*>(static_cast<const void*>(ref))); ref = nullptr; }

// Owns one heap block for the length of a scope.
template <class T = uint8_t>
struct HeapBlock {
  T* p = nullptr;
  HeapBlock() = default;
  explicit HeapBlock(size_t n) { Allocate(p, n); }
  HeapBlock(const HeapBlock&) = delete;
  HeapBlock& operator=(const HeapBlock&) = delete;
  ~HeapBlock() { Release(p); }
  T* get() const { return p; }
  T* release() { T* q = p; p = nullptr; return q; }
  explicit operator bool() const { return p != nullptr; }
};
