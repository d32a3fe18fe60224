// The completion step: held files, the uninstall log appended to the installed
// uninstaller (or to the file beside it), shortcuts, the uninstall entry, the record of
// the installation folder, the items run at RunOnInstallEnd and the move to the finished
// page.
#include <windows.h>

#include <cstring>

#include "archive/archive.h"
#include "archive/installed.h"
#include "archive/language.h"
#include "archive/state.h"
#include "common/memory.h"
#include "common/path.h"
#include "common/state.h"
#include "engine/components.h"
#include "engine/install.h"
#include "engine/journal.h"
#include "engine/state.h"
#include "format/journal.h"
#include "format/look.h"
#include "format/messages.h"
#include "format/uninstall_log.h"
#include "integration/calls_out.h"
#include "integration/integration.h"
#include "integration/quiet.h"
#include "loader/state.h"
#include "platform/hooks.h"
#include "platform/macros.h"
#include "streams/state.h"
#include "streams/volume.h"

// Lets callers compare and copy a missing text without a null test.
static const char* LanguageTextOrEmpty(uint32_t field) {
  const char* t = LanguageText(field);
  return t ? t : "";
}

// REG_SZ data counts the terminating NUL; without it readers may see a text that runs
// into whatever follows. The old value of root\path\name is journalled first.
static void SetText(HKEY root, const char* path, HKEY key, const char* name, const char* text) {
  JournalOldValue(root, path, name);
  RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text), DWORD(strlen(text) + 1));
}

static void SetNumber(HKEY root, const char* path, HKEY key, const char* name, DWORD value) {
  JournalOldValue(root, path, name);
  RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
}

// The kilobytes of what this installation put in place, as Apps & features shows them.
static DWORD InstalledKilobytes() {
  uint64_t bytes = 0;
  ItemEntry* e = FirstItem;
  for (uint32_t i = 0; i < CurrentItemCount; i++, e = NextItem(e))
    if (e->status == StatusInstalled || e->status == StatusReplaced || e->status == StatusAtRestart)
      bytes += ItemFileSize(e);
  uint64_t kb = (bytes + 1023) / 1024;
  return kb > 0xFFFFFFFFu ? 0xFFFFFFFFu : DWORD(kb);
}

// The details an archive with a ProductInfo record gives the entry root\path beyond its name.
static void WriteProductDetails(HKEY root, const char* path, HKEY entry) {
  static const char* const TextValues[ProductInfoTextCount] = {"DisplayVersion", "Publisher", "URLInfoAbout",
                                                               "HelpLink"};
  for (uint32_t i = 0; i < ProductInfoTextCount; i++)
    if (const char* text = ProductInfoTextOf(i)) SetText(root, path, entry, TextValues[i], text);
  SetText(root, path, entry, "InstallLocation", InstallDir);
  SetNumber(root, path, entry, "EstimatedSize", InstalledKilobytes());
  uint32_t year = 0, month = 0, day = 0;
  if (Lookups.localDate) Lookups.localDate(&year, &month, &day);
  char date[12];
  if (year >= 1000 && year <= 9999) {
    DecimalText(date, int32_t(year * 10000 + month * 100 + day));
    SetText(root, path, entry, "InstallDate", date);  // YYYYMMDD
  }
  uint32_t flags = LoadU32(Archive.productInfo + product_info::Flags);
  if (flags & ProductNoModify) SetNumber(root, path, entry, "NoModify", 1);
  if (flags & ProductNoRepair) SetNumber(root, path, entry, "NoRepair", 1);
  char quiet[PathCapacity + 8];
  quiet[0] = '"';
  CopyText(quiet + 1, sizeof quiet - 1, UninstallerPath);
  if (AppendText(quiet, sizeof quiet, "\" /Q")) SetText(root, path, entry, "QuietUninstallString", quiet);
}

// Creates (or opens) root\path with every level it adds journalled.
static LONG CreateKey(HKEY root, const char* path, HKEY* key) {
  JournalNewKeys(root, path);
  DWORD disposition;
  return RegCreateKeyExA(root, path, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS | RegistryView, nullptr, key,
                         &disposition);
}

// A setup whose scope was asked: "for everyone" is the machine's entry on every system.
static bool AskedScope() {
  return Archive.setupInfo && (LoadU32(Archive.setupInfo + setup_info::Flags2) & Setup2ScopeAsk);
}

static void WriteUninstallEntry() {
  const char* product = LanguageTextOrEmpty(language_block::ProductName);
  if (!*product || !(CurrentLanguageFlags() & LangUninstallEntry)) return;
  // Named by the product id when the archive gives one, else by the product.
  char key[2 * PathCapacity];
  if (!UninstallEntryKey(key, sizeof key)) return;
  HKEY root = HKEY_LOCAL_MACHINE;
  // A per-user installation writes nothing of the machine's; one for everyone (the scope
  // asked, or all-users) writes the machine's entry.
  if (PerUserInstall) {
    root = HKEY_CURRENT_USER;
  } else if (IsNT && !(CurrentLanguageFlags() & LangAllUsers) && !AskedScope()) {
    // A per-user entry: a machine-wide entry of the same product would list it twice.
    HKEY old;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key, 0, KEY_ALL_ACCESS | RegistryView, &old) == ERROR_SUCCESS) {
      JournalOldValue(HKEY_LOCAL_MACHINE, key, "DisplayName");
      RegDeleteValueA(old, "DisplayName");
      JournalOldValue(HKEY_LOCAL_MACHINE, key, "UninstallString");
      RegDeleteValueA(old, "UninstallString");
      RegCloseKey(old);
    }
    root = HKEY_CURRENT_USER;
  }
  HKEY entry;
  if (CreateKey(root, key, &entry) != ERROR_SUCCESS) {
    if (root == HKEY_CURRENT_USER) return;
    root = HKEY_CURRENT_USER;
    if (CreateKey(root, key, &entry) != ERROR_SUCCESS) return;
  }
  SetText(root, key, entry, "DisplayName", product);
  SetText(root, key, entry, "UninstallString", UninstallerPath);
  if (CurrentLanguageFlags() & LangUninstallerIcon) SetText(root, key, entry, "DisplayIcon", UninstallerPath);
  if (Archive.productInfo) WriteProductDetails(root, key, entry);
  RegCloseKey(entry);
}

static HKEY FolderRoot(uint32_t index) {
  if (PerUserInstall && index != RootClasses && index != RootUsers) return HKEY_CURRENT_USER;
  switch (index) {
    case RootClasses: return HKEY_CLASSES_ROOT;
    case RootLocalMachine:
    case RootMachineThenUser: return HKEY_LOCAL_MACHINE;
    case RootUsers: return HKEY_USERS;
    default: return HKEY_CURRENT_USER;
  }
}

static void RecordInstallFolder() {
  RemoveTrailingBackslash(InstallDir);
  uint16_t flags = CurrentLanguageFlags();
  const char* regKey = LanguageText(language_block::FolderRegistryKey);
  if ((flags & LangRecordFolderRegistry) && regKey && FolderRecordChosen(false)) {
    const uint8_t* block = CurrentLanguageBlock;
    uint32_t rootIndex = block ? LoadU32(block + language_block::FolderRegistryRoot) : RootCurrentUser;
    // With RootMachineThenUser the value names differ: "machine\user".
    char machineName[PathCapacity], userName[PathCapacity];
    CopyText(machineName, sizeof machineName, LanguageTextOrEmpty(language_block::FolderRegistryValue));
    CopyText(userName, sizeof userName, machineName);
    if (rootIndex == RootMachineThenUser && PerUserInstall) {
      // Per user, the user's value name goes under HKEY_CURRENT_USER (FolderRoot).
      if (const char* slash = strchr(userName, '\\')) CopyText(machineName, sizeof machineName, slash + 1);
    } else if (rootIndex == RootMachineThenUser) {
      if (char* slash = strchr(machineName, '\\')) {
        *slash = 0;
        CopyText(userName, sizeof userName, slash + 1);
      }
    }
    HKEY key;
    HKEY root = FolderRoot(rootIndex);
    if (CreateKey(root, regKey, &key) == ERROR_SUCCESS) {
      SetText(root, regKey, key, machineName, InstallDir);
      RegCloseKey(key);
    } else if (rootIndex == RootMachineThenUser && CreateKey(HKEY_CURRENT_USER, regKey, &key) == ERROR_SUCCESS) {
      SetText(HKEY_CURRENT_USER, regKey, key, userName, InstallDir);
      RegCloseKey(key);
    }
  }
  const char* iniFile = LanguageText(language_block::FolderIniFile);
  const char* iniSection = LanguageText(language_block::FolderIniSection);
  const char* iniKey = LanguageText(language_block::FolderIniKey);
  if ((flags & LangRecordFolderIni) && iniFile && iniSection && iniKey && FolderRecordChosen(true)) {
    uint32_t n = ExpandMacros(nullptr, iniFile, ExpansionLimit);
    HeapBlock<char> file(n + 1);
    if (file) {
      ExpandMacros(file.get(), iniFile, n + 1);
      JournalOldIni(file.get(), iniSection, iniKey);
      WritePrivateProfileStringA(iniSection, iniKey, InstallDir, file.get());
      WritePrivateProfileStringA(nullptr, nullptr, nullptr, file.get());
    }
  }
  AddTrailingBackslash(InstallDir, PathCapacity);
}

static bool Logged(const ItemEntry* e) {
  switch (e->status) {
    case StatusReplaced:
    case StatusInstalled:
    case StatusAtRestart:
    case StatusKeptShared: return !(e->flags & NotLogged);
    default: return false;
  }
}

// The log's old length and closing record header, journalled before the log grows: a
// rollback cuts it back to what it was.
static void NoteLogLength(FileHandle log, const char* path, uint32_t start) {
  uint8_t tail[JournalLogTail];
  if (!JournalOpen() || start < sizeof tail || FileSeek(log, int32_t(start - sizeof tail), SeekStart) == 0xFFFFFFFFu ||
      FileRead(log, tail, sizeof tail))
    return;
  JournalNote(JournalLogAppend, path, nullptr, nullptr, start, 0, tail, sizeof tail);
  FileSeek(log, 0, SeekEnd);
}

// The installation's components by id (TagChosenComponents), in a setup with
// components: what a later installation of the product can start from.
static int WriteChosenComponents(FileHandle log) {
  const ComponentView* v = CurrentComponents();
  if (!v) return 0;
  uint32_t start = FileTell(log), count = 0;
  uint8_t header[LogListHeaderSize] = {uint8_t(TagChosenComponents), uint8_t(TagChosenComponents >> 8)};
  int failed = FileWrite(log, header, sizeof header);
  for (uint32_t i = 0; i < v->count; i++)
    if (ChosenComponents >> i & 1) {
      failed |= WriteLogString(log, v->text[i][ComponentIdText]);
      count++;
    }
  uint32_t end = FileTell(log);
  StoreU32(header + 4, end - start - sizeof(RecordHeader));
  StoreU32(header + 8, count);
  FileSeek(log, int32_t(start), SeekStart);
  failed |= FileWrite(log, header, sizeof header);
  FileSeek(log, 0, SeekEnd);
  return failed;
}

// A log that could not be written in full fails the installation: the uninstaller
// would refuse it and remove nothing.
static void WriteUninstallLog() {
  // The place the engine chose at the uninstaller item (beside it, the program and its
  // signature stay as built); without one, the uninstaller itself.
  const char* path = *UninstallLogPath ? UninstallLogPath : UninstallerPath;
  FileOwner log(FileOpenReadWrite(path));
  uint32_t start = FileSeek(log.h, 0, SeekEnd);
  if (!log.valid() || start == 0xFFFFFFFFu) {
    InstallResult = MessageCannotWrite;
    CopyText(ErrorArgument, PathCapacity, path);
    return;
  }
  NoteLogLength(log.h, path, start);
  AddTrailingBackslash(InstallDir, PathCapacity);
  uint32_t count = 0;
  int failed = FileWrite(log.h, &count, sizeof count);
  ItemEntry* e = FirstItem;
  for (uint32_t i = 0; i < CurrentItemCount; i++) {
    if (i) e = NextItem(e);
    ResolveTarget(e);
    if (!*TargetPath) continue;
    if (e->flags & FolderItem) {
      LogFileEntry(log.h, 0);
      count++;
    } else if (Logged(e)) {
      LogFileEntry(log.h, LogAttributesOf(e));
      count++;
    }
  }
  if (start >= sizeof(RecordHeader)) {
    // The FileList header takes the place of the closing header it extends.
    uint8_t header[LogListHeaderSize] = {uint8_t(TagFileList), uint8_t(TagFileList >> 8)};
    StoreU32(header + 4, FileTell(log.h) - start);
    StoreU32(header + 8, count);
    FileSeek(log.h, int32_t(start - sizeof(RecordHeader)), SeekStart);
    failed |= FileWrite(log.h, header, sizeof header);
    FileSeek(log.h, 0, SeekEnd);
  }
  CreateShortcuts(log.h);
  if (PerUserInstall || RegistryView) {
    // How this installation was made, for the uninstaller to undo it the same way.
    uint8_t target[sizeof(RecordHeader) + 4] = {uint8_t(TagInstallTarget), uint8_t(TagInstallTarget >> 8), 0, 0, 4};
    StoreU32(target + sizeof(RecordHeader),
             (PerUserInstall ? uint32_t(LogPerUser) : 0u) | (RegistryView ? uint32_t(LogNative64) : 0u));
    failed |= FileWrite(log.h, target, sizeof target);
  }
  WriteUninstallEntry();
  if (CurrentLanguage >= 0 && uint32_t(CurrentLanguage) < MaxLanguages) {
    const uint8_t* table = Archive.registryTable[CurrentLanguage];
    uint32_t size = Archive.registryTableSize[CurrentLanguage];
    // With component masks only the chosen components' keys and values, which the
    // uninstaller removes; without them the table as it is.
    HeapBlock<uint8_t> chosen;
    if (table && size && CurrentComponents()) {
      if (!Allocate(chosen.p, size)) failed = 1;
      else if (ChosenRegistryTable(chosen.get(), &size)) table = chosen.get();
    }
    if (table && size) FileWrite(log.h, table, size);
  }
  failed |= WriteChosenComponents(log.h);
  uint8_t end[sizeof(RecordHeader)] = {uint8_t(TagEndRecord), uint8_t(TagEndRecord >> 8), EndRecordCarriesLog, 0};
  failed |= FileWrite(log.h, end, sizeof end);
  // A write that failed on the way (a full disk) leaves the file shorter than written,
  // and its end record unwritten.
  uint32_t written = FileTell(log.h);
  if (failed || written == 0xFFFFFFFFu || FileSize(log.h) != written) {
    InstallResult = MessageCannotWrite;
    CopyText(ErrorArgument, PathCapacity, path);
  }
}

void CompleteInstallation() {
  if (InstallResult == 0 && InstallInProgress)
    CompleteHeldFiles();
  else
    DiscardHeldFiles();
  DiscardFetchedVolume();
  FileClose(DataHandle);
  DataHandle = InvalidFile;
  if (InstallResult == 0) {
    if (*UninstallerPath) {
      WriteUninstallLog();
    } else {
      CreateShortcuts(InvalidFile);
    }
  }
  if (InstallResult == 0) {
    if (!PreviewMode) RecordInstallFolder();
    EndJournal(true);  // the old files renamed aside go; what runs now cannot be undone
    RemoveDroppedFolders();
    RunItems(RunOnInstallEnd, FilterAll, PassNormal);
  } else {
    EndJournal(false);  // before the finished page tells of the failure
  }
  if (Archive.fixedPage == NoFixedPage) GoToPageType(PageFinished);
  InstallInProgress = false;
}
