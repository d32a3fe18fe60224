// The switch state, the reader of a switch's argument, and the switches a copy of the
// program is given.
#include "platform/switches.h"

#include <cstring>

#include "common/path.h"
#include "platform/state.h"

// ParseCommandLine (startup/cmdline.cpp) is the only writer of these.
int32_t AfterRestartLanguage;
bool IsTemporaryCopy;
bool ForceRegistration;
bool StayInPlace;
bool AcceptBadData;
bool AllowDowngrade;
bool QuietMode;
char QuietFolder[260];
char RunLogPath[260];
char LanguageSwitch[64];
char TypeSwitch[64];
char ComponentsSwitch[512];
int32_t ScopeSwitch;
bool RelaunchedElevated;

static bool IsBlank(char c) { return c == ' ' || c == '\t'; }

static const char* SkipBlanks(const char* p) {
  while (IsBlank(*p)) ++p;
  return p;
}

const char* ReadSwitchArgument(const char* text, char* dest, size_t capacity, bool insideQuotes) {
  if (capacity) dest[0] = 0;
  const char* p = SkipBlanks(text);
  bool quoted = insideQuotes || *p == '"';
  if (quoted && !insideQuotes) ++p;
  size_t n = 0;
  for (; *p && (quoted ? *p != '"' : !IsBlank(*p)); ++p)
    if (n + 1 < capacity) dest[n++] = *p;  // the rest of an overlong argument is dropped
  if (capacity) dest[n] = 0;
  if (quoted && *p == '"') ++p;
  return p;
}

bool AppendQuietSwitches(char* line, size_t capacity, const char* folder) {
  // All or nothing: a cut path would send the copy somewhere else.
  char switches[1300] = "";  // the longest of each, quoted
  bool ok = true;
  if (QuietMode) ok = AppendText(switches, sizeof switches, " /Q");
  if (ok && folder && *folder)
    ok = AppendText(switches, sizeof switches, " /T\"") && AppendText(switches, sizeof switches, folder) &&
         AppendText(switches, sizeof switches, "\"");
  if (ok && *RunLogPath)
    ok = AppendText(switches, sizeof switches, " /L\"") && AppendText(switches, sizeof switches, RunLogPath) &&
         AppendText(switches, sizeof switches, "\"");
  if (ok && *LanguageSwitch)
    ok = AppendText(switches, sizeof switches, " /LANG=\"") && AppendText(switches, sizeof switches, LanguageSwitch) &&
         AppendText(switches, sizeof switches, "\"");
  if (ok && *TypeSwitch)
    ok = AppendText(switches, sizeof switches, " /TYPE=\"") && AppendText(switches, sizeof switches, TypeSwitch) &&
         AppendText(switches, sizeof switches, "\"");
  if (ok && *ComponentsSwitch)
    ok = AppendText(switches, sizeof switches, " /COMPONENTS=\"") &&
         AppendText(switches, sizeof switches, ComponentsSwitch) && AppendText(switches, sizeof switches, "\"");
  if (ok && ScopeSwitch)
    ok = AppendText(switches, sizeof switches, ScopeSwitch == ScopeAllUsers ? " /ALLUSERS" : " /CURRENTUSER");
  size_t used = strlen(line);
  if (!ok || used + strlen(switches) >= capacity) return false;
  strcpy(line + used, switches);
  return true;
}

