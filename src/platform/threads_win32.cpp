#include <windows.h>

#include "common/memory.h"
#include "platform/threads.h"

namespace {

struct Start {
  void (*run)(void*);
  void* arg;
};

DWORD WINAPI ThreadEntry(void* p) {
  Start s = *static_cast<Start*>(p);
  ReleaseBlock(p);
  s.run(s.arg);
  return 0;
}

// A worker's stack: the decoders keep their large state on the heap.
constexpr SIZE_T WorkerStack = 256 * 1024;

}  // namespace

ThreadHandle StartThread(void (*run)(void*), void* arg) {
  Start* s;
  if (!Allocate(s, sizeof(Start))) return nullptr;
  *s = {run, arg};
  HANDLE h = CreateThread(nullptr, WorkerStack, ThreadEntry, s, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (!h) ReleaseBlock(s);
  return h;
}

void JoinThread(ThreadHandle thread) {
  if (!thread) return;
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
}

ThreadLock* NewLock() {
  CRITICAL_SECTION* c;
  if (!Allocate(c, sizeof(CRITICAL_SECTION))) return nullptr;
  InitializeCriticalSection(c);
  return reinterpret_cast<ThreadLock*>(c);
}
void FreeLock(ThreadLock* lock) {
  if (!lock) return;
  DeleteCriticalSection(reinterpret_cast<CRITICAL_SECTION*>(lock));
  ReleaseBlock(lock);
}
void EnterLock(ThreadLock* lock) { EnterCriticalSection(reinterpret_cast<CRITICAL_SECTION*>(lock)); }
void LeaveLock(ThreadLock* lock) { LeaveCriticalSection(reinterpret_cast<CRITICAL_SECTION*>(lock)); }

ThreadWake* NewWake() { return reinterpret_cast<ThreadWake*>(CreateEventA(nullptr, FALSE, FALSE, nullptr)); }
void FreeWake(ThreadWake* wake) {
  if (wake) CloseHandle(HANDLE(wake));
}
void SetWake(ThreadWake* wake) { SetEvent(HANDLE(wake)); }
void WaitWake(ThreadWake* wake, uint32_t milliseconds) { WaitForSingleObject(HANDLE(wake), milliseconds); }
bool WindowInputWaiting() { return HIWORD(GetQueueStatus(QS_ALLINPUT)) != 0; }

uint32_t ProcessorCount() {
  SYSTEM_INFO info;
  GetSystemInfo(&info);
  return info.dwNumberOfProcessors ? info.dwNumberOfProcessors : 1;
}

uint32_t AvailableMemoryMiB() {
  MEMORYSTATUS m;
  m.dwLength = sizeof m;
  GlobalMemoryStatus(&m);
  return uint32_t(m.dwAvailPhys >> 20);
}
