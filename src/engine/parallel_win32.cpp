#include <windows.h>

#include "engine/parallel.h"

#include "archive/archive.h"
#include "archive/state.h"
#include "common/memory.h"
#include "common/state.h"
#include "engine/items.h"
#include "engine/state.h"
#include "platform/threads.h"
#include "streams/decode.h"
#include "streams/pipeline.h"

namespace {

// The unit of each item of the table (-1: none); the pipeline's own while it runs.
int32_t* UnitOfItem;
uint32_t PlannedItems;

uint32_t WorkerThreads() {
  char value[4];
  DWORD n = GetEnvironmentVariableA(ParallelVariable, value, sizeof value);
  bool forced = n == 1 && value[0] == '1';
  if (n == 1 && value[0] == '0') return 0;
  uint32_t threads = ProcessorCount();
  if (threads > PipelineMaxThreads) threads = PipelineMaxThreads;
  uint32_t memory = AvailableMemoryMiB() / PipelineMiBPerThread;
  if (threads > memory) threads = memory;
  if (forced && threads < 2) threads = 2;
  return threads > 1 || forced ? threads : 0;
}

bool HasData(const ItemEntry* e) {
  return !(e->flags & (BesideSetup | FolderItem)) && !HasUninstallerMark(e->status) && e->dataLength != 0;
}

}  // namespace

void StartParallelDecoding() {
  EndDecoding();
  uint32_t threads = WorkerThreads();
  if (threads == 0 || CurrentItemCount == 0) return;
  // The pipeline's positions are 32-bit: a setup whose data needs 64 bits decodes on one thread.
  if (Archive.setupInfo && (LoadU32(Archive.setupInfo + setup_info::Flags2) & Setup2LargeData)) return;
  HeapBlock<PipelineUnit> units(CurrentItemCount * sizeof(PipelineUnit));
  if (!units || !Allocate(UnitOfItem, CurrentItemCount * sizeof(int32_t))) return;
  PlannedItems = CurrentItemCount;
  // The streams in the program file alone: a volume is read by the loop itself, in order.
  uint32_t base = Archive.dataSizeOffset + 4, count = 0;
  // The solid block being planned: its data offset, and its unit (-1: not decoded ahead).
  uint32_t blockOffset = 0;
  int32_t block = -1;
  bool inBlock = false;
  ItemEntry* e = FirstItem;
  for (uint32_t i = 0; i < CurrentItemCount; i++, e = NextItem(e)) {
    UnitOfItem[i] = -1;
    bool solid = (e->extraFlags & SolidMember) != 0;
    if (solid && inBlock && e->dataOffset == blockOffset) {
      if (block >= 0) {
        units.p[block].limit += e->fileSize;  // a block's members count whether installed or not
        UnitOfItem[i] = block;
      }
      continue;
    }
    if (!HasData(e) || (!solid && !ItemForThisSystem(e))) continue;
    inBlock = solid;
    blockOffset = e->dataOffset;
    block = -1;
    if (e->dataLength > Archive.dataSize || e->dataOffset > Archive.dataSize - e->dataLength) continue;
    units.p[count] = {base + e->dataOffset, e->dataLength, e->fileSize, solid};
    if (solid) block = int32_t(count);
    UnitOfItem[i] = int32_t(count++);
  }
  if (count == 0 || !PipelineStart(ArchivePath, units.p, count, threads)) EndDecoding();
}

int DecodeAhead(const ItemEntry* e, FileHandle out, uint32_t start, bool last, uint64_t* count, uint32_t* sum) {
  if (!PipelineRunning() || ItemIndex < 0 || uint32_t(ItemIndex) >= PlannedItems || UnitOfItem[ItemIndex] < 0)
    return PipelineNotHere;
  // Only setups whose sizes fit in 32 bits decode ahead.
  uint32_t written = 0;
  int status = PipelineWrite(uint32_t(UnitOfItem[ItemIndex]), out, start, e->fileSize, last, &written, sum);
  *count = written;
  return status;
}

void EndDecoding() {
  CloseSolidBlock();
  PipelineStop();
  Release(UnitOfItem);
  PlannedItems = 0;
}
