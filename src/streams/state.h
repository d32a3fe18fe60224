// The streams layer's process-wide state, one instance per process: the multi-volume
// reader's position (defined in volume.cpp) and the decoder's last error (state.cpp).
#pragma once
#include <cstdint>

#include "common/file.h"

// ---- The file data across its pieces (volume.h) ----------------------------------------
// The open piece: the program file, then one volume file per disk; InvalidFile when none
// is open (a stopped installation closes it).
extern FileHandle DataHandle;
extern int32_t VolumeNumber;  // the open piece's number: 0 = the program file, n = .Dnn
// The logical offset of the open piece's first byte, its size and what is left unread.
extern uint64_t PieceBase, PieceSize, PieceRemaining;
// Bytes still to read before ReadData pumps the window messages again.
extern int32_t PumpCountdown;
// A web setup's downloaded volume that the reader has open, in the temporary folder: it is
// removed when the next volume opens and when the reading ends (DiscardFetchedVolume).
// Empty: none.
extern char FetchedVolume[260];
// Why the last volume could not be had from the mirrors (MessageDownloadFailed or
// MessageDownloadMismatch, with the volume's name); 0 when no download failed.
extern int32_t FetchFailure;
extern char FetchFailureName[260];

// ---- The decoders (decode.h) -----------------------------------------------------------
// Extended code of the last stream-decoding failure: where it happened in the high byte,
// the library's code in the low byte.
extern int32_t DecodeErrorCode;
