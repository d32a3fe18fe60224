// The uninstall log: a chain of records (the archive's record framing, never
// compressed) at the end of the installed uninstaller. The setup appends one
// installation's records; the uninstaller reads them back, newest first.
#pragma once
#include <cstdint>

#include "archive/format.h"

enum UninstallLogTag : uint16_t {
  TagFileList = 0x1235,      // u32 count, then count file entries
  TagShortcutList = 0x1236,  // u32 count, then count shortcut entries
  TagRegistryKeys = 0x1237,  // u32 count, then per key: u32 root key handle value, LogString path
  // TagEndRecord (0x7F7F) closes the chain; Flags 2 marks a chain that carries a log.
};
enum : uint8_t { EndRecordCarriesLog = 2 };

// File entry: LogString Folder ("." / ".\sub" relative to the uninstaller's folder, else
// the full folder), LogString Name, u8 Attributes.
enum LogFileAttributes : uint8_t {
  LogShared = 0x1,          // the shared-file count was raised
  LogFont = 0x2,            // installed into the Fonts folder
  LogSelfRegistered = 0x4,  // a self-registering component
  LogDeductExisting = 0x8,
};

// Shortcut entry: u8 Depth, LogString Folder, LogString ActualFolder (empty = Folder),
// LogString Name.

// LogString: u16 byte length, then the bytes, no terminator.
inline constexpr uint32_t MaxLogString = 0xFFFF;
