// Threads for decoding ahead (streams/pipeline.h): Win32 threads, critical sections and
// events in the setup (kernel32 alone, as on every system the setup runs on), POSIX
// threads natively, where the tests run them under the thread sanitizer.
#pragma once
#include <cstdint>

struct ThreadLock;
struct ThreadWake;
using ThreadHandle = void*;

// Starts run(arg) on a thread of its own; null = not started.
ThreadHandle StartThread(void (*run)(void*), void* arg);
void JoinThread(ThreadHandle thread);  // waits for its end and frees it; null is ignored

ThreadLock* NewLock();  // null = no memory
void FreeLock(ThreadLock* lock);
void EnterLock(ThreadLock* lock);
void LeaveLock(ThreadLock* lock);

// A wake-up signal for one waiting thread: set, it stays set until a wait takes it, so a
// signal given before the wait is not lost.
ThreadWake* NewWake();
void FreeWake(ThreadWake* wake);
void SetWake(ThreadWake* wake);
void WaitWake(ThreadWake* wake, uint32_t milliseconds);  // returns when set or after the time
// Whether input for the windows of this thread waits in its queue (natively: always), so
// that a thread waiting for data serves them only when there is something to serve.
bool WindowInputWaiting();

uint32_t ProcessorCount();      // at least 1
uint32_t AvailableMemoryMiB();  // physical memory free now; 0xFFFFFFFF when unknown
