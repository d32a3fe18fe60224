/*
 * Hands the stream tests their sample bytes by name and puts the globals those tests change back
 * to fixed start values. A sample is read at its first request, from the build's folder on Windows
 * or from a folder filled by a script elsewhere, and then served from a cache. The reset leaves
 * that cache alone, so samples survive it.
 */
#include "samples.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>

#include "archive/archive.h"
#include "archive/language.h"
#include "archive/messages.h"
#include "archive/state.h"
#include "common/state.h"
#include "platform/hooks.h"
#include "platform/state.h"
#include "platform/switches.h"
#include "streams/state.h"
#include "streams/volume.h"
#include "support/testsupport.h"

namespace {

std::string SampleFolder() {
#ifdef _WIN32
  // Made at build time; Wine shows the Linux root as drive Z:.
  std::string path = std::string("Z:") + STREAM_SAMPLES;
  for (char& c : path)
    if (c == '/') c = '\\';
  return path;
#else
  static std::unique_ptr<testsupport::TempDir> dir;
  if (!dir) {
    dir = std::make_unique<testsupport::TempDir>();
    std::string command = std::string("sh '") + MAKE_STREAMS + "' '" + dir->path + "'";
    if (std::system(command.c_str()) != 0) ADD_FAILURE() << "cannot make the test streams: " << command;
  }
  return dir->path;
#endif
}

}  // namespace

const Bytes& Sample(const std::string& name) {
  static std::map<std::string, Bytes> cache;
  auto it = cache.find(name);
  if (it == cache.end()) {
    std::string path = SampleFolder() + testsupport::Separator() + name;
    // Inserting into a map moves no other element, so references returned earlier stay valid.
    it = cache.emplace(name, testsupport::ReadFileBytes(path)).first;
    // Empty bytes count as a missing sample unless the name begins with "empty", as in empty.bin.
    if (it->second.empty() && name.rfind("empty", 0) != 0) ADD_FAILURE() << "missing sample " << path;
  }
  return it->second;
}

void ResetStreamState() {
  // Must precede the next line, which forgets the handle.
  FileClose(DataHandle);
  DataHandle = InvalidFile;
  VolumeNumber = 0;
  PieceBase = PieceSize = PieceRemaining = 0;
  PumpCountdown = 0;
  IsTemporaryCopy = false;
  InstallResult = 0;
  DecodeErrorCode = 0;
  PageResult = 0;
  UserCancelled = false;
  Hooks.pumpMessages = nullptr;
  Hooks.stopInstallation = nullptr;
  Hooks.showMessage = nullptr;
  CurrentLanguageBlock = nullptr;
  Archive.volumeDigests = nullptr;  // the tests' lists are their own
  Archive.volumeDigestsSize = 0;
}
