// Folder macros: "#Name#" tokens in archive texts that name places of this machine.
#include "platform/macros.h"

#include <cstring>

#include "common/memory.h"
#include "common/path.h"
#include "common/state.h"
#include "platform/hooks.h"

// The expansion's work area: at most ExpansionLimit - 1 characters and a terminator,
// and room behind it for the one value being resolved (a folder of 260 bytes plus a
// fallback suffix of up to 55 characters).
static constexpr uint32_t ResolveRoom = 512;
// No token of the table is longer; a longer one is unrecognised and expands to nothing.
static constexpr uint32_t LongestToken = 32;

static const char CurrentVersionKey[] = "Software\\Microsoft\\Windows\\CurrentVersion";

int GetSpecialFolderPath(char* buffer, int folder) {
  return Lookups.specialFolder ? Lookups.specialFolder(buffer, folder) : 0;
}

namespace {

enum Macro {
  MacroWindows, MacroSystem, MacroCommonFiles, MacroProgramFiles, MacroProgramFiles64, MacroMyDocuments,
  MacroDesktop, MacroAppData, MacroLocalAppData, MacroUserDir, MacroInstallDir, MacroSourceDir,
  MacroDate, MacroYear, MacroMonth, MacroDay, MacroUnknown,
};
const char* const Tokens[] = {
    "#Windows#", "#System#", "#CommonFiles#", "#Program Files#", "#Program Files (x64)#", "#MyDocuments#",
    "#Desktop#", "#AppData#", "#LocalAppData#", "#UserDir#", "#InstallDir#", "#SourceDir#",
    "#Date#", "#Year#", "#Month#", "#Day#",
};

// Each source writes into a scratch folder buffer and copies only on success, so a
// failed look-up leaves the token in place.
bool Registry(char* out, const char* value, bool wow64) {
  char v[PathCapacity];
  v[0] = 0;
  if (!Lookups.queryValue || Lookups.queryValue(RootLocalMachine, CurrentVersionKey, value, wow64, v, PathCapacity) != QueryOk)
    return false;
  CopyText(out, PathCapacity, v);
  return true;
}
bool Shell(char* out, int folder) {
  char v[PathCapacity];
  v[0] = 0;
  if (!GetSpecialFolderPath(v, folder)) return false;
  CopyText(out, PathCapacity, v);
  return true;
}
bool WindowsFolder(char* out) {
  char v[PathCapacity];
  if (!Lookups.windowsFolder || Lookups.windowsFolder(v, PathCapacity) == 0) return false;
  CopyText(out, PathCapacity, v);
  return true;
}
// The Windows folder with a suffix: the fallback of the profile folders.
void WindowsFolderWith(char* out, const char* suffix) {
  WindowsFolder(out);
  AddTrailingBackslash(out, PathCapacity + 1);
  AppendText(out, PathCapacity + 60, suffix);
}
// Unsigned decimal without leading zeros, as "%lu" prints it.
void Number(char* out, uint32_t n) {
  char digits[10];
  int k = 0;
  do digits[k++] = char('0' + n % 10); while (n /= 10);
  while (k) *out++ = digits[--k];
  *out = 0;
}

}  // namespace

void ResolveFolderMacro(char* buffer) {
  int row = MacroUnknown;
  for (int i = 0; i < MacroUnknown; i++)
    if (CompareNoCase(buffer, Tokens[i]) == 0) { row = i; break; }
  uint32_t year = 0, month = 0, day = 0;
  if (row >= MacroDate && row <= MacroDay && Lookups.localDate) Lookups.localDate(&year, &month, &day);
  switch (row) {
    case MacroWindows: WindowsFolder(buffer); break;
    case MacroSystem: {
      char v[PathCapacity];
      if (Lookups.systemFolder && Lookups.systemFolder(v, PathCapacity) != 0) CopyText(buffer, PathCapacity, v);
      break;
    }
    case MacroCommonFiles:
      if (!Registry(buffer, "CommonFilesDir", false)) {
        // Appends to whatever the buffer then holds, the token itself when both fail.
        Registry(buffer, "ProgramFilesDir", false);
        AddTrailingBackslash(buffer, PathCapacity + LongestToken);
        AppendText(buffer, PathCapacity + LongestToken + 16, "Common Files");
      }
      break;
    case MacroProgramFiles: Registry(buffer, "ProgramFilesDir", false); break;
    case MacroProgramFiles64: Registry(buffer, "ProgramFilesDir", true); break;
    case MacroMyDocuments: Shell(buffer, CsidlPersonal); break;
    case MacroDesktop: Shell(buffer, CsidlDesktop); break;
    case MacroAppData:
      if (!Shell(buffer, CsidlAppData))
        WindowsFolderWith(buffer, IsNT ? "Profiles\\Administrator\\Application Data" : "Application Data");
      break;
    case MacroLocalAppData: {
      if (Shell(buffer, CsidlLocalAppData)) break;
      char v[PathCapacity + 40];
      v[0] = 0;
      char* cut;
      if (IsNT && GetSpecialFolderPath(v, CsidlAppData) && (cut = strrchr(v, '\\')) != nullptr) {
        CopyText(cut, sizeof v - size_t(cut - v), "\\Local Settings\\Application Data");
        CopyText(buffer, PathCapacity + 40, v);
      } else {
        WindowsFolderWith(buffer, IsNT ? "Profiles\\Administrator\\Local Settings\\Application Data" : "Application Data");
      }
      break;
    }
    case MacroUserDir: {
      if (Shell(buffer, CsidlProfile)) break;
      if (!IsNT) {
        WindowsFolder(buffer);
        break;
      }
      Shell(buffer, CsidlAppData);
      char* cut = strrchr(buffer, '\\');
      if (cut) *cut = 0;
      else CopyText(buffer, PathCapacity, "c:\\");
      break;
    }
    case MacroInstallDir: CopyText(buffer, PathCapacity, InstallDir ? InstallDir : ""); break;
    case MacroSourceDir: {
      CopyText(buffer, PathCapacity, SourcePath ? SourcePath : "");
      char* cut = strrchr(buffer, '\\');
      if (cut) *cut = 0;
      break;
    }
    case MacroDate: Number(buffer, year * 10000 + month * 100 + day); break;
    case MacroYear: Number(buffer, year); break;
    case MacroMonth: Number(buffer, month); break;
    case MacroDay: Number(buffer, day); break;
    default:
      buffer[0] = 0;  // an unrecognised token expands to nothing
      return;
  }
  RemoveTrailingBackslash(buffer);
}

uint32_t ExpandMacros(char* dest, const char* source, uint32_t capacity) {
  char* work;
  if (!AllocateZero(work, ExpansionLimit + ResolveRoom)) {
    // Without a work area nothing is expanded: the text is copied as it is.
    if (dest && capacity) CopyText(dest, capacity, source);
    return uint32_t(strlen(source));
  }
  uint32_t end = 0;
  const uint32_t last = ExpansionLimit - 1;  // the expansion is cut here
  auto append = [&](const char* p, size_t n) {
    if (n > last - end) n = last - end;
    memcpy(work + end, p, n);
    end += uint32_t(n);
  };
  const char* scan = source;
  for (;;) {
    const char* open = strchr(scan, '#');
    if (!open) {
      append(scan, strlen(scan));
      break;
    }
    append(scan, size_t(open - scan));
    const char* close = strchr(open + 1, '#');
    if (!close) {
      append(open, strlen(open));
      break;
    }
    size_t token = size_t(close - open) + 1;
    if (token <= LongestToken) {
      memcpy(work + end, open, token);
      work[end + token] = 0;
      ResolveFolderMacro(work + end);
      size_t n = strlen(work + end);
      end += uint32_t(n > last - end ? last - end : n);
    }
    work[end] = 0;
    scan = close + 1;
  }
  work[end] = 0;
  if (dest && capacity) {
    dest[0] = 0;
    if (end) CopyText(dest, capacity, work);
  }
  Release(work);
  return end;
}
