/*
 * Builds a setup in memory: small encoders turn plain field structs into the little-endian
 * payloads of its records, compressors turn file contents into streams whose first byte names the
 * method, and a layout step joins stub, signature, records and file data into a program file and
 * volumes. Offsets inside a payload count from its start, are patched in once the part they name
 * is appended, and stay zero for an absent part. Failures come back as empty bytes or false, not
 * as exceptions. File data is compressed first, since the layout needs its final size; volume
 * digests come last, over finished volumes.
 */
#include "writer/writer.h"

#include "format/uninstall_log.h"
#include "platform/digest.h"

#ifdef _WIN32
#include "writer/bz2_rename.h"
#endif
#include <bzlib.h>
#include <zlib.h>
#if defined(TARNEL_WRITER_LZMA)
#include <lzma.h>
extern "C" {
#include <Bcj2.h>  // the LZMA SDK's BCJ2 encoder, whose decoder the setup holds
#include <Bra.h>   // the LZMA SDK's x86 branch filter, the one the setup undoes
}
#include <memory>
#endif

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>

#ifdef _WIN32
// The writer's copy of libbzip2 is built without stdio; its internal errors are
// reported here (renamed, see bz2_rename.h) and end in a failed compression.
extern "C" void bz_internal_error(int) {}
#endif

namespace writer {

namespace {

// Low byte first, whatever the byte order of the machine: 0x1234 is written as 34 12.
void PutU16(Bytes& b, uint16_t v) { b.push_back(uint8_t(v)); b.push_back(uint8_t(v >> 8)); }
void PutU32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; i++) b.push_back(uint8_t(v >> (8 * i)));
}
void PutBytes(Bytes& b, const void* p, size_t n) {
  const uint8_t* q = static_cast<const uint8_t*>(p);
  b.insert(b.end(), q, q + n);
}
// The size plus one takes in the terminating zero that c_str() guarantees, so an empty string
// still writes one byte.
void PutText(Bytes& b, const std::string& s) { PutBytes(b, s.c_str(), s.size() + 1); }
// Overwrites four bytes that are already in b and never grows it. The builders reserve a zero
// field, append the part, then patch the field through this.
void SetU32(Bytes& b, size_t at, uint32_t v) { StoreU32(b.data() + at, v); }

// Compresses in one call, into a buffer of the size zlib promises is enough. A level outside 1 to
// 9, zero included, becomes 9. Empty input still gives a non-empty zlib stream, so an empty result
// means failure.
Bytes Zlib(const uint8_t* data, size_t n, int level) {
  uLongf cap = compressBound(uLong(n));
  Bytes out(cap);
  if (compress2(out.data(), &cap, data, uLong(n), level < 1 || level > 9 ? 9 : level) != Z_OK) return {};
  out.resize(cap);
  return out;
}

Bytes Bzip2(const uint8_t* data, size_t n, int level) {
  // Worst case of bzip2: 1% larger plus 600 bytes.
  unsigned cap = unsigned(n + n / 100 + 601);
  // For 1000 bytes of input the room is 1000 + 10 + 601 = 1611 bytes. The library lowers cap to
  // the size it really wrote, which the resize below relies on.
  Bytes out(cap);
  int r = BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(out.data()), &cap,
                                   const_cast<char*>(reinterpret_cast<const char*>(data)), unsigned(n),
                                   level < 1 || level > 9 ? 9 : level, 0, 0);
  if (r != BZ_OK) return {};
  out.resize(cap);
  return out;
}

#if defined(TARNEL_WRITER_LZMA)
// liblzma's options for a preset, with the dictionary no larger than the smallest LZMA2
// size that holds `n` bytes: the setup allocates the dictionary the header names, and a
// larger one finds nothing more. False when the preset is unknown.
bool LzmaOptions(lzma_options_lzma& opt, size_t n, Compression c) {
  // Level 0 is a valid liblzma preset, so unlike the other two methods only a negative level or
  // one above 9 falls back to 9. The function returns true on failure.
  if (lzma_lzma_preset(&opt, uint32_t(c.level < 0 || c.level > 9 ? 9 : c.level) |
                                 (c.extreme ? LZMA_PRESET_EXTREME : 0)))
    return false;
  // Steps through the LZMA2 dictionary sizes until one holds n bytes or reaches the preset's own.
  // With n = 5000 the 4096 bytes of code 0 are too few, and code 1 with 6144 bytes is taken.
  uint8_t code = 0;
  while (code < LzmaDictionaryByteLimit && LzmaDictionarySize(code) < n && LzmaDictionarySize(code) < opt.dict_size)
    ++code;
  // The dictionary is only ever made smaller here; for a large n the preset's size stands.
  if (LzmaDictionarySize(code) < opt.dict_size) opt.dict_size = LzmaDictionarySize(code);
  return true;
}
#endif

}  // namespace

#if defined(TARNEL_WRITER_LZMA)
namespace {

// The literal coding of a piece by its content; each piece starts with a state reset that
// names its own, and the setup's decoder takes any (it allocates for lc + lp = 4). Text
// (nearly all printable ASCII) predicts a byte best from the whole byte before it (lc 4)
// and gains nothing from the position (pb 0); x86 code through the branch filter gains
// from lc 4 too, keeping pb 2 (instructions are not aligned, but their operands often
// are); other data keeps the preset's lc 3, pb 2. On the benchmark payload's headers
// and compiler: 0.4 % and 0.1 % smaller.
void FitLiteralCoding(lzma_options_lzma& opt, const uint8_t* data, size_t n, bool code) {
  size_t text = 0;
  // Tab, line feed and carriage return count as text; bytes from 0x7F up do not, so UTF-8 text
  // with many non-ASCII letters can miss the threshold below.
  for (size_t i = 0; i < n; ++i) text += (data[i] >= 0x20 && data[i] < 0x7F) || data[i] == '\n' || data[i] == '\t' || data[i] == '\r';
  if (code) {
    opt.lc = 4;
    opt.lp = 0;
  } else if (text >= n - n / 20) {
    // At most one byte in twenty may be something else: 1000 bytes need 950 text bytes. Below 20
    // bytes the division gives 0, so a single other byte rules text out.
    opt.lc = 4;
    opt.lp = 0;
    opt.pb = 0;
  }
}

// Whether the stream's bytes go through the x86 filter.
bool FiltersCode(const uint8_t* data, size_t n, Compression c) {
  // branchFilter is the main switch. Under it c.code decides when it is not negative (1 filters,
  // another value does not), and a negative value leaves the choice to the content's headers.
  return c.branchFilter && (c.code >= 0 ? c.code == 1 : LooksLikeX86Code(data, n));
}

// The dictionary a stream of n bytes needs: what its pieces reach at most.
size_t LzmaReach(size_t n) { return n < LzmaReachBytes ? n : LzmaReachBytes; }

// The bytes [from, to) of the stream as the encoder sees them: x86 code through the
// branch filter piece by piece (each piece afresh, its position counted from the
// stream's start, its last bytes left as they are), as the setup undoes it.
Bytes FilteredRange(const uint8_t* data, size_t from, size_t to, bool x86) {
  Bytes b(data + from, data + to);
  if (!x86) return b;
  // Cuts at multiples of LzmaPieceBytes counted from the start of the stream, not from `from`, so
  // a range that begins inside one piece and ends in the next is converted in two runs with a
  // fresh state each.
  for (size_t at = from; at < to;) {
    size_t end = (at / LzmaPieceBytes + 1) * LzmaPieceBytes;
    if (end > to) end = to;
    uint32_t state = Z7_BRANCH_CONV_ST_X86_STATE_INIT_VAL;
    // The filter turns the relative targets of calls and jumps into absolute ones, so it needs the
    // position in the stream; counting from the start of b would give other bytes than the ones
    // the inverse filter expects.
    z7_BranchConvSt_X86_Enc(b.data() + (at - from), end - at, uint32_t(at), &state);
    at = end;
  }
  return b;
}

// BCJ2's four streams of a file (format.h, lzma_bcj2), with the file's bytes they were
// made from.
struct Bcj2Split {
  // Kept so that SplitOf can compare whole contents when it looks for a split, instead of trusting
  // a pointer or a size.
  Bytes source;
  Bytes streams[BCJ2_NUM_STREAMS];  // main, call, jump, range coder
};

// Runs the SDK's encoder over the whole input, enlarging whichever output it reports as full.
// False means it stopped in a state that is neither finished nor a request for room.
bool Bcj2Encode(const uint8_t* data, size_t n, Bcj2Split& s) {
  CBcj2Enc e;
  Bcj2Enc_Init(&e);
  // First guesses, grown when the encoder asks for room (the call and jump streams in
  // steps of 4 bytes).
  size_t room[BCJ2_NUM_STREAMS] = {n + 16, (n / 8 + 16) & ~size_t(3), (n / 8 + 16) & ~size_t(3), n / 32 + 16};
  // With n = 1000 the rooms are 1016 bytes for main, 140 each for call and jump (141 rounded down
  // to a multiple of 4) and 47 for the range coder.
  for (unsigned i = 0; i < BCJ2_NUM_STREAMS; ++i) {
    s.streams[i].resize(room[i]);
    e.bufs[i] = s.streams[i].data();
    e.lims[i] = s.streams[i].data() + s.streams[i].size();
  }
  e.src = data;
  e.srcLim = data + n;
  // All input is handed over at once, so the encoder may flush and end its streams in this same
  // run.
  e.finishMode = BCJ2_ENC_FINISH_MODE_END_STREAM;
  for (;;) {
    Bcj2Enc_Encode(&e);
    if (e.state == BCJ2_ENC_STATE_FINISHED) break;
    // A state below BCJ2_NUM_STREAMS is the index of the stream that has no room left; it indexes
    // streams, bufs and lims alike.
    if (e.state >= BCJ2_NUM_STREAMS) return false;
    Bytes& b = s.streams[e.state];
    // The write position is saved as an offset because the resize may move the buffer and leave
    // the encoder's pointers dangling; both are set again below. Doubling keeps the call and jump
    // sizes multiples of 4.
    size_t at = size_t(e.bufs[e.state] - b.data());
    b.resize(b.size() * 2);
    e.bufs[e.state] = b.data() + at;
    e.lims[e.state] = b.data() + b.size();
  }
  // Drops the unused room, so that each stream's size() is its true length; the piece headers and
  // the side limit are computed from it.
  for (unsigned i = 0; i < BCJ2_NUM_STREAMS; ++i) s.streams[i].resize(size_t(e.bufs[i] - s.streams[i].data()));
  return true;
}

// The split of the stream whose header or pieces are being made: each of them needs it (a
// piece its part of the main stream, the first piece also the side streams), so the
// latest splits are kept, found again by the content, and each made once while the parts
// of a stream start on several cores together. Several: the independent pieces of one
// file (StreamPieces) are streams of their own, compressed at the same time.
std::shared_ptr<const Bcj2Split> SplitOf(const uint8_t* data, size_t n) {
  constexpr size_t Kept = 8;
  static std::mutex lock;
  static std::shared_ptr<const Bcj2Split> kept[Kept];
  static size_t next = 0;
  // Held through the encoding too: a second thread asking for the same stream waits and then finds
  // it in the list. The price is that splits of different streams are also made one after another.
  std::lock_guard<std::mutex> hold(lock);
  // The sizes are compared first, so memcmp never reads past the shorter content. The shared
  // pointer returned keeps a split alive for its user even after its slot is taken by another.
  for (const auto& k : kept)
    if (k && k->source.size() == n && memcmp(k->source.data(), data, n) == 0) return k;
  auto s = std::make_shared<Bcj2Split>();
  s->source.assign(data, data + n);
  // A failure is not remembered: the next call for the same content encodes again. The null result
  // makes Bcj2For fall back to the ordinary pieces.
  if (!Bcj2Encode(data, n, *s)) return nullptr;
  // The slots are reused in a ring, the oldest entry giving way first; the ninth different stream
  // replaces the first.
  kept[next] = s;
  next = (next + 1) % Kept;
  return s;
}

// The pieces of an LZMA stream of n bytes: one per LzmaPieceBytes.
size_t PieceCount(size_t n) { return n == 0 ? 1 : (n + LzmaPieceBytes - 1) / LzmaPieceBytes; }

// Whether a stream goes through BCJ2: x86 code when asked, with side streams the setup
// holds (LzmaBcj2SideLimit) and a main stream of at least a byte per piece.
std::shared_ptr<const Bcj2Split> Bcj2For(const uint8_t* data, size_t n, Compression c) {
  // LzmaHeader and LzmaPiece each ask this on their own and have to get the same answer, so it may
  // depend on nothing but the content and the settings. Null means the ordinary layout, where the
  // x86 filter can still apply.
  if (!c.bcj2 || n == 0 || !FiltersCode(data, n, c)) return nullptr;
  auto s = SplitOf(data, n);
  if (!s) return nullptr;
  size_t side = s->streams[BCJ2_STREAM_CALL].size() + s->streams[BCJ2_STREAM_JUMP].size() +
                s->streams[BCJ2_STREAM_RC].size();
  // A main stream shorter than the number of pieces would leave a piece empty, and RawLzma2
  // without its end byte gives nothing for empty input, which counts as a failure.
  if (side > LzmaBcj2SideLimit || s->streams[BCJ2_STREAM_MAIN].size() < PieceCount(n)) return nullptr;
  return s;
}

// Raw LZMA2 of data, the end byte kept or not; empty on a failure.
Bytes RawLzma2(const uint8_t* data, size_t n, lzma_options_lzma& opt, bool end) {
  // liblzma reads the filter chain up to the entry with LZMA_VLI_UNKNOWN, so this last entry must
  // stay.
  lzma_filter filters[2] = {{LZMA_FILTER_LZMA2, &opt}, {LZMA_VLI_UNKNOWN, nullptr}};
  Bytes out(lzma_stream_buffer_bound(n));
  size_t at = 0;
  // An LZMA2 stream ends in a zero control byte. Checking it here proves that the byte cut off
  // below is the end mark and not data.
  if (lzma_raw_buffer_encode(filters, nullptr, data, n, out.data(), &at, out.size()) != LZMA_OK || at == 0 ||
      out[at - 1] != 0)
    return {};
  // With the end byte kept, empty input gives that one byte, so an empty side stream is still told
  // from a failure. Without it, several results can be put one after another and read as a single
  // LZMA2 stream.
  out.resize(end ? at : at - 1);
  return out;
}

// Piece k of a BCJ2 stream: its share of the main stream (the pieces cut it into equal
// parts), primed with the main stream before it as the other pieces are; the first piece
// starts with the side streams' sizes and the side streams themselves.
Bytes Bcj2Piece(const Bcj2Split& s, size_t n, Compression c, size_t k) {
  const Bytes& main = s.streams[BCJ2_STREAM_MAIN];
  size_t count = PieceCount(n);
  // Cutting at size * k / count leaves neither gap nor overlap: 10 bytes in 3 pieces give 0 to 3,
  // 3 to 6 and 6 to 10. The count comes from the original size n, so callers use the same piece
  // numbers with and without BCJ2.
  size_t from = main.size() * k / count, to = main.size() * (k + 1) / count;
  lzma_options_lzma opt;
  // Sized by the original n, not by the main stream, because LzmaHeader names the dictionary from
  // the same LzmaReach(n) and the two must agree.
  if (!LzmaOptions(opt, LzmaReach(n), c)) return {};
  Bytes out;
  if (k == 0) {
    // The three sizes go first, since the side streams after them carry no lengths of their own.
    out.resize(lzma_bcj2::HeaderSize);
    StoreU32(out.data() + lzma_bcj2::CallSize, uint32_t(s.streams[BCJ2_STREAM_CALL].size()));
    StoreU32(out.data() + lzma_bcj2::JumpSize, uint32_t(s.streams[BCJ2_STREAM_JUMP].size()));
    StoreU32(out.data() + lzma_bcj2::CoderSize, uint32_t(s.streams[BCJ2_STREAM_RC].size()));
    // Branch targets: whole 32-bit numbers, the literal alone says nothing (lc 0), its
    // place in the number much (lp 2).
    for (unsigned i : {BCJ2_STREAM_CALL, BCJ2_STREAM_JUMP}) {
      // A copy made before the literal coding and the preset dictionary are set below, so the side
      // streams are coded without any primer and leave opt unchanged for the main stream.
      lzma_options_lzma side = opt;
      side.lc = 0;
      side.lp = 2;
      side.pb = 2;
      // The end byte stays here: each side stream is a complete LZMA2 stream, unlike the pieces of
      // the main one.
      Bytes z = RawLzma2(s.streams[i].data(), s.streams[i].size(), side, true);
      if (z.empty()) return {};
      out.insert(out.end(), z.begin(), z.end());
    }
    // Stored as it is: range coder output is already entropy coded and a second pass would gain
    // nothing.
    out.insert(out.end(), s.streams[BCJ2_STREAM_RC].begin(), s.streams[BCJ2_STREAM_RC].end());
  }
  // A piece may refer back to at most LzmaPrimeBytes before it, fewer near the start of the
  // stream, and none for the first piece. More than the dictionary holds could not be reached.
  size_t prime = from < LzmaPrimeBytes ? from : LzmaPrimeBytes;
  if (prime > opt.dict_size) prime = opt.dict_size;
  FitLiteralCoding(opt, main.data() + from, to - from, true);
  if (prime) {
    // Points straight into the split's main stream, which the caller's shared pointer keeps alive
    // until the encoding is done.
    opt.preset_dict = main.data() + from - prime;
    opt.preset_dict_size = uint32_t(prime);
  }
  // Without the end byte, since the next piece follows; LzmaJoin writes the single end byte of the
  // whole stream.
  Bytes z = RawLzma2(main.data() + from, to - from, opt, false);
  if (z.empty()) return {};
  out.insert(out.end(), z.begin(), z.end());
  return out;
}

}  // namespace

// The method byte and the LZMA header that go before the pieces. It depends only on the content
// and the settings, so it can be made before, after or beside the pieces. Empty on a failure.
Bytes LzmaHeader(const uint8_t* data, size_t n, Compression c) {
  lzma_options_lzma opt;
  if (!LzmaOptions(opt, LzmaReach(n), c)) return {};
  lzma_filter f = {LZMA_FILTER_LZMA2, &opt};
  uint8_t prop = 0;
  // The header holds the dictionary as one LZMA2 property byte. If that byte does not stand for
  // exactly the size the pieces are encoded with, the header is refused.
  if (lzma_properties_encode(&f, &prop) != LZMA_OK || LzmaDictionarySize(prop) != opt.dict_size) return {};
  Bytes h(1 + lzma_header::HeaderSize);
  bool bcj2 = Bcj2For(data, n, c) != nullptr;
  h[0] = MethodLzma;
  h[1 + lzma_header::Flags] = bcj2 ? LzmaBcj2 : FiltersCode(data, n, c) ? LzmaX86Filter : 0;
  h[1 + lzma_header::DictionaryByte] = prop;
  // Zero for a stream in one piece, which includes one of exactly LzmaPieceBytes. BCJ2 streams
  // also carry zero, because their pieces are shares of the main stream and not fixed spans of the
  // file.
  h[1 + lzma_header::PieceShift] = n > LzmaPieceBytes && !bcj2 ? LzmaPieceBits : 0;
  return h;
}

// Encodes piece k from the whole stream, not from earlier pieces' output, so the pieces can be
// made in any order or at the same time. k * LzmaPieceBytes must be below n, or the length
// computed below would wrap.
Bytes LzmaPiece(const uint8_t* data, size_t n, Compression c, size_t k) {
  if (auto split = Bcj2For(data, n, c)) return Bcj2Piece(*split, n, c, k);
  size_t from = k * LzmaPieceBytes, len = n - from < LzmaPieceBytes ? n - from : LzmaPieceBytes;
  size_t prime = from < LzmaPrimeBytes ? from : LzmaPrimeBytes;
  lzma_options_lzma opt;
  if (!LzmaOptions(opt, LzmaReach(n), c)) return {};
  if (prime > opt.dict_size) prime = opt.dict_size;  // all of it is used: the positions stay aligned
  // Judged on the whole stream, not on this piece: the header has one filter flag for all pieces,
  // and only the first piece holds the executable's headers.
  bool code = FiltersCode(data, n, c);
  FitLiteralCoding(opt, data + from, len, code);
  // Holds the priming bytes followed by the piece, both filtered, so matches into the priming
  // bytes compare filtered code with filtered code.
  Bytes in = FilteredRange(data, from - prime, from + len, code);
  if (prime) {
    // opt now points into `in`, which therefore has to live until the encoding below is finished.
    opt.preset_dict = in.data();
    opt.preset_dict_size = uint32_t(prime);
  }
  lzma_filter filters[2] = {{LZMA_FILTER_LZMA2, &opt}, {LZMA_VLI_UNKNOWN, nullptr}};
  Bytes out(lzma_stream_buffer_bound(len));
  size_t at = 0;
  if (lzma_raw_buffer_encode(filters, nullptr, in.data() + prime, len, out.data(), &at, out.size()) != LZMA_OK ||
      at == 0 || out[at - 1] != 0)
    return {};
  out.resize(at - 1);  // without the end byte: the next piece, or the stream's end, follows
  return out;
}

// The pieces must come in stream order. One empty piece marks a failed encoding and makes the
// whole result empty, so a stream with a hole is never returned.
Bytes LzmaJoin(Bytes header, const std::vector<Bytes>& pieces) {
  for (const Bytes& p : pieces) {
    if (p.empty()) return {};
    PutBytes(header, p.data(), p.size());
  }
  header.push_back(0);  // the LZMA2 end
  return header;
}
#else
// Built without LZMA, the three functions return the same empty result as a failed compression, so
// callers need no test of their own.
Bytes LzmaHeader(const uint8_t*, size_t, Compression) { return {}; }
Bytes LzmaPiece(const uint8_t*, size_t, Compression, size_t) { return {}; }
Bytes LzmaJoin(Bytes, const std::vector<Bytes>&) { return {}; }
#endif

// For each item the number of its pieces, then packed and unpacked size of each. An item without
// pieces still writes a zero count, which keeps the entries in step with the items.
Bytes BuildStreamPieces(const std::vector<PieceSizes>& items) {
  Bytes b;
  for (const PieceSizes& t : items) {
    PutU32(b, uint32_t(t.size()));
    for (const auto& [packed, unpacked] : t) {
      PutU32(b, packed);
      PutU32(b, unpacked);
    }
  }
  return b;
}

// Looks only at the headers of Windows and ELF executables, never at the instructions; raw code
// without such a header gives false.
bool LooksLikeX86Code(const uint8_t* data, size_t n) {
  constexpr uint16_t PeI386 = 0x014C, PeAmd64 = 0x8664, ElfI386 = 3, ElfX86_64 = 62;
  if (n >= 0x40 && data[0] == 'M' && data[1] == 'Z') {
    // An MZ file holds the offset of its PE header at 0x3C, and the 0x40 bytes required above
    // cover that field.
    uint32_t pe = LoadU32(data + 0x3C);
    // Six bytes are read at pe: the signature and the machine. n is at least 64 here, so n - 6
    // cannot wrap; a file of 64 bytes allows offsets up to 58.
    if (pe > n - 6 || memcmp(data + pe, "PE\0\0", 4) != 0) return false;
    uint16_t machine = LoadU16(data + pe + 4);
    return machine == PeI386 || machine == PeAmd64;
  }
  // The machine field lies at bytes 18 and 19, hence the 20 bytes. Big-endian files are passed
  // over, as the field would read with its bytes swapped.
  if (n >= 20 && memcmp(data, "\x7F" "ELF", 4) == 0 && data[5] == 1) {  // little-endian
    uint16_t machine = LoadU16(data + 18);
    return machine == ElfI386 || machine == ElfX86_64;
  }
  return false;
}

// Gives the method byte followed by the packed data, or nothing on a failure. Method::Stored has
// no stream form and also gives nothing, which is why the file data functions replace it first.
Bytes CompressStream(const uint8_t* data, size_t n, Compression c) {
  Bytes body;
  if (c.method == Method::Zlib) body = Zlib(data, n, c.level);
  else if (c.method == Method::Bzip2) body = Bzip2(data, n, c.level);
#if defined(TARNEL_WRITER_LZMA)
  else if (c.method == Method::Lzma) {
    std::vector<Bytes> pieces;
    for (size_t k = 0; k * LzmaPieceBytes < n; ++k) pieces.push_back(LzmaPiece(data, n, c, k));
    // Empty input runs the loop above zero times and gets MethodOnlyStream instead of a header
    // with no pieces.
    return n == 0 ? MethodOnlyStream(Method::Lzma) : LzmaJoin(LzmaHeader(data, n, c), pieces);
  }
#endif
  else return {};
  if (body.empty()) return {};
  Bytes out;
  out.reserve(body.size() + 1);
  out.push_back(uint8_t(c.method));
  PutBytes(out, body.data(), body.size());
  return out;
}

// ---- Streams fed in parts -------------------------------------------------------------

struct StreamCompressor::State {
  // Zeroed, so that zlib, and bzip2 below, see null allocator pointers and use their default ones.
  z_stream z{};
  bz_stream bz{};
#if defined(TARNEL_WRITER_LZMA)
  lzma_stream lz = LZMA_STREAM_INIT;
#endif
  // Set only when the library's initialisation succeeded; the destructor ends the library's stream
  // only then.
  bool started = false;
  Bytes room;  // the library's output, before it is appended
};

// A constructor cannot return an error, so a failed start is kept in failed_ and comes out of the
// first Add or Finish. The method byte, and for LZMA the header, are put in out_ before any data.
StreamCompressor::StreamCompressor(Compression c) : c_(c), state_(new State) {
  if (c_.method == Method::Stored) c_.method = Method::Zlib;  // file data is always a stream
  out_.push_back(uint8_t(c_.method));
  int level = c_.level < 1 || c_.level > 9 ? 9 : c_.level;
  if (c_.method == Method::Zlib) {
    failed_ = deflateInit(&state_->z, level) != Z_OK;
  } else if (c_.method == Method::Bzip2) {
    failed_ = BZ2_bzCompressInit(&state_->bz, level, 0, 0) != BZ_OK;
#if defined(TARNEL_WRITER_LZMA)
  } else if (c_.method == Method::Lzma) {
    lzma_options_lzma opt;
    lzma_filter filters[2] = {{LZMA_FILTER_LZMA2, &opt}, {LZMA_VLI_UNKNOWN, nullptr}};
    uint8_t prop = 0;
    // The total length is not known yet, so the dictionary is sized for LzmaReachBytes, the most
    // that LzmaReach allows for any stream.
    failed_ = !LzmaOptions(opt, LzmaReachBytes, c_) || lzma_properties_encode(filters, &prop) != LZMA_OK ||
              lzma_raw_encoder(&state_->lz, filters) != LZMA_OK;
    out_.push_back(0);     // flags: no branch filter
    out_.push_back(prop);  // the dictionary
    out_.push_back(0);     // one piece
#endif
  } else {
    failed_ = true;
  }
  state_->started = !failed_;
}

StreamCompressor::~StreamCompressor() {
  if (state_->started) {
    if (c_.method == Method::Zlib) deflateEnd(&state_->z);
    if (c_.method == Method::Bzip2) BZ2_bzCompressEnd(&state_->bz);
#if defined(TARNEL_WRITER_LZMA)
    if (c_.method == Method::Lzma) lzma_end(&state_->lz);
#endif
  }
  delete state_;
}

// Feeds n bytes to the library and appends all it gives back to out_. Each turn reads the
// remaining input and the output made from the library's struct, so a full buffer just means
// another turn. With finish it runs until the library reports the end of the stream.
bool StreamCompressor::Run(const uint8_t* data, size_t n, bool finish) {
  constexpr size_t Step = 1 << 20;  // output room per call
  state_->room.resize(Step);
  uint8_t* room = state_->room.data();
  for (;;) {
    size_t made = 0;
    bool done = false;
    if (c_.method == Method::Zlib) {
      z_stream& z = state_->z;
      z.next_in = const_cast<uint8_t*>(data);
      z.avail_in = uInt(n);
      z.next_out = room;
      z.avail_out = uInt(Step);
      int r = deflate(&z, finish ? Z_FINISH : Z_NO_FLUSH);
      // Z_BUF_ERROR only says that no progress was possible, as happens when the last call filled
      // the buffer exactly and nothing was left over; it must not count as a failure.
      if (r != Z_OK && r != Z_STREAM_END && r != Z_BUF_ERROR) return false;
      made = Step - z.avail_out;
      data = z.next_in;
      n = z.avail_in;
      // A completely full buffer may mean that more output is waiting, so running out of input is
      // not enough: there must be room left as well.
      done = finish ? r == Z_STREAM_END : n == 0 && z.avail_out != 0;
    } else if (c_.method == Method::Bzip2) {
      bz_stream& bz = state_->bz;
      bz.next_in = reinterpret_cast<char*>(const_cast<uint8_t*>(data));
      bz.avail_in = unsigned(n);
      bz.next_out = reinterpret_cast<char*>(room);
      bz.avail_out = unsigned(Step);
      int r = BZ2_bzCompress(&bz, finish ? BZ_FINISH : BZ_RUN);
      if (r != BZ_RUN_OK && r != BZ_FINISH_OK && r != BZ_STREAM_END) return false;
      made = Step - bz.avail_out;
      data = reinterpret_cast<const uint8_t*>(bz.next_in);
      n = bz.avail_in;
      // While running, bzip2 is done once the input is taken; output it still holds comes with a
      // later call or with the finish.
      done = finish ? r == BZ_STREAM_END : n == 0;
#if defined(TARNEL_WRITER_LZMA)
    } else if (c_.method == Method::Lzma) {
      lzma_stream& lz = state_->lz;
      lz.next_in = data;
      lz.avail_in = n;
      lz.next_out = room;
      lz.avail_out = Step;
      lzma_ret r = lzma_code(&lz, finish ? LZMA_FINISH : LZMA_RUN);
      if (r != LZMA_OK && r != LZMA_STREAM_END) return false;
      made = Step - lz.avail_out;
      data = lz.next_in;
      n = lz.avail_in;
      // Stopping at the first call that leaves room matters: liblzma answers a second call in a
      // row without progress with LZMA_BUF_ERROR, which is a failure above.
      done = finish ? r == LZMA_STREAM_END : n == 0 && lz.avail_out != 0;
#endif
    } else {
      return false;
    }
    PutBytes(out_, room, made);
    if (done) return true;
  }
}

// Parts of 1 MiB keep each length within the 32-bit counters of zlib and bzip2. The first failure
// stops the loop and makes every later call return false.
bool StreamCompressor::Add(const uint8_t* data, size_t n) {
  constexpr size_t Part = 1 << 20;
  for (size_t at = 0; at < n && !failed_; at += Part) failed_ = !Run(data + at, n - at < Part ? n - at : Part, false);
  return !failed_;
}

// Has to be the last call: it writes the end of the stream, after which no more data can be added.
bool StreamCompressor::Finish() {
  if (!failed_) failed_ = !Run(nullptr, 0, true);
  return !failed_;
}

// Writes the header (tag, flags, a zero byte, payload length) and the payload. A failed
// compression leaves only the four-byte size as payload, which LayOutPieces recognises by the
// record's length.
Bytes EncodeRecord(const Record& r) {
  Bytes payload;
  uint8_t flags = 0;
  if (r.asIs) {
    // An asIs record brings its payload and flags ready made; in the other two cases r.flags is
    // ignored and the flags follow from the compression.
    payload = r.payload;
    flags = r.flags;
  } else if (r.compression.method != Method::Stored) {
    flags = RecordCompressed;
    PutU32(payload, uint32_t(r.payload.size()));
    Bytes s = CompressStream(r.payload.data(), r.payload.size(), r.compression);
    PutBytes(payload, s.data(), s.size());
  } else {
    payload = r.payload;
  }
  Bytes out;
  out.reserve(payload.size() + sizeof(RecordHeader));
  PutU16(out, r.tag);
  out.push_back(flags);
  out.push_back(0);
  PutU32(out, uint32_t(payload.size()));
  PutBytes(out, payload.data(), payload.size());
  return out;
}

// Wraps a stream that was compressed beforehand, in the layout EncodeRecord gives when it
// compresses: the unpacked size, then the stream. asIs keeps it from being compressed a second
// time.
Record MakeCompressedRecord(uint16_t tag, uint32_t uncompressedSize, const Bytes& stream) {
  Record r;
  r.tag = tag;
  r.asIs = true;
  r.flags = RecordCompressed;
  PutU32(r.payload, uncompressedSize);
  PutBytes(r.payload, stream.data(), stream.size());
  return r;
}

// ---- Fonts -----------------------------------------------------------------------

void MakeLogFont(uint8_t (&out)[LogFontSize], const char* face, int32_t height, int32_t weight, bool italic,
                 bool underline, uint8_t charset) {
  // Clears the fields not set below (width, escapement, orientation and others) and the tail of
  // the face name, which ends a short name with a zero.
  memset(out, 0, LogFontSize);
  memcpy(out + 0, &height, 4);   // lfHeight
  memcpy(out + 16, &weight, 4);  // lfWeight
  out[20] = italic ? 1 : 0;      // lfItalic
  out[21] = underline ? 1 : 0;   // lfUnderline
  out[23] = charset;             // lfCharSet
  size_t n = strlen(face);       // lfFaceName
  // A longer face name is cut at LogFontFaceLimit without notice.
  memcpy(out + 28, face, n < LogFontFaceLimit ? n : LogFontFaceLimit);
}

// ---- SetupInfo -------------------------------------------------------------------

Bytes SetupInfoFixed(const SetupInfoFields& s) {
  // Starts as zeros, so the tables this function does not know about read as absent until
  // BuildSetupInfo fills in their offsets.
  Bytes b(setup_info::FixedSize, 0);
  SetU32(b, setup_info::Flags, s.setupFlags);
  SetU32(b, setup_info::BackColour, s.backColour);
  SetU32(b, setup_info::GradientBottom, s.gradientBottom);
  SetU32(b, setup_info::FrameWidth, uint32_t(s.frameWidth));
  SetU32(b, setup_info::FrameHeight, uint32_t(s.frameHeight));
  SetU32(b, setup_info::Flags2, s.setupFlags2);
  memcpy(b.data() + setup_info::DialogFont, s.dialogFont, LogFontSize);
  SetU32(b, setup_info::NavColour, s.navColour);
  SetU32(b, setup_info::NavHeight, uint32_t(s.navHeight));
  return b;
}

Bytes BuildSetupInfo(const SetupInfoFields& s) {
  Bytes b = SetupInfoFixed(s);
  for (uint32_t i = 0; i < setup_info::PageLookSlots; i++) {
    if (s.pageLooks[i].empty()) continue;
    // The offset is taken before the bytes are appended, so the size of b at this moment is where
    // the page look starts. An empty page look was skipped and keeps offset zero.
    SetU32(b, setup_info::PageLooks + 4 * i, uint32_t(b.size()));
    PutBytes(b, s.pageLooks[i].data(), s.pageLooks[i].size());
  }
  if (!s.navControls.empty()) {
    // navControls holds finished rows, not structs, so the count is its byte length divided by the
    // size of one ControlEntry.
    SetU32(b, setup_info::NavControlCount, uint32_t(s.navControls.size() / sizeof(ControlEntry)));
    SetU32(b, setup_info::NavControlTable, uint32_t(b.size()));
    PutBytes(b, s.navControls.data(), s.navControls.size());
  }
  return b;
}

// Each row takes 32 bytes: two 16-bit numbers, three 32-bit ones and four coordinates. A negative
// coordinate is stored as two's complement.
Bytes EncodeControls(const std::vector<ControlFields>& rows) {
  Bytes b;
  for (const ControlFields& c : rows) {
    PutU16(b, c.kind);
    PutU16(b, c.id);
    PutU32(b, c.style);
    PutU32(b, c.exStyle);
    PutU32(b, c.flags);
    PutU32(b, uint32_t(c.left));
    PutU32(b, uint32_t(c.top));
    PutU32(b, uint32_t(c.right));
    PutU32(b, uint32_t(c.bottom));
  }
  return b;
}

Bytes BuildPageLook(const PageLookFields& p) {
  Bytes b;
  // The order of these writes has to follow the PageLook struct, since the table offsets are
  // patched below through offsetof.
  PutU32(b, p.flags);
  PutU32(b, p.pageBack);
  PutU32(b, p.pageText);
  PutU32(b, p.editBack);
  PutU32(b, uint32_t(p.sideWidth));
  PutU32(b, p.sideColour);
  PutU32(b, uint32_t(p.sideImage));
  PutU32(b, uint32_t(p.headerHeight));
  PutU32(b, p.headerColour);
  PutU32(b, p.headerText);
  PutU32(b, uint32_t(p.headerImage));
  PutU16(b, uint16_t(p.pageControls.size()));
  PutU16(b, uint16_t(p.headerControls.size()));
  PutU32(b, 0);  // page table offset, below
  PutU32(b, 0);  // header table offset
  if (!p.pageControls.empty()) {
    // The fixed part is 44 + 4 + 8 = 56 bytes, so the page table starts at 56; with two page
    // controls of 32 bytes the header table starts at 120.
    SetU32(b, offsetof(PageLook, pageControlTable), uint32_t(b.size()));
    Bytes t = EncodeControls(p.pageControls);
    PutBytes(b, t.data(), t.size());
  }
  if (!p.headerControls.empty()) {
    SetU32(b, offsetof(PageLook, headerControlTable), uint32_t(b.size()));
    Bytes t = EncodeControls(p.headerControls);
    PutBytes(b, t.data(), t.size());
  }
  return b;
}

// ---- LanguageBlock -----------------------------------------------------------------

Bytes BuildLanguageBlock(const LanguageFields& l) {
  namespace lb = language_block;
  Bytes b(lb::FixedSize, 0);
  StoreU16(b.data() + lb::LanguageFlags, l.languageFlags);
  SetU32(b, lb::WizardFlags, l.wizardFlags);
  SetU32(b, lb::FolderRegistryRoot, l.folderRegistryRoot);
  const size_t most = lb::PageSequenceSize - 1;  // before PageSequenceEnd
  // A longer page sequence is cut so that the end mark below still fits inside the fixed field.
  size_t n = l.pageSequence.size() < most ? l.pageSequence.size() : most;
  for (size_t i = 0; i < n; i++) b[lb::PageSequence + i] = l.pageSequence[i];
  b[lb::PageSequence + n] = PageSequenceEnd;

  const std::pair<uint32_t, const std::optional<std::string>*> texts[] = {
      {lb::ProductName, &l.productName},         {lb::LanguageName, &l.languageName},
      {lb::FolderRegistryKey, &l.folderRegistryKey}, {lb::FolderRegistryValue, &l.folderRegistryValue},
      {lb::DefaultFolder, &l.defaultFolder},     {lb::FolderIniFile, &l.folderIniFile},
      {lb::FolderIniSection, &l.folderIniSection}, {lb::FolderIniKey, &l.folderIniKey},
  };
  for (const auto& [field, text] : texts) {
    // An unset text keeps offset zero, while a text that is set but empty gets an offset and a
    // single zero byte; a reader can tell the two apart.
    if (!*text) continue;
    SetU32(b, field, uint32_t(b.size()));
    PutText(b, **text);
  }
  for (uint32_t g = 0; g < lb::StringGroupCount; g++) {
    if (!l.groups[g]) continue;
    SetU32(b, lb::StringGroups + 4 * g, uint32_t(b.size()));
    // The group's offset leads to this count, and the strings follow it, each ended by a zero.
    PutU16(b, uint16_t(l.groups[g]->size()));
    for (const std::string& s : *l.groups[g]) PutText(b, s);
  }
  return b;
}

// ---- ItemTable -----------------------------------------------------------------------

bool NeedsLargePart(const ItemFields& item) {
  // Combining the three numbers with OR and shifting once shows whether any of them needs more
  // than 32 bits. An item already marked LargeItem keeps the large part even when its numbers are
  // small.
  return (item.extraFlags & LargeItem) || ((item.fileSize | item.dataOffset | item.dataLength) >> 32) != 0;
}

Bytes EncodeItem(const ItemFields& item) {
  // The caller's HasFileTimes bit is dropped and derived from item.times, so the flag cannot
  // disagree with the bytes that follow.
  uint32_t flags = item.flags & ~uint32_t(HasFileTimes);
  if (item.times) flags |= HasFileTimes;
  const bool large = NeedsLargePart(item);
  Bytes b;
  PutU32(b, 0);  // entrySize, below
  PutU16(b, item.status);
  PutU16(b, item.iconIndex);
  PutU32(b, flags);
  PutU32(b, item.extraFlags | (large ? uint32_t(LargeItem) : 0));
  PutU32(b, item.folderKind);
  PutU32(b, item.checksum);
  PutU32(b, uint32_t(item.fileSize));
  PutU32(b, uint32_t(item.dataOffset));
  PutU32(b, uint32_t(item.dataLength));
  PutU32(b, 0);  // heldPath
  if (flags & (CompareVersion | CompareLanguage)) {
    // The flags alone decide whether the block is there. If they ask for a comparison and no
    // version was given, a default block holds the place so that the fields after it do not shift.
    VersionBlock v = item.version.value_or(VersionBlock{});
    PutBytes(b, &v, sizeof v);
  }
  if (item.times) PutBytes(b, &*item.times, sizeof(FileTimes));
  // Only a custom folder needs all the strings; for other folder kinds the list stops before
  // ItemFolderPath.
  int strings = item.folderKind == FolderCustom ? ItemStringCount : ItemFolderPath;
  for (int i = 0; i < strings; i++) PutText(b, item.strings[i]);
  b.insert(b.end(), item.padding, 0);
  // The high halves come last, after the padding, so they are the final 12 bytes of the entry and
  // the earlier fields lie the same in both forms.
  if (large) {
    PutU32(b, uint32_t(item.fileSize >> 32));
    PutU32(b, uint32_t(item.dataOffset >> 32));
    PutU32(b, uint32_t(item.dataLength >> 32));
  }
  // The entry size counts itself and everything after it, which lets a reader step from one entry
  // to the next without knowing its optional parts.
  SetU32(b, 0, uint32_t(b.size()));
  return b;
}

Bytes BuildItemTable(const std::vector<ItemFields>& items) {
  Bytes b;
  PutU32(b, uint32_t(items.size()));
  for (const ItemFields& i : items) {
    Bytes e = EncodeItem(i);
    PutBytes(b, e.data(), e.size());
  }
  return b;
}

// Packs several files into one stream. contents[k] belongs to items[k], and both lists must have
// the same length and order. The items are changed in place, through the pointers.
void AppendSolidBlock(Bytes& fileData, const std::vector<ItemFields*>& items, const std::vector<Bytes>& contents,
                      Compression c) {
  Bytes joined;
  for (size_t k = 0; k < items.size(); ++k) {
    const Bytes& b = contents[k];
    items[k]->checksum = Checksum(b.data(), b.size());
    items[k]->fileSize = uint32_t(b.size());
    joined.insert(joined.end(), b.begin(), b.end());
  }
  if (c.method == Method::Stored) c.method = Method::Zlib;  // file data is always a stream
  Bytes s = CompressStream(joined, c);
  // All members name the same stream. A member's place in the unpacked data is not stored; it
  // follows from the sizes of the members before it, so the order has to be kept.
  for (ItemFields* item : items) {
    item->dataOffset = fileData.size();
    item->dataLength = s.size();
    item->extraFlags |= SolidMember;
  }
  fileData.insert(fileData.end(), s.begin(), s.end());
}

// Rotates the sum left by one bit before adding each byte, which makes it depend on the order:
// bytes 1, 2 give 1 and then 2 + 2 = 4, while 2, 1 give 2 and then 4 + 1 = 5.
uint32_t Checksum(const uint8_t* data, size_t n) {
  uint32_t c = 0;
  for (size_t i = 0; i < n; i++) c = ((c << 1) | (c >> 31)) + data[i];
  return c;
}

// Size and checksum describe the unpacked content, offset and length the packed stream at the end
// of fileData. If the compression fails nothing is appended and dataLength is 0.
void AppendFileData(Bytes& fileData, ItemFields& item, const uint8_t* content, size_t n, Compression c) {
  if (c.method == Method::Stored) c.method = Method::Zlib;  // file data is always a stream
  Bytes s = CompressStream(content, n, c);
  item.checksum = Checksum(content, n);
  item.fileSize = n;
  item.dataOffset = fileData.size();
  item.dataLength = s.size();
  PutBytes(fileData, s.data(), s.size());
}

// ---- Pictures, title, preview, resolution list ----------------------------------------

// The rows of pictures per scale, laid out from `rows` on: each row's picture goes at the
// end of b, and its row names where.
static void FillScaleRows(Bytes& b, size_t rows, const std::vector<ScaledImage>& scaled) {
  // The caller must have reserved the rows already; only the pictures are appended here, and the
  // offsets count from the start of b.
  for (size_t i = 0; i < scaled.size(); i++) {
    size_t row = rows + image_table::ScaleRowSize * i;
    SetU32(b, row + image_table::RowImage, scaled[i].image);
    SetU32(b, row + image_table::RowDpi, scaled[i].dpi);
    SetU32(b, row + image_table::RowOffset, uint32_t(b.size()));
    PutBytes(b, scaled[i].packedDib.data(), scaled[i].packedDib.size());
  }
}

Bytes BuildImageTable(const std::vector<Bytes>& packedDibs, const std::vector<ScaledImage>& scaled) {
  Bytes b;
  PutU32(b, uint32_t(packedDibs.size()));
  size_t offsets = b.size();
  // One offset per picture, zero for an empty one, so picture numbers stay valid when some are
  // missing. Two pictures without scaled ones take 4 + 8 bytes, and the first picture starts at
  // 12.
  b.insert(b.end(), 4 * packedDibs.size(), 0);
  size_t rows = 0;
  if (!scaled.empty()) {
    // The mark and the scaled rows are written only when there are any; a plain table has its
    // first picture directly after the offsets.
    PutU32(b, image_table::ScaleSetMark);
    PutU32(b, uint32_t(scaled.size()));
    rows = b.size();
    b.insert(b.end(), image_table::ScaleRowSize * scaled.size(), 0);
  }
  for (size_t i = 0; i < packedDibs.size(); i++) {
    if (packedDibs[i].empty()) continue;
    SetU32(b, offsets + 4 * i, uint32_t(b.size()));
    PutBytes(b, packedDibs[i].data(), packedDibs[i].size());
  }
  FillScaleRows(b, rows, scaled);
  return b;
}

Bytes BuildBackgroundScales(const std::vector<ScaledImage>& scaled) {
  Bytes b;
  PutU32(b, uint32_t(scaled.size()));
  size_t rows = b.size();
  b.insert(b.end(), image_table::ScaleRowSize * scaled.size(), 0);
  FillScaleRows(b, rows, scaled);
  return b;
}

Bytes BitmapFileFromDib(const Bytes& packedDib) {
  Bytes b;
  uint32_t bits = BitmapFileHeaderSize;
  // A packed DIB starts with the size of its own header. The pixels lie after the file header,
  // that header and the colour table: 14 + 40 = 54 for a DIB without a table.
  if (packedDib.size() >= dib::HeaderSize) bits += LoadU32(packedDib.data()) + DibColourTableSize(packedDib.data());
  b.push_back('B');
  b.push_back('M');
  PutU32(b, uint32_t(BitmapFileHeaderSize + packedDib.size()));
  PutU32(b, 0);
  PutU32(b, bits);
  PutBytes(b, packedDib.data(), packedDib.size());
  return b;
}

Bytes SolidDib(int32_t width, int32_t height, int bpp, uint32_t colour) {
  if (bpp != 8) bpp = 24;
  // Rows are padded to whole 32-bit units. A width of 5 at 24 bits is 120 bits, so (120 + 31) / 32
  // * 4 = 16 bytes, 15 of them pixels.
  uint32_t stride = ((uint32_t(width) * uint32_t(bpp) + 31) / 32) * 4;
  Bytes b;
  PutU32(b, dib::HeaderSize);
  PutU32(b, uint32_t(width));
  PutU32(b, uint32_t(height));
  PutU16(b, 1);
  PutU16(b, uint16_t(bpp));
  PutU32(b, 0);  // BI_RGB
  PutU32(b, stride * uint32_t(height));
  PutU32(b, 2835);
  PutU32(b, 2835);
  PutU32(b, bpp == 8 ? 1 : 0);
  PutU32(b, 0);
  // The colour has red in its lowest byte, while DIBs store blue first, hence the reversed order
  // of the writes below.
  uint8_t r = uint8_t(colour), g = uint8_t(colour >> 8), bl = uint8_t(colour >> 16);
  if (bpp == 8) {
    // The 8-bit form has a colour table with this one entry, so pixel bytes of zero all select it.
    b.push_back(bl); b.push_back(g); b.push_back(r); b.push_back(0);
    b.insert(b.end(), size_t(stride) * size_t(height), 0);
  } else {
    for (int32_t y = 0; y < height; y++) {
      for (int32_t x = 0; x < width; x++) { b.push_back(bl); b.push_back(g); b.push_back(r); }
      b.insert(b.end(), stride - 3 * uint32_t(width), 0);
    }
  }
  return b;
}

Bytes TitleTextPayload(const std::string& text) {
  Bytes b;
  PutText(b, text);
  return b;
}

Bytes BuildTitleStyle(uint32_t shadowColour, uint32_t textColour, uint32_t rightAligned,
                      const uint8_t (&logFont)[LogFontSize]) {
  Bytes b;
  PutU32(b, shadowColour);
  PutU32(b, textColour);
  PutU32(b, rightAligned);
  PutBytes(b, logFont, LogFontSize);
  return b;
}

Bytes BuildPreviewRecord(uint16_t fixedPage, uint16_t startLanguage) {
  Bytes b;
  PutU16(b, fixedPage);
  PutU16(b, startLanguage);
  return b;
}

Bytes BuildProductInfo(uint32_t flags, const std::vector<std::string>& texts) {
  Bytes b;
  PutU32(b, flags);
  // Writes exactly ProductInfoTextCount texts, whatever was given: missing ones become empty
  // strings and further ones are dropped, so a text is found by its position.
  for (uint32_t i = 0; i < ProductInfoTextCount; i++) {
    if (i < texts.size()) PutBytes(b, reinterpret_cast<const uint8_t*>(texts[i].data()), texts[i].size());
    b.push_back(0);
  }
  return b;
}

Bytes BuildComponentTable(const std::vector<ComponentFields>& components, const std::vector<SetupTypeFields>& types) {
  Bytes b;
  PutU16(b, uint16_t(components.size()));
  PutU16(b, uint16_t(types.size()));
  // The fixed-size rows of both lists come before any string, so they can be read by index. With 3
  // components and 2 types the strings start at 4 + 6 + 16 = 26.
  for (const ComponentFields& c : components) {
    b.push_back(c.parent);
    b.push_back(c.flags);
  }
  for (const SetupTypeFields& t : types) {
    PutU32(b, t.mask);
    PutU32(b, t.flags);
  }
  for (const ComponentFields& c : components) {
    PutText(b, c.id);
    PutText(b, c.name);
    PutText(b, c.description);
  }
  for (const SetupTypeFields& t : types) {
    PutText(b, t.id);
    PutText(b, t.name);
  }
  return b;
}

Bytes BuildItemComponents(const std::vector<uint32_t>& masks) {
  Bytes b;
  PutU32(b, uint32_t(masks.size()));
  for (uint32_t m : masks) PutU32(b, m);
  return b;
}

Bytes BuildResolutionList(const std::vector<std::pair<int32_t, int32_t>>& sizes) {
  Bytes b;
  PutU32(b, uint32_t(sizes.size()));
  for (const auto& [w, h] : sizes) {
    PutU32(b, uint32_t(w));
    PutU32(b, uint32_t(h));
  }
  return b;
}

// ---- Uninstall logs ----------------------------------------------------------------

namespace {

// Length first and no terminating zero. The cut at MaxLogString shortens a longer string without
// reporting it.
void PutLogString(Bytes& b, const std::string& s) {
  size_t n = s.size() < MaxLogString ? s.size() : MaxLogString;
  PutU16(b, uint16_t(n));
  PutBytes(b, s.data(), n);
}

// A list record: u32 count, then the entries as `put` writes them.
template <typename T, typename Put>
Bytes LogList(uint16_t tag, const std::vector<T>& entries, Put put) {
  Record r;
  r.tag = tag;
  PutU32(r.payload, uint32_t(entries.size()));
  for (const T& e : entries) put(r.payload, e);
  return EncodeRecord(r);
}

}  // namespace

Bytes FileListRecord(const std::vector<LogFileFields>& files) {
  return LogList(TagFileList, files, [](Bytes& b, const LogFileFields& f) {
    PutLogString(b, f.folder);
    PutLogString(b, f.name);
    b.push_back(f.attributes);
  });
}

Bytes ShortcutListRecord(const std::vector<LogShortcutFields>& shortcuts) {
  return LogList(TagShortcutList, shortcuts, [](Bytes& b, const LogShortcutFields& s) {
    b.push_back(s.depth);
    PutLogString(b, s.folder);
    PutLogString(b, s.actualFolder);
    PutLogString(b, s.name);
  });
}

Bytes RegistryKeysRecord(const std::vector<LogKeyFields>& keys) {
  return LogList(TagRegistryKeys, keys, [](Bytes& b, const LogKeyFields& k) {
    PutU32(b, k.root);
    PutLogString(b, k.path);
  });
}

Bytes RegistryValuesRecord(const std::vector<LogValueFields>& values) {
  return LogList(TagRegistryValues, values, [](Bytes& b, const LogValueFields& v) {
    PutU32(b, v.root);
    PutLogString(b, v.key);
    PutLogString(b, v.name);
  });
}

Bytes UninstallTextsRecord(const std::vector<std::string>& texts) {
  return LogList(TagUninstallTexts, texts, [](Bytes& b, const std::string& t) { PutLogString(b, t); });
}

Bytes LogStartRecord() {
  Record r;
  r.tag = TagLogStart;
  PutU32(r.payload, LogStartMagic);
  PutU32(r.payload, LogVersion);
  return EncodeRecord(r);
}

Bytes LogEndRecord(uint8_t flags) {
  Record r;
  r.tag = TagEndRecord;
  // Only an asIs record gets its flags from r.flags; without this EncodeRecord would replace them.
  r.asIs = true;
  r.flags = flags;
  return EncodeRecord(r);
}

// Reuses the record builders of the uninstall log and leaves out empty lists, so an empty table
// with no masks gives no bytes at all.
Bytes BuildRegistryTable(const RegistryTableFields& table) {
  Bytes b;
  auto add = [&](const Bytes& record) { PutBytes(b, record.data(), record.size()); };
  if (!table.keys.empty()) add(RegistryKeysRecord(table.keys));
  if (!table.values.empty()) add(RegistryValuesRecord(table.values));
  if (!table.texts.empty()) add(UninstallTextsRecord(table.texts));
  if (table.componentMasks) {
    Record r;
    r.tag = TagTableComponents;
    // The count covers keys and values only; the masks follow in that order, with 0 where a list
    // is too short. The two folder masks come after them and are not counted.
    PutU32(r.payload, uint32_t(table.keys.size() + table.values.size()));
    for (size_t i = 0; i < table.keys.size(); ++i) PutU32(r.payload, i < table.keyMasks.size() ? table.keyMasks[i] : 0);
    for (size_t i = 0; i < table.values.size(); ++i)
      PutU32(r.payload, i < table.valueMasks.size() ? table.valueMasks[i] : 0);
    PutU32(r.payload, table.folderRegistryMask);
    PutU32(r.payload, table.folderIniMask);
    add(EncodeRecord(r));
  }
  return b;
}

Bytes BuildVolumeUrls(uint32_t volumeSize, const std::vector<std::string>& templates) {
  Bytes b;
  PutU32(b, volumeSize);
  PutU32(b, uint32_t(templates.size()));
  for (const std::string& t : templates) {
    PutBytes(b, reinterpret_cast<const uint8_t*>(t.data()), t.size());
    b.push_back(0);
  }
  return b;
}

// ---- The whole setup ------------------------------------------------------------------

DataSpool::~DataSpool() {
  // An empty path means the data was kept in memory. Otherwise the file is closed first, because
  // Windows does not delete a file that is still open this way.
  if (path_.empty()) return;
  file_.close();
  std::remove(path_.c_str());
}

bool DataSpool::Open(const std::string& path, std::string& error) {
  std::lock_guard<std::mutex> hold(lock_);
  file_.open(path, std::ios::binary | std::ios::in | std::ios::out | std::ios::trunc);
  if (!file_) {
    error = "cannot create the temporary data file " + path;
    return false;
  }
  // Set only after the file was opened, since a non-empty path is what sends Append and ReadAt to
  // the file. Open has to come before the first Append: data already in memory is not moved.
  path_ = path;
  return true;
}

// Adds data at the end and returns where it went. After a write error nothing more is written, but
// extents are still handed out; callers learn of the error through failed().
DataExtent DataSpool::Append(const uint8_t* data, size_t n) {
  std::lock_guard<std::mutex> hold(lock_);
  DataExtent e{size_, n};
  if (path_.empty()) {
    memory_.insert(memory_.end(), data, data + n);
  } else if (!failed_) {
    // A file stream has one position for reading and writing, and a read may have moved it, so it
    // is set before every write.
    file_.seekp(std::streamoff(size_));
    file_.write(reinterpret_cast<const char*>(data), std::streamsize(n));
    if (!file_) failed_ = true;
  }
  size_ += n;
  return e;
}

// Takes no lock itself; Read calls it with the lock held.
bool DataSpool::ReadAt(uint64_t at, uint8_t* out, size_t n) const {
  // Written as a subtraction so that a huge n cannot overflow a sum; the first test makes sure
  // that size_ - at does not wrap.
  if (at > size_ || n > size_ - at) return failed_ = true, false;
  if (path_.empty()) {
    memcpy(out, memory_.data() + at, n);
    return true;
  }
  if (failed_) return false;
  file_.seekg(std::streamoff(at));
  file_.read(reinterpret_cast<char*>(out), std::streamsize(n));
  if (!file_) failed_ = true;
  return !failed_;
}

// Treats the parts as one run of data, in list order. With parts of 10 and 20 bytes, reading 5
// bytes from 8 takes 2 from the end of the first and 3 from the start of the second. False when
// the parts end before n bytes are read.
bool DataSpool::Read(const std::vector<DataExtent>& parts, uint64_t from, uint8_t* out, size_t n) const {
  std::lock_guard<std::mutex> hold(lock_);
  uint64_t start = 0;  // of the part in the logical data
  for (const DataExtent& e : parts) {
    if (n == 0) break;
    if (from < start + e.size) {
      uint64_t skip = from - start;
      size_t take = size_t(std::min<uint64_t>(n, e.size - skip));
      if (!ReadAt(e.at + skip, out, take)) return false;
      out += take, from += take, n -= take;
    }
    start += e.size;
  }
  return n == 0;
}

bool DataSpool::failed() const {
  std::lock_guard<std::mutex> hold(lock_);
  return failed_;
}

namespace {

// Hands range [from, from + n) of a spooled image's data to `each` in parts of a bounded
// size; false when a read or `each` fails.
template <class Each>
bool EachDataPart(const SetupImage& s, std::pair<uint64_t, uint64_t> range, Each each) {
  constexpr size_t Part = size_t(1) << 20;
  Bytes buffer(Part);
  for (uint64_t done = 0; done < range.second;) {
    size_t n = size_t(std::min<uint64_t>(Part, range.second - done));
    if (!s.spool->Read(s.extents, range.first + done, buffer.data(), n) || !each(buffer.data(), n)) return false;
    done += n;
  }
  return true;
}

// The setup's files with `last` (when given) as the last record before the end record.
bool LayOutPieces(const SetupImage& s, const Record* last, LaidOutSetup& out, std::string& error) {
  // Starts from nothing on each call, because LayOutSetup may lay out the same setup several times
  // with the same `out`.
  out = LaidOutSetup{};
  Bytes& p = out.program;
  p = s.stub;
  // A small stub is padded with zeros so that the signature does not lie before the place where
  // the scan begins.
  if (p.size() < ScanFirstOffset) p.resize(ScanFirstOffset, 0);
  if (p.size() + sizeof ArchiveSignature > ScanEndOffset) {
    error = "the stub is too large: the archive signature must lie inside the scan window";
    return false;
  }
  out.signatureOffset = uint32_t(p.size());
  PutBytes(p, ArchiveSignature, sizeof ArchiveSignature);
  for (const Record& r : s.records) {
    Bytes e = EncodeRecord(r);
    // A compressed payload always has more than its four-byte size in front; a record no longer
    // than that means CompressStream returned nothing.
    if (!r.asIs && r.compression.method != Method::Stored && e.size() <= sizeof(RecordHeader) + 4) {
      error = "a record payload could not be compressed";
      return false;
    }
    PutBytes(p, e.data(), e.size());
  }
  size_t largeAt = 0;
  if (s.largeData) {
    // The record goes in with zeros now, because its own length is part of the program size that
    // decides how much data fits.
    Bytes payload(large_data::Size, 0);  // the high half of DataSize, below
    Bytes e = EncodeRecord(MakeRecord(TagLargeData, payload));
    largeAt = p.size() + sizeof(RecordHeader);
    PutBytes(p, e.data(), e.size());
  }
  if (last) {
    Bytes e = EncodeRecord(*last);
    PutBytes(p, e.data(), e.size());
  }
  // Remembered because the end record's length is the data size, known only once every record is
  // in place. It must be the last record: the data follows directly after DataSize.
  size_t endHeader = p.size();
  PutU16(p, TagEndRecord);
  p.push_back(0);
  p.push_back(0);
  PutU32(p, 0);  // Length: the data size, below
  out.dataSizeOffset = uint32_t(p.size());
  PutU32(p, 0);  // DataSize, below

  const uint64_t total = s.spool ? TotalSize(s.extents) : s.fileData.size();
  // The share of the data that goes into the program file: all of it, unless a volume size limits
  // the file.
  uint64_t first = total;
  const size_t header = s.largeData ? large_data::VolumeHeader : VolumeHeaderSize;
  if (s.volumeSize != 0) {
    // Being strictly larger leaves at least one byte of data for the program file and for each
    // volume, so the loop below always moves on.
    if (s.volumeSize <= p.size() || s.volumeSize <= header) {
      error = "the volume size is too small for the program file's records";
      return false;
    }
    uint64_t room = s.volumeSize - p.size();
    if (first > room) first = room;
  }
  // Without the large-data record, sizes are stored in 32 bits, so nothing may pass them.
  if (!s.largeData && (p.size() + first > 0xFFFFFFFFu || s.volumeSize > 0xFFFFFFFFu)) {
    error = "the program file or a volume would exceed 4 GB: the setup must be laid out as a large one";
    return false;
  }
  SetU32(p, endHeader + 4, uint32_t(first));
  SetU32(p, out.dataSizeOffset, uint32_t(first));
  if (largeAt) {
    SetU32(p, largeAt + large_data::DataSizeHigh, uint32_t(uint64_t(first) >> 32));
    out.largeDataOffset = uint32_t(largeAt);
  }
  // With a spool only the range is noted and the bytes stay on disk: pieces[0] belongs to the
  // program file and pieces[k] to volume k. Without one the data is copied in, and pieces stays
  // empty.
  if (s.spool) out.pieces.push_back({0, first});
  else PutBytes(p, s.fileData.data(), first);

  uint64_t at = first;
  // With volumes of 1000 bytes, a program part of 400, a 4-byte header and 3000 bytes of data, the
  // program takes 600 and the volumes 996, 996 and 408. Without a volume size nothing is left over
  // and the loop does not run.
  while (at < total) {
    // VolumeName numbers the volumes with two digits.
    if (out.volumes.size() == 99) {
      error = "the file data needs more than 99 volume files";
      return false;
    }
    uint64_t piece = total - at;
    if (piece > s.volumeSize - header) piece = s.volumeSize - header;
    Bytes v;
    PutU32(v, uint32_t(piece));
    if (s.largeData) PutU32(v, uint32_t(uint64_t(piece) >> 32));
    if (s.spool) out.pieces.push_back({at, piece});
    else PutBytes(v, s.fileData.data() + at, size_t(piece));
    out.volumes.push_back(std::move(v));
    at += piece;
  }
  return true;
}

Record VolumeDigestList(size_t count) {
  Record r;
  r.tag = TagVolumeDigests;
  PutU32(r.payload, uint32_t(count));
  // The digests are zeros at first but take their full room, so filling them in later moves
  // nothing.
  r.payload.resize(volume_digests::Digests + count * volume_digests::DigestSize, 0);
  return r;
}

}  // namespace

// Lays the setup out and, when asked and when there are volumes, adds their digests. `out` is
// usable only when this returns true.
bool LayOutSetup(const SetupImage& s, LaidOutSetup& out, std::string& error) {
  if (!LayOutPieces(s, nullptr, out, error)) return false;
  if (!s.volumeDigests || out.volumes.empty()) return true;
  // The list takes room from the data in the program file, which can push the data into
  // one more volume and so lengthen the list: lay out again until the count holds. The
  // count only grows, and beyond 99 volumes the layout fails.
  size_t count = out.volumes.size();
  for (;;) {
    Record list = VolumeDigestList(count);
    if (!LayOutPieces(s, &list, out, error)) return false;
    if (out.volumes.size() == count) break;
    count = out.volumes.size();
  }
  // The list's payload lies just before the end record, which lies before DataSize.
  size_t listSize = volume_digests::Digests + count * volume_digests::DigestSize;
  // Counts back from DataSize over the end record's header and the list itself, which works
  // because the list is laid out as the last record before the end record.
  size_t at = out.dataSizeOffset - sizeof(RecordHeader) - listSize;
  out.volumeDigestsOffset = uint32_t(at);
  for (size_t k = 0; k < count; k++) {
    Sha256 digest;
    uint8_t value[Sha256Size];
    Sha256Begin(digest);
    constexpr size_t Part = size_t(1) << 30;  // a large setup's volume may pass what a u32 counts
    for (size_t from = 0; from < out.volumes[k].size(); from += Part)
      Sha256Add(digest, out.volumes[k].data() + from, uint32_t(std::min(Part, out.volumes[k].size() - from)));
    bool read = true;
    if (s.spool)
      read = EachDataPart(s, out.pieces[k + 1], [&](const uint8_t* d, size_t n) {
        Sha256Add(digest, d, uint32_t(n));
        return true;
      });
    if (!read || !Sha256End(digest, value)) {
      error = "the digest of a volume file could not be taken";
      return false;
    }
    // Changes only the program file, which no digest covers, so the values taken so far stay
    // right.
    memcpy(out.program.data() + at + volume_digests::Digests + k * volume_digests::DigestSize, value, Sha256Size);
  }
  return true;
}

// Writes file k of the setup: 0 is the program, others the volumes. Head first and spooled data
// after it, the same order the digests were taken in.
bool WriteLaidOutFile(std::ostream& to, const SetupImage& s, const LaidOutSetup& laid, size_t k) {
  const Bytes& head = k == 0 ? laid.program : laid.volumes[k - 1];
  to.write(reinterpret_cast<const char*>(head.data()), std::streamsize(head.size()));
  // The result of EachDataPart need not be looked at here: a write error stays in the stream and a
  // read error in the spool, and the return below asks both.
  if (s.spool && to)
    EachDataPart(s, laid.pieces[k], [&](const uint8_t* d, size_t n) {
      to.write(reinterpret_cast<const char*>(d), std::streamsize(n));
      return bool(to);
    });
  return bool(to) && !(s.spool && s.spool->failed());
}

static bool WriteWhole(const std::string& path, const Bytes& b, std::string& error) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  if (f) f.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
  // Closing flushes the buffer, so an error that appears only then, such as a full disk, is still
  // seen by the test below.
  if (f) f.close();
  if (!f) {
    error = "cannot write " + path;
    return false;
  }
  return true;
}

// Writes just what the layout holds in memory. With a spool that is only the heads without the
// data, and WriteLaidOutFile is the function that adds it.
bool WriteSetupFiles(const std::string& programPath, const LaidOutSetup& s, std::string& error) {
  if (!WriteWhole(programPath, s.program, error)) return false;
  for (size_t k = 0; k < s.volumes.size(); k++)
    if (!WriteWhole(VolumeName(programPath, int(k + 1)), s.volumes[k], error)) return false;
  return true;
}

std::string VolumeName(const std::string& programPath, int k) {
  size_t sep = programPath.find_last_of("\\/");
  size_t start = sep == std::string::npos ? 0 : sep + 1;
  size_t dot = programPath.rfind('.');
  // A dot before the last separator belongs to a folder: "out.dir\setup" has no extension and
  // gives "out.dir\setup.D01", just as "setup.exe" gives "setup.D01".
  if (dot != std::string::npos && dot < start) dot = std::string::npos;
  std::string base = dot == std::string::npos ? programPath : programPath.substr(0, dot);
  char suffix[8];
  snprintf(suffix, sizeof suffix, ".D%2.2d", k);
  return base + suffix;
}

}  // namespace writer
