// Streams made by the standard tools, and the process-wide state the stream code uses.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

// The bytes of one file made by make_streams.sh ("payload.bin", "payload.zlib", ...).
const Bytes& Sample(const std::string& name);

// Puts the volume reader, the result state and the hooks back to their start values.
void ResetStreamState();
