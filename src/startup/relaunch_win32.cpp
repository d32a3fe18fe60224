// Copies of the program in the temporary folder: the start from removable media and
// the run after a restart (a machine-wide one in a folder only administrators can write).
#include "startup/relaunch.h"

#include <windows.h>

#include "archive/archive.h"
#include "archive/state.h"
#include "common/memory.h"
#include "common/path.h"
#include "common/state.h"
#include "loader/loader.h"
#include "platform/restart.h"
#include "platform/state.h"
#include "platform/switches.h"

namespace {

constexpr size_t CommandCapacity = 1200;  // a quoted path, switches and up to three more paths

// The size of the program part: the position after the end record's DataSize field,
// found by walking the record headers from the archive's start without reading payloads.
uint32_t ProgramPartSize(FileHandle source) {
  if (!FindArchive(source)) return 0;
  uint64_t fileSize = FileSize64(source);  // a large setup's program file may pass 4 GiB
  uint32_t at = Archive.archiveOffset;
  for (;;) {
    RecordHeader header;
    if (FileSeek(source, int32_t(at), SeekStart) != at || FileRead(source, &header, sizeof header)) return 0;
    at += sizeof header;
    if (header.tag == TagEndRecord) return at + 4;
    // A length that runs past the end of the file is a damaged chain, not a seek back.
    if (uint64_t(at) + header.length > fileSize) return 0;
    at += header.length;
  }
}

bool CopyProgramPart(FileHandle source, FileHandle copy, uint32_t size) {
  HeapBlock<uint8_t> block(size);
  return block && FileSeek(source, 0, SeekStart) == 0 && FileRead(source, block.get(), size) == 0 &&
         FileWrite(copy, block.get(), size) == 0;
}

}  // namespace

int RelaunchFromTemp(int showCommand, bool afterRestart) {
  // The run after a restart that the machine's launch key starts runs with its rights:
  // on the NT family its copy lies where only administrators can write. Where no such
  // folder can be made, the user's launch key runs a copy in the user's temporary folder.
  // The 95 family has no such rights: its machine key runs the copy in the temporary folder.
  constexpr char CopyName[] = "_inst%d.exe";
  HKEY key = nullptr;
  bool machine = false;
  FileOwner copy;
  if (afterRestart) {
    key = HKEY(OpenLaunchKey(&machine));
    if (machine && IsNT) {
      copy.reset(CreateMachineProgramFile(WorkPath, CopyName));
      if (!copy.valid()) {
        RegCloseKey(key);
        char path[64];
        LaunchKeyPath(path);
        if (RegCreateKeyA(HKEY_CURRENT_USER, path, &key) != ERROR_SUCCESS) key = nullptr;
      }
    }
  }
  if (!copy.valid()) copy.reset(CreateTempProgramFile(WorkPath, CopyName));
  if (!copy.valid()) {
    if (key) RegCloseKey(key);
    return 0;
  }
  bool copied = false;
  {
    FileOwner source(FileOpenRead(SourcePath));
    if (source.valid()) {
      uint32_t size = afterRestart ? Archive.dataStart : ProgramPartSize(source.h);
      copied = size != 0 && CopyProgramPart(source.h, copy.h, size);
    }
  }
  copy.reset();
  if (!copied) {
    DeleteFileA(WorkPath);  // our own new file (and folder): nothing to leave behind
    char folder[PathCapacity];
    if (MachineCopyFolder(WorkPath, folder)) RemoveDirectoryA(folder);
    if (key) RegCloseKey(key);
    return 0;
  }

  // The copy's path is quoted: the temporary folder may contain blanks.
  char command[CommandCapacity] = "\"";
  AppendText(command, sizeof command, WorkPath);
  AppendText(command, sizeof command, "\"");
  if (!afterRestart) {
    AppendText(command, sizeof command, " /S\"");
    AppendText(command, sizeof command, SourcePath);
    AppendText(command, sizeof command, "\" /DEL");
    AppendQuietSwitches(command, sizeof command, QuietFolder);
    if (WinExec(command, UINT(showCommand)) > 31) return 1;
    DeleteFileA(WorkPath);  // not started: the caller installs from here instead
    return 0;
  }
  char switches[32];
  wsprintfA(switches, " /B%d /DEL", int(CurrentLanguage + 1));
  AppendText(command, sizeof command, switches);
  if (!RunAtEnd) AppendText(command, sizeof command, " /N");
  // The folder actually used goes along: the language's default may be another one.
  AppendQuietSwitches(command, sizeof command, InstallDir);
  if (key) {
    StoreLaunchValue(key, command);
    RegCloseKey(key);
  }
  return 1;
}
