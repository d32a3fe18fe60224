#include "sign.h"

#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#if defined(_WIN32)
#include <process.h>
#else
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
extern char** environ;
#endif

namespace fs = std::filesystem;

namespace mksetup {

namespace {

std::string ReplaceAll(std::string s, const std::string& from, const std::string& to) {
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
  return s;
}

#if defined(_WIN32)
// The C runtime joins the arguments into one command line: each is quoted so that the
// program's own parsing gives it back whole.
std::string Quoted(const std::string& a) {
  std::string q = "\"";
  size_t slashes = 0;
  for (char ch : a) {
    if (ch == '\\') { ++slashes; continue; }
    q.append(ch == '"' ? 2 * slashes + 1 : slashes, '\\');
    slashes = 0;
    q += ch;
  }
  q.append(2 * slashes, '\\');
  return q + "\"";
}
#endif

// Runs the program and waits for it: its exit status, or a text saying why it did not run.
// Quiet: the program's standard output (its chatter) is dropped; its errors still show.
int Run(const std::vector<std::string>& args, const std::string& folder, bool quiet, std::string& why) {
#if defined(_WIN32)
  (void)quiet;
  // The C runtime has no spawn in another folder: the tool's own folder changes meanwhile
  // (a build runs one command at a time there).
  std::error_code ec;
  fs::path before = fs::current_path(ec);
  if (!folder.empty()) fs::current_path(folder, ec);
  struct Back { fs::path p; ~Back() { std::error_code e; if (!p.empty()) fs::current_path(p, e); } } back{before};
  std::vector<std::string> quoted;
  for (const std::string& a : args) quoted.push_back(Quoted(a));
  std::vector<const char*> argv;
  for (const std::string& a : quoted) argv.push_back(a.c_str());
  argv.push_back(nullptr);
  intptr_t status = _spawnvp(_P_WAIT, args[0].c_str(), argv.data());
  if (status == -1) { why = strerror(errno); return -1; }
  return static_cast<int>(status);
#else
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  if (quiet) posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  int e = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (e != 0) { why = strerror(e); return -1; }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) { why = strerror(errno); return -1; }
  if (WIFSIGNALED(status)) { why = "ended by signal " + std::to_string(WTERMSIG(status)); return -1; }
  return WEXITSTATUS(status);
#endif
}

}  // namespace

void RunSignCommand(const SignCommand& c, const std::string& in, const std::string& out, const std::string& what,
                    bool quiet) {
  std::error_code ec;
  fs::remove(out, ec);
  // The command runs in the project's folder: the files are named in full.
  std::string inPath = fs::absolute(in, ec).string(), outPath = fs::absolute(out, ec).string();
  std::vector<std::string> args;
  for (const std::string& a : c.arguments)
    args.push_back(ReplaceAll(ReplaceAll(a, SignInputMark, inPath), SignOutputMark, outPath));
  std::string why;
  int status = Run(args, c.folder, quiet, why);
  if (status < 0) Fail(c.where, "the sign command \"" + args[0] + "\" could not run on " + what + ": " + why);
  if (status != 0) {
    fs::remove(out, ec);
    Fail(c.where, "the sign command \"" + args[0] + "\" failed on " + what + " (exit status " +
                      std::to_string(status) + ")");
  }
  if (!fs::is_regular_file(out, ec) || fs::file_size(out, ec) == 0) {
    fs::remove(out, ec);
    Fail(c.where, "the sign command \"" + args[0] + "\" wrote no signed file for " + what + " (\"" + out + "\")");
  }
}

writer::Bytes SignContent(const SignCommand& c, const writer::Bytes& content, const std::string& folder,
                          const std::string& what, bool quiet) {
  // Names of this build alone: several uninstallers may be signed at once by other builds.
  static std::atomic<unsigned> serial{0};
  std::string base = (fs::path(folder) / (".mksetup-sign-" + std::to_string(getpid()) + "-" +
                                          std::to_string(serial++))).string();
  std::string in = base + ".exe", out = base + "-signed.exe";
  struct Cleanup {
    std::string a, b;
    ~Cleanup() { std::error_code ec; fs::remove(a, ec); fs::remove(b, ec); }
  } cleanup{in, out};
  {
    std::ofstream f(in, std::ios::binary | std::ios::trunc);
    if (f) f.write(reinterpret_cast<const char*>(content.data()), static_cast<std::streamsize>(content.size()));
    if (f) f.close();
    if (!f) Fail(c.where, "cannot write \"" + in + "\" to sign " + what);
  }
  RunSignCommand(c, in, out, what, quiet);
  std::ifstream f(out, std::ios::binary);
  if (!f) Fail(c.where, "cannot read the signed " + what + " \"" + out + "\"");
  return writer::Bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

}  // namespace mksetup
