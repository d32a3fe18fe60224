// How the solid and pipeline targets read their input: the real streams of known text
// they damage, and the input's reading as a block of members. The first byte picks how
// the rest becomes the stream (bits 0-1: as it stands, method byte first, or damage to the
// real zlib, bzip2 or LZMA stream; with LZMA, bit 3 takes the x86 code through BCJ2); then
// come the member count, a byte of members passed over and each member's size (two bytes,
// scaled so that eight members can cover the real text). The sizes need not add up.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "format/format.h"
#include "sample_text.h"
#include "writer/writer.h"

struct RealStreams {
  std::vector<uint8_t> zlib, bzip2, lzma, bcj2;
};

inline RealStreams MakeRealStreams(uint32_t textSize) {
  RealStreams r;
  const std::vector<uint8_t> text = SampleText(textSize);
  r.zlib = writer::CompressStream(text, {writer::Method::Zlib, 9});
  r.bzip2 = writer::CompressStream(text, {writer::Method::Bzip2, 1});
  r.lzma = writer::CompressStream(text, {writer::Method::Lzma, 6});
  // x86 code of the same size through BCJ2.
  const std::vector<uint8_t> program = SampleProgram(textSize);
  r.bcj2 = writer::CompressStream(program, {writer::Method::Lzma, 6, false, true, true});
  if (r.bcj2.size() < 4 || r.bcj2[1] != LzmaBcj2) abort();
  if (r.zlib.empty() || r.bzip2.empty() || r.lzma.empty()) abort();
  return r;
}

struct BlockInput {
  uint32_t members;
  uint8_t passed;  // the member passed over (decoded and discarded, as kept files are)
  std::vector<uint32_t> sizes;
  std::vector<uint8_t> stream;
};

// size >= 3.
inline BlockInput ReadBlockInput(const uint8_t* data, size_t size, const RealStreams& real, uint32_t textSize) {
  BlockInput in{1 + data[1] % 8u, data[2], {}, {}};
  size_t at = 3;
  for (uint32_t k = 0; k < in.members; k++, at += 2)
    in.sizes.push_back(at + 1 < size ? uint32_t(data[at] | data[at + 1] << 8) % (textSize / 2) : textSize / in.members);
  if (at > size) at = size;
  switch (data[0] & 3) {
    case 0: in.stream.assign(data + at, data + size); break;
    default: {
      // Pairs of (position, xor value) damage the real stream; a trailing odd byte cuts it.
      in.stream = (data[0] & 3) == 1 ? real.zlib : (data[0] & 3) == 2 ? real.bzip2 : (data[0] & 8) ? real.bcj2 : real.lzma;
      size_t i = at;
      for (; i + 2 < size; i += 3) in.stream[(data[i] | data[i + 1] << 8) % in.stream.size()] ^= data[i + 2];
      if (i < size) in.stream.resize(in.stream.size() * data[i] / 256);
      break;
    }
  }
  return in;
}
