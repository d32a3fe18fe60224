#include <windows.h>

#include "engine/parallel.h"

#include "archive/archive.h"
#include "archive/state.h"
#include "common/memory.h"
#include "common/state.h"
#include "engine/items.h"
#include "engine/state.h"
#include "format/pieces.h"
#include "platform/threads.h"
#include "streams/decode.h"
#include "streams/pipeline.h"
#include "streams/state.h"
#include "streams/volume.h"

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

// The current table's StreamPieces record (format/pieces.h): checked at load.
const uint8_t* PiecesRecord(uint32_t* size) {
  if (CurrentLanguage < 0) return nullptr;
  *size = Archive.streamPiecesSize[CurrentLanguage];
  return Archive.streamPieces[CurrentLanguage];
}

// The piece table of item `index` of the current table (pieced), and its count.
const uint8_t* PiecesOfItem(uint32_t index, uint32_t* count) {
  uint32_t size = 0, ordinal = 0;
  const uint8_t* record = PiecesRecord(&size);
  ItemEntry* e = FirstItem;
  for (uint32_t i = 0; i < index && i < CurrentItemCount; i++, e = NextItem(e))
    if (e->extraFlags & PiecedStream) ordinal++;
  return FindStreamPieces(record, size, ordinal, count);
}

}  // namespace

void StartParallelDecoding() {
  EndDecoding();
  uint32_t threads = WorkerThreads();
  if (threads == 0 || CurrentItemCount == 0) return;
  // The pipeline's positions are 32-bit: a setup whose data needs 64 bits decodes on one thread.
  if (Archive.setupInfo && (LoadU32(Archive.setupInfo + setup_info::Flags2) & Setup2LargeData)) return;
  // A unit per stream: a pieced item's pieces are one each.
  uint32_t piecesSize = 0, unitCount = CurrentItemCount;
  const uint8_t* pieces = PiecesRecord(&piecesSize);
  if (pieces) unitCount += piecesSize / stream_pieces::EntrySize;
  HeapBlock<PipelineUnit> units(unitCount * sizeof(PipelineUnit));
  if (!units || !Allocate(UnitOfItem, CurrentItemCount * sizeof(int32_t))) return;
  uint32_t ordinal = 0;  // pieced items so far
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
    uint32_t pieceCount = 0;
    const uint8_t* table =
        e->extraFlags & PiecedStream ? FindStreamPieces(pieces, piecesSize, ordinal++, &pieceCount) : nullptr;
    if (!HasData(e) || (!solid && !ItemForThisSystem(e))) continue;
    inBlock = solid;
    blockOffset = e->dataOffset;
    block = -1;
    if (e->dataLength > Archive.dataSize || e->dataOffset > Archive.dataSize - e->dataLength) continue;
    if (table) {
      // The pieces one after the other, each a file's stream of its own.
      UnitOfItem[i] = int32_t(count);
      for (uint32_t k = 0, at = base + e->dataOffset; k < pieceCount; k++) {
        const uint8_t* entry = table + k * stream_pieces::EntrySize;
        uint32_t packed = LoadU32(entry + stream_pieces::Packed);
        units.p[count++] = {at, packed, LoadU32(entry + stream_pieces::Unpacked), false};
        at += packed;
      }
      continue;
    }
    units.p[count] = {base + e->dataOffset, e->dataLength, e->fileSize, solid};
    if (solid) block = int32_t(count);
    UnitOfItem[i] = int32_t(count++);
  }
  if (count == 0 || !PipelineStart(ArchivePath, units.p, count, threads)) EndDecoding();
}

namespace {

// A pieced item's pieces in order, each from the workers where they have it, else here
// from the data (volumes too), as with one thread.
int DecodePieces(const ItemEntry* e, FileHandle out, uint64_t* count, uint32_t* sum) {
  *count = 0;
  *sum = 0;
  uint32_t pieces = 0;
  const uint8_t* table = ItemIndex >= 0 ? PiecesOfItem(uint32_t(ItemIndex), &pieces) : nullptr;
  if (!table) return DecodeBadData;  // never after the load's check
  bool planned = PipelineRunning() && uint32_t(ItemIndex) < PlannedItems && UnitOfItem[ItemIndex] >= 0;
  uint64_t at = ItemDataOffset(e);
  for (uint32_t k = 0; k < pieces; k++) {
    const uint8_t* entry = table + k * stream_pieces::EntrySize;
    uint32_t packed = LoadU32(entry + stream_pieces::Packed), size = LoadU32(entry + stream_pieces::Unpacked);
    int status = PipelineNotHere;
    if (planned) {
      uint32_t written = 0;
      status = PipelineWritePiece(uint32_t(UnitOfItem[ItemIndex]) + k, out, &written, sum);
      *count += written;
      // The table names the piece's size: more or fewer bytes is a damaged piece.
      if (status == DecodeTooLong || (status == DecodeOk && written != size)) status = DecodeBadData;
    }
    if (status == PipelineNotHere) {
      int32_t r = SeekData(at);
      if (r != 0) {
        InstallResult = r;
        return PiecesUnreadable;
      }
      status = DecodePieceToFile(out, &DataHandle, packed, size, count, sum);
    }
    if (status != DecodeOk) return status;
    at += packed;
  }
  return DecodeOk;
}

}  // namespace

int DecodeAhead(const ItemEntry* e, FileHandle out, uint32_t start, bool last, uint64_t* count, uint32_t* sum) {
  if (e->extraFlags & PiecedStream) return DecodePieces(e, out, count, sum);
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
