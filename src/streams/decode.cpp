// The two stream decoders. Input always comes through ReadData in chunks of at most
// InputChunk bytes, so a stream may run on into the next volume file and the windows
// are served while a large file is decoded. Output can run far ahead of input (bzip2
// writes each block out from memory, up to 900 KB and tens of milliseconds without a
// read), so the file variant also serves them after OutputPumpInterval bytes written
// without a read in between.
#include "streams/decode.h"

#include <bzlib.h>
#include <zlib.h>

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
constexpr uint32_t Unlimited = 0xFFFFFFFF;

// Where a library error happened, the high byte of DecodeErrorCode.
enum : int32_t {
  PlaceZlibInitFile = 0x1000, PlaceZlibFile = 0x1100, PlaceBzipInitFile = 0x2000, PlaceBzipFile = 0x2100,
  PlaceZlibInitMemory = 0x3000, PlaceZlibMemory = 0x3100, PlaceBzipInitMemory = 0x4000, PlaceBzipMemory = 0x4100,
};

void NoteLibraryError(int32_t place, int code) { DecodeErrorCode = place | int32_t(uint8_t(code)); }

// The compressed input of one decode call: the remaining limit and the buffer.
struct Input {
  FileHandle* file;
  uint32_t limit;    // bytes still to be read; Unlimited = until the stream ends
  bool fromData;     // the stream is read from DataHandle (and may cross volumes)
  uint8_t* buffer;
  uint32_t writtenSinceRead = 0;  // output bytes since the last read (or output pump)

  // A page procedure run by the message pump may have stopped the installation and
  // closed DataHandle: the old handle must not be read again.
  bool Stopped() const { return fromData && *file != DataHandle; }

  // Reads the next chunk. 0 = *got bytes are in the buffer (0 = the input is used up);
  // 3 = the read failed.
  int Refill(uint32_t* got) {
    uint32_t chunk = limit < InputChunk ? limit : InputChunk;
    if (limit != Unlimited) limit -= chunk;
    *got = chunk;
    if (chunk == 0) return DecodeOk;
    if (Stopped()) return DecodeReadFailed;
    writtenSinceRead = 0;  // a read serves the windows
    return ReadData(file, buffer, chunk) == 0 ? DecodeOk : DecodeReadFailed;
  }
};

// The output side of the file variant: every filled part is written, counted and
// added to the checksum as it leaves the buffer.
// After OutputPumpInterval bytes without a read the windows are served here; an
// installation stopped meanwhile ends the decode as a failed read, as the next read would.
struct FileOutput {
  FileHandle file;
  uint8_t* buffer;
  uint32_t* count;
  uint32_t* checksum;
  Input* input;

  int Flush(uint32_t n) {
    if (n == 0) return DecodeOk;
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

int MapZlib(int rc) {
  if (rc == Z_OK || rc == Z_STREAM_END) {
    DecodeErrorCode = 0;
    return DecodeOk;
  }
  return rc == Z_MEM_ERROR ? DecodeNoMemory : DecodeBadData;
}

int MapBzip(int rc) {
  if (rc >= BZ_OK && rc <= BZ_STREAM_END) return DecodeOk;  // OK, RUN_OK, FLUSH_OK, FINISH_OK, STREAM_END
  return rc == BZ_MEM_ERROR ? DecodeNoMemory : DecodeBadData;
}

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
    NoteLibraryError(placeInit, rc);
    return MapZlib(rc);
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
    if (rc != Z_OK && rc != Z_STREAM_END) NoteLibraryError(place, rc);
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
  return failure != DecodeOk ? failure : MapZlib(rc);
}

// Both bzip2 variants: the library reports BZ_OK also when it can make no progress
// (no input left, or no room left), so a call that neither takes input nor gives
// output ends the decode as a failure instead of looping.
int BzipDecode(Input& in, FileOutput* out, uint8_t* dest, uint32_t capacity, int32_t placeInit, int32_t place) {
  bz_stream s{};
  s.next_out = reinterpret_cast<char*>(out ? out->buffer : dest);
  s.avail_out = out ? OutputBlock : capacity;
  int rc = BZ2_bzDecompressInit(&s, 0, 0);
  if (rc != BZ_OK) {
    NoteLibraryError(placeInit, rc);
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
    if (rc != BZ_OK && rc != BZ_STREAM_END) NoteLibraryError(place, rc);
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

// Reads the method byte and works out the input limit. 0 = go on with *method set;
// otherwise the result of the whole decode.
int Begin(FileHandle* in, uint32_t length, uint8_t* method, uint32_t* limit) {
  if (ReadData(in, method, 1) != 0) return DecodeBadData;
  if (length != 0) {
    *limit = length - 1;
  } else {
    // Unknown length: the rest of the input file is the limit (the stream's own end
    // stops the decode); a file whose size cannot be had is read without limit.
    uint32_t size = FileSize(*in), at = FileTell(*in);
    *limit = (size == 0xFFFFFFFF || at == 0xFFFFFFFF || at > size) ? Unlimited : size - at;
  }
  if (*limit == 0) return DecodeOk;
  if (*method != MethodZlib && *method != MethodBzip2) return DecodeBadData;
  return -1;
}

}  // namespace

int DecodeStreamToFile(FileHandle out, FileHandle* in, uint32_t length, uint32_t* count, uint32_t* checksum) {
  if (count) *count = 0;
  if (checksum) *checksum = 0;
  uint8_t method;
  Input input{in, 0, *in == DataHandle && DataHandle != InvalidFile, nullptr};
  int rc = Begin(in, length, &method, &input.limit);
  if (rc >= 0) return rc;
  HeapBlock<> inBuf(InputChunk), outBuf(OutputBlock);
  if (!inBuf || !outBuf) return DecodeNoMemory;
  input.buffer = inBuf.get();
  FileOutput output{out, outBuf.get(), count, checksum, &input};
  NoteDecodingOutput(out);
  rc = method == MethodZlib ? ZlibDecode(input, &output, nullptr, 0, PlaceZlibInitFile, PlaceZlibFile)
                            : BzipDecode(input, &output, nullptr, 0, PlaceBzipInitFile, PlaceBzipFile);
  NoteDecodingOutput(InvalidFile);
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
  return method == MethodZlib ? ZlibDecode(input, nullptr, out, capacity, PlaceZlibInitMemory, PlaceZlibMemory)
                              : BzipDecode(input, nullptr, out, capacity, PlaceBzipInitMemory, PlaceBzipMemory);
}
