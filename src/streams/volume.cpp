// Reading the file data across its pieces: piece 0 in the program file, then one
// volume file per disk (u32 piece size, u64 in a large setup, then the data). Pieces are visited in
// increasing order only; opening the next one abandons the current one. A volume is
// checked against the program file's digest of it as it opens, before a byte is used.
// A web setup fetches a volume it does not find beside itself from its mirrors into the
// temporary folder, and checks it the same way before a byte is used.
#include "streams/volume.h"

#include <cstring>

#include "archive/archive.h"
#include "archive/messages.h"
#include "archive/state.h"
#include "common/memory.h"
#include "common/path.h"
#include "common/state.h"
#include "format/features.h"
#include "format/format.h"
#include "format/look.h"
#include "format/messages.h"
#include "platform/digest.h"
#include "platform/hooks.h"
#include "platform/http.h"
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
char FetchedVolume[260];
int32_t FetchFailure;
char FetchFailureName[260];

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

// A volume text from the archive: each "%s" the name (copied as written without one),
// the "%d"s the numbers in turn (copied as written once they are used up), "%%" a "%".
// The text comes from the archive, so it is never used as a format.
void FormatVolumeText(char* out, size_t capacity, const char* text, const char* name, const uint32_t* numbers,
                      int count) {
  size_t at = 0;
  auto put = [&](char c) { if (at + 1 < capacity) out[at++] = c; };
  for (const char* p = text; *p; p++) {
    if (p[0] == '%' && p[1] == '%') {
      put('%');
      p++;
    } else if (p[0] == '%' && p[1] == 'd' && count > 0) {
      char digits[12];
      int n = 0;
      uint32_t v = *numbers++;
      count--;
      do digits[n++] = char('0' + v % 10); while ((v /= 10) != 0);
      while (n) put(digits[--n]);
      p++;
    } else if (p[0] == '%' && p[1] == 's' && name) {
      for (const char* c = name; *c; c++) put(*c);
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
    uint32_t disk = uint32_t(VolumeNumber + 1);  // the program file is disk 1
    FormatVolumeText(prompt, sizeof prompt, text, nullptr, &disk, 1);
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

// ---- Fetching a web setup's volume -------------------------------------------------------

constexpr int32_t FetchTries = 8;          // requests for one volume over all its mirrors
constexpr uint32_t ProgressIntervalMs = 250;  // the progress text is renewed at most this often

// The download in progress, for its progress text.
struct FetchProgress {
  const char* name;
  uint32_t started, startedAt, shownAt;  // the clock at its start, the bytes then, the last text's time
  FileHandle signal;  // the data handle meanwhile: a stop closes it
};
FetchProgress Fetching;

const char* FileNamePart(const char* path) {
  const char* name = path;
  for (const char* p = path; *p; p++)
    if (IsSeparator(*p)) name = p + 1;
  return name;
}

// The window is served while the download runs; a stop closes the data handle, which is
// the fetch's own handle of the file being written, and ends the download at once.
bool ShowFetchProgress(HttpFetch& f) {
  PumpMessages(false);
  if (DataHandle != Fetching.signal) return false;
  uint32_t now = MillisecondClock();
  if (!Hooks.showDownload || (now - Fetching.shownAt < ProgressIntervalMs && f.have != f.total)) return true;
  Fetching.shownAt = now;
  // Kilobytes and milliseconds in 32 bits: a volume is at most 2 GB.
  uint32_t elapsed = now - Fetching.started, doneKb = (f.have - Fetching.startedAt) / 1024;
  uint32_t rate = elapsed ? doneKb * 1000 / elapsed : 0;  // KB/s
  uint32_t haveKb = f.have / 1024, totalKb = f.total / 1024;
  uint32_t numbers[4] = {haveKb, totalKb, rate, rate && totalKb > haveKb ? (totalKb - haveKb) / rate : 0};
  char text[FormattedTextCapacity];
  FormatVolumeText(text, sizeof text, GetString(GroupMessages, MessageDownloading), Fetching.name, numbers, 4);
  Hooks.showDownload(text);
  return true;
}

// The template with "{name}" replaced by the volume's name. False when it does not fit.
bool ExpandTemplate(char* out, size_t capacity, const char* pattern, const char* name) {
  out[0] = 0;
  const size_t placeholder = sizeof VolumeNamePlaceholder - 1;
  for (const char* p = pattern; *p;) {
    if (strncmp(p, VolumeNamePlaceholder, placeholder) == 0) {
      if (!AppendText(out, capacity, name)) return false;
      p += placeholder;
    } else {
      char c[2] = {*p++, 0};
      if (!AppendText(out, capacity, c)) return false;
    }
  }
  return true;
}

// One line of the run log per request: the URL without its query, the bytes it brought,
// the time it took and how it ended.
void LogFetch(const char* url, const HttpFetch& f, uint32_t from, uint32_t ms, const char* result) {
  if (!Hooks.logLine) return;
  char line[volume_urls::TemplateLimit + PathCapacity + 160];
  line[0] = 0;
  AppendText(line, sizeof line, "download: ");
  size_t at = strlen(line);
  for (const char* p = url; *p && *p != '?' && *p != '#' && at + 1 < sizeof line; p++) line[at++] = *p;
  line[at] = 0;
  char number[12];
  auto decimal = [&](uint32_t v) {
    int n = 0;
    char d[12];
    do d[n++] = char('0' + v % 10); while ((v /= 10) != 0);
    int k = 0;
    while (n) number[k++] = d[--n];
    number[k] = 0;
    return number;
  };
  AppendText(line, sizeof line, ": ");
  const bool ranged = f.status == 206;
  AppendText(line, sizeof line, decimal(ranged ? f.have - from : f.have));
  AppendText(line, sizeof line, " bytes");
  if (ranged) {
    AppendText(line, sizeof line, " from byte ");
    AppendText(line, sizeof line, decimal(from));
  }
  AppendText(line, sizeof line, " in ");
  AppendText(line, sizeof line, decimal(ms));
  AppendText(line, sizeof line, " ms, ");
  AppendText(line, sizeof line, result);
  if (f.status) {
    AppendText(line, sizeof line, " (HTTP ");
    AppendText(line, sizeof line, decimal(f.status));
    AppendText(line, sizeof line, ")");
  }
  Hooks.logLine(line);
}

// Ends a fetch that did not give the volume: the partial file goes. After a stop the
// file's handle belongs to the download's thread (HttpGetServed) and is not closed here.
FileHandle FetchEnds(FileHandle out, bool stopped, const char* path, int32_t failure, const char* name) {
  if (!stopped) {
    FileClose(out);
    if (DataHandle != out) FileClose(DataHandle);
  }
  DataHandle = InvalidFile;
  if (*path) DeleteDownload(path);
  FetchedVolume[0] = 0;
  if (failure) {
    FetchFailure = failure;
    CopyText(FetchFailureName, sizeof FetchFailureName, name);
  }
  return InvalidFile;
}

// The file the next try writes, and the data handle that a stop closes meanwhile.
FileHandle StartFile(const char* path) {
  FileHandle out = CreateDownload(path);
  Fetching.signal = out == InvalidFile ? InvalidFile : DuplicateFile(out);
  if (Fetching.signal == InvalidFile) Fetching.signal = out;
  DataHandle = Fetching.signal;
  return out;
}

// Fetches the volume ArchivePath names from the mirrors, in turn, into the temporary
// folder: a cut connection goes on from what arrived (a range request, at the next
// mirror), a refusal or a file that fails its digest moves to the next mirror, for at most
// FetchTries requests. The volume is returned open after its size header, like one found
// beside the setup, only once it matches its digest.
FileHandle FetchVolume() {
  using namespace volume_urls;
  const uint8_t* record = Archive.volumeUrls;
  const char* name = FileNamePart(ArchivePath);
  char path[PathCapacity];
  uint32_t n = DownloadFolder(path, PathCapacity);
  if (n == 0 || !AppendText(path, PathCapacity, name)) return FetchEnds(InvalidFile, false, "", MessageDownloadFailed, name);
  FileHandle out = StartFile(path);
  if (out == InvalidFile) return FetchEnds(out, false, "", MessageDownloadFailed, name);
  CopyText(FetchedVolume, sizeof FetchedVolume, path);

  HttpFetch f{};
  f.allowHttp = Archive.setupInfo && (LoadU32(Archive.setupInfo + setup_info::Flags2) & Setup2InsecureHttp);
  f.file = out;
  f.limit = LoadU32(record + VolumeSize);
  f.progress = ShowFetchProgress;
  Fetching = FetchProgress{name, MillisecondClock(), 0, 0, Fetching.signal};
  const uint32_t count = LoadU32(record + Count);
  int32_t failure = MessageDownloadFailed;
  char url[TemplateLimit + PathCapacity];
  for (int32_t attempt = 0; attempt < FetchTries; attempt++) {
    const char* pattern = reinterpret_cast<const char*>(record + Templates);
    for (uint32_t k = uint32_t(attempt) % count; k; k--) pattern += strlen(pattern) + 1;
    if (!ExpandTemplate(url, sizeof url, pattern, name)) continue;
    f.url = url;
    const uint32_t from = f.have, began = MillisecondClock();
    Fetching.started = began;
    Fetching.startedAt = from;
    int r = HttpGetServed(f, ShowFetchProgress);
    uint32_t ms = MillisecondClock() - began;
    if (r == HttpStopped || DataHandle != Fetching.signal) {
      LogFetch(url, f, from, ms, "stopped");
      return FetchEnds(out, r == HttpStopped, path, 0, name);
    }
    if (r == HttpNoStack) {
      LogFetch(url, f, from, ms, "no HTTP stack");
      break;
    }
    if (r == HttpCut) LogFetch(url, f, from, ms, "cut off");
    if (r == HttpRefused) LogFetch(url, f, from, ms, "refused");
    if (r == HttpTooLarge) {
      LogFetch(url, f, from, ms, "larger than a volume");
      failure = MessageDownloadMismatch;
      f.have = 0;
    }
    if (r != HttpDone) continue;

    // Read back and checked as a volume found beside the setup is.
    FileClose(out);
    if (Fetching.signal != out) FileClose(Fetching.signal);
    out = FileOpenRead(path);
    DataHandle = out;
    uint8_t header[4];
    bool usable = out != InvalidFile && FileRead(out, header, 4) == 0 && MatchesItsDigest(out);
    if (DataHandle != out) {
      LogFetch(url, f, from, ms, "stopped");
      DeleteDownload(path);
      FetchedVolume[0] = 0;
      return InvalidFile;  // the stop closed the volume
    }
    if (usable) {
      LogFetch(url, f, from, ms, "complete, digest matches");
      PieceSize = PieceRemaining = LoadU32(header);
      return out;
    }
    LogFetch(url, f, from, ms, "complete, digest does not match");
    failure = MessageDownloadMismatch;
    FileClose(out);
    DataHandle = InvalidFile;
    out = StartFile(path);
    f.file = out;
    f.have = 0;
    if (out == InvalidFile) return FetchEnds(out, false, path, failure, name);
  }
  return FetchEnds(out, false, path, failure, name);
}

}  // namespace

// A web setup's entry points (format/features.h): the volume size here, the fetch below.
uint32_t FullVolumeSize() { return WithWeb && Archive.volumeUrls ? LoadU32(Archive.volumeUrls + volume_urls::VolumeSize) : 0; }

void DiscardFetchedVolume() {
  if (!WithWeb || !FetchedVolume[0]) return;
  FileClose(DataHandle);
  DataHandle = InvalidFile;
  DeleteDownload(FetchedVolume);
  FetchedVolume[0] = 0;
}

void InitVolumeState(uint64_t dataSize) {
  VolumeNumber = 0;
  PieceBase = 0;
  PieceSize = dataSize;
  PieceRemaining = dataSize;
  FetchFailure = 0;
}

FileHandle OpenNextVolume() {
  FileClose(DataHandle);
  DataHandle = InvalidFile;
  DiscardFetchedVolume();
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
    if (WithWeb && Archive.volumeUrls) return FetchVolume();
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
