#include <windows.h>
#include <commctrl.h>

#include <cstring>

#include "archive/archive.h"
#include "archive/language.h"
#include "archive/messages.h"
#include "archive/state.h"
#include "common/file.h"
#include "common/memory.h"
#include "common/path.h"
#include "common/state.h"
#include "engine/fileutil.h"
#include "engine/fonts.h"
#include "engine/install.h"
#include "engine/items.h"
#include "engine/journal.h"
#include "engine/parallel.h"
#include "engine/prepare.h"
#include "engine/registration.h"
#include "engine/replace.h"
#include "engine/state.h"
#include "engine/target.h"
#include "format/journal.h"
#include "format/look.h"
#include "format/messages.h"
#include "format/uninstall_log.h"
#include "platform/hooks.h"
#include "platform/restart.h"
#include "platform/state.h"
#include "platform/switches.h"
#include "streams/decode.h"
#include "streams/pipeline.h"
#include "streams/state.h"
#include "streams/volume.h"

// The figure the page shows now: its text and bar are set only when the figure changes
// (a table of many small files reports each percent many times, and every setting
// repaints both controls). A new installation shows its first figure whatever it is.
static struct {
  void* page;
  uint32_t percent;
} ProgressShown;

void ReportProgress(uint32_t percent) {
  if (percent > 100) percent = 100;
  if (!ProgressPage.page) return;
  if (ItemIndex > 0 && ProgressShown.page == ProgressPage.page && ProgressShown.percent == percent) return;
  ProgressShown.page = ProgressPage.page;
  ProgressShown.percent = percent;
  char text[8];
  wsprintfA(text, "%d%%", int(percent));
  if (ProgressPage.setText) ProgressPage.setText(ProgressPage.page, IdPercent, text);
  if (ProgressPage.progressBar) SendMessageA(HWND(ProgressPage.progressBar), PBM_SETPOS, percent, 0);
}

// The installing page shows at most this many characters of the current file's path.
static constexpr size_t CurrentFileShown = 30;

void ShowCurrentFile(const char* path) {
  if (!ProgressPage.page || !ProgressPage.setText) return;
  char label[MAX_PATH];
  CopyText(label, MAX_PATH, path);
  ShortenPath(label, CurrentFileShown);
  ProgressPage.setText(ProgressPage.page, IdCurrentFile, label);
}

void ShowDownload(const char* text) {
  if (ProgressPage.page && ProgressPage.setText) ProgressPage.setText(ProgressPage.page, IdCurrentFile, text);
}

int32_t ConfirmBadData() {
  if (AcceptBadData) return 1;
  // An empty question keeps nothing: a damaged file is never put in place unasked.
  const char* question = GetString(GroupMessages, MessageBadData);
  HeapBlock<char> text(FormattedTextCapacity);
  if (*question && text) {
    FormatWithPath(text.get(), FormattedTextCapacity, question, TargetPath);
    if (ShowMessage(text.get(), MB_YESNO | MB_ICONQUESTION) == IDYES) return 1;
  }
  InstallResult = MessageBadChecksum;
  CopyText(ErrorArgument, PathCapacity, TargetPath);
  return 0;
}

static void Fail(int32_t result, const char* argument) {
  InstallResult = result;
  CopyText(ErrorArgument, PathCapacity, argument);
}

// An uninstaller whose log was closed: its last 8 bytes are an end record header that
// carries a log.
static bool ClosedUninstaller(const char* path) {
  FileOwner f(FileOpenRead(path));
  if (!f.valid()) return false;
  uint32_t size = FileSize(f.h);
  RecordHeader tail;
  if (size == 0xFFFFFFFFu || size < sizeof tail || FileSeek(f.h, int32_t(size - sizeof tail), SeekStart) == 0xFFFFFFFFu ||
      FileRead(f.h, &tail, sizeof tail))
    return false;
  return tail.tag == TagEndRecord && (tail.flags & EndRecordCarriesLog);
}

char UninstallLogPath[PathCapacity];

// The empty log that a log file beside the uninstaller starts with: the start record and
// an end record that carries no log yet, as the uninstaller's build ends the program.
static constexpr uint8_t Byte(uint32_t v, int n) { return uint8_t(v >> (8 * n)); }
static constexpr uint8_t EmptyLog[LogStartRecordSize + sizeof(RecordHeader)] = {
    Byte(TagLogStart, 0), Byte(TagLogStart, 1), 0, 0,
    Byte(LogStartRecordSize - sizeof(RecordHeader), 0), 0, 0, 0,
    Byte(LogStartMagic, 0), Byte(LogStartMagic, 1), Byte(LogStartMagic, 2), Byte(LogStartMagic, 3),
    Byte(LogVersion, 0), Byte(LogVersion, 1), Byte(LogVersion, 2), Byte(LogVersion, 3),
    Byte(TagEndRecord, 0), Byte(TagEndRecord, 1), 0, 0, 0, 0, 0, 0,
};
static bool CreateBesideLog(const char* path) {
  FileOwner f(FileCreate(path));
  return f.valid() && FileWrite(f.h, EmptyLog, sizeof EmptyLog) == 0;
}

// Where the completion writes this installation's log (UninstallLogPath), decided at the
// uninstaller item (TargetPath): a closed log beside the uninstaller or on it is extended
// when the language keeps the uninstaller or the run upgrades the installed product, the
// one beside first (the uninstaller reads that one whenever it exists); else the
// uninstaller is written anew and the log goes beside it when the archive asks, onto it
// otherwise.
enum : int { LogPlaceFailed = 0, LogOnNewUninstaller = 1, LogOnKeptUninstaller = 2 };
static int PrepareUninstallLog(const ItemEntry* e) {
  char* log = UninstallLogPath;
  bool named = BesideLogPath(log, PathCapacity, TargetPath);
  bool keep = (CurrentLanguageFlags() & LangKeepUninstaller) || KeepInstalledLog;
  if (named && ClosedUninstaller(log)) {
    if (keep) return LogOnKeptUninstaller;
    // An earlier installation's log: the uninstaller written anew would read it in place
    // of its own. Renamed aside while a journal can put it back.
    if (!JournalReplaceAside(log)) DeleteFileA(log);
  }
  if (keep && ClosedUninstaller(TargetPath)) {
    CopyText(log, PathCapacity, TargetPath);
    return LogOnKeptUninstaller;
  }
  if (named && (e->extraFlags & LogBesideUninstaller)) {
    if (JournalBeforeWrite(log) && CreateBesideLog(log)) return LogOnNewUninstaller;
    Fail(MessageCannotCreate, log);
    return LogPlaceFailed;
  }
  CopyText(log, PathCapacity, TargetPath);
  return LogOnNewUninstaller;
}

// The existing target already holds the packaged content (only asked for targets in use).
static bool SameAsPackaged(const ItemEntry* e) {
  FileOwner f(FileOpenRead(TargetPath));
  if (!f.valid() || FileSize64(f.h) != ItemFileSize(e)) return false;
  return FileChecksum(f.h) == e->checksum;
}

// Renaming the open temporary file: the NT family's file-information call, looked up
// once (absent from the 95 family, which takes the rename by name). A rename by name
// opens the file again, asks for its attributes, renames and closes it: four system
// requests where this is one (each a server round trip under Wine).
typedef LONG(WINAPI* SetInformationFileProc)(HANDLE, void* status, void* info, ULONG size, int infoClass);
static SetInformationFileProc SetInformationFile() {
  if (!IsNT) return nullptr;  // nor would delete access be asked for there
  static SetInformationFileProc proc;
  static bool looked;
  if (!looked) {
    looked = true;
    if (HMODULE ntdll = GetModuleHandleA("ntdll.dll"))
      proc = reinterpret_cast<SetInformationFileProc>(reinterpret_cast<void*>(GetProcAddress(ntdll, "NtSetInformationFile")));
  }
  return proc;
}

// Gives the open file (created with delete access) the name TargetPath, only when no
// file or folder has that name: a rename by name of the closed file onto an absent
// target, the common case of ReplaceTarget. False = nothing was done (a name in the
// way, a path that is neither on a drive nor on a share, no such call): the caller
// goes the ordinary way.
static bool RenameOpenFile(FileHandle file, const char* target) {
  SetInformationFileProc set = SetInformationFile();
  if (!set) return false;
  bool unc = target[0] == '\\' && target[1] == '\\';
  bool drive = target[0] && target[1] == ':' && target[2] == '\\';
  if (!unc && !drive) return false;
  struct RenameInformation {  // FILE_RENAME_INFORMATION
    BOOLEAN replaceIfExists;
    HANDLE rootDirectory;
    ULONG nameBytes;
    WCHAR name[8 + LongPathCapacity];
  };
  HeapBlock<RenameInformation> info(sizeof(RenameInformation));
  if (!info) return false;
  RenameInformation* r = info.get();
  r->replaceIfExists = FALSE;
  r->rootDirectory = nullptr;
  // The system's own form of the path: \??\C:\dir\name, \??\UNC\server\share\name.
  static const WCHAR drivePrefix[] = L"\\??\\", uncPrefix[] = L"\\??\\UNC";
  const WCHAR* prefix = unc ? uncPrefix : drivePrefix;
  int at = 0;
  while (prefix[at]) r->name[at] = prefix[at], at++;
  const char* rest = unc ? target + 1 : target;  // the share keeps one of its two backslashes
  int n = MultiByteToWideChar(CP_ACP, 0, rest, -1, r->name + at, LongPathCapacity);
  if (n <= 1) return false;
  r->nameBytes = ULONG(at + n - 1) * sizeof(WCHAR);
  struct { LONG status; ULONG_PTR information; } io{};  // IO_STATUS_BLOCK
  return set(HANDLE(file), &io, r, ULONG(sizeof(RenameInformation)), 10 /* FileRenameInformation */) >= 0;
}

// The temporary file beside the target: its name in WorkPath is the target's with the
// extension replaced by ".$$A", then .$$B and on to .$$Z while a file of that name
// exists (an existing file is never reused). The file is created only where none
// exists (CREATE_NEW), so the creation is the existence test: one lookup in the folder
// for each name instead of a search and then the creation. InvalidFile when no name is
// free or the file cannot be created.
static FileHandle CreateTemporaryFile() {
  if (!CopyText(WorkPath, PathCapacity, TargetPath)) return InvalidFile;
  SetExtension(WorkPath, PathCapacity, ".$$A");
  size_t n = strlen(WorkPath);
  if (n < 4 || strcmp(WorkPath + n - 4, ".$$A") != 0) return InvalidFile;  // did not fit
  // Delete access lets the open file be renamed into place (RenameOpenFile).
  DWORD access = GENERIC_WRITE | (SetInformationFile() ? DELETE : 0);
  for (char c = 'A'; c <= 'Z'; c++) {
    WorkPath[n - 1] = c;
    // Recorded before it exists: a run killed while it decodes leaves nothing behind.
    JournalNote(JournalTemporary, WorkPath);
    HANDLE h = CreateFileA(WorkPath, access, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) return FileHandle(h);
    JournalWithdraw();
    // Refused for another reason than the name being taken (a folder of that name,
    // say): the next name only when something is there.
    DWORD error = GetLastError();
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS && !FileExists(WorkPath)) return InvalidFile;
  }
  return InvalidFile;
}

// RenameOpenFile onto TargetPath from WorkPath, recorded first (withdrawn when a name
// is in the way).
static bool PlaceOpenFile(FileHandle file) {
  JournalNote(JournalPlaced, TargetPath, WorkPath);
  if (RenameOpenFile(file, TargetPath)) return true;
  JournalWithdraw();
  return false;
}

static void SetTimes(FileHandle f, const FileTimes* t) {
  FILETIME creation = {t->creationLow, t->creationHigh};
  FILETIME access = {t->accessLow, t->accessHigh};
  FILETIME write = {t->writeLow, t->writeHigh};
  SetFileTime(HANDLE(f), &creation, &access, &write);
}

// The loop's place in the solid block it is in (format.h, SolidMember): the block's
// stream offset, the member counted last, where that member and the next one start in
// the block's decoded data, and the index of the block's last member. Every member is
// counted as the loop passes it, installed or not; a loop that starts again counts afresh.
static struct {
  uint64_t block;
  int32_t index, last;
  uint32_t start, next;
} SolidPlace = {0, -1, -1, 0, 0};

static void CountSolidMember(const ItemEntry* e) {
  if (SolidPlace.index < 0 || ItemIndex <= SolidPlace.index || ItemDataOffset(e) != SolidPlace.block) {
    SolidPlace.block = ItemDataOffset(e);
    SolidPlace.next = 0;
    // Blocks do not interleave: the block ends before the first member of another.
    SolidPlace.last = ItemIndex;
    ItemEntry* f = NextEntry;
    for (uint32_t i = uint32_t(ItemIndex) + 1; i < CurrentItemCount; i++, f = NextItem(f)) {
      if (!(f->extraFlags & SolidMember)) continue;
      if (ItemDataOffset(f) != SolidPlace.block) break;
      SolidPlace.last = int32_t(i);
    }
  }
  SolidPlace.index = ItemIndex;
  SolidPlace.start = SolidPlace.next;
  SolidPlace.next += e->fileSize;
}

// Decodes the item's stream into the open file. 0 = go on; 1 = stop (InstallResult set,
// or left 0 when the user left the wizard).
static int WriteContent(ItemEntry* e, FileHandle out, bool uninstaller, uint64_t* count, uint32_t* sum) {
  if (uninstaller) {
    if (!Archive.inlineFileData || Archive.inlineFileDataSize == 0) return 0;
    if (FileWrite(out, Archive.inlineFileData, Archive.inlineFileDataSize) != 0) {
      Fail(MessageCannotWrite, ItemString(e, ItemPath));
      return 1;
    }
  }
  bool solid = (e->extraFlags & SolidMember) != 0;
  // Decoded ahead by the workers where they have it; else here, as with one thread.
  int status = uninstaller ? PipelineNotHere : DecodeAhead(e, out, SolidPlace.start, ItemIndex == SolidPlace.last, count, sum);
  if (status == PiecesUnreadable) return 1;
  if (status == PipelineNotHere && (!solid || !SolidBlockOpenAt(ItemDataOffset(e), SolidPlace.start))) {
    int32_t r = SeekData(ItemDataOffset(e));
    if (r != 0) {
      InstallResult = r;
      return 1;
    }
  }
  if (status == PipelineNotHere)
    status = solid ? DecodeSolidMember(out, &DataHandle, ItemDataOffset(e), ItemDataLength(e), SolidPlace.start,
                                         e->fileSize, ItemIndex == SolidPlace.last, count, sum)
                     : DecodeStreamToFile(out, &DataHandle, ItemDataLength(e), uninstaller ? nullptr : count,
                                          uninstaller ? nullptr : sum, uninstaller ? AnyDecodedSize : ItemFileSize(e));
  if (PageResult == ResultLeave) return 1;  // the user left the wizard during the step
  if (status != DecodeOk) {
    // More data than the item holds is a damaged file: named as a wrong checksum names it.
    InstallResult = MapDecodeFailure(status, status == DecodeTooLong ? TargetPath : ItemString(e, ItemPath));
    return 1;
  }
  return 0;
}

static bool HasStatus(const ItemEntry* e, uint16_t a, uint16_t b, uint16_t c = 0xFFFF, uint16_t d = 0xFFFF) {
  return e->status == a || e->status == b || e->status == c || e->status == d;
}

static bool IsComponent(const ItemEntry* e) {
  return (e->flags & SelfRegister) && !(e->extraFlags & (RegFile | TypeLibrary));
}

static void SetReadOnlyAttribute(const char* path) {
  DWORD a = GetFileAttributesA(path);
  if (a != INVALID_FILE_ATTRIBUTES) SetFileAttributesA(path, a | FILE_ATTRIBUTE_READONLY);
}

// The bookkeeping once an item's file is where it stays (in place, kept or due at the
// restart): the shared-file count, the font and the item's own registration. False =
// the registration deferred to the restart was not stored (InstallResult set).
static bool RecordPlacedFile(ItemEntry* e) {
  bool kept = e->status == StatusNotCopied;
  if (e->folderKind != FolderInstall && (e->flags & SharedFile)) {
    if (HasStatus(e, StatusReplaced, StatusInstalled, StatusAtRestart)) CountSharedFile();
    // A kept file shares the count of the installations that placed it; one that nobody
    // counts was there before any of them (the user's or the system's): it stays uncounted.
    else if (kept && CountSharedFile(true)) e->status = StatusKeptShared;
  }
  if (e->folderKind == FolderFonts && HasStatus(e, StatusReplaced, StatusInstalled)) RegisterFont(TargetPath);
  // A component's registration is undone with it; a replaced one's old file is then
  // registered again (its JournalRegisterAgain, before the replacement).
  if (IsComponent(e) && HasStatus(e, StatusInstalled, StatusReplaced)) JournalNote(JournalComponent, TargetPath);
  if ((e->flags & SelfRegister) && (HasStatus(e, StatusReplaced, StatusInstalled, StatusAtRestart) ||
                                    (kept && ForceRegistration)) &&
      !RegisterItem(e)) {
    Fail(MessageReplaceDenied, TargetPath);
    return false;
  }
  return true;
}

int32_t InstallStep() {
  WorkPath[0] = 0;
  FileOwner out;
  ItemEntry* e;
  uint16_t mark;
  int32_t locked;
  for (;;) {
    ItemIndex++;
    if (ItemIndex < 0 || uint32_t(ItemIndex) >= CurrentItemCount) {  // Finish
      EndDecoding();
      return 0;
    }
    e = NextEntry;
    NextEntry = NextItem(e);
    if (e->extraFlags & SolidMember) CountSolidMember(e);
    mark = e->status;
    e->status = StatusNone;
    locked = ResolveTarget(e);
    if (!TargetPath[0]) {
      // A target that does not fit would name another file: an item that is due here
      // fails, named by its own path, since its full target cannot be told.
      if ((e->flags & BesideSetup) || !ItemForThisSystem(e)) continue;
      Fail(MessageCannotCreate, ItemString(e, ItemPath));
      EndDecoding();
      return 0;
    }
    if (HasUninstallerMark(mark)) {
      CopyText(UninstallerPath, PathCapacity, TargetPath);
      CopyText(UninstallerFolder, PathCapacity, TargetPath);
      char* slash = strrchr(UninstallerFolder, '\\');
      if (slash) slash[1] = 0;
      int place = PrepareUninstallLog(e);
      if (place == LogPlaceFailed) return 0;
      if (place == LogOnKeptUninstaller) continue;
    }
    break;
  }
  bool uninstaller = HasUninstallerMark(mark);
  uint32_t percent = uint32_t(ItemIndex + 1) * 100u / CurrentItemCount;

  if (!(e->flags & BesideSetup) && ItemForThisSystem(e)) {
    if (e->flags & FolderItem) {
      CreateFolderChain(TargetPath);
    } else {
      bool copy = true;
      if ((e->flags & KeepExisting) && FileExists(TargetPath)) copy = false;
      else if (locked && SameAsPackaged(e)) copy = false;  // an identical file in use stays
      InstallResult = 0;
      if (!copy) {
        e->status = StatusNotCopied;
      } else {
        const char* label = GetString(PageInstalling, InstallingFileLabel);
        if (*label) ShowCurrentFile(TargetPath);
        CreateFolderChain(TargetPath);
        out.reset(CreateTemporaryFile());
        if (!out.valid()) {
          Fail(MessageCannotCreate, WorkPath);
          WorkPath[0] = 0;  // nothing of ours lies under that name
          EndDecoding();
          return 0;
        }
        // A decoder that fails inside its library ends the process; it removes this file
        // first, so no half-written file is left beside the target.
        RegisterTemporaryOutput(WorkPath);
        uint64_t count = 0;
        uint32_t sum = 0;
        if (WriteContent(e, out.h, uninstaller, &count, &sum)) goto Stop;
        RegisterTemporaryOutput(nullptr);
        if (!uninstaller) {
          if (const FileTimes* times = ItemFileTimes(e)) SetTimes(out.h, times);
        }
        bool verified = uninstaller || (count == ItemFileSize(e) && sum == e->checksum);
        // A verified plain file whose target is free is renamed while still open; held
        // files, fonts, targets in use and the uninstaller take the ordinary way.
        bool renamed = verified && !uninstaller && !locked && e->folderKind != FolderShared &&
                       e->folderKind != FolderFonts && !(e->flags & SelfRegister) && PlaceOpenFile(out.h);
        out.reset();
        if (!verified && !ConfirmBadData()) goto Stop;

        if (e->folderKind == FolderFonts && FileExists(TargetPath)) {
          FileHandle old = FileOpenRead(TargetPath);
          if (old != InvalidFile) {
            FileClose(old);
            UnregisterFont(TargetPath);  // releases the old file
            locked = IsFileLocked(TargetPath);
          }
        }
        if (e->folderKind == FolderShared || (e->flags & SelfRegister)) {
          if (!SetHeldName(e, WorkPath)) {
            Fail(MessageOutOfMemory, ItemString(e, ItemPath));
            goto Stop;
          }
          e->status = StatusHeld;
        } else {
          if (renamed) {
            e->status = StatusInstalled;
          } else if (locked) {
            e->status = StatusAccessDenied;
            if (ScheduleOnRestartJournaled(TargetPath, WorkPath)) {
              RebootMode = RebootNeeded;
              e->status = StatusAtRestart;
            }
          } else {
            ReplaceTarget(e, WorkPath);
          }
          if (e->status == StatusAccessDenied) {
            Fail(MessageReplaceDenied, TargetPath);
            goto Stop;
          }
          if (e->extraFlags & ReadOnlyAfter) SetReadOnlyAttribute(e->status == StatusAtRestart ? WorkPath : TargetPath);
        }
      }
      // After: the file is kept where it is now.
      WorkPath[0] = 0;
      if (uninstaller) e->status = StatusNone;
      if (!RecordPlacedFile(e)) {
        EndDecoding();
        return 0;
      }
      if (e->flags & ScreenSaver) ScreenSaverItem = e;
    }
  }
  ReportProgress(percent);
  return 1;

Stop:
  EndDecoding();
  RegisterTemporaryOutput(nullptr);
  out.reset();
  if (WorkPath[0]) DeleteFileA(WorkPath);
  WorkPath[0] = 0;
  if (!InstallInProgress) EndJournal(false);  // stopped during this step: its file is closed now
  return 0;
}

static void DeleteHeld(ItemEntry* e) {
  if (const char* held = HeldName(e)) DeleteFileA(held);
  ReleaseHeldName(e);
}

void CompleteHeldFiles() {
  ItemEntry* e = FirstItem;
  for (uint32_t i = 0; i < CurrentItemCount; i++, e = NextItem(e)) {
    const char* held = HeldName(e);
    if (!held) continue;
    if (InstallResult != 0) {
      DeleteHeld(e);
      continue;
    }
    ResolveTarget(e);
    if (!TargetPath[0]) {
      DeleteHeld(e);
      continue;
    }
    bool component = IsComponent(e);
    bool exists = GetFileAttributesA(TargetPath) != INVALID_FILE_ATTRIBUTES;
    if (exists && IsFileLocked(TargetPath)) {
      if (!ScheduleOnRestartJournaled(TargetPath, held)) {
        Fail(MessageReplaceDenied, TargetPath);
        DeleteHeld(e);
        continue;
      }
      RebootMode = RebootNeeded;
      e->status = StatusAtRestart;
    } else {
      if (component && exists) RegisterComponent(0);  // the old copy
      ReplaceTarget(e, held);
      if (e->status == StatusAccessDenied) {
        Fail(MessageReplaceDenied, TargetPath);
        if (component && exists) RegisterComponent(1);  // the old copy stays in service
        DeleteHeld(e);
        continue;
      }
    }
    if (e->extraFlags & ReadOnlyAfter) SetReadOnlyAttribute(e->status == StatusAtRestart ? held : TargetPath);
    if (!RecordPlacedFile(e)) DeleteFileA(held);  // never StatusNotCopied here: /F changes nothing
    ReleaseHeldName(e);
  }
}

void DiscardHeldFiles() {
  ItemEntry* e = FirstItem;
  for (uint32_t i = 0; i < CurrentItemCount; i++, e = NextItem(e))
    if (HeldName(e)) DeleteHeld(e);
}

void StopInstallation() {
  EndDecoding();
  DiscardFetchedVolume();
  FileClose(DataHandle);
  DataHandle = InvalidFile;
  DiscardHeldFiles();
  // A cancel leaves nothing of the installation; during a step (its file open, messages
  // dispatched while it decodes) the step's end rolls back once the file is closed.
  if (!WorkPath[0]) EndJournal(false);
  InstallInProgress = false;
}
