// Signing: the project's [sign] command, a program with its arguments run without a
// shell, on the uninstaller before the setup carries it and on the finished setup
// program as the last step of a build (the signature then covers the archive).
#pragma once
#include <string>
#include <vector>

#include "error.h"
#include "writer/writer.h"

namespace mksetup {

// The command's arguments, the program first; "{in}" and "{out}" inside any argument
// stand for the file to sign and the signed file to write.
struct SignCommand {
  std::vector<std::string> arguments;
  std::string folder;  // it runs here, the project's folder: relative paths in it are the project's
  Origin where;        // the command key, named by every failure
};

inline constexpr char SignInputMark[] = "{in}";
inline constexpr char SignOutputMark[] = "{out}";

// Runs the command on `in`, which must leave the signed file at `out` (removed first).
// A command that cannot start, ends with a failure or writes no file is a BuildError
// naming the command key; `what` says which file was being signed. Quiet: the
// command's standard output is dropped.
void RunSignCommand(const SignCommand& c, const std::string& in, const std::string& out, const std::string& what,
                    bool quiet);

// Signs a file's content: written to a temporary file in `folder`, signed, read back.
// The temporary files are removed whatever happens.
writer::Bytes SignContent(const SignCommand& c, const writer::Bytes& content, const std::string& folder,
                          const std::string& what, bool quiet);

}  // namespace mksetup
