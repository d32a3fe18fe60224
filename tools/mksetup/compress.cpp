#include "compress.h"

#include <stdexcept>

#if defined(MKSETUP_LIBDEFLATE)
#include <libdeflate.h>
#endif

namespace mksetup {

writer::Bytes CompressData(const uint8_t* data, size_t n, writer::Compression c) {
  // An empty file is the method byte alone: the setup decodes that to nothing.
  if (n == 0) return writer::Bytes(1, c.method == writer::Method::Bzip2 ? MethodBzip2 : MethodZlib);
#if defined(MKSETUP_LIBDEFLATE)
  if (c.method == writer::Method::Zlib) {
    // One compressor per thread: allocating it costs more than compressing a small file.
    struct Owner {
      libdeflate_compressor* c = nullptr;
      int level = 0;
      ~Owner() { if (c) libdeflate_free_compressor(c); }
    };
    thread_local Owner owner;
    if (!owner.c || owner.level != c.level) {
      if (owner.c) libdeflate_free_compressor(owner.c);
      owner.c = libdeflate_alloc_compressor(c.level);
      owner.level = c.level;
      if (!owner.c) throw std::runtime_error("out of memory for the zlib compressor");
    }
    size_t bound = libdeflate_zlib_compress_bound(owner.c, n);
    writer::Bytes out(1 + bound);
    out[0] = MethodZlib;
    size_t got = libdeflate_zlib_compress(owner.c, data, n, out.data() + 1, bound);
    if (!got) throw std::runtime_error("zlib compression failed");
    out.resize(1 + got);
    return out;
  }
#endif
  writer::Bytes out = writer::CompressStream(data, n, c);
  if (out.empty()) throw std::runtime_error("compression failed (out of memory?)");
  return out;
}

}  // namespace mksetup
