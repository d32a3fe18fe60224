// The records the setup appends to the uninstaller, and the walk to a page type.
#include <cstring>

#include "archive/archive.h"
#include "common/path.h"
#include "common/state.h"
#include "format/look.h"
#include "format/uninstall_log.h"
#include "integration/integration.h"
#include "integration/state.h"
#include "platform/hooks.h"
#include "platform/state.h"

// Writes the pieces of the uninstall log that describe files, and moves the page sequence to a
// page of a given type. LogFileEntry splits the shared TargetPath into folder and name, stores
// both through WriteLogString and adds an attribute byte of the kind LogAttributesOf builds from
// an item's flags. GoToPageType is independent of the log and works on PageSequenceIndex and
// PageResult.
int WriteLogString(FileHandle f, const char* text) {
  size_t n = strlen(text);
  if (n > MaxLogString) n = MaxLogString;
  // Low byte first: a length of 300 is stored as 44, 1. No terminator follows the text.
  uint8_t length[2] = {uint8_t(n), uint8_t(n >> 8)};
  int r = FileWrite(f, length, 2);
  if (r == 0 && n) r = FileWrite(f, text, uint32_t(n));
  return r;
}

// WriteLogString needs a terminated text, so a part of a longer path is copied first.
static int WritePart(FileHandle f, const char* text, size_t n) {
  char part[LongPathCapacity];
  if (n >= sizeof part) n = sizeof part - 1;
  memcpy(part, text, n);
  part[n] = 0;
  return WriteLogString(f, part);
}

void LogFileEntry(FileHandle log, uint8_t attributes) {
  const char* path = TargetPath;
  size_t base = strlen(UninstallerFolder);
  // An empty base would match every path, and the length test keeps the copy below within the
  // path.
  bool below = base != 0 && strlen(path) >= base;
  if (below) {
    char head[PathCapacity];
    memcpy(head, path, base);
    head[base] = 0;
    below = CompareNoCase(head, UninstallerFolder) == 0;
  }
  if (below) {
    // Below the uninstaller's folder the entry is relative, so that the log stays
    // right when the whole folder is moved.
    const char* rest = path + base;
    // A rest of "bin\a.dll" is logged as ".\bin" and "a.dll", a rest of "a.dll" as "." and
    // "a.dll".
    const char* slash = strrchr(rest, '\\');
    if (slash) {
      char folder[LongPathCapacity] = ".\\";
      size_t n = size_t(slash - rest);
      // Leaves room for the leading ".\" and the terminator.
      if (n > sizeof folder - 3) n = sizeof folder - 3;
      memcpy(folder + 2, rest, n);
      folder[2 + n] = 0;
      WriteLogString(log, folder);
      WriteLogString(log, slash + 1);
    } else {
      WriteLogString(log, ".");
      WriteLogString(log, rest);
    }
  } else {
    const char* slash = strrchr(path, '\\');
    if (slash) {
      WritePart(log, path, size_t(slash - path));
      WriteLogString(log, slash + 1);
    } else {
      WriteLogString(log, "");
      WriteLogString(log, path);
    }
  }
  FileWrite(log, &attributes, 1);
}

uint8_t LogAttributesOf(const ItemEntry* e) {
  if (e->flags & FolderItem) return 0;
  uint8_t a = 0;
  // A shared file is marked only outside the installation folder.
  if (e->folderKind != FolderInstall && (e->flags & SharedFile)) a |= LogShared;
  if (e->folderKind == FolderFonts) a |= LogFont;
  if ((e->flags & SelfRegister) && !(e->extraFlags & (RegFile | TypeLibrary))) a |= LogSelfRegistered;
  if (e->flags & DeductExisting) a |= LogDeductExisting;
  return a;
}

void GoToPageType(int32_t pageType) {
  const uint8_t* sequence = CurrentPageSequence();
  if (!sequence) return;
  for (uint32_t i = 0; i < language_block::PageSequenceSize && sequence[i] != PageSequenceEnd; i++) {
    if (sequence[i] == pageType) {
      // One before the page found, so that the step to the next page arrives at it: a match at 3
      // sets 2, a match at 0 sets -1. Without a match nothing changes.
      PageSequenceIndex = int32_t(i) - 1;
      PageResult = ResultNext;
      return;
    }
  }
}
