// The decode-ahead pipeline (pipeline.h). One lock guards the units' lists, owners and
// counts; each worker and the installing thread wait on a wake-up of their own, set by
// whoever changes what they wait for, and only while they wait (a flag under the lock):
// under Wine each set is a round trip to the server, too dear for every chunk. A chunk's
// bytes are written once, before it is handed over, and read by the installing thread
// alone afterwards.
#include "streams/pipeline.h"

#include <cstring>

#include "common/checksum.h"
#include "common/memory.h"
#include "common/path.h"
#include "platform/hooks.h"
#include "platform/threads.h"
#include "streams/decode.h"
#include "streams/fault.h"
#include "streams/state.h"

namespace {

constexpr uint32_t PumpInterval = 0x20000;  // bytes written between two window services
constexpr uint32_t WaitStep = 10;           // ms the installing thread waits before serving the window
constexpr int32_t Untouched = 0x7FFFFFFF;   // no error code set by the decode

struct Chunk {
  Chunk* next;
  uint32_t size, capacity;
  uint8_t* data() { return reinterpret_cast<uint8_t*>(this + 1); }
};

enum : uint8_t { OwnerFree = 0, OwnerWorker = 1, OwnerInstaller = 2, OwnerPassed = 3 };

struct UnitState {
  PipelineUnit unit;
  Chunk* first;
  Chunk* last;
  uint32_t firstAt;  // bytes of the first chunk already taken
  uint32_t held;     // capacity of its chunks
  uint32_t taken;    // bytes the installing thread has taken or passed (its thread only)
  uint8_t owner;
  bool done;
  bool openFailed;  // a block's decode failed at its header (DecodeBlockToSink)
  bool begun;       // the installing thread has taken from it (its thread only)
  int status;
  int32_t error;
};

struct Worker {
  ThreadHandle thread;
  ThreadWake* wake;
};

struct Pipe {
  bool running;  // the installing thread's own
  ThreadLock* lock;
  ThreadWake* installerWake;
  UnitState* units;
  uint32_t count, next, head, held;
  uint32_t budget;
  bool stop;
  bool installerWaits;
  uint32_t workersWaiting;  // a bit per worker
  uint32_t threads;
  Worker workers[PipelineMaxThreads];
  char path[PathCapacity];
  PipelineFigures figures;
};
Pipe P;

// The workers waiting now, taken under the lock; woken after it (WakeWorkers).
uint32_t TakeWaitingWorkers() {
  uint32_t waiting = P.workersWaiting;
  P.workersWaiting = 0;
  return waiting;
}
void WakeWorkers(uint32_t waiting) {
  for (uint32_t i = 0; i < P.threads; i++)
    if (waiting & (1u << i)) SetWake(P.workers[i].wake);
}
// Under the lock: whether the installing thread is to be woken (it waits for data).
bool TakeInstaller() {
  bool waits = P.installerWaits;
  P.installerWaits = false;
  return waits;
}

// Waits for the worker's wake-up, its bit set under the lock (held on entry and on return).
void WorkerWait(Worker* worker) {
  uint32_t bit = 1u << (worker - P.workers);
  P.workersWaiting |= bit;
  LeaveLock(P.lock);
  WaitWake(worker->wake, 1000);
  EnterLock(P.lock);
  P.workersWaiting &= ~bit;
}

// Under the lock.
void FreeChunks(UnitState& s) {
  while (Chunk* c = s.first) {
    s.first = c->next;
    P.held -= c->capacity;
    s.held -= c->capacity;
    ReleaseBlock(c);
  }
  s.last = nullptr;
  s.firstAt = 0;
}

// A worker's output for one unit: the chunk it fills, handed over when full or at the end.
struct WorkerSink {
  DecodeSink base;
  Worker* worker;
  uint32_t index;
  uint32_t given;
  Chunk* chunk;
};

// Under the lock: the filled chunk goes to its unit, or away when the unit was passed.
void HandOver(WorkerSink& w) {
  Chunk* c = w.chunk;
  w.chunk = nullptr;
  if (!c) return;
  UnitState& s = P.units[w.index];
  if (s.owner == OwnerPassed || c->size == 0) {
    P.held -= c->capacity;
    s.held -= c->capacity;
    ReleaseBlock(c);
    return;
  }
  c->next = nullptr;
  if (s.last) s.last->next = c;
  else s.first = c;
  s.last = c;
}

int Put(DecodeSink* self, const uint8_t* data, uint32_t n) {
  WorkerSink& w = *reinterpret_cast<WorkerSink*>(self);
  UnitState& s = P.units[w.index];
  while (n) {
    if (!w.chunk || w.chunk->size == w.chunk->capacity) {
      uint32_t left = s.unit.limit - w.given;  // the unit's bound: never less than n
      uint32_t capacity = left < PipelineChunk ? left : PipelineChunk;
      EnterLock(P.lock);
      HandOver(w);
      bool wake = TakeInstaller();
      for (;;) {
        if (P.stop || s.owner == OwnerPassed) {
          LeaveLock(P.lock);
          if (wake) SetWake(P.installerWake);
          return DecodeWriteFailed;
        }
        // The stream being taken out runs a little ahead whatever the others hold; the others
        // share the budget.
        if (w.index == P.head ? s.held + capacity <= PipelineHeadAhead : P.held + capacity <= P.budget) break;
        if (wake) {
          LeaveLock(P.lock);
          SetWake(P.installerWake);
          wake = false;
          EnterLock(P.lock);
          continue;
        }
        WorkerWait(w.worker);
      }
      P.held += capacity;
      s.held += capacity;
      if (P.held > P.figures.peakHeld) P.figures.peakHeld = P.held;
      LeaveLock(P.lock);
      if (wake) SetWake(P.installerWake);
      Chunk* c = static_cast<Chunk*>(AllocateBlock(sizeof(Chunk) + capacity));
      if (!c) {
        EnterLock(P.lock);
        P.held -= capacity;
        s.held -= capacity;
        LeaveLock(P.lock);
        return DecodeNoMemory;
      }
      c->next = nullptr;
      c->size = 0;
      c->capacity = capacity;
      w.chunk = c;
    }
    uint32_t k = w.chunk->capacity - w.chunk->size;
    if (k > n) k = n;
    memcpy(w.chunk->data() + w.chunk->size, data, k);
    w.chunk->size += k;
    w.given += k;
    data += k;
    n -= k;
  }
  return DecodeOk;
}

void Decode(Worker* worker, FileHandle file, uint32_t index) {
  const PipelineUnit u = P.units[index].unit;  // set before the threads started, never changed
  WorkerSink sink{{Put}, worker, index, 0, nullptr};
  int32_t error = Untouched;
  int rc;
  bool openFailed = true;
  if (FileSeek(file, int32_t(u.position), SeekStart) != u.position) rc = DecodeReadFailed;
  else if (u.block) rc = DecodeBlockToSink(&sink.base, file, u.length, u.limit, &error, &openFailed);
  else rc = DecodeStreamToSink(&sink.base, file, u.length, u.limit, &error);
  EnterLock(P.lock);
  HandOver(sink);
  UnitState& s = P.units[index];
  s.done = true;
  s.openFailed = openFailed;
  s.status = rc;
  s.error = error;
  bool wake = TakeInstaller();
  LeaveLock(P.lock);
  if (wake) SetWake(P.installerWake);
}

void WorkerMain(void* arg) {
  Worker* worker = static_cast<Worker*>(arg);
  FileHandle file = FileOpenRead(P.path);  // P.path is set before the threads start
  for (;;) {
    EnterLock(P.lock);
    uint32_t u = P.next > P.head ? P.next : P.head;
    while (u < P.count && P.units[u].owner != OwnerFree) u++;
    bool end = P.stop || u >= P.count || file == InvalidFile;
    bool go = !end && (P.held < P.budget || u == P.head);
    if (go) {
      P.units[u].owner = OwnerWorker;
      P.next = u + 1;
      P.figures.byWorkers++;
    } else if (!end) {
      WorkerWait(worker);
    }
    LeaveLock(P.lock);
    if (end) break;
    if (go) Decode(worker, file, u);
  }
  FileClose(file);
}

}  // namespace

bool PipelineStart(const char* path, const PipelineUnit* units, uint32_t count, uint32_t threads, uint32_t budget) {
  PipelineStop();
  P = Pipe{};
  P.budget = budget;
  if (threads > PipelineMaxThreads) threads = PipelineMaxThreads;
  if (threads > count) threads = count;  // a thread per unit at most
  if (count == 0 || threads == 0 || !CopyText(P.path, PathCapacity, path)) return false;
  P.lock = NewLock();
  P.installerWake = NewWake();
  P.units = static_cast<UnitState*>(AllocateZeroed(size_t(count) * sizeof(UnitState)));
  bool ok = P.lock && P.installerWake && P.units;
  for (uint32_t i = 0; ok && i < threads; i++) {
    P.workers[i].wake = NewWake();
    if (!P.workers[i].wake) break;
    P.threads = i + 1;
  }
  if (ok) {
    for (uint32_t i = 0; i < count; i++) P.units[i].unit = units[i];
    P.count = count;
  }
  P.running = true;
  // Every field the workers read is set before the first starts.
  uint32_t started = 0;
  for (uint32_t i = 0; ok && i < P.threads; i++) {
    P.workers[i].thread = StartThread(WorkerMain, &P.workers[i]);
    if (P.workers[i].thread) started++;
  }
  if (!ok || started == 0) {
    PipelineStop();
    return false;
  }
  return true;
}

bool PipelineRunning() { return P.running; }

void PipelineStop() {
  if (!P.running) return;
  if (P.lock) {
    EnterLock(P.lock);
    P.stop = true;
    LeaveLock(P.lock);
  }
  for (uint32_t i = 0; i < P.threads; i++)
    if (P.workers[i].wake) SetWake(P.workers[i].wake);
  for (uint32_t i = 0; i < P.threads; i++) JoinThread(P.workers[i].thread);
  for (uint32_t i = 0; P.units && i < P.count; i++) FreeChunks(P.units[i]);
  for (uint32_t i = 0; i < P.threads; i++) FreeWake(P.workers[i].wake);
  ReleaseBlock(P.units);
  FreeWake(P.installerWake);
  FreeLock(P.lock);
  PipelineFigures figures = P.figures;
  P = Pipe{};
  P.figures = figures;
}

PipelineFigures PipelineLastFigures() { return P.figures; }

namespace {

// The write's end after a stop: the pipeline is gone, so is its unit.
int Stopped() {
  NoteDecodingOutput(InvalidFile);
  return DecodeReadFailed;
}

}  // namespace

// PipelineWrite without its start: count and checksum go on from what they hold.
static int Take(uint32_t index, FileHandle out, uint32_t start, uint32_t size, bool last, uint32_t* count,
         uint32_t* checksum) {
  if (!P.running || index >= P.count) return PipelineNotHere;
  EnterLock(P.lock);
  if (index < P.head) {
    LeaveLock(P.lock);
    return PipelineNotHere;
  }
  bool moved = P.head != index;
  for (uint32_t i = P.head; i < index; i++) {
    UnitState& passed = P.units[i];
    if (passed.owner != OwnerInstaller) passed.owner = OwnerPassed;
    FreeChunks(passed);
  }
  P.head = index;
  UnitState& s = P.units[index];
  if (s.owner == OwnerFree) {
    s.owner = OwnerInstaller;
    P.figures.taken++;
  }
  bool block = s.unit.block;
  bool mine = s.owner == OwnerWorker && (!block || start >= s.taken);
  uint32_t waiting = moved ? TakeWaitingWorkers() : 0;
  LeaveLock(P.lock);
  WakeWorkers(waiting);
  if (!mine) return PipelineNotHere;

  NoteDecodingOutput(out);
  uint32_t skip = block ? start - s.taken : 0;
  uint32_t need = block ? size : 0xFFFFFFFF;
  uint32_t sincePump = 0;
  int rc = DecodeOk;
  // The first take from a block opens it on the sequential path, so a block whose header
  // fails fails there, even at a member of no bytes: wait for the block's first data or
  // its end to tell.
  bool first = block && !s.begun;
  s.begun = true;
  while (first) {
    EnterLock(P.lock);
    bool ready = s.first || s.done;
    bool failed = s.done && s.openFailed;
    int status = s.status;
    P.installerWaits = !ready;
    LeaveLock(P.lock);
    if (failed) rc = status;
    if (ready) break;
    WaitWake(P.installerWake, WaitStep);
    if (WindowInputWaiting()) PumpMessages(false);
    if (!P.running) return Stopped();
  }
  for (;;) {
    if (rc != DecodeOk || (block && skip == 0 && need == 0)) break;
    EnterLock(P.lock);
    Chunk* c = s.first;
    uint32_t at = s.firstAt;
    bool done = s.done;
    int status = s.status;
    P.installerWaits = !c && !done;
    LeaveLock(P.lock);
    if (!c) {
      if (done) {
        rc = !block || status != DecodeOk ? status : DecodeBadData;  // a block that ends before its member does
        break;
      }
      WaitWake(P.installerWake, WaitStep);
      if (WindowInputWaiting()) PumpMessages(false);
      if (!P.running) return Stopped();  // stopped meanwhile: everything is gone
      continue;
    }
    uint32_t k = c->size - at;
    if (skip) {
      if (k > skip) k = skip;
      skip -= k;
    } else {
      if (k > need) k = need;
      if (FileWrite(out, c->data() + at, k) != 0) {
        rc = DecodeWriteFailed;
        break;
      }
      *checksum = RollingChecksum(*checksum, c->data() + at, k);
      *count += k;
      if (block) need -= k;
      sincePump += k;
    }
    s.taken += k;
    EnterLock(P.lock);
    bool freed = (s.firstAt += k) == c->size;
    uint32_t asleep = 0;
    if (freed) {
      s.first = c->next;
      if (!s.first) s.last = nullptr;
      s.firstAt = 0;
      s.held -= c->capacity;
      P.held -= c->capacity;
      asleep = TakeWaitingWorkers();
    }
    LeaveLock(P.lock);
    if (freed) {
      ReleaseBlock(c);
      WakeWorkers(asleep);
    }
    if (sincePump >= PumpInterval) {
      sincePump = 0;
      PumpMessages(false);
      if (!P.running) return Stopped();
    }
  }
  // After its last member the block must end: its worker's result says whether it did.
  while (rc == DecodeOk && block && last) {
    EnterLock(P.lock);
    bool done = s.done;
    int status = s.status;
    P.installerWaits = !done;
    LeaveLock(P.lock);
    if (done) {
      rc = status;
      break;
    }
    WaitWake(P.installerWake, WaitStep);
    if (WindowInputWaiting()) PumpMessages(false);
    if (!P.running) return Stopped();
  }
  NoteDecodingOutput(InvalidFile);
  EnterLock(P.lock);
  int32_t error = s.done ? s.error : Untouched;
  LeaveLock(P.lock);
  if (error != Untouched && (rc != DecodeOk || !block || last)) DecodeErrorCode = error;
  return rc;
}

int PipelineWrite(uint32_t index, FileHandle out, uint32_t start, uint32_t size, bool last, uint32_t* count,
                  uint32_t* checksum) {
  *count = 0;
  *checksum = 0;
  return Take(index, out, start, size, last, count, checksum);
}

int PipelineWritePiece(uint32_t index, FileHandle out, uint32_t* count, uint32_t* checksum) {
  if (P.running && index < P.count && P.units[index].unit.block) return PipelineNotHere;  // never a piece
  *count = 0;
  return Take(index, out, 0, 0, false, count, checksum);
}
