// The archive loader on arbitrary program files. The first input byte picks the
// shape: 'R' = the rest is the whole file (the signature scan); otherwise the rest is
// the record chain behind a stub and the signature, in mode 1 after a minimal valid
// setup info and language block so that the later records are reached too.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "archive/archive.h"
#include "format/look.h"
#include "common/path.h"
#include "common/state.h"
#include "loader/loader.h"
#include "platform/state.h"
#include "platform/switches.h"

namespace {

void Header(std::vector<uint8_t>& f, uint16_t tag, uint32_t length) {
  uint8_t h[8] = {uint8_t(tag), uint8_t(tag >> 8), 0, 0,
                  uint8_t(length), uint8_t(length >> 8), uint8_t(length >> 16), uint8_t(length >> 24)};
  f.insert(f.end(), h, h + 8);
}

char FilePath[64];

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  AllocateWorkBuffers();
  snprintf(FilePath, sizeof FilePath, "/tmp/tarnel-archive-fuzz-%d.exe", int(getpid()));
  ScreenWidth = 1024;
  ScreenHeight = 768;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  std::vector<uint8_t> file;
  uint8_t mode = data[0];
  if (mode == 'R') {
    file.assign(data + 1, data + size);
  } else {
    file.assign(1020, 0);
    file.insert(file.end(), ArchiveSignature, ArchiveSignature + 6);
    if (mode & 1) {
      Header(file, TagSetupInfo, setup_info::FixedSize);
      file.insert(file.end(), setup_info::FixedSize, 0);
      Header(file, TagLanguageBlock, language_block::FixedSize);
      size_t at = file.size();
      file.insert(file.end(), language_block::FixedSize, 0);
      file[at + language_block::PageSequence] = PageSequenceEnd;
    }
    file.insert(file.end(), data + 1, data + size);
  }
  AfterRestartLanguage = (mode & 2) ? 1 : 0;
  FILE* f = fopen(FilePath, "wb");
  if (!f) return 0;
  fwrite(file.data(), 1, file.size(), f);
  fclose(f);
  CopyText(SourcePath, PathCapacity, FilePath);
  if (LoadArchive()) {
    // The image table's scale set: a row's picture, when one is chosen, lies inside the table.
    volatile uint8_t sink = 0;
    for (uint32_t number = 1; number <= 4; ++number)
      for (uint32_t dpi : {96u, 144u, 192u, 384u}) {
        uint32_t pictureDpi = 0, left = 0;
        const uint8_t* picture = ImageTableEntryForDpi(number, dpi, &pictureDpi, &left);
        if (picture && pictureDpi != LayoutDpi && left) sink = sink + picture[0] + picture[left - 1];
      }
    FreeArchive();
  }
  unlink(FilePath);
  FreeArchive();  // harmless after a failed load: nothing is kept
  return 0;
}
