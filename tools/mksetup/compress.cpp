#include "compress.h"

#include <bzlib.h>
#include <zlib.h>

#include <stdexcept>

#if defined(MKSETUP_LIBDEFLATE)
#include <libdeflate.h>
#endif

namespace mksetup {

namespace {

writer::Bytes Zlib(const uint8_t* data, size_t n, int level) {
  writer::Bytes out(1, MethodZlib);
#if defined(MKSETUP_LIBDEFLATE)
  // One compressor per thread: allocating it costs more than a small file.
  struct Owner {
    libdeflate_compressor* c = nullptr;
    int level = 0;
    ~Owner() { if (c) libdeflate_free_compressor(c); }
  };
  thread_local Owner owner;
  if (!owner.c || owner.level != level) {
    if (owner.c) libdeflate_free_compressor(owner.c);
    owner.c = libdeflate_alloc_compressor(level);
    owner.level = level;
    if (!owner.c) throw std::runtime_error("out of memory for the zlib compressor");
  }
  size_t bound = libdeflate_zlib_compress_bound(owner.c, n);
  out.resize(1 + bound);
  size_t got = libdeflate_zlib_compress(owner.c, data, n, out.data() + 1, bound);
  if (!got) throw std::runtime_error("zlib compression failed");
  out.resize(1 + got);
#else
  uLongf bound = compressBound(static_cast<uLong>(n));
  out.resize(1 + bound);
  if (compress2(out.data() + 1, &bound, data, static_cast<uLong>(n), level) != Z_OK)
    throw std::runtime_error("zlib compression failed");
  out.resize(1 + bound);
#endif
  return out;
}

writer::Bytes Bzip2(const uint8_t* data, size_t n, int level) {
  writer::Bytes out(1, MethodBzip2);
  // bzip2 may grow incompressible data by about 1 % plus 600 bytes.
  size_t bound = n + n / 100 + 601;
  out.resize(1 + bound);
  unsigned int got = static_cast<unsigned int>(bound);
  int r = BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(out.data() + 1), &got,
                                   const_cast<char*>(reinterpret_cast<const char*>(data)),
                                   static_cast<unsigned int>(n), level, 0, 0);
  if (r != BZ_OK) throw std::runtime_error("bzip2 compression failed (" + std::to_string(r) + ")");
  out.resize(1 + got);
  return out;
}

}  // namespace

writer::Bytes CompressData(const uint8_t* data, size_t n, writer::Compression c) {
  if (c.method == writer::Method::Bzip2) return Bzip2(data, n, c.level);
  return Zlib(data, n, c.level);
}

}  // namespace mksetup
