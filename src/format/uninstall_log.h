// The uninstall log: a chain of records (the archive's record framing, never
// compressed) at the end of the installed uninstaller, or in a file beside it. The setup
// appends one installation's records; the uninstaller reads them back, newest first.
//
// The uninstaller's own build ends the program with a start record and an end
// record (Flags 0). The chain starts exactly where the executable image ends
// (the end of its last section as the PE headers give it), so the reader finds it
// without scanning. Each installation overwrites the last 8 bytes (the end record)
// with a FileList header and appends its records and a new end record with Flags 2.
// Layout in full: docs/uninstall-log.md.
#pragma once
#include <cstddef>
#include <cstdint>

#include "format/format.h"

enum UninstallLogTag : uint16_t {
  TagFileList = 0x1235,      // u32 count, then count file entries
  TagShortcutList = 0x1236,  // u32 count, then count shortcut entries
  TagRegistryKeys = 0x1237,  // u32 count, then per key: u32 root key handle value, LogString path
  TagLogStart = 0x1238,      // the uninstaller's build: u32 LogStartMagic, u32 LogVersion
  TagRegistryValues = 0x1239,  // u32 count, then per value: u32 root, LogString key, LogString name
  TagUninstallTexts = 0x123A,  // u32 count, then count LogStrings indexed by UninstallText
  TagInstallTarget = 0x123B,   // u32 LogTargetFlags: where this installation went
  // u32 count, then count LogStrings: the ids of the components the installation chose
  // (format/components.h); only setups with components write it, and readers that do
  // not know it skip it by its length.
  TagChosenComponents = 0x123D,
  // A registry table's own record, never written into a log: the components of the
  // table's entries (TableComponents below). Only setups whose project gives its
  // uninstall keys, values or folder records a component carry it.
  TagTableComponents = 0x1240,
  // TagEndRecord (0x7F7F) closes the chain; Flags 2 marks a chain that carries a log.
};
enum : uint8_t { EndRecordCarriesLog = 2 };
inline constexpr uint32_t LogStartMagic = 0x474F4C55;  // "ULOG"
inline constexpr uint32_t LogVersion = 1;
inline constexpr uint32_t LogStartRecordSize = 16;     // header and its 8-byte payload

// A list record's header and count, as the setup writes them before their entries.
inline constexpr uint32_t LogListHeaderSize = sizeof(RecordHeader) + 4;

// File entry: LogString Folder ("." / ".\sub" relative to the uninstaller's folder, else
// the full folder), LogString Name, u8 Attributes.
enum LogFileAttributes : uint8_t {
  LogShared = 0x1,          // the shared-file count was raised
  LogFont = 0x2,            // installed into the Fonts folder
  LogSelfRegistered = 0x4,  // a self-registering component
  LogDeductExisting = 0x8,
};

// How an installation was made, for the uninstaller to undo it the same way. Logs
// without the record are per-machine installations in the 32-bit view.
enum LogTargetFlags : uint32_t {
  LogPerUser = 0x1,    // per-user: only HKEY_CURRENT_USER was written, no elevation needed
  LogNative64 = 0x2,   // the 64-bit registry view (KEY_WOW64_64KEY) and the native System folder
};

// Shortcut entry: u8 Depth, LogString Folder, LogString ActualFolder (empty = Folder),
// LogString Name.

// LogString: u16 byte length, then the bytes, no terminator.
inline constexpr uint32_t MaxLogString = 0xFFFF;

// Registry roots a key or value record may name (the predefined handle values).
enum : uint32_t {
  LogRootClasses = 0x80000000, LogRootCurrentUser = 0x80000001,
  LogRootLocalMachine = 0x80000002, LogRootUsers = 0x80000003,
};

// Texts of the uninstaller's questions and messages, in the setup's language. A text
// beyond the record's count (or no record) takes the English default; an empty text
// suppresses its message, and an empty question counts as Yes.
enum UninstallText : uint32_t {
  TextCaption = 0,     // title of the message boxes
  TextQuestion = 1,    // the confirmation question (Yes/No)
  TextDone = 2,        // everything was removed
  TextRestart = 3,     // removed; some files go at the next restart
  TextIncomplete = 4,  // some items could not be removed
  UninstallTextCount = 5,
};
inline constexpr uint32_t MaxUninstallTexts = 64;

// ---- Reader: one definition for the uninstaller, the setup, the builder and the tests
// Everything is checked once by ParseUninstallLog; the iterators below then walk the
// same bytes and may assume the layout (they still never read past a record).

// Longest folder, name or key path a log may hold (the ANSI path limit).
inline constexpr uint32_t MaxLogPath = 259;

struct LogText {
  const char* text;
  uint32_t length;
};

enum LogParseResult : int {
  LogParsed = 0,
  LogNotExecutable = 1,  // no PE image, or its sections run past the file
  LogNoStart = 2,        // no start record where the image ends
  LogBroken = 3,         // a record or entry is cut off, malformed or out of place
  LogNoEnd = 4,          // the chain does not close with an end record in the last 8 bytes
  LogEmpty = 5,          // well formed, but no installation was logged
};

struct UninstallLog {
  const uint8_t* file;
  uint32_t size;
  uint32_t chainStart;     // first record after the start record
  uint32_t endOffset;      // the end record (size - 8)
  uint32_t installations;  // FileList records, oldest first
  uint8_t endFlags;
  uint32_t errorOffset;    // where a damaged chain stopped being readable
  uint32_t refusedEntries; // entries framed soundly whose texts break the rules below
};

// The file offset where the executable image ends, or 0 when the bytes are no PE image.
uint32_t FindImageEnd(const uint8_t* file, uint32_t size);
// Checks the whole chain (framing, every entry, every text). LogParsed when usable: the
// framing holds throughout. An entry whose texts break the rules (IsUsable...Entry) does
// not spoil the log; it is counted in refusedEntries and its users skip it.
int ParseUninstallLog(const uint8_t* file, uint32_t size, UninstallLog* log);
// The same for a log kept beside the uninstaller: the file is the chain alone, its start
// record at offset 0 (LogNotExecutable never comes back).
int ParseBesideLog(const uint8_t* file, uint32_t size, UninstallLog* log);

// A setup's registry table (archive record TagRegistryTable): records the setup appends
// to the log byte for byte. True when they keep the log whole and every entry usable:
// each record framed inside the table and uncompressed, none of the kinds that shape the
// chain (file and shortcut lists, start and end records), each key, value and texts record
// read exactly and every entry keeping the IsUsable...Entry rules. A kind this reader does
// not know is passed by its length, as ParseUninstallLog passes it.
//
// At most one TagTableComponents record may lie among them: it must be uncompressed and
// hold exactly one mask per key and value entry of the table and the two folder masks
// (*masked, when given, tells whether the table has it).
bool IsUsableRegistryTable(const uint8_t* table, uint32_t size, bool* masked = nullptr);

// TagTableComponents: u32 count (the key and value entries of the table, in its order:
// each keys or values record's entries as they come), count u32 masks, then two u32
// masks: the folder's registry record and its INI record (LangRecordFolderRegistry,
// LangRecordFolderIni). A mask names components as the ItemComponents masks do
// (format/components.h): 0 belongs to none and always applies; any other applies when
// one of its components is chosen.
namespace table_components {
inline constexpr uint32_t Count = 0;
inline constexpr uint32_t Masks = 4;
inline constexpr uint32_t FolderMasks = 2;  // after the entries' masks
}  // namespace table_components
struct TableComponents {
  const uint8_t* masks;  // count u32 masks
  uint32_t count;
  uint32_t folderRegistry, folderIni;
  uint32_t named;        // every mask or'ed: the components the table names
};
// The record of a table IsUsableRegistryTable accepted; false when it has none.
bool FindTableComponents(const uint8_t* table, uint32_t size, TableComponents* found);
inline bool AppliesTo(uint32_t mask, uint32_t chosen) { return mask == 0 || (mask & chosen) != 0; }
// The table as a log takes it for the chosen components: TagTableComponents left out,
// the keys and values of no chosen component taken out of their records (a record left
// without entries goes), every other record as it is. A table without TagTableComponents
// comes out byte for byte. out has room for size bytes; returns the bytes written.
uint32_t FilterRegistryTable(const uint8_t* table, uint32_t size, uint32_t chosen, uint8_t* out);

// The log file beside an uninstaller (ExtraFlags LogBesideUninstaller): its path with
// ".dat" in place of the name's extension ("uninstall.exe" -> "uninstall.dat"), or
// appended when the name has none. False (out empty) when it does not fit.
inline constexpr char BesideLogExtension[] = ".dat";
bool BesideLogPath(char* out, size_t capacity, const char* uninstallerPath);

struct LogRecord {
  uint16_t tag;
  const uint8_t* payload;
  uint32_t length;
};
// The records of one installation: its FileList up to the next FileList or the end.
struct LogRecordWalk {
  const uint8_t* p;
  const uint8_t* end;
};
// Installation 0 is the oldest. False when index is not below log.installations.
bool OpenInstallation(const UninstallLog& log, uint32_t index, LogRecordWalk* walk);
bool NextLogRecord(LogRecordWalk* walk, LogRecord* record);

struct LogEntryWalk {
  const uint8_t* p;
  const uint8_t* end;
  uint32_t left;
};
struct LogFileView { LogText folder, name; uint8_t attributes; };
struct LogShortcutView { uint8_t depth; LogText folder, actualFolder, name; };
struct LogKeyView { uint32_t root; LogText path; };
struct LogValueView { uint32_t root; LogText key, name; };

// Reads the count of a list record (FileList, ShortcutList, keys, values, texts).
bool BeginLogEntries(const LogRecord& record, LogEntryWalk* walk);
bool NextFileEntry(LogEntryWalk* walk, LogFileView* entry);
bool NextShortcutEntry(LogEntryWalk* walk, LogShortcutView* entry);
bool NextRegistryKey(LogEntryWalk* walk, LogKeyView* entry);
bool NextRegistryValue(LogEntryWalk* walk, LogValueView* entry);
bool NextLogText(LogEntryWalk* walk, LogText* text);

// The installation's text number `which`, or null when its texts record lacks it.
// The text is copied into buffer (capacity bytes, terminated, cut when longer).
const char* InstallationText(const UninstallLog& log, uint32_t index, uint32_t which,
                             char* buffer, size_t capacity);

// Rules every folder, name and key path of a parsed log satisfies.
bool IsLogName(LogText name);                           // one path component
bool IsLogFolder(LogText folder, bool relativeAllowed); // ".", ".\a\b", "C:", "C:\a", "\\srv\share\a"
bool IsLogKeyPath(LogText path);                        // "A\B\C": no empty component
bool IsLogRoot(uint32_t root);

// An entry whose every text keeps these rules (the log's users act on no other).
bool IsUsableFileEntry(const LogFileView& entry);
bool IsUsableShortcutEntry(const LogShortcutView& entry);
bool IsUsableKeyEntry(const LogKeyView& entry);
bool IsUsableValueEntry(const LogValueView& entry);

// Builds the full path of a logged item: a relative folder is taken below base (a folder
// with a trailing backslash); name may be empty (the folder itself). 0 = done, 1 = too long.
int ComposeLogPath(char* out, size_t capacity, const char* base, LogText folder, LogText name);
