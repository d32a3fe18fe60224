// Item tables, language blocks and a few Windows helpers for the integration tests.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "format/format.h"

namespace fixture {

using Bytes = std::vector<uint8_t>;

struct Item {
  uint16_t status = 0;
  uint16_t iconIndex = 0;
  uint32_t flags = OsBits;
  uint32_t extraFlags = 0;
  uint32_t folderKind = 0;
  std::string strings[10];
};
Bytes ItemTable(const std::vector<Item>& items);

struct Language {
  uint16_t flags = 0;
  uint32_t wizardFlags = 0;
  std::string productName, languageName = "English", defaultFolder;
  uint32_t folderRegistryRoot = 1;
  std::string folderRegistryKey, folderRegistryValue;  // empty = absent
  bool folderRegistryValuePresent = false;
  std::string folderIniFile, folderIniSection, folderIniKey;
  std::vector<uint8_t> pageSequence = {PageWelcome, PageDestination, PageInstalling, PageFinished};
  std::vector<std::string> groups[10];
};
Bytes LanguageBlock(const Language& l);

// Keeps the blocks alive and makes them the archive's language 0 (selected).
struct Installation {
  Bytes block, table;
  Installation(const Language& l, const std::vector<Item>& items, const std::string& folder);
  ~Installation();
  ItemEntry* item(uint32_t n) const;
  std::string folder;
};

// The messages group with the texts the tests identify.
std::vector<std::string> StandardMessages();

// A setup program file (a plain stub, the writer's records) for this language and
// items, written into folder; returns its path.
std::string WriteSetupFile(const std::string& folder, const Language& l, const std::vector<Item>& items,
                           bool preview = false);

// A setup whose items carry their file data (zlib streams), for the real installation.
// An item with empty content has no data (folders, items beside the setup). With an
// uninstaller, the item whose status is 2 gets its head as the inline file data and its
// last 8 bytes as its stream. corrupt: the packaged checksum is off by one. The
// uninstall keys (log root, key), when given, are the language's registry table, as the
// builder lists them for the uninstaller. setupFlags2 is or'ed into the setup info's.
// extraRecords follow the others (a product id and its details, say).
struct Packed {
  Item item;
  std::vector<uint8_t> content;
  bool corrupt = false;
};
using RegistryKey = std::pair<uint32_t, std::string>;
std::string WriteInstallSetup(const std::string& folder, const Language& l, const std::vector<Packed>& items,
                              const std::vector<uint8_t>& uninstaller = {}, uint32_t volumeSize = 0,
                              bool preview = false, const std::vector<uint8_t>& stub = {},
                              const std::vector<RegistryKey>& uninstallKeys = {}, uint32_t setupFlags2 = 0,
                              const std::vector<std::pair<uint16_t, Bytes>>& extraRecords = {});
std::vector<uint8_t> BytesOf(const std::string& text);
std::vector<uint8_t> ReadBytes(const std::string& path);

// Resets the process-wide state of a run.
void ResetRunState();

// The folder of the running test program, with a trailing backslash.
std::string ProgramFolder();
// The recorder program: appends "cwd=...", "cmd=..." lines to the file named by the
// TARNEL_RECORD environment variable.
std::string RecorderPath();
std::string ReadText(const std::string& path);
std::vector<std::string> Lines(const std::string& text);
// A name no other test run uses (the process id and a counter).
std::string UniqueName(const std::string& base);

}  // namespace fixture
