// CompressedStreams for the file data: the method byte, then a zlib (RFC 1950) or a
// bzip2 stream. zlib streams come from libdeflate where it is available (the same
// format, made faster); the setup inflates them with zlib.
#pragma once
#include <cstddef>
#include <cstdint>

#include "archive/writer/writer.h"

namespace mksetup {

writer::Bytes CompressData(const uint8_t* data, size_t n, writer::Compression c);

}  // namespace mksetup
