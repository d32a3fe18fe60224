// The version resource of a Windows program file, read straight from its resource
// section: the file version of VS_FIXEDFILEINFO and the first language of the
// "\VarFileInfo\Translation" value, the two values the setup compares.
#pragma once
#include <cstddef>
#include <cstdint>

namespace mksetup {

struct PeVersion {
  bool hasVersion = false;
  uint32_t fileVersionHigh = 0, fileVersionLow = 0;  // dwFileVersionMS, dwFileVersionLS
  bool hasLanguage = false;
  uint16_t languageId = 0;
};

// Reads the first version resource of a PE image. Every offset is checked against the
// image size; anything malformed reads as "no version".
PeVersion ReadPeVersion(const uint8_t* image, size_t size);

}  // namespace mksetup
