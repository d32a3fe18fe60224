// Decoding ahead for the installation loop (streams/pipeline.h): the units of the item
// table, started once the installation is prepared, taken by the loop item by item.
#pragma once
#include <cstdint>

#include "common/file.h"
#include "format/format.h"

// Plans the item table's streams in the program file and starts the workers, unless the
// machine has one core, memory is short or TARNEL_PARALLEL is "0" ("1" starts them
// whatever the machine). Nothing when there is nothing to decode ahead.
void StartParallelDecoding();
// The loop's item (ItemIndex) written to out by the pipeline: start is a solid member's
// place in its block, last whether it is the block's last. PipelineNotHere = the loop
// decodes it itself, as without the pipeline.
// A pieced item (format/pieces.h) is written here whole, piece by piece, with or without
// the pipeline: its result, or PiecesUnreadable when its data could not be reached
// (InstallResult set).
inline constexpr int PiecesUnreadable = -2;
int DecodeAhead(const ItemEntry* e, FileHandle out, uint32_t start, bool last, uint64_t* count, uint32_t* sum);
// The loop's decoders ended (finished or stopped): the open solid block and the pipeline.
void EndDecoding();
