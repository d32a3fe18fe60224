// The three stream decoders. Input always comes through ReadData in chunks of at most
// InputChunk bytes, so a stream may run on into the next volume file and the windows
// are served while a large file is decoded. Output can run far ahead of input (bzip2
// writes each block out from memory, up to 900 KB and tens of milliseconds without a
// read), so the file variant also serves them after OutputPumpInterval bytes written
// without a read in between.
//
// The decoders this build holds: every one unless CMake builds a variant of the setup
// program with fewer (TARNEL_DECODERS); a stream whose method the build lacks is bad
// data, as an unknown method is.
#include "streams/decode.h"

#ifndef TARNEL_WITH_ZLIB
#define TARNEL_WITH_ZLIB 1
#endif
#ifndef TARNEL_WITH_BZIP2
#define TARNEL_WITH_BZIP2 1
#endif
#ifndef TARNEL_WITH_LZMA
#define TARNEL_WITH_LZMA 1
#endif

#if TARNEL_WITH_BZIP2
#include <bzlib.h>
#endif
#if TARNEL_WITH_ZLIB
#include <zlib.h>
#endif

#if TARNEL_WITH_LZMA
extern "C" {
#include <Bcj2.h>
#include <Bra.h>
#include <Lzma2Dec.h>
}
#endif

#include "common/checksum.h"
#include "common/memory.h"
#include "format/format.h"
#include "platform/hooks.h"
#include "streams/fault.h"
#include "streams/state.h"
#include "streams/volume.h"

namespace {

constexpr uint32_t InputChunk = 8192;
constexpr uint32_t OutputBlock = 0x8000;
constexpr uint32_t OutputPumpInterval = 0x20000;
constexpr uint64_t Unlimited = ~uint64_t(0);

// Where a library error happened, the high byte of DecodeErrorCode.
enum : int32_t {
  PlaceZlibInitFile = 0x1000, PlaceZlibFile = 0x1100, PlaceBzipInitFile = 0x2000, PlaceBzipFile = 0x2100,
  PlaceZlibInitMemory = 0x3000, PlaceZlibMemory = 0x3100, PlaceBzipInitMemory = 0x4000, PlaceBzipMemory = 0x4100,
  PlaceLzmaInitFile = 0x5000, PlaceLzmaFile = 0x5100, PlaceLzmaInitMemory = 0x6000, PlaceLzmaMemory = 0x6100,
  PlaceZlibInitSolid = 0x7000, PlaceZlibSolid = 0x7100, PlaceBzipInitSolid = 0x8000, PlaceBzipSolid = 0x8100,
  PlaceLzmaInitSolid = 0x9000, PlaceLzmaSolid = 0x9100,
};

// The compressed input of one decode call: the remaining limit and the buffer.
struct Input {
  FileHandle* file;
  uint64_t limit;    // bytes still to be read; Unlimited = until the stream ends
  bool fromData;     // the stream is read from DataHandle (and may cross volumes)
  uint8_t* buffer;
  uint32_t writtenSinceRead = 0;  // output bytes since the last read (or output pump)
  // A decode-ahead worker's input (DecodeStreamToSink): its own handle read directly,
  // no window served, its error code its own.
  bool worker = false;
  int32_t* error = &DecodeErrorCode;

  // A page procedure run by the message pump may have stopped the installation and
  // closed DataHandle: the old handle must not be read again.
  bool Stopped() const { return fromData && *file != DataHandle; }

  // Reads the next chunk. 0 = *got bytes are in the buffer (0 = the input is used up);
  // 3 = the read failed.
  int Refill(uint32_t* got) {
    uint32_t chunk = limit < InputChunk ? uint32_t(limit) : InputChunk;
    if (limit != Unlimited) limit -= chunk;
    *got = chunk;
    if (chunk == 0) return DecodeOk;
    if (Stopped()) return DecodeReadFailed;
    writtenSinceRead = 0;  // a read serves the windows
    if (worker) return FileRead(*file, buffer, chunk) == 0 ? DecodeOk : DecodeReadFailed;
    return ReadData(file, buffer, chunk) == 0 ? DecodeOk : DecodeReadFailed;
  }
};

void NoteLibraryError(Input& in, int32_t place, int code) { *in.error = place | int32_t(uint8_t(code)); }

// The output side of the file variant: every filled part is written, counted and
// added to the checksum as it leaves the buffer.
// After OutputPumpInterval bytes without a read the windows are served here; an
// installation stopped meanwhile ends the decode as a failed read, as the next read would.
struct FileOutput {
  FileHandle file;
  uint8_t* buffer;
  uint64_t* count;
  uint32_t* checksum;
  Input* input;
  uint64_t room = AnyDecodedSize;  // bytes the output may still take
  DecodeSink* sink = nullptr;      // a worker's output: handed on, counted by the taker

  int Flush(uint32_t n) {
    if (n == 0) return DecodeOk;
    if (n > room) return DecodeTooLong;
    room -= n;
    if (sink) return sink->put(sink, buffer, n);
    if (FileWrite(file, buffer, n) != 0) return DecodeWriteFailed;
    if (checksum) *checksum = RollingChecksum(*checksum, buffer, n);
    if (count) *count += n;
    if ((input->writtenSinceRead += n) >= OutputPumpInterval) {
      input->writtenSinceRead = 0;
      PumpMessages(false);
      if (input->Stopped()) return DecodeReadFailed;
    }
    return DecodeOk;
  }
};

#if TARNEL_WITH_ZLIB
int MapZlib(int rc, Input& in) {
  if (rc == Z_OK || rc == Z_STREAM_END) {
    *in.error = 0;
    return DecodeOk;
  }
  return rc == Z_MEM_ERROR ? DecodeNoMemory : DecodeBadData;
}
#endif

#if TARNEL_WITH_BZIP2
int MapBzip(int rc) {
  if (rc >= BZ_OK && rc <= BZ_STREAM_END) return DecodeOk;  // OK, RUN_OK, FLUSH_OK, FINISH_OK, STREAM_END
  return rc == BZ_MEM_ERROR ? DecodeNoMemory : DecodeBadData;
}
#endif

#if TARNEL_WITH_ZLIB
// The library is asked for the interface it was first built against; the structure
// size is the one of the library linked in (56 bytes on 32-bit Windows).
int StartInflate(z_stream* s) { return inflateInit_(s, "1.1.3", int(sizeof(z_stream))); }
#if defined(_WIN32) && !defined(_WIN64)
static_assert(sizeof(z_stream) == 56);
#endif

// Both zlib variants: the file variant writes out each filled block, the memory
// variant decodes straight into dest. Once the input is used up (or the stream has
// ended), whatever the library still holds comes out with Z_FINISH; a stream cut short
// ends there with a buffer error, and so does a full destination that a stream holding
// more makes no progress into.
int ZlibDecode(Input& in, FileOutput* out, uint8_t* dest, uint32_t capacity, int32_t placeInit, int32_t place) {
  z_stream s{};
  s.next_out = out ? out->buffer : dest;
  s.avail_out = out ? OutputBlock : capacity;
  int rc = StartInflate(&s);
  if (rc != Z_OK) {
    NoteLibraryError(in, placeInit, rc);
    return MapZlib(rc, in);
  }
  int failure = DecodeOk;
  int flush = Z_NO_FLUSH;
  for (;;) {
    if (flush == Z_NO_FLUSH && s.avail_in == 0) {
      uint32_t got;
      if ((failure = in.Refill(&got)) != DecodeOk) break;
      if (got == 0) flush = Z_FINISH;
      s.next_in = in.buffer;
      s.avail_in = got;
    }
    rc = inflate(&s, flush);
    if (rc != Z_OK && rc != Z_STREAM_END) NoteLibraryError(in, place, rc);
    if (out) {
      uint32_t produced = OutputBlock - s.avail_out;
      if (flush == Z_FINISH && produced == 0) break;
      if ((failure = out->Flush(produced)) != DecodeOk) break;
      s.next_out = out->buffer;
      s.avail_out = OutputBlock;
    }
    if (rc == Z_STREAM_END && flush == Z_NO_FLUSH) flush = Z_FINISH;
    else if (rc != Z_OK) break;
  }
  inflateEnd(&s);
  return failure != DecodeOk ? failure : MapZlib(rc, in);
}
#endif

#if TARNEL_WITH_BZIP2
// Both bzip2 variants: the library reports BZ_OK also when it can make no progress
// (no input left, or no room left), so a call that neither takes input nor gives
// output ends the decode as a failure instead of looping.
int BzipDecode(Input& in, FileOutput* out, uint8_t* dest, uint32_t capacity, int32_t placeInit, int32_t place) {
  bz_stream s{};
  s.next_out = reinterpret_cast<char*>(out ? out->buffer : dest);
  s.avail_out = out ? OutputBlock : capacity;
  int rc = BZ2_bzDecompressInit(&s, 0, 0);
  if (rc != BZ_OK) {
    NoteLibraryError(in, placeInit, rc);
    return MapBzip(rc);
  }
  int failure = DecodeOk;
  for (;;) {
    if (s.avail_in == 0) {
      uint32_t got;
      if ((failure = in.Refill(&got)) != DecodeOk) break;
      s.next_in = reinterpret_cast<char*>(in.buffer);
      s.avail_in = got;
    }
    uint32_t inBefore = s.avail_in, outBefore = s.avail_out;
    rc = BZ2_bzDecompress(&s);
    if (rc != BZ_OK && rc != BZ_STREAM_END) NoteLibraryError(in, place, rc);
    bool progressed = s.avail_in != inBefore || s.avail_out != outBefore;
    if (out) {
      if ((failure = out->Flush(OutputBlock - s.avail_out)) != DecodeOk) break;
      s.next_out = reinterpret_cast<char*>(out->buffer);
      s.avail_out = OutputBlock;
    }
    if (rc != BZ_OK) break;
    if (!progressed) {
      failure = DecodeBadData;  // input used up before the stream's end, or no room left
      break;
    }
  }
  BZ2_bzDecompressEnd(&s);
  return failure != DecodeOk ? failure : MapBzip(rc);
}
#endif

// Whether this build decodes the method.
bool Holds(uint8_t method) {
  return (TARNEL_WITH_ZLIB && method == MethodZlib) || (TARNEL_WITH_BZIP2 && method == MethodBzip2) ||
         (TARNEL_WITH_LZMA && method == MethodLzma);
}

#if TARNEL_WITH_LZMA
// The SDK's allocator interface over the program's heap.
void* LzmaAllocate(ISzAllocPtr, size_t n) { return AllocateBlock(n); }
void LzmaRelease(ISzAllocPtr, void* p) { ReleaseBlock(p); }
const ISzAlloc LzmaHeap = {LzmaAllocate, LzmaRelease};

// Output steps of the file variant: each fits the output buffer beside the up to four
// bytes the branch filter holds back, and bounds the time between two window services.
constexpr uint32_t X86Lookahead = 4;
constexpr uint32_t LzmaOutputStep = OutputBlock - X86Lookahead;

// The x86 branch filter of the file variant: decoded bytes are copied out of the
// dictionary (which must keep the filtered form the stream refers to) behind the bytes
// held back from the last step, converted, and written up to where the filter stopped;
// at the end of each piece the filter starts afresh.
struct X86Output {
  FileOutput* out;
  bool filter;
  uint32_t piece;     // bytes per piece; 0 = one piece
  uint32_t held = 0;  // bytes at the start of out->buffer not yet converted
  uint32_t pc = 0;
  uint32_t state = Z7_BRANCH_CONV_ST_X86_STATE_INIT_VAL;

  int Put(const uint8_t* data, uint32_t n) {
    while (n != 0) {
      uint32_t room = piece ? piece - (pc + held) % piece : 0xFFFFFFFF;  // to the next piece
      uint32_t k = n < room ? n : room, total = held + k, done = total;
      memcpy(out->buffer + held, data, k);
      data += k;
      n -= k;
      if (filter && k < room) done = uint32_t(z7_BranchConvSt_X86_Dec(out->buffer, total, pc, &state) - out->buffer);
      else if (filter) {  // the piece ends here: its last bytes stay as they are, the next starts afresh
        z7_BranchConvSt_X86_Dec(out->buffer, total, pc, &state);
        state = Z7_BRANCH_CONV_ST_X86_STATE_INIT_VAL;
      }
      pc += done;
      held = total - done;
      if (int rc = out->Flush(done); rc != DecodeOk) return rc;
      memmove(out->buffer, out->buffer + done, held);
    }
    return DecodeOk;
  }
  // The last bytes of the stream are never converted: a call needs five bytes.
  int Finish() { return out->Flush(held); }
};

// Copies the next n bytes of the input to `to` (from *src, *avail bytes already there);
// an input that ends first is bad data.
int TakeBytes(Input& in, const uint8_t** src, uint32_t* avail, uint8_t* to, uint32_t n) {
  while (n != 0) {
    if (*avail == 0) {
      int rc = in.Refill(avail);
      if (rc != DecodeOk) return rc;
      if (*avail == 0) return DecodeBadData;
      *src = in.buffer;
    }
    uint32_t k = n < *avail ? n : *avail;
    memcpy(to, *src, k);
    *src += k;
    *avail -= k;
    to += k;
    n -= k;
  }
  return DecodeOk;
}

// BCJ2 (LzmaBcj2): the side streams, held whole in one block while the stream decodes,
// and the decoder, which takes the main stream's bytes as they leave the dictionary.
struct Bcj2Side {
  CBcj2Dec dec;
  uint8_t* block;  // the call, jump and range coder streams back to back
};

// A side stream: raw LZMA2 decoded straight into dest, which it must fill exactly.
int DecodeSideStream(Input& in, const uint8_t** src, uint32_t* avail, uint8_t prop, uint8_t* dest, uint32_t size,
                     int32_t place) {
  CLzma2Dec d;
  Lzma2Dec_CONSTRUCT(&d);
  SRes res = Lzma2Dec_AllocateProbs(&d, prop, &LzmaHeap);
  if (res != SZ_OK) {
    NoteLibraryError(in, place, res);
    return res == SZ_ERROR_MEM ? DecodeNoMemory : DecodeBadData;
  }
  Lzma2Dec_Init(&d);
  d.decoder.dic = dest;
  d.decoder.dicBufSize = size;
  int failure = DecodeOk;
  for (;;) {
    if (*avail == 0) {
      if ((failure = in.Refill(avail)) != DecodeOk) break;
      *src = in.buffer;
      if (*avail == 0) {  // cut short
        res = SZ_ERROR_INPUT_EOF;
        failure = DecodeBadData;
        break;
      }
    }
    SizeT used = *avail, before = d.decoder.dicPos;
    ELzmaStatus status;
    res = Lzma2Dec_DecodeToDic(&d, size, *src, &used, LZMA_FINISH_END, &status);
    *src += used;
    *avail -= uint32_t(used);
    if (res == SZ_OK && status == LZMA_STATUS_FINISHED_WITH_MARK && d.decoder.dicPos == size) break;
    // An error, an end before the size, more than the size, or no progress.
    if (res != SZ_OK || status == LZMA_STATUS_FINISHED_WITH_MARK || (used == 0 && d.decoder.dicPos == before)) {
      if (res == SZ_OK) res = SZ_ERROR_DATA;
      failure = DecodeBadData;
      break;
    }
  }
  if (failure == DecodeBadData) NoteLibraryError(in, place, res);
  Lzma2Dec_FreeProbs(&d, &LzmaHeap);
  return failure;
}

// Reads the side streams' sizes and the side streams (lzma_bcj2) into one block,
// checking the sizes before anything is allocated. On a failure nothing stays allocated.
int StartBcj2(Bcj2Side& b, Input& in, const uint8_t** src, uint32_t* avail, uint8_t prop, int32_t placeInit,
              int32_t place) {
  b.block = nullptr;
  uint8_t h[lzma_bcj2::HeaderSize];
  int rc = TakeBytes(in, src, avail, h, sizeof h);
  if (rc != DecodeOk) return rc;
  uint32_t call = LoadU32(h + lzma_bcj2::CallSize), jump = LoadU32(h + lzma_bcj2::JumpSize),
           coder = LoadU32(h + lzma_bcj2::CoderSize);
  if (((call | jump) & 3) != 0 || coder < 5) {
    NoteLibraryError(in, placeInit, SZ_ERROR_DATA);
    return DecodeBadData;
  }
  if (call > LzmaBcj2SideLimit || jump > LzmaBcj2SideLimit - call || coder > LzmaBcj2SideLimit - call - jump ||
      !Allocate(b.block, call + jump + coder)) {
    NoteLibraryError(in, placeInit, SZ_ERROR_MEM);
    return DecodeNoMemory;
  }
  if ((rc = DecodeSideStream(in, src, avail, prop, b.block, call, place)) != DecodeOk ||
      (rc = DecodeSideStream(in, src, avail, prop, b.block + call, jump, place)) != DecodeOk ||
      (rc = TakeBytes(in, src, avail, b.block + call + jump, coder)) != DecodeOk) {
    Release(b.block);
    return rc;
  }
  Bcj2Dec_Init(&b.dec);
  const uint32_t sizes[3] = {call, jump, coder};  // the streams after the main one, in order
  const uint8_t* at = b.block;
  for (uint32_t i = 0; i < 3; ++i) {
    b.dec.bufs[BCJ2_STREAM_CALL + i] = at;
    b.dec.lims[BCJ2_STREAM_CALL + i] = at += sizes[i];
  }
  return DecodeOk;
}

// Turns n bytes of the main stream into output: at most room bytes written to dest
// (*made), the main bytes used in *taken. A side stream used up before the main stream
// is bad data, and so is a step that can do nothing.
int Bcj2Step(Bcj2Side& b, const uint8_t* data, uint32_t n, uint8_t* dest, uint32_t room, uint32_t* taken,
             uint32_t* made) {
  b.dec.bufs[BCJ2_STREAM_MAIN] = data;
  b.dec.lims[BCJ2_STREAM_MAIN] = data + n;
  b.dec.dest = dest;
  b.dec.destLim = dest + room;
  SRes res = Bcj2Dec_Decode(&b.dec);
  *taken = uint32_t(b.dec.bufs[BCJ2_STREAM_MAIN] - data);
  *made = uint32_t(b.dec.dest - dest);
  bool starved = BCJ2_IS_32BIT_STREAM(b.dec.state) || b.dec.state == BCJ2_STREAM_RC;
  return res != SZ_OK || starved || (n != 0 && *taken == 0 && *made == 0) ? DecodeBadData : DecodeOk;
}

// After the main stream's end: the decoder's last bytes out (*made, 0 once there are
// none), and then every side stream must be used up and the range coder finished.
int Bcj2Drain(Bcj2Side& b, uint8_t* dest, uint32_t room, uint32_t* made) {
  uint32_t taken;
  int rc = Bcj2Step(b, dest, 0, dest, room, &taken, made);
  if (rc != DecodeOk || *made != 0) return rc;
  for (uint32_t i = BCJ2_STREAM_CALL; i <= BCJ2_STREAM_RC; ++i)
    if (b.dec.bufs[i] != b.dec.lims[i]) return DecodeBadData;
  return Bcj2Dec_IsMaybeFinished(&b.dec) ? DecodeOk : DecodeBadData;
}

// The start of an LZMA stream, for every variant: reads the header through `in` (from
// *src, *avail bytes already there), checks it before anything is allocated, and sets up
// the decoder, with the stream's dictionary or (for the memory variant) its tables alone.
// A BCJ2 stream is taken only where bcj2 is set (the memory variant has no BCJ2: records
// are never x86 code, so a BCJ2 record is bad data); its side streams follow (StartBcj2,
// with *prop). Sets *flags and *piece (0 = one piece). On a failure nothing stays
// allocated.
int StartLzma(CLzma2Dec* dec, Input& in, const uint8_t** src, uint32_t* avail, bool dictionary, int32_t placeInit,
              uint8_t* flags, uint32_t* piece, bool bcj2, uint8_t* prop) {
  uint8_t header[lzma_header::HeaderSize];
  int rc = TakeBytes(in, src, avail, header, sizeof header);
  if (rc != DecodeOk) return rc;
  *flags = header[lzma_header::Flags];
  *prop = header[lzma_header::DictionaryByte];
  uint8_t shift = header[lzma_header::PieceShift];
  bool split = (*flags & LzmaBcj2) != 0;
  if ((*flags & ~LzmaKnownFlags) != 0 || *prop > LzmaDictionaryByteLimit ||
      (shift != 0 && (shift < LzmaPieceShiftMin || shift > LzmaPieceShiftMax)) ||
      (split && (!bcj2 || shift != 0 || (*flags & LzmaX86Filter) != 0))) {
    NoteLibraryError(in, placeInit, SZ_ERROR_UNSUPPORTED);
    return DecodeBadData;
  }
  if (LzmaDictionarySize(*prop) > LzmaDictionaryLimit) {
    NoteLibraryError(in, placeInit, SZ_ERROR_MEM);
    return DecodeNoMemory;
  }
  Lzma2Dec_CONSTRUCT(dec);
  SRes res = dictionary ? Lzma2Dec_Allocate(dec, *prop, &LzmaHeap) : Lzma2Dec_AllocateProbs(dec, *prop, &LzmaHeap);
  if (res != SZ_OK) {
    NoteLibraryError(in, placeInit, res);
    return res == SZ_ERROR_MEM ? DecodeNoMemory : DecodeBadData;
  }
  Lzma2Dec_Init(dec);
  *piece = shift ? 1u << shift : 0;
  return DecodeOk;
}

// The BCJ2 output of the file variant: the main stream's bytes from the dictionary come
// out with the branch targets put back, an output buffer at a time.
int Bcj2Put(Bcj2Side& b, FileOutput* out, const uint8_t* data, uint32_t n) {
  while (n != 0) {
    uint32_t taken, made;
    int rc = Bcj2Step(b, data, n, out->buffer, OutputBlock, &taken, &made);
    if (rc == DecodeOk) rc = out->Flush(made);
    if (rc != DecodeOk) return rc;
    data += taken;
    n -= taken;
  }
  return DecodeOk;
}

int Bcj2Finish(Bcj2Side& b, FileOutput* out) {
  for (;;) {
    uint32_t made;
    int rc = Bcj2Drain(b, out->buffer, OutputBlock, &made);
    if (rc == DecodeOk) rc = out->Flush(made);
    if (rc != DecodeOk || made == 0) return rc;
  }
}

// Both LZMA variants. The file variant decodes into a circular dictionary of the
// stream's size, allocated once, the memory variant straight into dest (no dictionary of
// its own), converting the branches in place at the end (BCJ2 only in the file variant,
// which hands each step through it). With an exact length, bytes after the stream's end
// are bad data.
int LzmaDecode(Input& in, FileOutput* out, uint8_t* dest, uint32_t capacity, bool exact, int32_t placeInit,
               int32_t place) {
  const uint8_t* src = nullptr;
  uint32_t avail = 0, piece;
  uint8_t flags;
  CLzma2Dec dec;
  Bcj2Side bcj2;
  bcj2.block = nullptr;
  uint8_t prop;
  int rc = StartLzma(&dec, in, &src, &avail, out != nullptr, placeInit, &flags, &piece, out != nullptr, &prop);
  if (rc != DecodeOk) return rc;
  bool split = (flags & LzmaBcj2) != 0;
  if (split && (rc = StartBcj2(bcj2, in, &src, &avail, prop, placeInit, place)) != DecodeOk) {
    Lzma2Dec_Free(&dec, &LzmaHeap);
    return rc;
  }
  if (!out) {
    dec.decoder.dic = dest;
    dec.decoder.dicBufSize = capacity;
  }
  X86Output filtered{out, (flags & LzmaX86Filter) != 0, piece};
  int failure = DecodeOk;
  for (;;) {
    if (avail == 0) {
      if ((failure = in.Refill(&avail)) != DecodeOk) break;
      src = in.buffer;
    }
    SizeT& at = dec.decoder.dicPos;
    if (out && at == dec.decoder.dicBufSize) at = 0;
    SizeT before = at, used = avail;
    SizeT limit = out ? (dec.decoder.dicBufSize - at < LzmaOutputStep ? dec.decoder.dicBufSize : at + LzmaOutputStep)
                      : capacity;
    ELzmaStatus status;
    // A full destination must be the stream's end: the memory variant reads the end there.
    SRes res = Lzma2Dec_DecodeToDic(&dec, limit, src, &used, out ? LZMA_FINISH_ANY : LZMA_FINISH_END, &status);
    src += used;
    avail -= uint32_t(used);
    if (out && at > before &&
        (failure = split ? Bcj2Put(bcj2, out, dec.decoder.dic + before, uint32_t(at - before))
                         : filtered.Put(dec.decoder.dic + before, uint32_t(at - before))) != DecodeOk) {
      if (failure == DecodeBadData) NoteLibraryError(in, place, SZ_ERROR_DATA);
      break;
    }
    if (res != SZ_OK) {
      NoteLibraryError(in, place, res);
      failure = DecodeBadData;
      break;
    }
    if (status == LZMA_STATUS_FINISHED_WITH_MARK) {
      if (exact && (avail != 0 || in.limit != 0)) {  // data past the end
        NoteLibraryError(in, place, SZ_ERROR_DATA);
        failure = DecodeBadData;
      } else if (out) {
        failure = split ? Bcj2Finish(bcj2, out) : filtered.Finish();
        if (failure == DecodeBadData) NoteLibraryError(in, place, SZ_ERROR_DATA);
      }
      else if (flags & LzmaX86Filter) {
        SizeT step = piece ? piece : at;
        for (SizeT from = 0; from < at; from += step) {
          uint32_t state = Z7_BRANCH_CONV_ST_X86_STATE_INIT_VAL;
          z7_BranchConvSt_X86_Dec(dest + from, at - from < step ? at - from : step, uint32_t(from), &state);
        }
      }
      break;
    }
    // Cut short (no input left), or no progress (a full destination the stream runs past).
    if ((avail == 0 && used == 0 && status == LZMA_STATUS_NEEDS_MORE_INPUT && in.limit == 0) ||
        (used == 0 && at == before && !(out && at == dec.decoder.dicBufSize) && avail != 0)) {
      NoteLibraryError(in, place, SZ_ERROR_INPUT_EOF);
      failure = DecodeBadData;
      break;
    }
  }
  if (out) Lzma2Dec_Free(&dec, &LzmaHeap);
  else Lzma2Dec_FreeProbs(&dec, &LzmaHeap);
  if (out) Release(bcj2.block);
  if (failure == DecodeOk) *in.error = 0;
  return failure;
}
#endif

// Reads the method byte and works out the input limit. 0 = go on with *method set;
// otherwise the result of the whole decode.
int Begin(FileHandle* in, uint64_t length, uint8_t* method, uint64_t* limit, bool worker = false) {
  if ((worker ? FileRead(*in, method, 1) : ReadData(in, method, 1)) != 0) return DecodeBadData;
  if (length != 0) {
    *limit = length - 1;
  } else {
    // Unknown length: the rest of the input file is the limit (the stream's own end
    // stops the decode); a file whose size cannot be had is read without limit.
    uint64_t size = FileSize64(*in);
    uint32_t at = FileTell(*in);
    *limit = (size == FileFailed64 || at == 0xFFFFFFFF || at > size) ? Unlimited : size - at;
  }
  if (*limit == 0) return DecodeOk;
  if (!Holds(*method)) return DecodeBadData;
  return -1;
}

// The stream's own decoder into a file's output (a file, or a worker's sink); its end is
// known when the stream's length is.
int DecodeToOutput(uint8_t method, Input& input, FileOutput* output, bool endKnown) {
  (void)endKnown;  // read by the LZMA decoder only
  int rc = DecodeBadData;
#if TARNEL_WITH_ZLIB
  if (method == MethodZlib) rc = ZlibDecode(input, output, nullptr, 0, PlaceZlibInitFile, PlaceZlibFile);
#endif
#if TARNEL_WITH_BZIP2
  if (method == MethodBzip2) rc = BzipDecode(input, output, nullptr, 0, PlaceBzipInitFile, PlaceBzipFile);
#endif
#if TARNEL_WITH_LZMA
  if (method == MethodLzma) rc = LzmaDecode(input, output, nullptr, 0, endKnown, PlaceLzmaInitFile, PlaceLzmaFile);
#endif
  return rc;
}

// A stream into a file, count and checksum going on from what they hold.
int DecodeToFile(FileHandle out, FileHandle* in, uint64_t length, uint64_t* count, uint32_t* checksum,
                 uint64_t bound) {
  uint8_t method;
  Input input{in, 0, *in == DataHandle && DataHandle != InvalidFile, nullptr};
  int rc = Begin(in, length, &method, &input.limit);
  if (rc >= 0) return rc;
  HeapBlock<> inBuf(InputChunk), outBuf(OutputBlock);
  if (!inBuf || !outBuf) return DecodeNoMemory;
  input.buffer = inBuf.get();
  FileOutput output{out, outBuf.get(), count, checksum, &input, bound};
  NoteDecodingOutput(out);
  rc = DecodeToOutput(method, input, &output, length != 0);
  NoteDecodingOutput(InvalidFile);
  return rc;
}

}  // namespace

int DecodeStreamToFile(FileHandle out, FileHandle* in, uint64_t length, uint64_t* count, uint32_t* checksum,
                       uint64_t bound) {
  if (count) *count = 0;
  if (checksum) *checksum = 0;
  return DecodeToFile(out, in, length, count, checksum, bound);
}

int DecodePieceToFile(FileHandle out, FileHandle* in, uint32_t length, uint32_t size, uint64_t* count,
                      uint32_t* checksum) {
  uint64_t before = *count;
  int rc = DecodeToFile(out, in, length, count, checksum, size);
  // The table names the piece's size: a piece that holds more or less is damaged.
  if (rc == DecodeTooLong || (rc == DecodeOk && *count - before != size)) rc = DecodeBadData;
  return rc;
}

int DecodeStreamToMemory(void* dest, FileHandle* in, uint32_t capacity, uint32_t length) {
  uint8_t method;
  Input input{in, 0, *in == DataHandle && DataHandle != InvalidFile, nullptr};
  int rc = Begin(in, length, &method, &input.limit);
  if (rc >= 0) return rc;
  HeapBlock<> inBuf(InputChunk);
  if (!inBuf) return DecodeNoMemory;
  input.buffer = inBuf.get();
  uint8_t* out = static_cast<uint8_t*>(dest);
  rc = DecodeBadData;
#if TARNEL_WITH_ZLIB
  if (method == MethodZlib) rc = ZlibDecode(input, nullptr, out, capacity, PlaceZlibInitMemory, PlaceZlibMemory);
#endif
#if TARNEL_WITH_BZIP2
  if (method == MethodBzip2) rc = BzipDecode(input, nullptr, out, capacity, PlaceBzipInitMemory, PlaceBzipMemory);
#endif
#if TARNEL_WITH_LZMA
  if (method == MethodLzma)
    rc = LzmaDecode(input, nullptr, out, capacity, length != 0, PlaceLzmaInitMemory, PlaceLzmaMemory);
#endif
  return rc;
}

// ---- Solid blocks --------------------------------------------------------------------

bool SolidBlockOpenAt(uint32_t block, uint32_t start);

namespace {

// The open solid block: where its stream starts, how much of its decoded data has been
// handed out, and the decoder, which stays between the installation's steps. Decoded
// bytes not yet handed out wait in the output buffer (pending).
struct SolidReader {
  bool open;
  bool decoding;    // a library decoder is set up (an empty stream has none)
  bool inputDone;   // the stream's bytes are all read
  bool ended;       // the decoder has reached the stream's end
  uint8_t method;
  uint64_t block;
  uint32_t position;
  Input input;
  uint8_t* outBuf;
  uint8_t* pending;
  uint32_t pendingSize;
#if TARNEL_WITH_ZLIB
  z_stream z;
#endif
#if TARNEL_WITH_BZIP2
  bz_stream bz;
#endif
#if TARNEL_WITH_LZMA
  // LZMA: the stream's input not yet taken, the dictionary's decoded bytes not yet
  // filtered out, and the x86 filter's state as in X86Output: `held` bytes at heldAt in
  // the output buffer wait for the bytes after them.
  CLzma2Dec lz;
  const uint8_t* next;
  uint32_t avail;
  bool lzEnded, x86, split;  // split: BCJ2 in place of the filter
  bool sidePending;          // BCJ2's side streams are read at the first pull
  uint8_t prop;
  Bcj2Side bcj2;
  uint32_t dicFrom, dicLeft;
  uint32_t piece, pc, state, held, heldAt;
#endif
};
SolidReader Solid;

#if TARNEL_WITH_LZMA
// The LZMA part of SolidPull: decodes a step into the dictionary, then hands its bytes out
// through the branch filter. The filter's last bytes come out unconverted at the end.
int SolidPullLzma(SolidReader& r) {
  if (r.sidePending) {
    r.sidePending = false;
    int rc = StartBcj2(r.bcj2, r.input, &r.next, &r.avail, r.prop, PlaceLzmaInitSolid, PlaceLzmaSolid);
    if (rc != DecodeOk) return rc;
  }
  if (r.held && r.heldAt) memmove(r.outBuf, r.outBuf + r.heldAt, r.held);
  r.heldAt = 0;
  for (;;) {
    if (r.dicLeft == 0) {
      if (r.lzEnded && r.split) {
        uint32_t made;
        if (Bcj2Drain(r.bcj2, r.outBuf, OutputBlock, &made) != DecodeOk) {
          NoteLibraryError(r.input, PlaceLzmaSolid, SZ_ERROR_DATA);
          return DecodeBadData;
        }
        r.pending = r.outBuf;
        r.pendingSize = made;
        r.ended = made == 0;
        return DecodeOk;
      }
      if (r.lzEnded) {
        r.pending = r.outBuf;
        r.pendingSize = r.held;
        r.ended = r.held == 0;
        r.held = 0;
        return DecodeOk;
      }
      if (r.avail == 0 && !r.inputDone) {
        uint32_t got;
        int rc = r.input.Refill(&got);
        if (rc != DecodeOk) return rc;
        if (got == 0) r.inputDone = true;
        r.next = r.input.buffer;
        r.avail = got;
      }
      SizeT& at = r.lz.decoder.dicPos;
      if (at == r.lz.decoder.dicBufSize) at = 0;
      SizeT before = at, used = r.avail;
      SizeT limit = r.lz.decoder.dicBufSize - at < LzmaOutputStep ? r.lz.decoder.dicBufSize : at + LzmaOutputStep;
      ELzmaStatus status;
      SRes res = Lzma2Dec_DecodeToDic(&r.lz, limit, r.next, &used, LZMA_FINISH_ANY, &status);
      r.next += used;
      r.avail -= uint32_t(used);
      r.dicFrom = uint32_t(before);
      r.dicLeft = uint32_t(at - before);
      if (res != SZ_OK || (status == LZMA_STATUS_FINISHED_WITH_MARK && (r.avail != 0 || r.input.limit != 0))) {
        NoteLibraryError(r.input, PlaceLzmaSolid, res != SZ_OK ? res : SZ_ERROR_DATA);  // or data past the end
        return DecodeBadData;
      }
      if (status == LZMA_STATUS_FINISHED_WITH_MARK) r.lzEnded = true;
      else if (used == 0 && at == before && r.inputDone) {
        NoteLibraryError(r.input, PlaceLzmaSolid, SZ_ERROR_INPUT_EOF);
        return DecodeBadData;  // cut short
      }
      continue;
    }
    if (r.split) {
      uint32_t taken, made;
      if (Bcj2Step(r.bcj2, r.lz.decoder.dic + r.dicFrom, r.dicLeft, r.outBuf, OutputBlock, &taken, &made) != DecodeOk) {
        NoteLibraryError(r.input, PlaceLzmaSolid, SZ_ERROR_DATA);
        return DecodeBadData;
      }
      r.dicFrom += taken;
      r.dicLeft -= taken;
      r.pending = r.outBuf;
      r.pendingSize = made;
      if (made) return DecodeOk;
      continue;
    }
    uint32_t room = r.piece ? r.piece - (r.pc + r.held) % r.piece : 0xFFFFFFFF;  // to the next piece
    uint32_t k = r.dicLeft < room ? r.dicLeft : room;
    if (k > OutputBlock - r.held) k = OutputBlock - r.held;
    memcpy(r.outBuf + r.held, r.lz.decoder.dic + r.dicFrom, k);
    r.dicFrom += k;
    r.dicLeft -= k;
    uint32_t total = r.held + k, done = total;
    if (r.x86 && k < room) {
      done = uint32_t(z7_BranchConvSt_X86_Dec(r.outBuf, total, r.pc, &r.state) - r.outBuf);
    } else if (r.x86) {  // the piece ends here: its last bytes stay as they are
      z7_BranchConvSt_X86_Dec(r.outBuf, total, r.pc, &r.state);
      r.state = Z7_BRANCH_CONV_ST_X86_STATE_INIT_VAL;
    }
    r.pc += done;
    r.held = total - done;
    r.heldAt = done;
    if (done) {
      r.pending = r.outBuf;
      r.pendingSize = done;
      return DecodeOk;
    }
  }
}

// Reads the LZMA header and allocates the stream's dictionary, once for the block. BCJ2's
// side streams wait for the first pull, as the data itself does, so that a block fails at
// the same member whether it is decoded here or ahead on a worker.
int OpenSolidLzma(SolidReader& r) {
  uint8_t flags;
  int rc = StartLzma(&r.lz, r.input, &r.next, &r.avail, true, PlaceLzmaInitSolid, &flags, &r.piece, true, &r.prop);
  r.x86 = (flags & LzmaX86Filter) != 0;
  r.split = r.sidePending = (flags & LzmaBcj2) != 0;
  r.state = Z7_BRANCH_CONV_ST_X86_STATE_INIT_VAL;
  return rc;
}
#endif

// Decodes the next part of the block into the output buffer. Ok with nothing pending =
// the stream has ended.
int SolidPull(SolidReader& r) {
#if TARNEL_WITH_LZMA
  if (r.method == MethodLzma) return SolidPullLzma(r);
#endif
#if TARNEL_WITH_ZLIB || TARNEL_WITH_BZIP2
  for (;;) {
    bool zlib = TARNEL_WITH_ZLIB && r.method == MethodZlib;
    uint32_t avail = 0;
#if TARNEL_WITH_ZLIB
    if (zlib) avail = r.z.avail_in;
#endif
#if TARNEL_WITH_BZIP2
    if (!zlib) avail = r.bz.avail_in;
#endif
    if (avail == 0 && !r.inputDone) {
      uint32_t got;
      int rc = r.input.Refill(&got);
      if (rc != DecodeOk) return rc;
      if (got == 0) r.inputDone = true;
#if TARNEL_WITH_ZLIB
      r.z.next_in = r.input.buffer;
      r.z.avail_in = got;
#endif
#if TARNEL_WITH_BZIP2
      r.bz.next_in = reinterpret_cast<char*>(r.input.buffer);
      r.bz.avail_in = got;
#endif
    }
    uint32_t produced = 0;
#if TARNEL_WITH_ZLIB
    if (zlib) {
      r.z.next_out = r.outBuf;
      r.z.avail_out = OutputBlock;
      int rc = inflate(&r.z, r.inputDone ? Z_FINISH : Z_NO_FLUSH);
      produced = OutputBlock - r.z.avail_out;
      if (rc == Z_STREAM_END) {
        r.ended = true;
      } else if (rc != Z_OK && rc != Z_BUF_ERROR) {
        NoteLibraryError(r.input, PlaceZlibSolid, rc);
        return MapZlib(rc, r.input);
      }
    }
#endif
#if TARNEL_WITH_BZIP2
    if (!zlib) {
      r.bz.next_out = reinterpret_cast<char*>(r.outBuf);
      r.bz.avail_out = OutputBlock;
      int rc = BZ2_bzDecompress(&r.bz);
      produced = OutputBlock - r.bz.avail_out;
      if (rc == BZ_STREAM_END) {
        r.ended = true;
      } else if (rc != BZ_OK) {
        NoteLibraryError(r.input, PlaceBzipSolid, rc);
        return MapBzip(rc);
      }
    }
#endif
    r.pending = r.outBuf;
    r.pendingSize = produced;
    if (produced || r.ended) return DecodeOk;
    // Input used up, no output and no end: the stream is cut short.
    if (r.inputDone) return DecodeBadData;
  }
#else
  (void)r;
  return DecodeBadData;
#endif
}

// Hands out the next n decoded bytes: to the file (written, counted, checksummed) or,
// without one, discarded; either way the windows are served as the file variant does.
int SolidTake(SolidReader& r, uint32_t n, FileOutput* out) {
  while (n) {
    if (r.pendingSize == 0) {
      if (r.ended) return DecodeBadData;  // the block ends before its members do
      int rc = SolidPull(r);
      if (rc != DecodeOk) return rc;
      continue;
    }
    uint32_t k = n < r.pendingSize ? n : r.pendingSize;
    if (out) {
      out->buffer = r.pending;
      int rc = out->Flush(k);
      if (rc != DecodeOk) return rc;
    } else if ((r.input.writtenSinceRead += k) >= OutputPumpInterval) {
      r.input.writtenSinceRead = 0;
      PumpMessages(false);
      if (r.input.Stopped()) return DecodeReadFailed;
    }
    r.pending += k;
    r.pendingSize -= k;
    r.position += k;
    n -= k;
  }
  return DecodeOk;
}

// Sets up the decoder for the block whose stream *in is positioned at; a worker's reader
// (error set) reads its own handle and keeps its own error code.
int OpenSolid(SolidReader& r, FileHandle* in, uint64_t block, uint64_t length, int32_t* error = nullptr) {
  r = SolidReader{};
  r.block = block;
  r.input.file = in;
  r.input.fromData = !error && *in == DataHandle && DataHandle != InvalidFile;
  if (error) {
    r.input.worker = true;
    r.input.error = error;
  }
  int rc = Begin(in, length, &r.method, &r.input.limit, error != nullptr);
  if (rc > 0) return rc;
  r.open = true;
  if (rc == DecodeOk) {  // a stream of the method byte alone holds nothing
    r.ended = true;
    return DecodeOk;
  }
  if (!Allocate(r.input.buffer, InputChunk) || !Allocate(r.outBuf, OutputBlock)) return DecodeNoMemory;
#if TARNEL_WITH_LZMA
  if (r.method == MethodLzma) {
    rc = OpenSolidLzma(r);
    r.decoding = rc == DecodeOk;
    return rc;
  }
#endif
#if TARNEL_WITH_ZLIB
  if (r.method == MethodZlib) {
    rc = StartInflate(&r.z);
    if (rc != Z_OK) {
      NoteLibraryError(r.input, PlaceZlibInitSolid, rc);
      return MapZlib(rc, r.input);
    }
  }
#endif
#if TARNEL_WITH_BZIP2
  if (r.method == MethodBzip2) {
    rc = BZ2_bzDecompressInit(&r.bz, 0, 0);
    if (rc != BZ_OK) {
      NoteLibraryError(r.input, PlaceBzipInitSolid, rc);
      return MapBzip(rc);
    }
  }
#endif
  r.decoding = true;  // Begin took only the methods this build holds
  return DecodeOk;
}

void CloseSolid(SolidReader& r) {
  if (r.decoding) {
#if TARNEL_WITH_LZMA
    if (r.method == MethodLzma) {
      Lzma2Dec_Free(&r.lz, &LzmaHeap);
      Release(r.bcj2.block);
    }
#endif
#if TARNEL_WITH_ZLIB
    if (r.method == MethodZlib) inflateEnd(&r.z);
#endif
#if TARNEL_WITH_BZIP2
    if (r.method == MethodBzip2) BZ2_bzDecompressEnd(&r.bz);
#endif
  }
  Release(r.input.buffer);
  Release(r.outBuf);
  r.open = r.decoding = false;
}

}  // namespace

void CloseSolidBlock() { CloseSolid(Solid); }

bool SolidBlockOpenAt(uint64_t block, uint32_t start) {
  return Solid.open && Solid.block == block && Solid.position <= start;
}

int DecodeSolidMember(FileHandle out, FileHandle* in, uint64_t block, uint64_t length, uint32_t start,
                      uint32_t size, bool last, uint64_t* count, uint32_t* checksum) {
  *count = 0;
  *checksum = 0;
  int rc = DecodeOk;
  if (!SolidBlockOpenAt(block, start)) {
    CloseSolidBlock();
    rc = OpenSolid(Solid, in, block, length);
  }
  NoteDecodingOutput(out);
  FileOutput output{out, nullptr, count, checksum, &Solid.input};
  if (rc == DecodeOk) rc = SolidTake(Solid, start - Solid.position, nullptr);
  if (rc == DecodeOk) rc = SolidTake(Solid, size, &output);
  // After its last member the block holds nothing more.
  while (rc == DecodeOk && last && !Solid.ended) {
    if (Solid.pendingSize) rc = DecodeBadData;
    else rc = SolidPull(Solid);
  }
  if (rc == DecodeOk && last && Solid.pendingSize) rc = DecodeBadData;
  NoteDecodingOutput(InvalidFile);
  if (rc != DecodeOk || last) CloseSolidBlock();
  return rc;
}

// ---- Decoding ahead ------------------------------------------------------------------

int DecodeStreamToSink(DecodeSink* sink, FileHandle in, uint32_t length, uint32_t bound, int32_t* error) {
  FileHandle file = in;
  uint8_t method;
  Input input{&file, 0, false, nullptr};
  input.worker = true;
  input.error = error;
  int rc = Begin(&file, length, &method, &input.limit, true);
  if (rc >= 0) return rc;
  HeapBlock<> inBuf(InputChunk), outBuf(OutputBlock);
  if (!inBuf || !outBuf) return DecodeNoMemory;
  input.buffer = inBuf.get();
  FileOutput output{InvalidFile, outBuf.get(), nullptr, nullptr, &input, bound, sink};
  rc = DecodeToOutput(method, input, &output, length != 0);
  return rc;
}

int DecodeBlockToSink(DecodeSink* sink, FileHandle in, uint32_t length, uint32_t total, int32_t* error,
                      bool* openFailed) {
  FileHandle file = in;
  *openFailed = true;
  HeapBlock<SolidReader> reader(sizeof(SolidReader));
  if (!reader) return DecodeNoMemory;
  SolidReader& r = *reader.get();
  int rc = OpenSolid(r, &file, 0, length, error);
  *openFailed = rc != DecodeOk;
  uint32_t given = 0;
  while (rc == DecodeOk) {
    if (r.pendingSize == 0) {
      if (r.ended) break;
      rc = SolidPull(r);
      continue;
    }
    uint32_t k = r.pendingSize < total - given ? r.pendingSize : total - given;
    if (k && (rc = sink->put(sink, r.pending, k)) != DecodeOk) break;
    given += k;
    if (k < r.pendingSize) rc = DecodeBadData;  // more than its members hold
    r.pendingSize = 0;
  }
  CloseSolid(r);
  return rc;
}
