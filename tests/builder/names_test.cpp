// Names the setup joins below a folder: every way out of the folder is refused by the
// builder with file:line:column: key and the reason; names that stay are kept as given.
#include <gtest/gtest.h>

#include <filesystem>

#include "model.h"
#include "support/testsupport.h"

namespace fs = std::filesystem;
using mksetup::BuildError;
using mksetup::LoadProject;
using testsupport::TempDir;

namespace {

// Missing parent folders are created first, so a name such as "in/aux.txt" needs no setup of its
// own. ASSERT_TRUE leaves only this helper when it fails: the failure is recorded, but the calling
// test runs on.
void Put(const TempDir& dir, const std::string& name, const std::string& text) {
  fs::path p = fs::path(dir.path) / name;
  fs::create_directories(p.parent_path());
  ASSERT_TRUE(testsupport::WriteFileText(p.string(), text));
}

// Loads the project beside a.txt (and the files given): "accepted", or the message after
// "project.toml:".
std::string Loaded(const std::string& project, const std::vector<std::pair<std::string, std::string>>& files = {}) {
  // A folder of its own per call keeps the files of one project from being found by the next one.
  TempDir dir;
  Put(dir, "a.txt", "a");
  for (const auto& [name, text] : files) Put(dir, name, text);
  Put(dir, "project.toml", project);
  std::string path = (fs::path(dir.path) / "project.toml").string();
  // Only BuildError is turned into text. Another exception type passes through here and fails the
  // running test, so a refusal has to come as a BuildError.
  try {
    LoadProject(path, {});
    return "accepted";
  } catch (const BuildError& e) {
    std::string m = e.what();
    // rfind with position 0 can match at the start alone, which makes this a "starts with" test.
    // It is an EXPECT because the ASSERT macros need a function that returns void.
    EXPECT_EQ(m.rfind(path + ":", 0), 0u) << m;
    // Cuts the path and the colon after it, so "<path>:4:8: file[0].name: ..." comes back as "4:8:
    // file[0].name: ...".
    return m.substr(path.size() + 1);
  }
}

}  // namespace

// Sends each project through Loaded and looks for the expected fragment in the answer. A project
// that is wrongly taken answers "accepted", which holds none of the fragments, so it fails the
// same check.
TEST(BuilderNames, RefusesNamesThatLeaveTheirFolder) {
  const std::string file = "product = \"P\"\n[[file]]\nsource = \"a.txt\"\n";
  struct Case {
    std::string project;
    std::string expect;  // fragment of the message after "project.toml:"
  };
  // Backslashes pass two readers: four in the C++ literal are two in the TOML text and one in the
  // name. Messages show the name after slashes became backslashes ("../../x.txt" is reported as
  // "..\..\x.txt"), except a shortcut's name with a separator, which is quoted as given. The
  // shortcut "CON" is reported as "CON.lnk", so the check sees the extension already added.
  std::vector<Case> cases = {
      {file + "name = \"..\\\\..\\\\..\\\\x.txt\"\n", "4:8: file[0].name: \"..\\..\\..\\x.txt\": a \".\" or \"..\" part leaves"},
      {file + "name = \"../../x.txt\"\n", "file[0].name: \"..\\..\\x.txt\": a \".\" or \"..\" part"},
      {file + "name = \"../x.txt\"\nfolder = \"windows\"\n", "file[0].name: \"..\\x.txt\": a \".\" or \"..\" part"},
      {file + "name = \"./x.txt\"\n", "file[0].name: \".\\x.txt\": a \".\" or \"..\" part"},
      {file + "name = \"\\\\x.txt\"\n", "file[0].name: \"\\x.txt\": an empty part"},
      {file + "name = \"a\\\\\\\\x.txt\"\n", "file[0].name: \"a\\\\x.txt\": an empty part"},
      {file + "name = \"\"\n", "file[0].name: \"\": the name is empty"},
      {file + "name = \"C:\\\\x.txt\"\n", "file[0].name: \"C:\\x.txt\": a drive letter or a ':' stream"},
      {file + "name = \"x.txt:hidden\"\n", "file[0].name: \"x.txt:hidden\": a drive letter or a ':' stream"},
      {file + "name = \"nul.txt\"\n", "file[0].name: \"nul.txt\": CON, PRN, AUX, NUL"},
      {file + "name = \"sub\\\\COM3\"\n", "file[0].name: \"sub\\COM3\": CON, PRN, AUX, NUL"},
      {file + "name = \"a.txt.\"\n", "file[0].name: \"a.txt.\": Windows drops trailing dots and blanks"},
      {file + "name = \"a.txt \"\n", "file[0].name: \"a.txt \": Windows drops trailing dots and blanks"},
      {file + "target = \"..\\\\up\"\n", "4:10: file[0].target: \"..\\up\": a \".\" or \"..\" part"},
      {file + "target = \"/abs\"\n", "file[0].target: \"\\abs\": an empty part"},
      {file + "target = \"sub.\"\n", "file[0].target: \"sub.\": Windows drops trailing dots"},
      {file + "folder = \"custom\"\nfolder-path = \"#Program Files#\\\\..\\\\Windows\"\n",
       "file[0].folder-path: \"#Program Files#\\..\\Windows\": a \".\" or \"..\" part"},
      {file + "folder = \"custom\"\nfolder-path = \"C:\\\\Tools.\"\n", "file[0].folder-path: \"C:\\Tools.\": Windows drops"},
      {file + "folder = \"custom\"\nfolder-path = \"C:Tools\"\n", "file[0].folder-path: \"C:Tools\": a folder on a drive starts at its root"},
      {file + "start-menu = { name = \"..\\\\..\\\\Startup\\\\x.lnk\" }\n",
       "file[0].start-menu.name: \"..\\..\\Startup\\x.lnk\": a shortcut's name is one name"},
      {file + "start-menu = { name = \"..\" }\n", "file[0].start-menu.name: \"..\": a \".\" or \"..\" part"},
      {file + "desktop = { name = \"sub/App.lnk\" }\n", "file[0].desktop.name: \"sub/App.lnk\": a shortcut's name is one name"},
      {file + "start-menu = { name = \"CON\" }\n", "file[0].start-menu.name: \"CON.lnk\": CON, PRN, AUX, NUL"},
      {file + "desktop = { name = \"App.lnk.\" }\n", "file[0].desktop.name: \"App.lnk.\": Windows drops trailing dots"},
      {file + "start-menu = { name = \"A\", folders = \"..\\\\..\\\\..\" }\n",
       "file[0].start-menu.folders: \"..\\..\\..\": a \".\" or \"..\" part"},
      {file + "start-menu = { name = \"A\", folders = [\"Good\", \"#Start Menu#\\\\..\"] }\n",
       "file[0].start-menu.folders: \"#Start Menu#\\..\": a \".\" or \"..\" part"},
      {file + "start-menu = { name = \"A\", folders = \"C:\\\\Menu\" }\n",
       "file[0].start-menu.folders: \"C:\\Menu\": a drive letter or a ':' stream"},
      {"product = \"P\"\n[[directory]]\npath = \"..\\\\..\\\\dir\\\\\"\n",
       "3:8: directory[0].path: \"..\\..\\dir\\\": a \".\" or \"..\" part"},
      {"product = \"P\"\n[[directory]]\npath = \"logs.\"\n", "directory[0].path: \"logs.\": Windows drops trailing dots"},
      {"product = \"P\"\n[[directory]]\npath = \"a\"\nfolder = \"custom\"\nfolder-path = \"#AppData#\\\\..\"\n",
       "directory[0].folder-path: \"#AppData#\\..\": a \".\" or \"..\" part"},
      {"product = \"P\"\n[uninstall]\nprogram = \"a.txt\"\nname = \"..\\\\uninstall.exe\"\n",
       "uninstall.name: \"..\\uninstall.exe\": a \".\" or \"..\" part"},
  };
  // Stays empty on Windows, where a file called aux.txt cannot be created in the ordinary way; the
  // case that needs it is left out there as well.
  std::vector<std::pair<std::string, std::string>> files;
#ifndef _WIN32
  // A source file on the build machine whose name Windows reads as a device.
  files = {{"in/aux.txt", "x"}};
  cases.push_back({"product = \"P\"\n[[file]]\nsource = \"in\"\n", "3:10: file[0].source: \"aux.txt\": CON, PRN, AUX, NUL"});
#endif
  for (const Case& c : cases) {
    std::string m = Loaded(c.project, files);
    EXPECT_NE(m.find(c.expect), std::string::npos) << c.project << "\n -> " << m;
  }
}

// Absolute places are the project's to give where the setup expects them: sources on the
// build machine, folder macros and drives in folder-path, the shell folder macros in a
// shortcut's folders; names with inner dots stay names.
TEST(BuilderNames, KeepsNamesThatStayInTheirFolder) {
  // A second folder beside the one Loaded makes, so abs.txt can be reached by its absolute path
  // and not relative to the project.
  TempDir elsewhere;
  Put(elsewhere, "abs.txt", "x");
  // generic_string writes forward slashes. The path goes unescaped into a quoted TOML text, where
  // the backslashes of a native Windows path would be read as escapes.
  std::string absolute = (fs::path(elsewhere.path) / "abs.txt").generic_string();
  const std::string file = "product = \"P\"\n[[file]]\nsource = \"a.txt\"\n";
  // Near misses of the refused names: "..a.b..c" has dots but no part that is just "..",
  // "console.txt" merely begins like a device name, and a slash at the end of a target or
  // directory path makes no empty part. The eight backslashes before "server" are the two of a
  // network path.
  const std::string cases[] = {
      "product = \"P\"\n[[file]]\nsource = \"" + absolute + "\"\n",
      file + "name = \"..a.b..c\"\ntarget = \"sub/deeper/\"\n",
      file + "name = \"console.txt\"\n",
      file + "folder = \"custom\"\nfolder-path = \"#Program Files#\\\\Acme\\\\\"\n",
      file + "folder = \"custom\"\nfolder-path = \"C:\\\\Tools\"\n",
      file + "folder = \"custom\"\nfolder-path = \"\\\\\\\\server\\\\share\\\\Tools\"\n",
      file + "start-menu = { name = \"Hello\", folders = [\"Hello\", \"#Desktop#\", \"#Start Menu#\\\\A\\\\B\", \"#Startup#\"] }\n",
      "product = \"P\"\n[[directory]]\npath = \"logs/old/\"\n",
      "product = \"P\"\n[uninstall]\nprogram = \"a.txt\"\nname = \"bin\\\\remove.exe\"\n",
  };
  // Comparing with Loaded's text rather than a flag makes a failure print the builder's reason for
  // refusing.
  for (const std::string& c : cases) EXPECT_EQ(Loaded(c), "accepted") << c;
}
