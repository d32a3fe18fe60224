// Decoding ahead: worker threads decode the installation's streams (files of their own,
// solid blocks) in table order into bounded memory while the installing thread writes,
// checks and places the files one after the other with every rule of the sequential
// loop. A unit nobody has started when the installing thread reaches it is decoded by
// that thread itself, the sequential way (PipelineNotHere): so the installing thread
// never waits for a unit no worker has, and memory full of later units cannot stall it.
//
// Limits: the streams ahead of the installing thread hold at most PipelineBudget bytes of
// chunks together; the one it is taking out runs at most PipelineHeadAhead ahead of it
// (whatever the others hold: a large file is never held in memory, it streams through);
// each worker holds one stream's decoder on top (an LZMA dictionary, bzip2's block).
#pragma once
#include <cstdint>

#include "common/file.h"

inline constexpr uint32_t PipelineBudget = 64u << 20;
inline constexpr uint32_t PipelineHeadAhead = 1u << 20;
inline constexpr uint32_t PipelineChunk = 256u << 10;  // the largest piece handed over
inline constexpr uint32_t PipelineMaxThreads = 8;
// The worker threads' share of memory: fewer threads when less is free (per thread:
// a 64 MiB dictionary at most, 8 MiB as the builder makes them, and its chunks).
inline constexpr uint32_t PipelineMiBPerThread = 24;

// For tests only: "0" keeps the installation on its one thread, "1" decodes ahead
// whatever the machine; unset, the machine decides (more than one core).
inline constexpr const char* ParallelVariable = "TARNEL_PARALLEL";

// One stream to decode ahead, as the caller describes it.
struct PipelineUnit {
  uint32_t position;  // of its method byte in the pipeline's file
  uint32_t length;    // method byte included, not 0
  uint32_t limit;     // a file's size (the output bound), or a block's members' sizes added up
  bool block;         // a solid block
};

// Copies the units and starts `threads` workers over the file at path, the chunks ahead
// within budget.
// False = not started (no memory, no thread): everything is decoded the sequential way.
bool PipelineStart(const char* path, const PipelineUnit* units, uint32_t count, uint32_t threads,
                   uint32_t budget = PipelineBudget);
bool PipelineRunning();

// Writes unit's data to out, counted and checksummed as DecodeStreamToFile does: a file
// unit whole; a block's member that starts `start` bytes into the block and holds size
// bytes (after its last member, last: the block must end there). Units before `unit`
// are passed over for good. The window is served while it waits and writes; a stop
// meanwhile (PipelineStop from the window) ends it as a failed read. PipelineNotHere =
// nothing done, decode it the sequential way.
inline constexpr int PipelineNotHere = -1;
int PipelineWrite(uint32_t unit, FileHandle out, uint32_t start, uint32_t size, bool last, uint32_t* count,
                  uint32_t* checksum);

// A piece of a file whose data is in pieces (format/pieces.h), a file's unit of its own:
// written as PipelineWrite writes a file's unit, *count from 0 and *checksum going on
// from the pieces before it.
int PipelineWritePiece(uint32_t unit, FileHandle out, uint32_t* count, uint32_t* checksum);

// Stops every worker and frees everything (an installation finished or stopped); no
// thread of it runs once this returns. Nothing when not running.
void PipelineStop();

// Figures of the last run, for tests: units the workers decoded and units the installing
// thread took back; the most chunk bytes held at once.
struct PipelineFigures {
  uint32_t byWorkers, taken, peakHeld;
};
PipelineFigures PipelineLastFigures();
