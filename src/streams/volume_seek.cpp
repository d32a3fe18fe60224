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

int SeekData(uint32_t logicalOffset) {
  // Earlier pieces are never reopened: the data of one installation is read in
  // increasing order, so an offset behind the current piece means damaged item data.
  if (logicalOffset < PieceBase) return DataUnavailable();
  const uint32_t full = FullVolumeSize();
  while (uint64_t(logicalOffset) >= uint64_t(PieceBase) + PieceSize) {
    PieceRemaining = 0;
    // A web setup's volume that holds none of the data still to be read is passed over
    // without being fetched: every volume but the last has the record's size.
    if (full && VolumeNumber < 98 && uint64_t(logicalOffset) >= uint64_t(PieceBase) + PieceSize + (full - 4)) {
      DiscardFetchedVolume();
      FileClose(DataHandle);
      DataHandle = InvalidFile;
      VolumeNumber++;
      PieceBase += PieceSize;
      PieceSize = full - 4;
      continue;
    }
    if (OpenNextVolume() == InvalidFile) {
      if (IsTemporaryCopy && UserCancelled) return MessageNotFinished;  // given up at the disk prompt
      return DataUnavailable();
    }
  }
  uint32_t local = logicalOffset - PieceBase;
  // Piece 0 starts right after the DataSize field; a volume after its size header.
  uint64_t position = uint64_t(local) + 4 + (VolumeNumber == 0 ? Archive.dataSizeOffset : 0);
  if (position >= 0xFFFFFFFF || FileSeek(DataHandle, int32_t(uint32_t(position)), SeekStart) != position)
    return DataUnavailable();
  // Counted from the piece's size rather than from the old position, so the count is
  // right however the handle was positioned before.
  PieceRemaining = PieceSize - local;
  return 0;
}
