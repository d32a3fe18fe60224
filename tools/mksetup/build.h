// Building a setup from a loaded project: read and compress every file (in parallel,
// written in table order), make the records, lay the setup out and write it.
#pragma once
#include <cstdint>
#include <string>

#include "model.h"

namespace mksetup {

// The stream methods a setup uses, a bit per method byte (1 << MethodZlib, ...): the
// decoders its stub must hold.
using MethodSet = uint32_t;
constexpr MethodSet MethodBit(uint8_t method) { return MethodSet(1) << method; }
// The features a setup uses that a lean stub leaves out (SetupFeature, format/format.h).
using FeatureSet = uint32_t;

struct BuildOptions {
  std::string output;     // the program file; volumes are written beside it
  std::string stub;       // the setup program the archive is appended to
  bool stubVariants = false;  // stub is the default one: the smallest variant beside it that
                              // holds every method the setup uses is taken (SmallestStub)
  int verbosity = 1;      // 0 quiet, 1 normal, 2 verbose
  bool progress = false;  // a progress line on stderr (a terminal)
  unsigned threads = 0;   // 0: every core
};

struct BuildReport {
  uint32_t files = 0, sharedFiles = 0;  // shared: the same content as an earlier file
  uint32_t solidBlocks = 0;             // streams that hold several files
  uint32_t piecedFiles = 0;             // files in independent pieces (format/pieces.h)
  uint64_t inputBytes = 0, dataBytes = 0, programBytes = 0;
  uint32_t volumes = 0;
  bool large = false;     // the data needs 64 bits (a file or the data of 4 GiB or more)
  MethodSet methods = 0;  // of every stream that holds data, file data and records
  FeatureSet features = 0;  // of the records and the SetupInfo's flags (ProjectFeatures)
  std::string stub;       // the stub the setup was built with
};

// The archive part: the records and the file data, without writing anything. With a
// spool the file data goes there as it is made and the image lists its extents; without
// one the image holds it (fileData).
writer::SetupImage MakeSetupImage(const Project& p, const writer::Bytes& stub, const BuildOptions& o,
                                  BuildReport& report, writer::DataSpool* spool = nullptr);
// Everything: on any failure throws BuildError and leaves no output file behind.
BuildReport BuildSetup(const Project& p, const BuildOptions& o);

// The default stub: an installation's or the win32 build's setup program, found relative
// to this tool's own file (ToolLocation), empty when there is none.
std::string FindDefaultStub(const std::string& toolPath);

// The features a project's setup uses: components, volume URLs, a product id, a scope or
// architecture of [install], background pictures per scale (a large setup's is known from
// its records: MakeSetupImage).
FeatureSet ProjectFeatures(const Project& p);

// The setup program's variants by decoder set lie beside the default stub: setup.exe holds
// every decoder, setup-<method>[-<method>...].exe the methods it names (zlib, bzip2, lzma);
// each also as a lean variant, named with "-lean" last (setup-lean.exe, setup-zlib-lean.exe),
// which holds none of the features. The smallest file that holds every method of
// `methods` and every feature of `features`; `stub` itself when no other does.
std::string SmallestStub(const std::string& stub, MethodSet methods, FeatureSet features);
// What a stub holds by its name: a variant's methods and features, or every method and
// feature for any other name.
MethodSet StubMethods(const std::string& stub);
FeatureSet StubFeatures(const std::string& stub);

}  // namespace mksetup
