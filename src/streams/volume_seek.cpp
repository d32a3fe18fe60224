// Positioning the file data at a logical offset. Kept apart from the reader because
// it needs the loader's record of where piece 0 lies in the program file.
#include "archive/archive.h"
#include "archive/state.h"
#include "common/path.h"
#include "common/state.h"
#include "format/messages.h"
#include "platform/state.h"
#include "platform/switches.h"
#include "streams/state.h"
#include "streams/volume.h"

namespace {

// The run stops with the current piece's name as the file that failed, or with the
// download's failure when its volume could not be fetched.
int DataUnavailable() {
  InstallResult = FetchFailure ? FetchFailure : MessageCorrupt;
  CopyText(ErrorArgument, PathCapacity, FetchFailure ? FetchFailureName : ArchivePath);
  return InstallResult;
}

}  // namespace

int SeekData(uint64_t logicalOffset) {
  // Earlier pieces are never reopened: the data of one installation is read in
  // increasing order, so an offset behind the current piece means damaged item data.
  if (logicalOffset < PieceBase) return DataUnavailable();
  const uint32_t full = FullVolumeSize();
  while (logicalOffset - PieceBase >= PieceSize) {
    PieceRemaining = 0;
    // A web setup's volume that holds none of the data still to be read is passed over
    // without being fetched: every volume but the last has the record's size.
    if (full && VolumeNumber < 98 && logicalOffset - PieceBase >= PieceSize + (full - VolumeHeaderBytes())) {
      DiscardFetchedVolume();
      FileClose(DataHandle);
      DataHandle = InvalidFile;
      VolumeNumber++;
      PieceBase += PieceSize;
      PieceSize = full - VolumeHeaderBytes();
      continue;
    }
    if (OpenNextVolume() == InvalidFile) {
      if (IsTemporaryCopy && UserCancelled) return MessageNotFinished;  // given up at the disk prompt
      return DataUnavailable();
    }
  }
  uint64_t local = logicalOffset - PieceBase;
  // Piece 0 starts right after the DataSize field; a volume after its size header.
  uint64_t position = local + (VolumeNumber == 0 ? uint64_t(Archive.dataStart) : VolumeHeaderBytes());
  if (position < local || FileSeek64(DataHandle, position) != position) return DataUnavailable();
  // Counted from the piece's size rather than from the old position, so the count is
  // right however the handle was positioned before.
  PieceRemaining = PieceSize - local;
  return 0;
}
