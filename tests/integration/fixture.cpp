#include "fixture.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>

#include "archive/archive.h"
#include "archive/language.h"
#include "archive/messages.h"
#include "archive/state.h"
#include "common/path.h"
#include "common/state.h"
#include "engine/state.h"
#include "integration/state.h"
#include "integration/quiet.h"
#include "loader/state.h"
#include "platform/hooks.h"
#include "platform/state.h"
#include "platform/switches.h"
#include "streams/state.h"
#include "streams/volume.h"
#include "support/testsupport.h"
#include "writer/writer.h"

#include <gtest/gtest.h>

namespace fixture {

// The archive writer builds the payloads, as the builder does for real setups.
static writer::ItemFields FieldsOf(const Item& it) {
  writer::ItemFields fields;
  fields.status = it.status;
  fields.iconIndex = it.iconIndex;
  fields.flags = it.flags;
  fields.extraFlags = it.extraFlags;
  fields.folderKind = it.folderKind;
  for (int i = 0; i < 10; i++) fields.strings[i] = it.strings[i];
  return fields;
}

// The result starts with a four-byte item count, and the entries follow at offset 4.
// Installation::item and SelectLanguage both depend on that layout.
Bytes ItemTable(const std::vector<Item>& items) {
  std::vector<writer::ItemFields> entries;
  for (const Item& it : items) entries.push_back(FieldsOf(it));
  return writer::BuildItemTable(entries);
}

std::vector<uint8_t> BytesOf(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }
std::vector<uint8_t> ReadBytes(const std::string& path) { return testsupport::ReadFileBytes(path); }

std::string WriteInstallSetup(const std::string& folder, const Language& l, const std::vector<Packed>& items,
                              const std::vector<uint8_t>& uninstaller, uint32_t volumeSize, bool preview,
                              const std::vector<uint8_t>& stub, const std::vector<RegistryKey>& uninstallKeys,
                              uint32_t setupFlags2, const std::vector<std::pair<uint16_t, Bytes>>& extraRecords) {
  writer::SetupImage image = testsupport::FixtureSetup();
  if (!stub.empty()) image.stub = stub;
  image.fileData.clear();
  std::vector<writer::ItemFields> entries;
  for (const Packed& p : items) {
    writer::ItemFields fields = FieldsOf(p.item);
    std::vector<uint8_t> content = p.content;
    if (p.item.status == StatusUninstaller && uninstaller.size() >= 8) {
      content.assign(uninstaller.end() - 8, uninstaller.end());
      image.records.push_back(writer::MakeRecord(
          TagInlineFileData, std::vector<uint8_t>(uninstaller.begin(), uninstaller.end() - 8)));
    }
    if (!content.empty())
      writer::AppendFileData(image.fileData, fields, content.data(), content.size(), {writer::Method::Zlib, 9});
    if (p.corrupt) fields.checksum ^= 1;
    entries.push_back(fields);
  }
  testsupport::ReplaceRecords(image, TagLanguageBlock, LanguageBlock(l));
  testsupport::ReplaceRecords(image, TagItemTable, writer::BuildItemTable(entries));
  if (!uninstallKeys.empty()) {  // the language's registry table follows its block
    auto at = std::find_if(image.records.begin(), image.records.end(),
                           [](const writer::Record& r) { return r.tag == TagLanguageBlock; });
    if (at != image.records.end()) ++at;
    writer::RegistryTableFields table;
    for (const auto& [root, path] : uninstallKeys) table.keys.push_back({root, path});
    image.records.insert(at, writer::MakeRecord(TagRegistryTable, writer::BuildRegistryTable(table)));
  }
  for (writer::Record& r : image.records)
    if (r.tag == TagSetupInfo && r.payload.size() >= setup_info::Flags2 + 4)
      StoreU32(r.payload.data() + setup_info::Flags2, LoadU32(r.payload.data() + setup_info::Flags2) | setupFlags2);
  for (const auto& [tag, payload] : extraRecords) image.records.push_back(writer::MakeRecord(tag, payload));
  image.volumeSize = volumeSize;
  if (preview) image.records.push_back(writer::MakeRecord(TagPreviewRecord, writer::BuildPreviewRecord(0xFFFF, 0)));
  return testsupport::WriteSetup(folder, image);
}

Bytes LanguageBlock(const Language& l) {
  writer::LanguageFields fields;
  fields.languageFlags = l.flags;
  fields.wizardFlags = l.wizardFlags;
  // An empty string normally becomes an absent field. The registry value is the exception: its own
  // flag decides, so a test can ask for a value that is present but empty.
  auto text = [](const std::string& s, bool present) { return present ? std::optional<std::string>(s) : std::nullopt; };
  fields.productName = text(l.productName, !l.productName.empty());
  fields.languageName = l.languageName;
  fields.defaultFolder = text(l.defaultFolder, !l.defaultFolder.empty());
  fields.folderRegistryRoot = l.folderRegistryRoot;
  fields.folderRegistryKey = text(l.folderRegistryKey, !l.folderRegistryKey.empty());
  fields.folderRegistryValue = text(l.folderRegistryValue, l.folderRegistryValuePresent);
  fields.folderIniFile = text(l.folderIniFile, !l.folderIniFile.empty());
  fields.folderIniSection = text(l.folderIniSection, !l.folderIniSection.empty());
  fields.folderIniKey = text(l.folderIniKey, !l.folderIniKey.empty());
  fields.pageSequence = l.pageSequence;
  for (int g = 0; g < 10; g++)
    if (!l.groups[g].empty()) fields.groups[g] = l.groups[g];
  return writer::BuildLanguageBlock(fields);
}

// Archive keeps only a pointer to the folder text, so the text lives in static storage.
static char LanguageFolderText[260];
static uint8_t SetupInfoBytes[setup_info::FixedSize];

// Archive receives raw pointers into the block and table vectors. They must not be resized while
// this object lives, and a copy's destructor would clear the globals for the first object too.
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
  LanguageCount = 1;
  // Selecting a language writes the folder into InstallDir, so it is skipped while that buffer is
  // not allocated. The current language then stays -1.
  if (InstallDir) SelectLanguage(0);
}

// The vectors are freed right after this body, so every global that points into them is cleared
// here.
Installation::~Installation() {
  memset(&Archive, 0, sizeof Archive);
  LanguageCount = 0;
  CurrentLanguage = -1;
  CurrentLanguageBlock = nullptr;
  FirstItem = nullptr;
  CurrentItemCount = 0;
}

// Walks the table by each entry's leading size. With sizes 60 and 80, item 2 starts at 4 + 60 + 80
// = 144. The index is not compared with the count, so n must be below it. The cast lets a test
// change an entry in place.
ItemEntry* Installation::item(uint32_t n) const {
  uint8_t* p = const_cast<uint8_t*>(table.data()) + 4;
  for (uint32_t i = 0; i < n; i++) p += LoadU32(p);
  return reinterpret_cast<ItemEntry*>(p);
}

std::string WriteSetupFile(const std::string& folder, const Language& l, const std::vector<Item>& items,
                           bool preview) {
  std::vector<Packed> packed;
  // Empty content means no stream, so the file describes its items without carrying data for them.
  for (const Item& it : items) packed.push_back({it, {}});
  return WriteInstallSetup(folder, l, packed, {}, 0, preview);
}

std::vector<std::string> StandardMessages() {
  std::vector<std::string> m(33);
  // The index is part of each text, so a test can tell which message was shown. The entries
  // replaced below need real wording or a placeholder.
  for (int i = 0; i < 33; i++) m[i] = "message " + std::to_string(i);
  m[0] = "Test Setup";
  m[6] = "The folder does not exist. Create it?";
  m[15] = "Setup has not finished the installation.";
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
  DecodeErrorCode = 0;
  PreviewMode = false;
  UserCancelled = false;
  RunAtEnd = true;
  InstallInProgress = false;
  ScreenSaverItem = nullptr;
  AfterRestartLanguage = 0;
  IsTemporaryCopy = false;
  StayInPlace = false;
  AcceptBadData = false;
  ForceRegistration = false;
  QuietMode = false;
  AllowDowngrade = false;
  QuietFolder[0] = 0;
  RunLogPath[0] = 0;
  ScopeSwitch = ScopeNotGiven;
  RelaunchedElevated = false;
  PerUserInstall = false;
  RegistryView = 0;
  Hooks.showMessage = nullptr;
  PageSequenceIndex = 0;
  PageResult = 0;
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

// Accepts both line endings and keeps blank lines inside the text: "a\r\n\r\nb\r\n" gives "a", ""
// and "b". The final line break adds no empty line.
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
