#include "build.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string_view>
#include <thread>
#include <tuple>

#include "common/checksum.h"
#include "compress.h"
#include "pe_resources.h"
#include "pe_version.h"
#include "sign.h"
#include "texts.h"

namespace fs = std::filesystem;

// The installation's stub folder relative to its bin folder, from the install rules.
#ifndef MKSETUP_INSTALLED_STUBS
#error "MKSETUP_INSTALLED_STUBS names the installed stubs' folder (tools/mksetup/CMakeLists.txt)"
#endif

namespace mksetup {

namespace {

// Files from this size on are compressed as they are read (CompressLarge): the builder
// refused them before, so no setup it made before changes. In a project that has such a
// file, which no earlier setup can match either, every file from StreamedFrom on is, so
// that the memory a worker takes stays bounded by that size.
constexpr uint64_t LargeFileFrom = 0xFFFFFFFFull;
constexpr uint64_t StreamedFrom = 64 << 20;

// One way of compressing a file: its method, its pieces and, once they are all
// done, its stream.
struct Candidate {
  writer::Compression method;
  std::vector<size_t> starts;
  std::vector<Bytes> pieces;
  std::atomic<size_t> piecesLeft{0};
  std::vector<size_t> streams;  // a file in independent pieces: where each starts (PlanStreams)
  Bytes stream;
  writer::PieceSizes table;     // its pieces, when in pieces
};

// A stream once it is made: where it lies in the data spool, its size and its method
// byte (a stream of a large file lies in several extents).
struct Spooled {
  std::vector<writer::DataExtent> parts;
  uint64_t size = 0;
  uint8_t method = 0;
  writer::PieceSizes pieces;  // a stream in independent pieces: their sizes (format/pieces.h)
};
Spooled SpoolStream(writer::DataSpool& spool, Bytes& stream, writer::PieceSizes pieces = {}) {
  Spooled s;
  if (stream.empty()) return s;
  s.parts.push_back(spool.Append(stream));
  s.size = stream.size();
  s.method = stream[0];
  s.pieces = std::move(pieces);
  Bytes().swap(stream);
  return s;
}

// One piece of file data: a source file compressed once, used by every table that
// carries it. Large files are compressed in pieces on several workers.
struct Job {
  const Item* item = nullptr;
  Bytes content;  // held while it is compressed
  Bytes stream;
  Bytes inlineData;  // the uninstaller's whole file: it travels as the inline file data
  Bytes own;  // the file's own stream when stored (a zlib stream) in a build that chooses its stub
  writer::PieceSizes table, ownTable;  // the pieces of stream and own, when in pieces
  uint32_t pieces = 1;  // compression.pieces for a file of its own; 1 = one stream
  Spooled spooled, spooledOwn;  // stream and own once they are made
  uint64_t size = 0;
  uint32_t checksum = 0;
  bool large = false;  // compressed as it is read (CompressLarge), never held
  uint64_t streamFrom = LargeFileFrom;  // the size from which a file is (StreamedFileFrom)
  PeVersion version;
  FileTimes times{};
  std::string error;
  const ProductResources* resources = nullptr;  // the uninstaller's, from [setup]
  Candidate tried[2];  // the item's method, then (for the smallest stream) the other one
  // A solid block: the files read into it, in table order (each holding what ReadSource
  // takes from its file); its content is theirs back to back and item is the first's.
  std::vector<Job> members;
};

Bytes ReadWhole(const std::string& path, std::string& error) {
  std::ifstream f(path, std::ios::binary);
  if (!f) { error = "cannot read \"" + path + "\""; return {}; }
  f.seekg(0, std::ios::end);
  std::streamoff n = f.tellg();
  if (n < 0) { error = "cannot read \"" + path + "\""; return {}; }
  if (static_cast<uint64_t>(n) >= 0xFFFFFFFFull) { error = "\"" + path + "\" is 4 GiB or larger"; return {}; }
  f.seekg(0);
  Bytes b(static_cast<size_t>(n));
  if (n && !f.read(reinterpret_cast<char*>(b.data()), n)) error = "cannot read \"" + path + "\"";
  return b;
}

// A FILETIME (100 ns since 1601) from a POSIX time.
void ToFileTime(int64_t sec, int64_t nsec, uint32_t& low, uint32_t& high) {
  constexpr int64_t SecondsFrom1601To1970 = 11644473600ll;
  constexpr uint64_t TicksPerSecond = 10000000ull;
  constexpr int64_t NanosecondsPerTick = 100;
  uint64_t t = static_cast<uint64_t>(sec + SecondsFrom1601To1970) * TicksPerSecond +
               static_cast<uint64_t>(nsec / NanosecondsPerTick);
  low = static_cast<uint32_t>(t);
  high = static_cast<uint32_t>(t >> 32);
}

// The setup appends its log in place of the uninstaller's closing record: a file that
// does not end with one is not an uninstaller, and would lose its last 8 bytes.
bool EndsWithEndRecord(const Bytes& b) {
  if (b.size() < sizeof(RecordHeader)) return false;
  const uint8_t* end = b.data() + b.size() - sizeof(RecordHeader);
  return LoadU16(end + offsetof(RecordHeader, tag)) == TagEndRecord && LoadU32(end + offsetof(RecordHeader, length)) == 0;
}

uint64_t SourceSize(const Item& it) {
  std::error_code ec;
  uintmax_t n = it.source.empty() ? 0 : fs::file_size(it.source, ec);
  return ec ? 0 : uint64_t(n);
}

// The size from which the project's files are compressed as they are read.
uint64_t StreamedFileFrom(const Project& p) {
  bool any = false;
  for (const Item& it : p.commonItems) any = any || (!it.uninstaller && SourceSize(it) >= LargeFileFrom);
  for (const Language& l : p.languages)
    for (const Item& it : l.items) any = any || (!it.uninstaller && SourceSize(it) >= LargeFileFrom);
  return any ? StreamedFrom : LargeFileFrom;
}

// Reads a file of 4 GiB or more in parts into one stream of the item's method, its
// checksum taken on the way: the memory it takes is the part and the compressor's.
bool CompressLarge(Job& j, std::atomic<uint64_t>& progress, writer::DataSpool& spool) {
  const Item& it = *j.item;
  std::ifstream f(it.source, std::ios::binary);
  if (!f) { j.error = "cannot read \"" + it.source + "\""; return false; }
  writer::StreamCompressor c(it.compression);
  constexpr size_t Part = 4 << 20;
  Bytes part(Part);
  uint64_t read = 0;
  uint32_t checksum = 0;
  while (read < j.size) {
    size_t n = static_cast<size_t>(std::min<uint64_t>(Part, j.size - read));
    if (!f.read(reinterpret_cast<char*>(part.data()), static_cast<std::streamsize>(n))) {
      j.error = "cannot read \"" + it.source + "\" (it changed while it was read?)";
      return false;
    }
    checksum = RollingChecksum(checksum, part.data(), n);
    if (!c.Add(part.data(), n)) { j.error = "compressing \"" + it.source + "\" failed"; return false; }
    // What is made goes to the spool as it comes, so that data that does not compress
    // is never held.
    if (c.stream().size() >= Part) {
      if (j.spooled.parts.empty()) j.spooled.method = c.stream()[0];
      j.spooled.parts.push_back(spool.Append(c.stream()));
      j.spooled.size += c.stream().size();
      c.stream().clear();
    }
    read += n;
    progress += n;  // the terminal's progress moves while one large file is read
  }
  if (f.peek() != std::ifstream::traits_type::eof() || !c.Finish()) {
    j.error = f.good() ? "\"" + it.source + "\" changed while it was read" : "compressing \"" + it.source + "\" failed";
    return false;
  }
  j.checksum = checksum;
  if (j.spooled.parts.empty()) j.spooled.method = c.stream()[0];
  j.spooled.size += c.stream().size();
  j.spooled.parts.push_back(spool.Append(c.stream()));
  Bytes().swap(c.stream());
  return true;
}

// Reads a file and takes what the entry needs from it; returns false on failure.
bool ReadSource(Job& j) {
  const Item& it = *j.item;
  const uint64_t n = SourceSize(it);
  const bool versioned = it.versionFromFile || it.languageFromFile;  // read whole below 4 GiB
  if (!j.members.empty() || it.uninstaller || j.resources || n < j.streamFrom || (versioned && n < LargeFileFrom)) {
    j.content = ReadWhole(it.source, j.error);
  } else if (versioned) {
    j.error = "\"" + it.source + "\" is 4 GiB or larger: give compare-version and compare-language as numbers";
  } else {
    j.size = n;
    j.large = true;
  }
  if (!j.error.empty()) return false;
  if (it.uninstaller && !EndsWithEndRecord(j.content)) {
    j.error = "\"" + it.source + "\" is not an uninstaller: it does not end with the empty log (a closing "
              "record) that the uninstaller's build appends";
    return false;
  }
  if (j.resources) {
    std::string name = it.entry.strings[ItemPath].substr(it.entry.strings[ItemPath].rfind('\\') + 1);
    std::u16string wide = Utf16FromCodePage1252(name);
    if (j.resources->utf8) ToUtf16(name, wide);
    std::string why = GiveProductResources(j.content, *j.resources, true, wide);
    if (!why.empty()) {
      j.error = "\"" + it.source + "\": the product's icon and version cannot be written: " + why;
      return false;
    }
  }
  if (!j.large) {
    j.size = j.content.size();
    j.checksum = RollingChecksum(0, j.content.data(), j.content.size());
  }
  if (!j.large && (it.versionFromFile || it.languageFromFile))
    j.version = ReadPeVersion(j.content.data(), j.content.size());
  if (it.fileTimes) {
    // Every time is the source's last write time: access times change whenever the
    // sources are read, and the output must not.
    struct stat st;
    if (stat(it.source.c_str(), &st) != 0) { j.error = "cannot read the times of \"" + it.source + "\""; return false; }
#if defined(_WIN32)
    int64_t sec = st.st_mtime, nsec = 0;
#else
    int64_t sec = st.st_mtim.tv_sec, nsec = st.st_mtim.tv_nsec;
#endif
    ToFileTime(sec, nsec, j.times.writeLow, j.times.writeHigh);
    j.times.creationLow = j.times.accessLow = j.times.writeLow;
    j.times.creationHigh = j.times.accessHigh = j.times.writeHigh;
  }
  return true;
}

// Reads every file of a solid block and joins their contents; false on failure (the
// failing member holds the reason, and so does the block).
bool ReadBlock(Job& j) {
  for (Job& m : j.members) {
    if (!ReadSource(m)) {
      j.error = m.error;
      return false;
    }
    j.content.insert(j.content.end(), m.content.begin(), m.content.end());
    Bytes().swap(m.content);
  }
  if (j.content.size() >= 0xFFFFFFFFull) {
    j.error = "a solid block holds 4 GiB or more";
    return false;
  }
  j.size = j.content.size();
  j.checksum = RollingChecksum(0, j.content.data(), j.content.size());
  return true;
}

// Whether a file goes through the x86 branch filter as a stream of its own would: the
// filter is per stream, so a block holds either programs or other files, never both.
bool FilteredAsCode(const Item& it) {
  if (it.compression.method != writer::Method::Lzma || !it.compression.branchFilter) return false;
  constexpr size_t HeadBytes = 65536;  // the headers LooksLikeX86Code reads lie well within
  std::ifstream f(it.source, std::ios::binary);
  Bytes head(HeadBytes);
  f.read(reinterpret_cast<char*>(head.data()), static_cast<std::streamsize>(head.size()));
  head.resize(static_cast<size_t>(f.gcount()));
  return writer::LooksLikeX86Code(head.data(), head.size());
}

// Solid blocks: runs of files of one table, each as many as fit in the block size (a
// larger file is a run of its own), all with the same compression, and for LZMA either
// all programs (x86 code, filtered) or none. Items without data may lie between the files
// of a run; the uninstaller, which the setup reads on its own, ends one. Each run is one
// group; a run of one file is an ordinary item.
std::vector<std::vector<const Item*>> PlanBlocks(const Project& p, uint64_t streamFrom) {
  std::vector<std::vector<const Item*>> groups;
  auto plan = [&](const std::vector<Item>& items) {
    std::vector<const Item*> run;
    uint64_t bytes = 0;
    bool runCode = false;
    auto close = [&] {
      if (!run.empty()) groups.push_back(run);
      run.clear();
      bytes = 0;
    };
    for (const Item& it : items) {
      if (it.source.empty()) continue;
      if (!p.solidBlock || it.uninstaller || SourceSize(it) >= streamFrom) {
        close();
        groups.push_back({&it});
        continue;
      }
      std::error_code ec;
      uintmax_t n = fs::file_size(it.source, ec);
      if (ec) n = 0;  // reading it reports the failure
      const Item& first = run.empty() ? it : *run.front();
      bool code = FilteredAsCode(it);
      if (!run.empty() && (bytes + n > p.solidBlock || first.compression.method != it.compression.method ||
                           first.compression.level != it.compression.level ||
                           first.compression.extreme != it.compression.extreme ||
                           first.compression.branchFilter != it.compression.branchFilter ||
                           first.compression.bcj2 != it.compression.bcj2 ||
                           first.smallest != it.smallest || code != runCode))
        close();
      if (run.empty()) runCode = code;
      run.push_back(&it);
      bytes += n;
    }
    close();
  };
  plan(p.commonItems);
  for (const Language& l : p.languages) plan(l.items);
  return groups;
}

std::string Human(double bytes) {
  char b[32];
  if (bytes >= 1e9) snprintf(b, sizeof b, "%.2f GB", bytes / 1e9);
  else if (bytes >= 1e6) snprintf(b, sizeof b, "%.1f MB", bytes / 1e6);
  else snprintf(b, sizeof b, "%.0f kB", bytes / 1e3);
  return b;
}

// Compresses every job on the workers: a file task reads its source and either
// compresses it whole or queues its pieces at the front, so that a large file's pieces
// spread over every core at once. The main thread shows progress.
//
// For the smallest stream, a bzip2 file also tries zlib once its own stream is done, and
// only when that one compressed the file at all: data that one method cannot shrink
// (already compressed, random) the other does not shrink either, and trying costs time.
// Which stream wins depends on the data alone, never on the number of workers.
void RunJobs(std::vector<Job>& jobs, const BuildOptions& o, writer::DataSpool& spool) {
  struct Task { size_t job; int way; size_t piece; bool file; };
  // Largest files first: their pieces keep every core busy while the small files fill
  // the gaps, instead of a large file starting last and running on alone.
  std::vector<std::pair<uint64_t, size_t>> bySize;
  for (size_t i = 0; i < jobs.size(); ++i) {
    uint64_t n = 0;
    if (jobs[i].members.empty()) {
      std::error_code ec;
      uintmax_t size = fs::file_size(jobs[i].item->source, ec);
      n = ec ? 0 : uint64_t(size);
    }
    for (const Job& m : jobs[i].members) {
      std::error_code ec;
      uintmax_t size = fs::file_size(m.item->source, ec);
      n += ec ? 0 : uint64_t(size);
    }
    bySize.push_back({n, i});
  }
  std::stable_sort(bySize.begin(), bySize.end(), [](auto& a, auto& b) { return a.first > b.first; });
  std::deque<Task> queue;
  for (auto& [n, i] : bySize) queue.push_back({i, 0, 0, true});
  std::mutex m;
  std::condition_variable cv;
  size_t outstanding = queue.size();
  std::atomic<size_t> done{0};
  std::atomic<uint64_t> bytes{0};

  auto finish = [&](Job& j) {
    if (j.item->uninstaller && j.error.empty()) j.inlineData = j.content;
    Bytes().swap(j.content);
    for (Candidate& c : j.tried) std::vector<Bytes>().swap(c.pieces);
    if (!j.stream.empty()) j.spooled = SpoolStream(spool, j.stream, std::move(j.table));
    if (!j.own.empty()) j.spooledOwn = SpoolStream(spool, j.own, std::move(j.ownTable));
    if (!j.large) bytes += j.size;  // a large file counts as it is read
    ++done;
  };
  // Pieces of a large file go to the front of the queue, first piece first.
  auto queuePieces = [&](size_t job, int way, size_t count) {
    std::lock_guard<std::mutex> lock(m);
    for (size_t k = count; k-- > 0;) queue.push_front({job, way, k, false});
    outstanding += count;
    cv.notify_all();
  };
  // Starts compressing job `job` the way `way`; true when the stream is done already.
  auto start = [&](size_t job, int way) {
    Job& j = jobs[job];
    Candidate& c = j.tried[way];
    c.streams = PlanStreams(j.content.data(), j.content.size(), c.method, j.pieces);
    c.starts = c.streams.size() > 1 ? PlanStreamTasks(c.streams, j.content.size(), c.method)
                                    : PlanPieces(j.content.data(), j.content.size(), c.method);
    if (c.streams.size() == 1 && c.starts.size() == 1) {
      c.stream = CompressData(j.content.data(), j.content.size(), c.method);
      return true;
    }
    c.pieces.resize(c.starts.size());
    c.piecesLeft = c.starts.size();
    queuePieces(job, way, c.starts.size());
    return false;
  };
  // Way `way` of job `job` has its stream: try the other way, or choose.
  auto ended = [&](size_t job, int way) {
    Job& j = jobs[job];
    const uint8_t* data = j.content.data();
    size_t n = j.content.size();
    // Only a bzip2 file tries zlib: zlib decodes several times faster, so the smaller
    // stream never slows the installation; a zlib project keeps its files in zlib.
    if (way == 0 && j.item->smallest && j.tried[0].method.method == writer::Method::Bzip2 &&
        j.tried[0].stream.size() < StoredSize(n)) {
      j.tried[1].method = OtherMethod(j.tried[0].method);
      if (!start(job, 1)) return;
      way = 1;
    }
    Candidate& chosen = way == 1 && j.tried[1].stream.size() < j.tried[0].stream.size() ? j.tried[1] : j.tried[0];
    Bytes& best = chosen.stream;
    // The stored form is a zlib stream: in a setup without zlib otherwise, the own stream
    // may make the smaller setup with a stub that lacks zlib (KeepToSmallestStub).
    if (o.stubVariants && !best.empty() && best[0] != MethodZlib && StoredSize(n) < best.size()) {
      j.own = best;
      j.ownTable = chosen.table;
    }
    // Stored, the file is one stream again (StoreIfSmaller's rule).
    if (!best.empty() && (best[0] == MethodLzma || StoredSize(n) >= best.size())) j.table = std::move(chosen.table);
    j.stream = StoreIfSmaller(std::move(best), data, n);
    for (Candidate& c : j.tried) Bytes().swap(c.stream);
    finish(j);
  };
  auto work = [&](Task t) {
    Job& j = jobs[t.job];
    try {
      if (t.file) {
        if (!(j.members.empty() ? ReadSource(j) : ReadBlock(j))) { finish(j); return; }
        if (j.item->uninstaller) { finish(j); return; }  // it travels whole, as the inline file data
        if (j.large) {
          CompressLarge(j, bytes, spool);
          finish(j);
          return;
        }
        j.tried[0].method = j.item->compression;
        if (start(t.job, 0)) ended(t.job, 0);
        return;
      }
      Candidate& c = j.tried[t.way];
      c.pieces[t.piece] = c.streams.size() > 1
                              ? CompressStreamTask(j.content.data(), j.content.size(), c.method, c.streams, c.starts, t.piece)
                              : CompressPiece(j.content.data(), j.content.size(), c.method, c.starts, t.piece);
      if (--c.piecesLeft == 0) {
        c.stream = c.streams.size() > 1 ? JoinStreams(c.pieces, j.content.data(), j.content.size(), c.method,
                                                      c.streams, c.starts, &c.table)
                                        : JoinPieces(c.pieces, j.content.data(), j.content.size(), c.method);
        std::vector<Bytes>().swap(c.pieces);
        ended(t.job, t.way);
      }
    } catch (const std::exception& e) {
      std::lock_guard<std::mutex> lock(m);
      if (j.error.empty()) j.error = e.what();
    }
  };

  unsigned threads = o.threads ? o.threads : std::max(1u, std::thread::hardware_concurrency());
  std::vector<std::thread> pool;
  for (unsigned k = 0; k < threads; ++k)
    pool.emplace_back([&] {
      std::unique_lock<std::mutex> lock(m);
      for (;;) {
        cv.wait(lock, [&] { return !queue.empty() || outstanding == 0; });
        if (queue.empty()) return;
        Task t = queue.front();
        queue.pop_front();
        lock.unlock();
        work(t);
        lock.lock();
        if (--outstanding == 0) cv.notify_all();
      }
    });
  auto began = std::chrono::steady_clock::now();
  if (o.progress) {
    while (done.load() < jobs.size()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
      fprintf(stderr, "\rcompressing: %zu/%zu files, %s, %s/s   ", done.load(), jobs.size(),
              Human(double(bytes.load())).c_str(), Human(s > 0 ? double(bytes.load()) / s : 0).c_str());
      std::lock_guard<std::mutex> lock(m);
      if (outstanding == 0) break;
    }
    fprintf(stderr, "\r%*s\r", 70, "");
  }
  for (std::thread& t : pool) t.join();
}

// Files stored as zlib streams bring the zlib decoder into the stub. When their own
// streams, though larger, need a stub smaller by more than they cost, those are taken:
// the setup as a whole is what is kept small.
void KeepToSmallestStub(std::vector<Job>& jobs, const std::string& stub, FeatureSet features) {
  MethodSet fixed = 0, own = 0;
  uint64_t extra = 0;
  for (const Job& j : jobs) {
    if (j.spooled.size <= 1) continue;
    if (j.spooledOwn.size == 0) {
      fixed |= MethodBit(j.spooled.method);
    } else {
      own |= MethodBit(j.spooledOwn.method);
      extra += j.spooledOwn.size - j.spooled.size;
    }
  }
  if (own == 0) return;
  std::error_code ec;
  uintmax_t stored = fs::file_size(SmallestStub(stub, fixed | MethodBit(MethodZlib), features), ec);
  uintmax_t unstored = fs::file_size(SmallestStub(stub, fixed | own, features), ec);
  if (ec || unstored + extra >= stored) return;
  for (Job& j : jobs)
    if (j.spooledOwn.size) std::swap(j.spooled, j.spooledOwn);
}

// A record with its payload compressed as the project asks, or, for the smallest
// setup, in whichever of the two methods gives fewer bytes, or raw when compressing
// gains nothing (the setup reads every record either way). Of the two methods only those
// the stub holds at no cost are tried (`free`: the file data uses them already, or the
// stub is fixed and holds them), LZMA when neither is and the files use it (an LZMA
// setup then needs no other decoder), else the asked one: a few bytes of a record never
// bring a decoder into the stub that the files do not need.
void AddRecordAs(std::vector<writer::Record>& out, uint16_t tag, Bytes payload, writer::Compression c,
                 bool smallest, MethodSet free) {
  c.bcj2 = false;  // a record decodes straight into memory, which takes the x86 filter, not BCJ2
  if (!smallest || c.method == writer::Method::Stored) {
    out.push_back(writer::MakeRecord(tag, std::move(payload), c));
    return;
  }
  writer::Compression second = OtherMethod(c);
  bool tryAsked = free & MethodBit(uint8_t(c.method)), trySecond = free & MethodBit(uint8_t(second.method));
  if (!tryAsked && !trySecond && (free & MethodBit(MethodLzma))) {
    c = second = writer::Compression{writer::Method::Lzma, 9};
    tryAsked = true;
  }
  Bytes best = CompressData(payload.data(), payload.size(), tryAsked || !trySecond ? c : second);
  if (tryAsked && trySecond) {
    Bytes other = CompressData(payload.data(), payload.size(), second);
    if (other.size() < best.size()) best.swap(other);
  }
  // A compressed payload carries its u32 size before the stream.
  if (payload.size() <= sizeof(uint32_t) + best.size())
    out.push_back(writer::MakeRecord(tag, std::move(payload)));
  else
    out.push_back(writer::MakeCompressedRecord(tag, static_cast<uint32_t>(payload.size()), best));
}

// What an item's entry takes from its file: version, language, times, size, checksum.
void Describe(const Item& it, const Job& j, writer::ItemFields& s) {
  if (it.versionFromFile) {
    if (!j.version.hasVersion)
      Fail(it.where, "\"" + it.source + "\" has no version resource; give compare-version = \"1.2.3.4\"");
    s.version->fileVersionHigh = j.version.fileVersionHigh;
    s.version->fileVersionLow = j.version.fileVersionLow;
  }
  if (it.languageFromFile) {
    if (!j.version.hasLanguage)
      Fail(it.where, "\"" + it.source + "\" has no version language; give compare-language = 0x0409");
    s.version->languageId = j.version.languageId;
  }
  if (it.fileTimes) s.times = j.times;
  s.checksum = j.checksum;
  s.fileSize = j.size;
}

}  // namespace

// Whether two spooled streams hold the same bytes, compared in parts.
bool SameStream(const writer::DataSpool& spool, const Spooled& a, const Spooled& b) {
  if (a.size != b.size) return false;
  constexpr size_t Part = 1 << 20;
  Bytes x(std::min<uint64_t>(Part, a.size)), y(x.size());
  for (uint64_t at = 0; at < a.size; at += Part) {
    size_t n = static_cast<size_t>(std::min<uint64_t>(Part, a.size - at));
    if (!spool.Read(a.parts, at, x.data(), n) || !spool.Read(b.parts, at, y.data(), n)) return false;
    if (std::memcmp(x.data(), y.data(), n) != 0) return false;
  }
  return true;
}

writer::SetupImage MakeSetupImage(const Project& p, const Bytes& stub, const BuildOptions& o,
                                  BuildReport& report, writer::DataSpool* spool) {
  writer::SetupImage img;
  // Without a spool of the caller's the data is held in memory and handed over whole.
  writer::DataSpool held;
  writer::DataSpool& data = spool ? *spool : held;
  uint64_t dataSize = 0;  // of the logical data so far
  img.stub = stub;
  img.volumeSize = p.volumeSize;
  report.features = ProjectFeatures(p);

  // The data: common items once, then each language's own, in table order.
  std::vector<const Item*> order;
  for (const Item& it : p.commonItems) order.push_back(&it);
  for (const Language& l : p.languages)
    for (const Item& it : l.items) order.push_back(&it);
  // One job per solid block and per file outside them.
  const uint64_t streamFrom = StreamedFileFrom(p);
  std::vector<std::vector<const Item*>> groups = PlanBlocks(p, streamFrom);
  std::vector<Job> jobs(groups.size());
  std::map<const Item*, size_t> jobOf;
  std::map<const Item*, std::pair<size_t, size_t>> memberOf;  // block job, member
  for (size_t k = 0; k < groups.size(); ++k) {
    jobs[k].item = groups[k].front();
    jobs[k].streamFrom = streamFrom;
    if (groups[k].size() == 1) {
      jobOf[groups[k].front()] = k;
      if (!jobs[k].item->uninstaller) jobs[k].pieces = p.pieces;
      if (jobs[k].item->uninstaller && p.resources) jobs[k].resources = &*p.resources;
      continue;
    }
    jobs[k].members = std::vector<Job>(groups[k].size());
    for (size_t m = 0; m < groups[k].size(); ++m) {
      jobs[k].members[m].item = groups[k][m];
      memberOf[groups[k][m]] = {k, m};
    }
  }
  RunJobs(jobs, o, data);
  if (o.stubVariants) KeepToSmallestStub(jobs, o.stub, report.features);
  std::map<size_t, uint64_t> blockAt;  // where each block's stream lies in the data

  // Files with the same content have the same stream (compression depends on the data
  // alone): the data holds it once and every such item points at it. Not across volumes:
  // the setup reads them in increasing order and never reopens an earlier one.
  std::multimap<std::tuple<uint64_t, uint64_t, uint32_t>, std::pair<uint64_t, const Spooled*>> streams;
  const bool share = p.volumeSize == 0;
  std::map<const Item*, writer::ItemFields> entries;
  std::map<const Item*, const writer::PieceSizes*> piecesOf;  // the items in pieces
  Bytes inlineData;
  for (const Item* it : order) {
    writer::ItemFields s = it->entry;
    // Items without data (folders, files beside the setup) point at the end of the data
    // so far: offsets never decrease along a table.
    s.dataOffset = dataSize;
    auto f = jobOf.find(it);
    auto b = memberOf.find(it);
    if (b != memberOf.end()) {
      Job& block = jobs[b->second.first];
      Job& j = block.members[b->second.second];
      if (!j.error.empty()) Fail(it->where, j.error);
      if (!block.error.empty()) Fail(it->where, block.error);
      Describe(*it, j, s);
      auto at = blockAt.find(b->second.first);
      if (at == blockAt.end()) {
        at = blockAt.emplace(b->second.first, dataSize).first;
        img.extents.insert(img.extents.end(), block.spooled.parts.begin(), block.spooled.parts.end());
        dataSize += block.spooled.size;
        report.solidBlocks++;
      }
      s.dataOffset = at->second;
      s.dataLength = block.spooled.size;
      s.extraFlags |= SolidMember;
      report.files++;
      report.inputBytes += j.size;
    } else if (f != jobOf.end()) {
      Job& j = jobs[f->second];
      if (!j.error.empty()) Fail(it->where, j.error);
      if (it->uninstaller && p.sign) {
        // Signed before it is carried: the setup installs these bytes as they are, and
        // writes the log beside them.
        std::error_code ec;
        fs::path folder = o.output.empty() ? fs::temp_directory_path(ec) : fs::absolute(o.output, ec).parent_path();
        j.inlineData = SignContent(*p.sign, j.inlineData, folder.string(), "the uninstaller \"" + it->source + "\"",
                                   o.verbosity == 0);
        j.size = j.inlineData.size();
        j.checksum = RollingChecksum(0, j.inlineData.data(), j.inlineData.size());
      }
      Describe(*it, j, s);
      s.dataOffset = dataSize;
      if (it->uninstaller) {
        // The setup writes the uninstaller as the inline file data followed by the item's
        // own stream; the whole file goes into the (compressed) inline record and the
        // stream is a bare method byte, which decodes to nothing.
        inlineData = std::move(j.inlineData);
        Bytes bare = writer::MethodOnlyStream(writer::Method::Zlib);
        j.spooled = SpoolStream(data, bare);
      }
      s.dataLength = j.spooled.size;
      if (!j.spooled.pieces.empty()) {
        s.extraFlags |= PiecedStream;
        piecesOf[it] = &j.spooled.pieces;
        report.piecedFiles++;
      }
      if (j.spooled.size > 1) report.methods |= MethodBit(j.spooled.method);  // a bare method byte decodes to nothing
      auto key = std::make_tuple(j.spooled.size, j.size, j.checksum);
      bool shared = false;
      if (share) {
        auto [from, to] = streams.equal_range(key);
        for (auto e = from; e != to && !shared; ++e)
          if (SameStream(data, *e->second.second, j.spooled)) {
            s.dataOffset = e->second.first;
            shared = true;
            report.sharedFiles++;
          }
      }
      if (!shared) {
        if (share) streams.emplace(key, std::make_pair(s.dataOffset, &j.spooled));
        img.extents.insert(img.extents.end(), j.spooled.parts.begin(), j.spooled.parts.end());
        dataSize += j.spooled.size;
      }
      report.files++;
      report.inputBytes += j.size;
    }
    entries[it] = s;
  }
  if (data.failed()) throw BuildError("cannot write the file data to its temporary file (is the disk full?)");
  report.dataBytes = dataSize;
  if (spool) {
    img.spool = spool;
  } else {
    img.fileData.resize(static_cast<size_t>(dataSize));
    if (!data.Read(img.extents, 0, img.fileData.data(), img.fileData.size()))
      throw BuildError("the file data could not be gathered");
    img.extents.clear();
  }

  // A value beyond 32 bits anywhere makes it a large setup (format.h, large_data); so does
  // a program file that would pass 4 GiB, counted with every record's payload as it
  // stands (compressing never grows one by much), or a volume size beyond 4 GiB.
  uint64_t recordBytes = p.setupInfo.size() + inlineData.size() + 65536;
  for (const Language& l : p.languages) recordBytes += 4096 + 512 * (p.commonItems.size() + l.items.size());
  if (p.imageTable) recordBytes += p.imageTable->size();
  for (const BackgroundVariant& v : p.backgrounds) recordBytes += v.bitmap.size();
  bool large = p.volumeSize > 0xFFFFFFFFull ||
               (p.volumeSize == 0 && ScanEndOffset + recordBytes + dataSize > 0xFFFFFFFFull);
  for (const auto& [item, entry] : entries) large = large || writer::NeedsLargePart(entry);
  img.largeData = large;
  report.large = large;
  Bytes setupInfo = p.setupInfo;
  if (large && setupInfo.size() >= setup_info::Flags2 + 4)
    StoreU32(setupInfo.data() + setup_info::Flags2, LoadU32(setupInfo.data() + setup_info::Flags2) | Setup2LargeData);

  // The records, in the order the setup expects: look, then per language its block
  // followed by the records that belong to it.
  writer::Compression rc = p.recordCompression;
  // The methods a record may take at no cost in the stub: the files', and those of a stub
  // fixed by the project's builder (or without smaller variants beside it), which is
  // taken as it is.
  const bool choosing = o.stubVariants && SmallestStub(o.stub, 0, report.features) != o.stub;
  const MethodSet recordMethods = report.methods | (choosing ? 0 : StubMethods(o.stub));
  auto AddRecord = [&](std::vector<writer::Record>& out, uint16_t tag, Bytes payload, writer::Compression c) {
    AddRecordAs(out, tag, std::move(payload), c, p.smallestRecords, recordMethods);
  };
  AddRecord(img.records, TagSetupInfo, std::move(setupInfo), rc);
  if (!inlineData.empty()) AddRecord(img.records, TagInlineFileData, std::move(inlineData), rc);
  if (p.imageTable) AddRecord(img.records, TagImageTable, *p.imageTable, rc);
  if (p.titleText) AddRecord(img.records, TagTitleText, *p.titleText, rc);
  if (p.titleStyle) AddRecord(img.records, TagTitleStyle, *p.titleStyle, rc);
  if (!p.backgrounds.empty()) {
    std::vector<std::pair<int32_t, int32_t>> sizes;
    for (const BackgroundVariant& v : p.backgrounds) sizes.push_back({v.width, v.height});
    AddRecord(img.records, TagResolutionList, writer::BuildResolutionList(sizes), rc);
    for (const BackgroundVariant& v : p.backgrounds) AddRecord(img.records, TagBackgroundImage, v.bitmap, rc);
    std::vector<writer::ScaledImage> scaled;
    for (size_t i = 0; i < p.backgrounds.size(); ++i)
      for (const auto& [dpi, dib] : p.backgrounds[i].scaled) scaled.push_back({uint32_t(i + 1), dpi, dib});
    if (!scaled.empty()) AddRecord(img.records, TagBackgroundScales, writer::BuildBackgroundScales(scaled), rc);
  }
  if (p.languageChoice) AddRecord(img.records, TagLanguageChoice, *p.languageChoice, rc);
  if (p.preview)  // always read raw
    AddRecord(img.records, TagPreviewRecord, writer::BuildPreviewRecord(p.preview->first, p.preview->second),
              writer::Compression{});
  for (const Language& l : p.languages) {
    writer::LanguageFields block = l.block;
    if (large) block.groups[PageDestination]->push_back(l.gigabytes);
    AddRecord(img.records, TagLanguageBlock, writer::BuildLanguageBlock(block), rc);
    if (l.registryTable) AddRecord(img.records, TagRegistryTable, *l.registryTable, rc);
    if (!p.components.empty()) {
      std::vector<writer::ComponentFields> components;
      std::vector<writer::SetupTypeFields> types;
      for (const Component& c : p.components) components.push_back(c.fields);
      for (const SetupType& t : p.types) types.push_back(t.fields);
      if (!l.components.empty()) components = l.components, types = l.types;
      AddRecord(img.records, TagComponentTable, writer::BuildComponentTable(components, types), rc);
    }
    std::vector<writer::ItemFields> table;
    std::vector<uint32_t> masks;
    for (const Item& it : p.commonItems) table.push_back(entries[&it]), masks.push_back(it.componentMask);
    for (const Item& it : l.items) table.push_back(entries[&it]), masks.push_back(it.componentMask);
    AddRecord(img.records, TagItemTable, writer::BuildItemTable(table), rc);
    if (!p.components.empty()) AddRecord(img.records, TagItemComponents, writer::BuildItemComponents(masks), rc);
    std::vector<writer::PieceSizes> pieced;
    for (const Item& it : p.commonItems)
      if (auto f = piecesOf.find(&it); f != piecesOf.end()) pieced.push_back(*f->second);
    for (const Item& it : l.items)
      if (auto f = piecesOf.find(&it); f != piecesOf.end()) pieced.push_back(*f->second);
    if (!pieced.empty()) AddRecord(img.records, TagStreamPieces, writer::BuildStreamPieces(pieced), rc);
  }
  if (p.productInfo) AddRecord(img.records, TagProductInfo, *p.productInfo, rc);
  if (p.productIdentity) AddRecord(img.records, TagProductIdentity, *p.productIdentity, rc);
  if (!p.volumeUrls.empty()) AddRecord(img.records, TagVolumeUrls, writer::BuildVolumeUrls(p.volumeSize, p.volumeUrls), rc);
  for (const writer::Record& r : img.records) {
    report.features |= RecordFeature(r.tag);  // the same as the project's: the loader's view
    if (r.asIs && (r.flags & RecordCompressed) && r.payload.size() > sizeof(uint32_t) + 1)
      report.methods |= MethodBit(r.payload[sizeof(uint32_t)]);  // after the u32 uncompressed size
    else if (!r.asIs && r.compression.method != writer::Method::Stored)
      report.methods |= MethodBit(uint8_t(r.compression.method));
  }
  return img;
}

BuildReport BuildSetup(const Project& p, const BuildOptions& o) {
  BuildReport report;
  std::string err;
  if (o.stub.empty()) throw BuildError("no setup stub: install the builder with its stubs, build the win32 preset or give --stub FILE");
  // A stub as the setup carries it: the product's icon and version written in.
  auto readStub = [&](const std::string& path) {
    Bytes stub = ReadWhole(path, err);
    if (!err.empty()) throw BuildError("stub: " + err);
    if (p.resources) {
      std::u16string name;
      ToUtf16(fs::path(o.output).filename().string(), name);
      std::string why = GiveProductResources(stub, *p.resources, false, name);
      if (!why.empty()) throw BuildError(path + ": the product's icon and version cannot be written: " + why);
    }
    if (stub.size() + sizeof ArchiveSignature > ScanEndOffset)
      throw BuildError(path + ": the stub is " + std::to_string(stub.size()) +
                       " bytes; the archive signature after it must lie within file offsets " +
                       std::to_string(ScanFirstOffset) + " to " + std::to_string(ScanEndOffset - 1));
    return stub;
  };
  Bytes stub = readStub(o.stub);

  // The compressed data waits in a file beside the output until the setup is laid out,
  // so that the builder's memory stays what its workers hold; it is removed on the way
  // out, whatever happens.
  writer::DataSpool spool;
  if (!spool.Open(o.output + ".data" + std::to_string(getpid()), err)) throw BuildError(err);
  writer::SetupImage img = MakeSetupImage(p, stub, o, report, &spool);
  report.stub = o.stub;
  if (o.stubVariants) {
    std::string smallest = SmallestStub(o.stub, report.methods, report.features);
    if (smallest != o.stub) {
      img.stub = readStub(smallest);
      report.stub = smallest;
    }
  }
  // A lean stub would refuse the archive at every run: say so now, before anything is written.
  if (FeatureSet lacking = report.features & ~StubFeatures(report.stub))
    throw BuildError(report.stub + ": a lean stub, without " +
                     FeatureName(lacking) +
                     ", which this project uses: take the stub of the same name without \"-lean\"");
  writer::LaidOutSetup laid;
  if (!writer::LayOutSetup(img, laid, err)) throw BuildError(p.path + ": " + err);

  // Write every file under a temporary name, then rename them all: a failure leaves
  // neither a half-written setup nor a mix of old and new volumes.
  std::vector<std::string> files{o.output};
  for (size_t k = 0; k < laid.volumes.size(); ++k) files.push_back(writer::VolumeName(o.output, static_cast<int>(k + 1)));
  std::vector<std::string> temps;
  auto cleanup = [&] {
    std::error_code ec;
    for (const std::string& t : temps) fs::remove(t, ec);
  };
  for (size_t k = 0; k < files.size(); ++k) {
    std::string tmp = files[k] + ".part" + std::to_string(getpid());
    temps.push_back(tmp);
    std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
    bool written = f && writer::WriteLaidOutFile(f, img, laid, k);
    if (written) f.close();
    if (!written || !f) {
      cleanup();
      throw BuildError(files[k] + ": cannot write the file");
    }
  }
  if (p.sign) {
    // The very last change to the program file: the signature covers the archive too.
    std::string signedTemp = temps[0] + ".signed";
    temps.push_back(signedTemp);
    try {
      RunSignCommand(*p.sign, temps[0], signedTemp, "the setup program \"" + o.output + "\"", o.verbosity == 0);
    } catch (const BuildError&) {
      cleanup();
      throw;
    }
    std::swap(temps[0], temps.back());  // the signed file is the one put in place
  }
  for (size_t i = 0; i < files.size(); ++i) {
    std::error_code ec;
    fs::rename(temps[i], files[i], ec);
    if (ec) {
      cleanup();
      throw BuildError(files[i] + ": cannot write the file: " + ec.message());
    }
  }
  // Volumes of an earlier build of the same setup that this one no longer has would
  // be read as its continuation by nobody, but mislead whoever copies the set.
  for (int k = static_cast<int>(laid.volumes.size()) + 1; k <= 99; ++k) {
    std::error_code ec;
    std::string stale = writer::VolumeName(o.output, k);
    if (!fs::exists(stale, ec)) break;
    fs::remove(stale, ec);
  }
  cleanup();  // the program file before it was signed
  std::error_code ec;
  report.programBytes = p.sign ? fs::file_size(o.output, ec) : laid.program.size() + laid.pieces.at(0).second;
  report.volumes = static_cast<uint32_t>(laid.volumes.size());
  return report;
}

std::string FindDefaultStub(const std::string& toolPath) {
  std::error_code ec;
  fs::path dir = fs::absolute(fs::path(toolPath), ec).parent_path();
  // Beside the tool (the Windows builder in an installation's share folder), an
  // installation's share folder (PREFIX/bin/ -> PREFIX/share/...), the win32 build of
  // the same source tree (build/win32/tools/mksetup/ -> build/win32/src/startup/), or the
  // win32 build beside a native one (build/<preset>/tools/mksetup/ -> build/win32/...).
  const fs::path candidates[] = {
      dir / "setup.exe",
      dir / MKSETUP_INSTALLED_STUBS / "setup.exe",
      dir / ".." / ".." / "src" / "startup" / "setup.exe",
      dir / ".." / ".." / ".." / "win32" / "src" / "startup" / "setup.exe",
  };
  for (const fs::path& c : candidates)
    if (fs::is_regular_file(c, ec)) return fs::weakly_canonical(c, ec).string();
  return {};
}

namespace {

constexpr std::pair<std::string_view, uint8_t> MethodNames[] = {{"zlib", MethodZlib}, {"bzip2", MethodBzip2},
                                                                {"lzma", MethodLzma}};

constexpr std::string_view LeanName = "lean";

MethodSet AllMethods() {
  MethodSet all = 0;
  for (auto& [name, method] : MethodNames) all |= MethodBit(method);
  return all;
}

// A variant's decoders and features from its name's tail: "zlib", "zlib-bzip2", a list
// with "lean" last (no feature), or "lean" alone (every decoder, no feature); false for
// a tail that is not such a list.
bool VariantHolds(std::string_view list, MethodSet& methods, FeatureSet& features) {
  methods = 0;
  features = AllFeatures;
  if (list == LeanName) {
    methods = AllMethods();
    features = 0;
    return true;
  }
  if (list.size() > LeanName.size() + 1 && list.ends_with(LeanName) && list[list.size() - LeanName.size() - 1] == '-') {
    features = 0;
    list.remove_suffix(LeanName.size() + 1);
  }
  while (!list.empty()) {
    size_t dash = std::min(list.find('-'), list.size());
    bool known = false;
    for (auto& [name, method] : MethodNames)
      if (list.substr(0, dash) == name) {
        methods |= MethodBit(method);
        known = true;
      }
    if (!known) return false;
    list.remove_prefix(std::min(dash + 1, list.size()));
  }
  return methods != 0;
}

// What a stub holds by its name (StubMethods, StubFeatures).
void StubHolds(const std::string& stub, MethodSet& methods, FeatureSet& features) {
  std::string stem = fs::path(stub).stem().string();
  size_t dash = stem.find('-');
  if (dash != std::string::npos && VariantHolds(std::string_view(stem).substr(dash + 1), methods, features)) return;
  methods = AllMethods();
  features = AllFeatures;
}

}  // namespace

FeatureSet ProjectFeatures(const Project& p) {
  FeatureSet f = 0;
  if (!p.components.empty()) f |= FeatureComponents;
  if (!p.volumeUrls.empty()) f |= FeatureWeb;
  if (p.productIdentity) f |= FeatureUpgrades;
  for (const BackgroundVariant& v : p.backgrounds)
    if (!v.scaled.empty()) f |= FeatureScales;
  if (p.setupInfo.size() >= setup_info::Flags2 + 4)
    f |= SetupFlagsFeatures(LoadU32(p.setupInfo.data() + setup_info::Flags2)) |
         SetupLookFeatures(LoadU32(p.setupInfo.data() + setup_info::Flags));
  return f;
}

MethodSet StubMethods(const std::string& stub) {
  MethodSet methods;
  FeatureSet features;
  StubHolds(stub, methods, features);
  return methods;
}

FeatureSet StubFeatures(const std::string& stub) {
  MethodSet methods;
  FeatureSet features;
  StubHolds(stub, methods, features);
  return features;
}

std::string SmallestStub(const std::string& stub, MethodSet methods, FeatureSet features) {
  std::error_code ec;
  fs::path path(stub);
  const std::string prefix = path.stem().string() + "-", extension = path.extension().string();
  uintmax_t bestSize = fs::file_size(path, ec);
  if (ec) return stub;
  std::vector<fs::path> variants;
  for (const fs::directory_entry& e : fs::directory_iterator(path.parent_path(), ec)) {
    std::string name = e.path().filename().string();
    if (name.size() > prefix.size() + extension.size() && name.rfind(prefix, 0) == 0 &&
        name.compare(name.size() - extension.size(), extension.size(), extension) == 0)
      variants.push_back(e.path());
  }
  std::sort(variants.begin(), variants.end());  // the same choice whatever order the folder lists
  std::string best = stub;
  for (const fs::path& v : variants) {
    std::string name = v.filename().string();
    MethodSet holds;
    FeatureSet has;
    if (!VariantHolds(std::string_view(name).substr(prefix.size(), name.size() - prefix.size() - extension.size()),
                      holds, has) ||
        (methods & ~holds) != 0 || (features & ~has) != 0 || !fs::is_regular_file(v, ec))
      continue;
    uintmax_t size = fs::file_size(v, ec);
    if (ec || size >= bestSize) continue;
    best = v.string();
    bestSize = size;
  }
  return best;
}

}  // namespace mksetup
