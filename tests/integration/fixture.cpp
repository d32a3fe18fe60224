#include "fixture.h"

#include <windows.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "archive/archive.h"
#include "archive/language.h"
#include "archive/messages.h"
#include "common/hooks.h"
#include "common/path.h"
#include "common/state.h"
#include "integration/page_walk.h"
#include "integration/quiet.h"
#include "streams/volume.h"

namespace fixture {

static void Put32(Bytes& b, size_t at, uint32_t v) { memcpy(b.data() + at, &v, 4); }

Bytes ItemTable(const std::vector<Item>& items) {
  Bytes out(4);
  Put32(out, 0, uint32_t(items.size()));
  for (const Item& it : items) {
    Bytes e(40);
    memcpy(e.data() + 4, &it.status, 2);
    memcpy(e.data() + 6, &it.iconIndex, 2);
    uint32_t flags = it.flags & ~uint32_t(CompareVersion | CompareLanguage | HasFileTimes);
    Put32(e, 8, flags);
    Put32(e, 12, it.extraFlags);
    Put32(e, 16, it.folderKind);
    int count = it.folderKind == FolderCustom ? 10 : 9;
    for (int i = 0; i < count; i++) {
      e.insert(e.end(), it.strings[i].begin(), it.strings[i].end());
      e.push_back(0);
    }
    Put32(e, 0, uint32_t(e.size()));
    out.insert(out.end(), e.begin(), e.end());
  }
  return out;
}

Bytes LanguageBlock(const Language& l) {
  Bytes b(language_block::FixedSize);
  memcpy(b.data(), &l.flags, 2);
  auto text = [&](uint32_t field, const std::string& s, bool present) {
    if (!present) return;
    Put32(b, field, uint32_t(b.size()));
    b.insert(b.end(), s.begin(), s.end());
    b.push_back(0);
  };
  text(language_block::ProductName, l.productName, !l.productName.empty());
  text(language_block::LanguageName, l.languageName, true);
  Put32(b, language_block::FolderRegistryRoot, l.folderRegistryRoot);
  text(language_block::FolderRegistryKey, l.folderRegistryKey, !l.folderRegistryKey.empty());
  text(language_block::FolderRegistryValue, l.folderRegistryValue, l.folderRegistryValuePresent);
  text(language_block::FolderIniFile, l.folderIniFile, !l.folderIniFile.empty());
  text(language_block::FolderIniSection, l.folderIniSection, !l.folderIniSection.empty());
  text(language_block::FolderIniKey, l.folderIniKey, !l.folderIniKey.empty());
  memset(b.data() + language_block::PageSequence, PageSequenceEnd, language_block::PageSequenceSize);
  memcpy(b.data() + language_block::PageSequence, l.pageSequence.data(), l.pageSequence.size());
  for (uint32_t g = 0; g < 10; g++) {
    if (l.groups[g].empty()) continue;
    Put32(b, language_block::StringGroups + 4 * g, uint32_t(b.size()));
    uint16_t n = uint16_t(l.groups[g].size());
    b.push_back(uint8_t(n));
    b.push_back(uint8_t(n >> 8));
    for (const std::string& s : l.groups[g]) {
      b.insert(b.end(), s.begin(), s.end());
      b.push_back(0);
    }
  }
  return b;
}

static char LanguageFolderText[260];
static uint8_t SetupInfoBytes[setup_info::FixedSize];

Installation::Installation(const Language& l, const std::vector<Item>& items, const std::string& f)
    : block(LanguageBlock(l)), table(ItemTable(items)), folder(f) {
  memset(&Archive, 0, sizeof Archive);
  Archive.fixedPage = 0xFFFF;
  Archive.setupInfo = SetupInfoBytes;
  Archive.setupInfoSize = sizeof SetupInfoBytes;
  Archive.languageBlock[0] = block.data();
  Archive.languageBlockSize[0] = uint32_t(block.size());
  Archive.itemTable[0] = table.data();
  Archive.itemTableSize[0] = uint32_t(table.size());
  CopyText(LanguageFolderText, sizeof LanguageFolderText, folder.c_str());
  Archive.languageFolder[0] = LanguageFolderText;
  CurrentLanguage = -1;
  if (InstallDir) SelectLanguage(0);
}

Installation::~Installation() {
  memset(&Archive, 0, sizeof Archive);
  CurrentLanguageBlock = nullptr;
  FirstItem = nullptr;
  CurrentItemCount = 0;
}

ItemEntry* Installation::item(uint32_t n) const {
  uint8_t* p = const_cast<uint8_t*>(table.data()) + 4;
  for (uint32_t i = 0; i < n; i++) p += LoadU32(p);
  return reinterpret_cast<ItemEntry*>(p);
}

std::vector<std::string> StandardMessages() {
  std::vector<std::string> m(33);
  for (int i = 0; i < 33; i++) m[i] = "message " + std::to_string(i);
  m[0] = "Test Setup";
  m[6] = "The folder does not exist. Create it?";
  m[15] = "Installation has not finished the installation.";
  m[16] = "Cannot open %s.";
  m[22] = "Access to %s is denied.";
  m[28] = "Insert disk %d.";
  m[29] = "The existing file %s is newer. Replace it?";
  m[30] = "The existing file %s has another language. Replace it?";
  m[32] = "%s was installed with wrong data. Continue?";
  return m;
}

void ResetRunState() {
  InstallResult = 0;
  RebootMode = 0;
  ErrorCode = 0;
  PreviewMode = false;
  UserCancelled = false;
  RunAtEnd = true;
  InstallInProgress = false;
  ScreenSaverItem = nullptr;
  AfterRestartLanguage = 0;
  IsTemporaryCopy = false;
  QuietMode = false;
  QuietFolder[0] = 0;
  RunLogPath[0] = 0;
  ShowMessageHook = nullptr;
  PageSequenceIndex = 0;
  PageResult = 0;
  PendingInstall = nullptr;
  PendingLoadFails = false;
  PendingLoads = 0;
  HeldCompleted = HeldDiscarded = 0;
  Relaunches.clear();
  Scheduled.clear();
}

std::string ProgramFolder() {
  char path[MAX_PATH];
  GetModuleFileNameA(nullptr, path, sizeof path);
  *(strrchr(path, '\\') + 1) = 0;
  return path;
}

std::string RecorderPath() { return ProgramFolder() + "recorder.exe"; }

std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream s(text);
  for (std::string line; std::getline(s, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    out.push_back(line);
  }
  return out;
}

std::string UniqueName(const std::string& base) {
  static int counter;
  return base + "-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(counter++);
}

}  // namespace fixture
