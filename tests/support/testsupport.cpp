/*
 * Gives tests their scratch folders, file access, child processes on Windows, and ready-made
 * setups to run against. The fixture functions build a setup in memory as a list of tagged records
 * plus file data, which a test may alter before it is laid out and written to disk. Temporary
 * folders and work buffers are tied to object lifetime, so they must outlive whatever uses them.
 * Most helpers report failure through their return value, and only writing a setup also records a
 * test failure.
 */
#include "support/testsupport.h"

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include "common/state.h"

namespace fs = std::filesystem;

namespace testsupport {

#ifdef _WIN32
long RunAndWait(const std::string& commandLine, const std::string& folder, const std::string& application) {
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process;
  // CreateProcessA takes a writable command line, so it gets a copy instead of the caller's const
  // string.
  std::string line = commandLine;
  if (!CreateProcessA(application.empty() ? nullptr : application.c_str(), line.data(), nullptr, nullptr, FALSE, 0,
                      nullptr, folder.empty() ? nullptr : folder.c_str(), &startup, &process))
    return RunFailed;
  CloseHandle(process.hThread);
  // The failure value survives the unsigned round trip because long has 32 bits on Windows: -1000
  // becomes 4294966296 here and -1000 again on return.
  DWORD code = DWORD(RunFailed);
  if (WaitForSingleObject(process.hProcess, 120000) != WAIT_OBJECT_0 || !GetExitCodeProcess(process.hProcess, &code))
    code = DWORD(RunFailed);
  CloseHandle(process.hProcess);
  return long(code);
}
#endif

char Separator() {
#ifdef _WIN32
  return '\\';
#else
  return '/';
#endif
}

TempDir::TempDir() {
  static std::atomic<unsigned> counter{0};
  std::random_device rd;
  fs::path base = fs::temp_directory_path();
  for (;;) {
    fs::path p = base / ("tarnel-test-" + std::to_string(rd() % 1000000) + "-" + std::to_string(counter++));
    std::error_code ec;
    // create_directory returns false for a folder that already exists, so a name collision leads
    // to another draw instead of a shared folder. The counter separates folders within one
    // process, the random part those of parallel processes.
    if (fs::create_directory(p, ec)) {
      path = p.string();
      break;
    }
  }
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload reports a failed removal without throwing; an exception leaving a
  // destructor would end the test program.
  fs::remove_all(path, ec);
}

std::string TempDir::operator/(const std::string& name) const { return path + Separator() + name; }

bool WriteFileBytes(const std::string& path, const std::vector<unsigned char>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  return bool(out);
}

bool WriteFileText(const std::string& path, const std::string& text) {
  return WriteFileBytes(path, std::vector<unsigned char>(text.begin(), text.end()));
}

// A file that can't be opened gives an empty vector, just as an empty file does; PathExists tells
// the two apart.
std::vector<unsigned char> ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool PathExists(const std::string& path) {
  std::error_code ec;
  return fs::exists(path, ec);
}

WorkBuffers::WorkBuffers() { AllocateWorkBuffers(); }
WorkBuffers::~WorkBuffers() { ReleaseWorkBuffers(); }

}  // namespace testsupport

namespace testsupport {

writer::LanguageFields FixtureLanguage(const std::string& defaultFolder) {
  writer::LanguageFields l;
  l.productName = "Tool";
  l.languageName = "English";
  l.defaultFolder = defaultFolder;
  l.pageSequence = {PageWelcome, PageDestination, PageReady, PageInstalling, PageFinished};
  for (int g = 0; g < 10; g++) {
    std::vector<std::string> texts;
    // Ordinary groups get ten texts, so group 2 runs from "g2.0" to "g2.9".
    int count = g == GroupMessages ? 33 : g == 9 ? 0 : 10;
    for (int n = 0; n < count; n++)
      texts.push_back(g == GroupMessages ? "message " + std::to_string(n) : "g" + std::to_string(g) + "." + std::to_string(n));
    l.groups[g] = texts;
  }
  return l;
}

writer::SetupImage FixtureSetup() {
  writer::SetupImage s;
  s.stub = std::vector<uint8_t>(2048, 0x90);
  writer::SetupInfoFields info;
  writer::PageLookFields look;
  look.pageControls = {{15, 1000, 0, 0, 0, 10, 10, 0xFFFF, 0}};
  // Looks are encoded into info first, because BuildSetupInfo below turns info into the record's
  // payload; later changes to look or info wouldn't reach the setup.
  info.pageLooks[PageWelcome] = writer::BuildPageLook(look);
  info.navControls = writer::EncodeControls({{3, 1045}, {3, 1}, {3, 2}});
  s.records.push_back(writer::MakeRecord(TagSetupInfo, writer::BuildSetupInfo(info), {writer::Method::Zlib, 9}));
  s.records.push_back(writer::MakeRecord(TagLanguageBlock, writer::BuildLanguageBlock(FixtureLanguage())));
  writer::ItemFields item;
  item.flags = 0x000FE000;
  item.strings[0] = "readme.txt";
  const std::string content = "Read me.\r\n";
  writer::AppendFileData(s.fileData, item, reinterpret_cast<const uint8_t*>(content.data()), content.size(),
                         {writer::Method::Zlib, 9});
  s.records.push_back(writer::MakeRecord(TagItemTable, writer::BuildItemTable({item})));
  return s;
}

void ReplaceRecords(writer::SetupImage& setup, uint16_t tag, const writer::Bytes& payload) {
  // Matching records keep their place in the list; if none has the tag, nothing is added.
  for (writer::Record& r : setup.records)
    if (r.tag == tag) r = writer::MakeRecord(tag, payload);
}

std::string WriteSetup(const std::string& folder, const writer::SetupImage& setup, const std::string& name) {
  writer::LaidOutSetup out;
  std::string error;
  std::string path = folder + Separator() + name;
  // Writing is tried only after a successful layout, so error holds the message of the step that
  // failed. ADD_FAILURE doesn't stop the test, so callers still receive the empty path.
  if (!writer::LayOutSetup(setup, out, error) || !writer::WriteSetupFiles(path, out, error)) {
    ADD_FAILURE() << error;
    return {};
  }
  return path;
}

}  // namespace testsupport
