// Reading the file data across its pieces: piece 0 in the program file, then one
// volume file per disk (u32 piece size, u64 in a large setup, then the data). Pieces are visited in
// increasing order only; opening the next one abandons the current one. A volume is
// checked against the program file's digest of it as it opens, before a byte is used.
#include "streams/volume.h"

#include <cstring>

#include "archive/archive.h"
#include "archive/messages.h"
#include "archive/state.h"
#include "common/memory.h"
#include "common/path.h"
#include "common/state.h"
#include "format/format.h"
#include "format/look.h"
#include "format/messages.h"
#include "platform/digest.h"
#include "platform/hooks.h"
#include "platform/state.h"
#include "platform/switches.h"
#include "streams/state.h"

FileHandle DataHandle = InvalidFile;

// A large setup's volumes start with a u64 piece size (format.h, large_data).
uint32_t VolumeHeaderBytes() {
  const uint8_t* info = Archive.setupInfo;
  bool large = info && (LoadU32(info + setup_info::Flags2) & Setup2LargeData);
  return large ? large_data::VolumeHeader : VolumeHeaderSize;
}
int32_t VolumeNumber;
uint64_t PieceBase, PieceSize, PieceRemaining;
int32_t PumpCountdown;

namespace {

constexpr int32_t PumpInterval = 4096;
constexpr int32_t LastVolume = 99;  // the names have two digits: .D01 to .D99

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// Replaces the extension of the name (the part from the last dot after the last
// separator) by ".Dnn", or appends it when the name has none. False when it does not fit.
bool SetVolumeName(char* path, int32_t number) {
  char* dot = nullptr;
  for (char* p = path; *p; p++) {
    if (*p == '.') dot = p;
    else if (IsSeparator(*p)) dot = nullptr;
  }
  char suffix[5] = {'.', 'D', char('0' + number / 10), char('0' + number % 10), 0};
  if (dot) *dot = 0;
  return AppendText(path, PathCapacity, suffix);
}

// The disk prompt's text: the archive's message with its first "%d" replaced by the
// disk number and "%%" by "%". The text comes from the archive, so it is never used
// as a format: any other % sequence is shown as it stands.
void FormatDiskPrompt(char* out, size_t capacity, const char* text, int32_t disk) {
  char digits[12];
  int n = 0;
  uint32_t v = uint32_t(disk);
  do digits[n++] = char('0' + v % 10); while ((v /= 10) != 0);

  size_t at = 0;
  bool substituted = false;
  auto put = [&](char c) { if (at + 1 < capacity) out[at++] = c; };
  for (const char* p = text; *p; p++) {
    if (p[0] == '%' && p[1] == '%') {
      put('%');
      p++;
    } else if (p[0] == '%' && p[1] == 'd' && !substituted) {
      while (n) put(digits[--n]);
      substituted = true;
      p++;
    } else {
      put(*p);
    }
  }
  out[at] = 0;
}

// In a run from the temporary copy the user may put the disk in: true = try again,
// false = the user confirmed stopping. An empty prompt text cannot ask, so it counts
// as Cancel (the stop question follows; empty, it counts as Yes).
bool AskForDisk() {
  const char* text = GetString(GroupMessages, MessageInsertDisk);
  if (*text) {
    char prompt[FormattedTextCapacity];
    FormatDiskPrompt(prompt, sizeof prompt, text, VolumeNumber + 1);  // the program file is disk 1
    if (ShowMessage(prompt, StyleInfoOkCancel) == AnswerOk) return true;
  }
  return AskThenNotify(MessageStopInstalling, 0) == 0;
}

// Hashing reads the whole volume before a byte of it is used: in large reads, with the
// windows served after each one.
constexpr uint32_t DigestBlock = 256 * 1024;

// True when the open volume is the one the program file vouches for: its digest is the
// list's entry for this volume number. Without the list every volume matches; with it, a
// volume beyond the list has no digest and does not. The file is left after its size header.
bool MatchesItsDigest(FileHandle h) {
  using namespace volume_digests;
  const uint8_t* list = Archive.volumeDigests;
  if (!list) return true;
  if (uint32_t(VolumeNumber) > LoadU32(list + Count)) return false;
  uint64_t left = FileSize64(h);
  HeapBlock<> buffer(DigestBlock);
  if (left == FileFailed64 || !buffer || FileSeek(h, 0, SeekStart) != 0) return false;
  Sha256 digest;
  Sha256Begin(digest);
  while (left) {
    uint32_t n = left < DigestBlock ? uint32_t(left) : DigestBlock;
    if (FileRead(h, buffer.p, n) != 0) digest.ok = false;
    if (!digest.ok) break;
    Sha256Add(digest, buffer.p, n);
    left -= n;
    PumpMessages(false);
  }
  uint8_t got[Sha256Size];
  static_assert(Sha256Size == DigestSize);
  return Sha256End(digest, got) && memcmp(got, list + Digests + (VolumeNumber - 1) * DigestSize, DigestSize) == 0 &&
         FileSeek(h, VolumeHeaderBytes(), SeekStart) == VolumeHeaderBytes();
}

// The user gave up at the disk prompt: the wizard leaves, the installation ends.
void GiveUp() {
  PageResult = ResultLeave;
  InstallResult = MessageNotFinished;
  FileClose(DataHandle);
  DataHandle = InvalidFile;
  if (Hooks.stopInstallation) Hooks.stopInstallation();
  UserCancelled = true;
}

}  // namespace

void InitVolumeState(uint64_t dataSize) {
  VolumeNumber = 0;
  PieceBase = 0;
  PieceSize = dataSize;
  PieceRemaining = dataSize;
}

FileHandle OpenNextVolume() {
  FileClose(DataHandle);
  DataHandle = InvalidFile;
  VolumeNumber++;
  PieceBase += PieceSize;
  PieceSize = 0;
  PieceRemaining = 0;
  if (VolumeNumber > LastVolume || !SetVolumeName(ArchivePath, VolumeNumber)) return InvalidFile;
  for (;;) {
    // A fresh directory search makes the system look at a newly inserted disk.
    FileExists(ArchivePath);
    FileHandle h = FileOpenRead(ArchivePath);
    uint8_t header[large_data::VolumeHeader] = {};
    uint32_t headerBytes = VolumeHeaderBytes();
    // A volume that is not the one the program file vouches for is the wrong disk. The
    // windows are served while its digest is taken: a stop there closes the data handle,
    // so the volume is the data handle meanwhile, and its closing ends the search.
    DataHandle = h;
    bool usable = h != InvalidFile && FileRead(h, header, headerBytes) == 0 && MatchesItsDigest(h);
    if (DataHandle != h) return InvalidFile;
    if (usable) {
      PieceSize = PieceRemaining = LoadU64(header);
      return h;
    }
    DataHandle = InvalidFile;
    FileClose(h);
    if (!IsTemporaryCopy) return InvalidFile;
    if (!AskForDisk()) {
      GiveUp();
      return InvalidFile;
    }
  }
}

int ReadData(FileHandle* file, void* buffer, uint32_t count) {
  const uint32_t requested = count;
  int result = 0;
  if (*file == InvalidFile) {
    result = 1;
  } else if (*file != DataHandle) {
    result = FileRead(*file, buffer, count) == 0 ? 0 : 1;
  } else {
    uint8_t* p = static_cast<uint8_t*>(buffer);
    while (count) {
      if (count <= PieceRemaining) {
        if (FileRead(*file, p, count) != 0) result = 1;
        else PieceRemaining -= count;
        break;
      }
      if (PieceRemaining) {
        if (FileRead(*file, p, uint32_t(PieceRemaining)) != 0) {
          result = 1;
          break;
        }
        p += PieceRemaining;
        count -= uint32_t(PieceRemaining);
        PieceRemaining = 0;
      }
      *file = OpenNextVolume();
      if (*file == InvalidFile) {
        result = 1;
        break;
      }
    }
  }
  PumpCountdown -= int32_t(requested > 0x7FFFFFFF ? 0x7FFFFFFF : requested);
  if (PumpCountdown <= 0) {
    PumpCountdown = PumpInterval;
    PumpMessages(false);
  }
  return result;
}
