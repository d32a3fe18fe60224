#include "startup/cmdline.h"

#include "common/path.h"
#include "common/state.h"
#include "platform/state.h"
#include "platform/switches.h"

static bool IsBlank(char c) { return c == ' ' || c == '\t'; }
static bool IsDigit(char c) { return c >= '0' && c <= '9'; }
static char Upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

// True when text starts with the upper-case word, in any case.
static bool Named(const char* text, const char* word) {
  for (; *word; ++word, ++text)
    if (Upper(*text) != *word) return false;
  return true;
}

// The rest of a switch's word is `rest` (ASCII letters in any case).
static bool Word(const char* p, const char* rest) {
  for (; *rest; ++p, ++rest)
    if (Upper(*p) != *rest) return false;
  return !*p || IsBlank(*p) || *p == '"' || *p == '/' || *p == '-';
}

static const char* SkipBlanks(const char* p) {
  while (IsBlank(*p)) ++p;
  return p;
}

void ParseCommandLine(const char* text) {
  if (!text) return;
  const char* p = SkipBlanks(text);
  for (;;) {
    // A switch quoted whole ("/TC:\My Folder") is how callers that quote each argument
    // with a blank pass it; the quotes are then the argument's.
    bool whole = p[0] == '"' && (p[1] == '-' || p[1] == '/') && p[2] && p[2] != '"';
    if (whole) ++p;
    // An argument ends the switch; inside a quoted switch it takes the closing quote too.
    auto argument = [&p, &whole](char* dest, size_t capacity) {
      p = ReadSwitchArgument(p, dest, capacity, whole);
      whole = false;
    };
    if (*p != '-' && *p != '/') break;
    char letter = Upper(p[1]);
    if (!letter) break;
    // /LANG=id or name: the one switch of more than a letter (the log's /L takes no '=').
    bool language = letter == 'L' && Upper(p[2]) == 'A' && Upper(p[3]) == 'N' && Upper(p[4]) == 'G' && p[5] == '=';
    // /TYPE= and /COMPONENTS=: words with '=', which /T's folder never starts with.
    size_t word = Named(p + 1, "TYPE=") ? 5 : Named(p + 1, "COMPONENTS=") ? 11 : 0;
    p += language ? 6 : 2;
    if (language) letter = '=';
    if (word) {
      p += word - 1;
      letter = word == 5 ? '1' : '2';
    }
    switch (letter) {
      case '=': argument(LanguageSwitch, sizeof LanguageSwitch); break;
      case '1': argument(TypeSwitch, sizeof TypeSwitch); break;
      case '2': argument(ComponentsSwitch, sizeof ComponentsSwitch); break;
      case 'B':
        AfterRestartLanguage = 0;
        if (IsDigit(*p)) {
          AfterRestartLanguage = *p++ - '0';
          if (IsDigit(*p)) AfterRestartLanguage = AfterRestartLanguage * 10 + (*p++ - '0');
        }
        break;
      case 'D':
        if (Upper(p[0]) == 'E' && Upper(p[1]) == 'L') IsTemporaryCopy = true;
        // /DOWNGRADE: the unattended run may replace a newer installed version.
        if (Upper(p[0]) == 'O' && Upper(p[1]) == 'W' && Upper(p[2]) == 'N' && Upper(p[3]) == 'G') AllowDowngrade = true;
        break;
      case 'F': ForceRegistration = true; break;
      case 'H': StayInPlace = true; break;
      case 'N': RunAtEnd = false; break;
      case 'R':
        if (!*p || IsBlank(*p) || (whole && *p == '"')) AcceptBadData = true;
        break;
      case 'S':
        if (SourcePath) {
          argument(SourcePath, PathCapacity);
        } else {
          char ignored[1];
          argument(ignored, sizeof ignored);
        }
        break;
      // The unattended run: letters the switches above leave free.
      case 'Q': QuietMode = true; break;
      case 'T': argument(QuietFolder, sizeof QuietFolder); break;
      case 'L': argument(RunLogPath, sizeof RunLogPath); break;
      // The scope of a setup that asks for it, whole words only.
      case 'A':
        if (Word(p, "LLUSERS")) ScopeSwitch = ScopeAllUsers;
        break;
      case 'C':
        if (Word(p, "URRENTUSER")) ScopeSwitch = ScopeCurrentUser;
        break;
      case 'E':
        if (Word(p, "LEVATED")) RelaunchedElevated = true;
        break;
      default: break;  // unknown letters are accepted and ignored
    }
    // The rest of the word belongs to this switch; a '-' or '/' starts the next one,
    // so switches may follow each other without blanks (/B1/DEL).
    if (whole) {  // a switch without argument, quoted whole: its closing quote
      while (*p && *p != '"') ++p;
      if (*p) ++p;
    }
    while (*p && !IsBlank(*p) && *p != '-' && *p != '/') ++p;
    p = SkipBlanks(p);
  }
}
