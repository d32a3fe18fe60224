#include "engine/components.h"

#include "archive/state.h"
#include "common/file.h"
#include "common/memory.h"
#include "common/state.h"
#include "common/path.h"
#include "engine/items.h"
#include "engine/target.h"
#include "format/uninstall_log.h"

namespace {

// The log of an earlier installation in the uninstaller's place for the current folder:
// the file beside the uninstaller, else the uninstaller's own end.
bool ReadEarlierLog(HeapBlock<uint8_t>& bytes, UninstallLog* log) {
  ItemEntry* e = FirstItem;
  uint32_t i = 0;
  for (; e && i < CurrentItemCount && !HasUninstallerMark(e->status); i++) e = NextItem(e);
  if (!e || i == CurrentItemCount) return false;
  ResolveTarget(e);
  if (!*TargetPath) return false;
  char beside[PathCapacity];
  for (int place = 0; place < 2; place++) {
    if (place == 0 && !BesideLogPath(beside, sizeof beside, TargetPath)) continue;
    FileOwner f(FileOpenRead(place == 0 ? beside : TargetPath));
    if (!f.valid()) continue;
    uint32_t size = FileSize(f.h);
    constexpr uint32_t Largest = 64u << 20;  // an uninstaller with its logs
    if (size == 0xFFFFFFFFu || size > Largest) continue;
    Release(bytes.p);
    if (!Allocate(bytes.p, size ? size : 1) || FileRead(f.h, bytes.get(), size) != 0) continue;
    int r = place == 0 ? ParseBesideLog(bytes.get(), size, log) : ParseUninstallLog(bytes.get(), size, log);
    if (r == LogParsed) return true;
  }
  return false;
}

}  // namespace

bool EarlierChoice(uint32_t* mask) {
  const ComponentView* v = CurrentComponents();
  HeapBlock<uint8_t> bytes;
  UninstallLog log;
  if (!v || !ReadEarlierLog(bytes, &log)) return false;
  for (uint32_t k = log.installations; k-- > 0;) {
    LogRecordWalk walk;
    LogRecord r;
    if (!OpenInstallation(log, k, &walk)) continue;
    while (NextLogRecord(&walk, &r)) {
      LogEntryWalk entries;
      if (r.tag != TagChosenComponents || !BeginLogEntries(r, &entries)) continue;
      uint32_t found = 0;
      LogText id;
      while (entries.left && NextLogText(&entries, &id)) {
        int32_t i = FindComponent(id.text, id.length);
        if (i >= 0) found |= 1u << i;  // one the product no longer has is passed over
      }
      *mask = found;
      return true;
    }
  }
  return false;
}

