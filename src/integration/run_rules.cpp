// The rules of the item runner that need no system: which items run, and the
// command texts it builds.
#include <cstring>

#include "archive/language.h"
#include "archive/state.h"
#include "common/path.h"
#include "engine/state.h"
#include "integration/calls_out.h"
#include "integration/integration.h"

bool RunItemSelected(uint32_t flags, uint32_t runKindMask, int filter, int pass, int32_t rebootMode) {
  bool document = (flags & OpenAsDocument) != 0;
  if ((filter == FilterPrograms && document) || (filter == FilterDocuments && !document)) return false;
  if ((flags & RunKindMask) != runKindMask) return false;
  bool afterRestart = (flags & AfterRestart) != 0;
  switch (runKindMask) {
    case RunMomentFlags(RunOnInstallEnd):
    case RunMomentFlags(RunOnFinished):
      return pass == PassNormal ? !(rebootMode != RebootNone && afterRestart) : afterRestart;
    case RunMomentFlags(RunOnExit):
      return pass == PassAfterRestart || rebootMode == RebootNone;
    case RunMomentFlags(RunOnExitIfChecked):
      return document || pass == PassAfterRestart || rebootMode == RebootNone;
    default:
      return false;
  }
}

bool NeedsRestartRelaunch() {
  ItemEntry* e = FirstItem;
  for (uint32_t i = 0; i < CurrentItemCount; i++) {
    if (i) e = NextItem(e);
    uint32_t kind = RunKindOf(e->flags);
    if (((kind == 1 || kind == 2) && (e->flags & AfterRestart)) || kind >= 3) return true;
  }
  return false;
}

bool IsInstallerPackage(const char* path) {
  size_t n = strlen(path);
  return n > 3 && CompareNoCase(path + n - 4, ".msi") == 0;
}

bool BuildMsiArguments(char* dest, size_t capacity, const char* package, const char* arguments) {
  if (capacity == 0) return false;
  dest[0] = 0;
  if (strchr(package, '"')) return false;
  bool ok = CopyText(dest, capacity, "/i \"") && AppendText(dest, capacity, package) &&
            AppendText(dest, capacity, "\"");
  if (ok && *arguments) ok = AppendText(dest, capacity, " ") && AppendText(dest, capacity, arguments);
  if (!ok) dest[0] = 0;
  return ok;
}

bool BuildOpenCommand(char* dest, size_t capacity, const char* document) {
  // The first "%1" between double quotes wins, else the first bare one; the template
  // ends where the placeholder starts.
  char* at = strstr(dest, "\"%1\"");
  if (!at) at = strstr(dest, "%1");
  if (at) *at = 0;
  // The document goes in as one argument: quoted when it holds a blank, and refused
  // when it holds a quote that would end the quoting.
  if (strchr(document, '"')) return false;
  bool blank = strpbrk(document, " \t") != nullptr;
  bool ok = AppendText(dest, capacity, blank ? " \"" : " ") && AppendText(dest, capacity, document) &&
            (!blank || AppendText(dest, capacity, "\""));
  return ok;
}
