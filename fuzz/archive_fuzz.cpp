// The archive loader on arbitrary program files. The first input byte picks the
// shape: 'R' = the rest is the whole file (the signature scan), 'S' = the same read as
// the copy that runs after a restart (no file data, no pictures); otherwise the rest is
// the record chain behind a stub and the signature, in mode 1 after a minimal valid
// setup info and language block so that the later records are reached too (with
// bit 4, the setup info of a large setup: 64-bit entries and the LargeData record), read
// after a restart in mode 2. After a
// load, everything the layers above read in place is walked as they read it: each
// language's texts and string groups (GetString), every item entry with its strings,
// version block and file times, the page looks and the image table; the texts and item
// strings go through the macro expander with look-ups that give the longest values. Each
// registry table the loader kept is appended to a log as the setup appends it, and that
// log must read whole, with no entry refused, and its texts must read back. The product
// id, when there is one, leads to the look for the installed product.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "archive/archive.h"
#include "archive/installed.h"
#include "archive/language.h"
#include "archive/messages.h"
#include "archive/state.h"
#include "common/path.h"
#include "common/state.h"
#include "engine/components.h"
#include "engine/items.h"
#include "engine/state.h"
#include "engine/prepare.h"
#include "format/look.h"
#include "format/uninstall_log.h"
#include "loader/loader.h"
#include "platform/hooks.h"
#include "platform/macros.h"
#include "platform/state.h"
#include "platform/switches.h"

#include "log_image.h"

namespace {

void Header(std::vector<uint8_t>& f, uint16_t tag, uint32_t length) {
  uint8_t h[8] = {uint8_t(tag), uint8_t(tag >> 8), 0, 0,
                  uint8_t(length), uint8_t(length >> 8), uint8_t(length >> 16), uint8_t(length >> 24)};
  f.insert(f.end(), h, h + 8);
}

char FilePath[64];

// Look-ups that always find a value of the longest length a buffer of `capacity` holds,
// so that every expansion meets its limits.
void LongValue(char* buffer, uint32_t capacity) {
  uint32_t n = capacity - 1;
  memset(buffer, 'v', n);
  buffer[0] = 'C', buffer[1] = ':', buffer[2] = '\\';
  buffer[n] = 0;
}
uint32_t LongFolder(char* buffer, uint32_t capacity) {
  LongValue(buffer, capacity < PathCapacity ? capacity : PathCapacity);
  return uint32_t(strlen(buffer));
}
int LongQuery(uint32_t, const char*, const char*, bool, char* buffer, uint32_t capacity) {
  LongValue(buffer, capacity < PathCapacity ? capacity : PathCapacity);
  return QueryOk;
}
uint32_t LongIni(const char*, const char*, const char*, char* buffer, uint32_t capacity) {
  return LongFolder(buffer, capacity);
}
int LongSpecial(char* buffer, int) { return LongFolder(buffer, PathCapacity) != 0; }
int AnyFolderExists(const char*) { return 1; }
void SomeDate(uint32_t* year, uint32_t* month, uint32_t* day) { *year = 4294967, *month = 12, *day = 31; }

// Reads every byte of a text the way its users do, and expands it as they do: into a
// path buffer, and measured first into a block of its own size.
uint32_t Sink;
uint64_t Space;
void Expand(const char* text) {
  if (!text) return;
  Sink += uint32_t(strlen(text));
  char path[PathCapacity];
  Sink += ExpandMacros(path, text, sizeof path);
  uint32_t n = ExpandMacros(nullptr, text, ExpansionLimit);
  if (n >= ExpansionLimit) abort();
  std::vector<char> whole(n + 1);
  if (ExpandMacros(whole.data(), text, n + 1) != n || strlen(whole.data()) != n) abort();
}

void WalkLanguage() {
  for (uint32_t field : language_block::TextFields) Expand(LanguageText(field));
  for (int g = 0; g < int(language_block::StringGroupCount); g++) {
    // Groups hold at most a few hundred texts in practice; the walk is bounded so that
    // each look-up (a walk from the group's start) stays cheap.
    for (uint32_t i = 0; i < 300; i++) {
      const char* s = GetString(g, i);
      if (s == EmptyString) break;
      Expand(s);
    }
    Sink += uint32_t(strlen(GetString(g, 0xFFFF))) + uint32_t(strlen(GetString(g, 0x10000)));
  }
  const uint8_t* sequence = CurrentPageSequence();
  if (sequence)
    for (uint32_t i = 0; i < language_block::PageSequenceSize; i++) Sink += sequence[i];
  Sink += CurrentLanguageFlags() + CurrentWizardFlags();
  ResolveLanguageFolder(CurrentLanguageBlock);
  Sink += uint32_t(strlen(InstallDir));
  ItemEntry* e = FirstItem;
  for (uint32_t k = 0; k < CurrentItemCount; k++) {
    for (int n = 0; n < ItemStringCount; n++) Expand(ItemString(e, n));
    if (const VersionBlock* v = ItemVersion(e)) Sink += v->fileVersionHigh + v->fileVersionLow + v->languageId;
    if (const FileTimes* t = ItemFileTimes(e)) Sink += t->writeLow + t->writeHigh + t->creationLow;
    Sink += ItemForThisSystem(e);
    // A large setup's 64-bit values (the entry's high halves) and the space estimate's sums.
    uint64_t size = ItemFileSize(e);
    Sink += uint32_t(size + ItemDataOffset(e) + ItemDataLength(e));
    Space += AddedSpace(size, k & 1, Space, 4096) + RoundToCluster(size, 3000);
    if (k + 1 < CurrentItemCount) e = NextItem(e);
  }
}

// The log one installation of the language's table makes on an uninstaller: an empty
// file list, the table as the chosen components leave it, the closing end record.
void CheckRegistryLog(const uint8_t* table, uint32_t size) {
  std::vector<uint8_t> log = LogImageAndStart();
  Header(log, TagFileList, 4);
  log.insert(log.end(), 4, 0);
  log.insert(log.end(), table, table + size);
  Header(log, TagEndRecord, 0);
  log[log.size() - 6] = EndRecordCarriesLog;
  UninstallLog parsed;
  if (ParseUninstallLog(log.data(), uint32_t(log.size()), &parsed) != LogParsed || parsed.refusedEntries) abort();
  char text[64];
  for (uint32_t i = 0; i < MaxUninstallTexts; i++)
    if (const char* t = InstallationText(parsed, 0, i, text, sizeof text)) Sink += uint32_t(strlen(t));
}

// The table's entries of the components chosen: for a loaded table (the loader checked
// its masks) the log takes a usable table without masks, never larger than the table,
// for any choice; a table without masks goes in as it is.
void CheckRegistryTable(int32_t language) {
  const uint8_t* table = Archive.registryTable[language];
  if (!table) return;
  uint32_t size = Archive.registryTableSize[language];
  TableComponents masks;
  bool masked = FindTableComponents(table, size, &masks);
  if (masked) {
    const uint8_t* components = Archive.componentTable[language];
    if (!components) abort();
    uint32_t count = LoadU16(components + component_table::Components);
    if (masks.named & ~(count >= 32 ? 0xFFFFFFFFu : (1u << count) - 1)) abort();
  }
  std::vector<uint8_t> out(size + 1);
  for (uint32_t chosen : {0u, ChosenComponents, masked ? masks.named : 0u, 0xFFFFFFFFu}) {
    out[size] = 0xA5;
    uint32_t n = FilterRegistryTable(table, size, chosen, out.data());
    if (n > size || out[size] != 0xA5 || (!masked && (n != size || memcmp(out.data(), table, size) != 0))) abort();
    TableComponents none;
    if (!IsUsableRegistryTable(out.data(), n) || FindTableComponents(out.data(), n, &none)) abort();
    CheckRegistryLog(out.data(), n);
  }
  Sink += FolderRecordChosen(false) + FolderRecordChosen(true);
}

// The components as the page and the switches read them: every text, each choice made
// whole, the switches' lists, the space each takes.
void WalkComponents() {
  if (!StartComponentChoice()) return;
  const ComponentView* v = CurrentComponents();
  if (!v) abort();  // the loader checked the table
  for (uint32_t i = 0; i < v->count; i++) {
    for (const char* t : v->text[i]) Sink += uint32_t(strlen(t));
    Sink += ComponentKilobytes(i);
  }
  for (uint32_t t = 0; t < v->types; t++) {
    for (const char* x : v->typeText[t]) Sink += uint32_t(strlen(x));
    ChooseSetupType(int32_t(t));
  }
  char argument[PathCapacity];
  const char* lists[] = {"", v->text[0][ComponentIdText], "!x,,a , b", ","};
  for (const char* list : lists) Sink += uint32_t(ChooseFromSwitches(v->types ? v->typeText[0][SetupTypeIdText] : "", list, argument, sizeof argument));
  Sink += ChosenKilobytes() + ChosenComponents;
}

void WalkLoaded() {
  for (uint32_t page = 0; page < PageTypeCount; page++)
    if (const uint8_t* look = PageLookOf(page)) Sink += look[0];
  uint32_t left = 0;
  for (uint32_t n = 1; n < 64; n++)
    if (const uint8_t* image = ImageTableEntry(n, &left)) Sink += left ? image[0] + image[left - 1] : 0;
  if (Archive.titleText) Expand(reinterpret_cast<const char*>(Archive.titleText));
  for (int32_t l = 0; l < LanguageCount; l++) {
    SelectLanguage(l);
    WalkLanguage();
    WalkComponents();
    CheckRegistryTable(l);  // with this language's choice
    // The installed product as the upgrade decision looks for it: with the longest values
    // the look-ups give, every text it keeps must end inside its buffer.
    char key[2 * PathCapacity];
    if (UninstallEntryKey(key, sizeof key)) Sink += uint32_t(strlen(key));
    InstalledProduct found;
    if (FindInstalledProduct(found)) {
      if (!memchr(found.folder, 0, sizeof found.folder) || !memchr(found.version, 0, sizeof found.version) ||
          !memchr(found.log, 0, sizeof found.log))
        abort();
      Sink += uint32_t(strlen(found.folder) + strlen(found.version) + strlen(found.log));
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  AllocateWorkBuffers();
  snprintf(FilePath, sizeof FilePath, "/tmp/tarnel-archive-fuzz-%d.exe", int(getpid()));
  ScreenWidth = 1024;
  ScreenHeight = 768;
  Lookups.localDate = SomeDate;
  Lookups.windowsFolder = LongFolder;
  Lookups.systemFolder = LongFolder;
  Lookups.queryValue = LongQuery;
  Lookups.readIni = LongIni;
  Lookups.folderExists = AnyFolderExists;
  Lookups.specialFolder = LongSpecial;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  std::vector<uint8_t> file;
  uint8_t mode = data[0];
  bool whole = (mode & 0xFE) == 'R';
  if (whole) {
    file.assign(data + 1, data + size);
  } else {
    file.assign(1020, 0);
    file.insert(file.end(), ArchiveSignature, ArchiveSignature + 6);
    if (mode & 1) {
      Header(file, TagSetupInfo, setup_info::FixedSize);
      size_t info = file.size();
      file.insert(file.end(), setup_info::FixedSize, 0);
      if (mode & 4) StoreU32(&file[info + setup_info::Flags2], Setup2LargeData);  // a large setup's records
      Header(file, TagLanguageBlock, language_block::FixedSize);
      size_t at = file.size();
      file.insert(file.end(), language_block::FixedSize, 0);
      file[at + language_block::PageSequence] = PageSequenceEnd;
    }
    file.insert(file.end(), data + 1, data + size);
  }
  AfterRestartLanguage = (whole ? mode & 1 : mode & 2) ? 1 : 0;
  FILE* f = fopen(FilePath, "wb");
  if (!f) return 0;
  fwrite(file.data(), 1, file.size(), f);
  fclose(f);
  CopyText(SourcePath, PathCapacity, FilePath);
  if (LoadArchive()) {
    WalkLoaded();
    // The image table's scale set: a row's picture, when one is chosen, lies inside the table.
    volatile uint8_t sink = 0;
    for (uint32_t number = 1; number <= 4; ++number)
      for (uint32_t dpi : {96u, 144u, 192u, 384u}) {
        uint32_t pictureDpi = 0, left = 0;
        const uint8_t* picture = ImageTableEntryForDpi(number, dpi, &pictureDpi, &left);
        if (picture && pictureDpi != LayoutDpi && left) sink = sink + picture[0] + picture[left - 1];
      }
    FreeArchive();
  }
  unlink(FilePath);
  FreeArchive();  // harmless after a failed load: nothing is kept
  return 0;
}
