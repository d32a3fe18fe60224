#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include "common/memory.h"
#include "platform/threads.h"

struct ThreadLock {
  pthread_mutex_t m;
};
struct ThreadWake {
  pthread_mutex_t m;
  pthread_cond_t c;
  bool set;
};

namespace {

struct Start {
  pthread_t id;
  void (*run)(void*);
  void* arg;
};

void* ThreadEntry(void* p) {
  Start* s = static_cast<Start*>(p);
  s->run(s->arg);
  return nullptr;
}

}  // namespace

ThreadHandle StartThread(void (*run)(void*), void* arg) {
  Start* s;
  if (!Allocate(s, sizeof(Start))) return nullptr;
  s->run = run;
  s->arg = arg;
  if (pthread_create(&s->id, nullptr, ThreadEntry, s) != 0) {
    ReleaseBlock(s);
    return nullptr;
  }
  return s;
}

void JoinThread(ThreadHandle thread) {
  if (!thread) return;
  Start* s = static_cast<Start*>(thread);
  pthread_join(s->id, nullptr);
  ReleaseBlock(s);
}

ThreadLock* NewLock() {
  ThreadLock* l;
  if (!Allocate(l, sizeof(ThreadLock))) return nullptr;
  pthread_mutex_init(&l->m, nullptr);
  return l;
}
void FreeLock(ThreadLock* lock) {
  if (!lock) return;
  pthread_mutex_destroy(&lock->m);
  ReleaseBlock(lock);
}
void EnterLock(ThreadLock* lock) { pthread_mutex_lock(&lock->m); }
void LeaveLock(ThreadLock* lock) { pthread_mutex_unlock(&lock->m); }

ThreadWake* NewWake() {
  ThreadWake* w;
  if (!Allocate(w, sizeof(ThreadWake))) return nullptr;
  pthread_mutex_init(&w->m, nullptr);
  pthread_cond_init(&w->c, nullptr);
  w->set = false;
  return w;
}
void FreeWake(ThreadWake* wake) {
  if (!wake) return;
  pthread_cond_destroy(&wake->c);
  pthread_mutex_destroy(&wake->m);
  ReleaseBlock(wake);
}
void SetWake(ThreadWake* wake) {
  pthread_mutex_lock(&wake->m);
  wake->set = true;
  pthread_cond_signal(&wake->c);
  pthread_mutex_unlock(&wake->m);
}
void WaitWake(ThreadWake* wake, uint32_t milliseconds) {
  timespec until;
  clock_gettime(CLOCK_REALTIME, &until);
  until.tv_sec += milliseconds / 1000;
  until.tv_nsec += long(milliseconds % 1000) * 1000000;
  if (until.tv_nsec >= 1000000000) {
    until.tv_sec++;
    until.tv_nsec -= 1000000000;
  }
  pthread_mutex_lock(&wake->m);
  while (!wake->set)
    if (pthread_cond_timedwait(&wake->c, &wake->m, &until) != 0) break;
  wake->set = false;
  pthread_mutex_unlock(&wake->m);
}

bool WindowInputWaiting() { return true; }

uint32_t ProcessorCount() {
  long n = sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? uint32_t(n) : 1;
}

uint32_t AvailableMemoryMiB() {
  long pages = sysconf(_SC_AVPHYS_PAGES), size = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || size <= 0) return 0xFFFFFFFF;
  unsigned long long mib = (unsigned long long)pages * (unsigned long long)size >> 20;
  return mib > 0xFFFFFFFEull ? 0xFFFFFFFEu : uint32_t(mib);
}
