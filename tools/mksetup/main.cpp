// mksetup: builds a setup program from a project file.
#include <unistd.h>
#ifdef _WIN32
#include <windows.h>
#endif

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "build.h"
#include "model.h"

#ifndef MKSETUP_VERSION
// Fallback for a build that defines no version of its own; --version prints it.
#define MKSETUP_VERSION "0.0.0"
#endif

namespace {

// One literal joined at compile time, so MKSETUP_INSTALLED_STUBS has to be a string literal macro.
// With --help the text goes to stdout and the exit code is 0; without a project it goes to stderr
// and the code is 2.
const char Usage[] =
    "usage: mksetup [options] project.toml\n"
    "\n"
    "Builds a setup program: the setup stub followed by the archive the project\n"
    "describes, plus volume files (.D01, .D02, ...) when the project sets volume-size.\n"
    "\n"
    "options:\n"
    "  -o FILE          the setup program to write (default: the project's output,\n"
    "                   else setup.exe in the current folder)\n"
    "  --stub FILE      the setup stub (default: the installed one, in\n"
    "                   " MKSETUP_INSTALLED_STUBS "/ from this tool's folder,\n"
    "                   else the win32 build's setup.exe; of it and its variants\n"
    "                   beside it, the smallest that holds every method and\n"
    "                   feature the setup uses)\n"
    "  -D NAME=VALUE    override a project value; NAME is a dotted key such as\n"
    "                   product or compression.files, VALUE a TOML value or a text\n"
    "  -j N             compress on N threads (default: every core)\n"
    "  --winget-manifest DIR\n"
    "                   also write winget's manifests for the setup into DIR (the\n"
    "                   project's [winget] table names the package)\n"
    "  -q               print errors only\n"
    "  -v               print every file\n"
    "  --help           this text\n"
    "  --version        the version\n";

// This program's own file, links resolved: where its stubs are looked for, also when it
// is started through a link on PATH (argv[0] then names the link, or only "mksetup").
std::string ToolLocation(const char* argv0) {
#ifdef _WIN32
  char path[MAX_PATH];
  // A path too long for the buffer is cut and the call returns the buffer's size, so n equal to
  // sizeof path counts as failure and argv0 is used instead.
  DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
  if (n > 0 && n < sizeof path) return std::string(path, n);
#else
  std::error_code ec;
  // The error_code overload does not throw: on a system without /proc the link cannot be read and
  // argv0 is the answer.
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec && !self.empty()) return self.string();
#endif
  return argv0;
}

}  // namespace

// Exit codes: 0 for success, 1 for a failed build, 2 for a mistake on the command line. Arguments
// are handled from left to right, so --help or --version ends the run before later arguments are
// looked at.
int main(int argc, char** argv) {
  std::string project, output, stub, wingetDir;
  std::vector<std::string> overrides;
  int verbosity = 1;
  unsigned threads = 0;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Takes the next argument as the option's value, whatever it looks like: "-o -q" writes to a
    // file named "-q". It advances the loop's own i, so the value is not read again as an option.
    auto value = [&](const char* what) -> std::string {
      if (i + 1 >= argc) {
        fprintf(stderr, "mksetup: %s needs %s\n", a.c_str(), what);
        exit(2);
      }
      return argv[++i];
    };
    if (a == "--help" || a == "-h") {
      fputs(Usage, stdout);
      return 0;
    } else if (a == "--version") {
      printf("mksetup %s\n", MKSETUP_VERSION);
      return 0;
    } else if (a == "-o") {
      output = value("a file name");
    } else if (a == "--stub") {
      stub = value("a file name");
    } else if (a == "--winget-manifest") {
      wingetDir = value("a folder");
    } else if (a == "-D") {
      overrides.push_back(value("NAME=VALUE"));
    } else if (a.rfind("-D", 0) == 0 && a.size() > 2) {
      // The joined form: "-Dproduct=Demo" gives "product=Demo". Both forms append to one list, so
      // the overrides keep their order on the command line.
      overrides.push_back(a.substr(2));
    } else if (a == "-j") {
      std::string n = value("a number");
      char* end = nullptr;
      // strtoul stops at the first character that is no digit, so "8x" leaves end on the x. It
      // also accepts a minus sign and wraps the value, hence the separate test for '-'; an
      // overflow gives ULONG_MAX, which the limit of 1024 catches.
      unsigned long k = strtoul(n.c_str(), &end, 10);
      // 0 means every core; anything but a plain number is a mistake, not a default.
      if (n.empty() || *end || n[0] == '-' || k > 1024) {
        fprintf(stderr, "mksetup: -j needs a number of threads, not \"%s\"\n", n.c_str());
        return 2;
      }
      threads = static_cast<unsigned>(k);
    } else if (a == "-q") {
      verbosity = 0;
    } else if (a == "-v") {
      verbosity = 2;
    } else if (!a.empty() && a[0] == '-') {
      fprintf(stderr, "mksetup: unknown option %s (see mksetup --help)\n", a.c_str());
      return 2;
    } else if (project.empty()) {
      project = a;
    } else {
      fprintf(stderr, "mksetup: one project at a time (%s and %s)\n", project.c_str(), a.c_str());
      return 2;
    }
  }
  if (project.empty()) {
    fputs(Usage, stderr);
    return 2;
  }

  try {
    // A steady clock, so a change of the system time during a long build does not distort the
    // seconds printed.
    auto start = std::chrono::steady_clock::now();
    mksetup::BuildOptions o;
    // The stub has to be settled before the project is loaded, because the default uninstaller is
    // looked for from the stub's path. Variants are considered just for the default stub; one
    // named with --stub is used as given.
    o.stub = stub.empty() ? mksetup::FindDefaultStub(ToolLocation(argv[0])) : stub;
    o.stubVariants = stub.empty();
    mksetup::Project p = mksetup::LoadProject(project, overrides, mksetup::FindDefaultUninstaller(o.stub));
    // A path from -o is relative to the current folder, one from the project to the project's base
    // folder: "out/demo.exe" with base "/work" becomes "/work/out/demo.exe". An absolute project
    // path replaces the base.
    o.output = !output.empty() ? output : !p.output.empty() ? (std::filesystem::path(p.baseDir) / p.output).string()
                                                            : std::string("setup.exe");
    if (verbosity > 0)
      for (const std::string& w : p.warnings) fprintf(stderr, "mksetup: warning: %s\n", w.c_str());
    o.verbosity = verbosity;
    o.threads = threads;
    // Progress is shown just on a terminal, so a redirected stderr holds plain messages.
    o.progress = verbosity > 0 && isatty(fileno(stderr));
    if (verbosity > 1) {
      for (const mksetup::Item& it : p.commonItems)
        fprintf(stderr, "  %s <- %s\n", it.entry.strings[ItemPath].c_str(), it.source.c_str());
      for (const mksetup::Language& l : p.languages)
        for (const mksetup::Item& it : l.items)
          fprintf(stderr, "  [%s] %s <- %s\n", l.block.languageName->c_str(), it.entry.strings[ItemPath].c_str(),
                  it.source.c_str());
    }
    // Before anything is written: a manifest asked for needs its table.
    if (!wingetDir.empty() && !p.winget)
      throw mksetup::BuildError(project + ": --winget-manifest needs a [winget] table in the project");
    mksetup::BuildReport r = mksetup::BuildSetup(p, o);
    std::string manifests;
    // Comes after the build, as it is handed the path of the setup program that BuildSetup has
    // just written.
    if (!wingetDir.empty()) manifests = mksetup::WriteWingetManifest(p, o.output, wingetDir);
    if (verbosity > 1) fprintf(stderr, "stub: %s\n", r.stub.c_str());
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (verbosity > 0) {
      // The summary goes to stdout, warnings and the file list to stderr, so the two can be
      // redirected apart. Counts that are zero are left out of the line.
      printf("%s: %u files, %llu bytes in, %llu bytes of data, program %llu bytes", o.output.c_str(), r.files,
             static_cast<unsigned long long>(r.inputBytes), static_cast<unsigned long long>(r.dataBytes),
             static_cast<unsigned long long>(r.programBytes));
      if (r.sharedFiles) printf(", %u files the same as another, stored once", r.sharedFiles);
      if (r.solidBlocks) printf(", %u solid block%s", r.solidBlocks, r.solidBlocks == 1 ? "" : "s");
      if (r.piecedFiles) printf(", %u file%s in pieces", r.piecedFiles, r.piecedFiles == 1 ? "" : "s");
      if (r.volumes) printf(", %u volume files", r.volumes);
      if (r.large) printf(", a large setup (64-bit sizes)");
      printf(" (%.2f s)\n", s);
      if (!manifests.empty()) printf("%s: %s\n", wingetDir.c_str(), manifests.c_str());
    }
    return 0;
  } catch (const mksetup::BuildError& e) {
    fprintf(stderr, "mksetup: %s\n", e.what());
  } catch (const std::exception& e) {
    // Catches what the standard library throws, such as filesystem errors or a failed allocation,
    // so that these too end with a message and exit code 1.
    fprintf(stderr, "mksetup: %s\n", e.what());
  }
  return 1;
}
