// The unattended run's switches, its answers to questions, and the run log.
#include "integration/quiet.h"

#include <cstring>

#include "archive/language.h"
#include "archive/messages.h"
#include "common/file.h"
#include "common/path.h"
#include "common/state.h"
#include "engine/components.h"
#include "engine/state.h"
#include "format/format.h"
#include "format/messages.h"
#include "platform/hooks.h"
#include "platform/state.h"
#include "platform/switches.h"
#include "streams/state.h"

// ---- Run log ----------------------------------------------------------------------

static FileHandle RunLogFile = InvalidFile;

// While the log is open, another call returns true and leaves the handle alone. With an empty
// RunLogPath it returns false, and RunLogLine then writes nothing.
bool RunLogOpen() {
  if (!*RunLogPath || RunLogFile != InvalidFile) return RunLogFile != InvalidFile;
  // An existing log is continued: the copy that runs after a restart adds its lines to
  // those of the installation.
  RunLogFile = FileOpenReadWrite(RunLogPath);
  // Creating is tried only after opening failed, so a log that opens is never replaced.
  if (RunLogFile != InvalidFile)
    FileSeek(RunLogFile, 0, SeekEnd);
  else
    RunLogFile = FileCreate(RunLogPath);
  return RunLogFile != InvalidFile;
}

void RunLogClose() {
  FileClose(RunLogFile);
  // Resetting the handle turns later RunLogLine calls into no-ops and lets RunLogOpen open the log
  // again.
  RunLogFile = InvalidFile;
}

void RunLogLine(const char* a, const char* b, const char* c, const char* d, const char* e, const char* f,
                const char* g, const char* h) {
  // Callers need not ask whether a log was requested.
  if (RunLogFile == InvalidFile) return;
  const char* parts[] = {a, b, c, d, e, f, g, h};
  for (const char* part : parts) {
    if (!part) break;
    FileWrite(RunLogFile, part, uint32_t(strlen(part)));
  }
  FileWrite(RunLogFile, "\r\n", 2);
}

// Digits come out lowest first and are then copied backwards: -305 collects 5, 0, 3 and becomes
// "-305".
char* DecimalText(char* out, int32_t n) {
  char digits[12];
  int k = 0;
  // Negated as unsigned, because negating -2147483648 as int32_t would overflow. That value needs
  // 11 characters and the terminator, which is exactly 12 bytes.
  uint32_t v = n < 0 ? 0u - uint32_t(n) : uint32_t(n);
  // The test comes after the digit, so 0 gives "0" and not an empty text.
  do digits[k++] = char('0' + v % 10); while (v /= 10);
  char* p = out;
  if (n < 0) *p++ = '-';
  while (k) *p++ = digits[--k];
  *p = 0;
  return out;
}

// ---- Messages -------------------------------------------------------------------------

bool MatchesTemplate(const char* text, const char* pattern) {
  // Both strings must be used up together; a match of only the beginning does not count.
  for (;;) {
    if (pattern[0] == '%' && pattern[1] == 's') {
      // Any text, shortest first.
      for (const char* t = text;; t++) {
        // Tried before the end check, so that "%s" can also stand for nothing at the end of the
        // text.
        if (MatchesTemplate(t, pattern + 2)) return true;
        if (!*t) return false;
      }
    }
    if (pattern[0] == '%' && pattern[1] == 'd') {
      // At least one digit is needed, and the whole run is taken without backing up: "%d5" does
      // not match "15".
      if (!(*text >= '0' && *text <= '9')) return false;
      while (*text >= '0' && *text <= '9') text++;
      pattern += 2;
      continue;
    }
    // "%%" stands for one percent sign: skip the first and compare the second.
    if (pattern[0] == '%' && pattern[1] == '%') pattern++;
    if (*pattern != *text) return false;
    // The characters are equal here, so the end of the pattern is also the end of the text.
    if (!*pattern) return true;
    pattern++;
    text++;
  }
}

// The first pass compares addresses, not contents: a text taken straight from the table gets its
// own number even when an earlier template would match it too.
int IdentifyMessage(const char* text) {
  for (int n = 0; n < MessageCount; n++)
    if (GetString(GroupMessages, uint32_t(n)) == text) return n;
  for (int n = 0; n < MessageCount; n++) {
    const char* t = GetString(GroupMessages, uint32_t(n));
    // The lowest matching number wins. Empty table entries are skipped, or an empty text would be
    // identified as one of them.
    if (*t && MatchesTemplate(text, t)) return n;
  }
  return MessageNone;
}

int QuietAnswer(const char* text, uint32_t style) {
  // Deciding by number makes the answer independent of the wording shown. An unidentified text
  // takes the default branch, where only its buttons count.
  int n = IdentifyMessage(text);
  int answer;
  switch (n) {
    case MessageCreateFolder:    // create the missing installation folder
    case MessageStopInstalling:  // stop, also after a disk was not found
    case MessageCancelSetup:     // stop setup
      answer = AnswerYes;
      break;
    default:
      // Newer or other-language files are kept, wrong data is refused, a missing disk
      // is given up, and every other question keeps what is there.
      answer = (style & StyleButtonsMask) == StyleButtonsYesNo    ? AnswerNo
               : (style & StyleButtonsMask) == StyleButtonsOkCancel ? AnswerCancel
                                                                   : AnswerOk;
  }
  return answer;
}

static const char* AnswerWord(int answer) {
  switch (answer) {
    case AnswerYes: return "yes";
    case AnswerNo: return "no";
    case AnswerCancel: return "cancel";
    default: return "ok";
  }
}

int LoggedMessage(const char* text, uint32_t style) {
  // The answer is obtained before the line is written, so the log holds question and reply
  // together. Without a hook the answer is AnswerOk.
  int answer = QuietMode ? QuietAnswer(text, style) : Hooks.shownMessage ? Hooks.shownMessage(text, style) : AnswerOk;
  char number[12];
  int n = IdentifyMessage(text);
  RunLogLine("message ", n < 0 ? "?" : DecimalText(number, n), ": ", text, " -> ", AnswerWord(answer));
  return answer;
}

// ---- Results ----------------------------------------------------------------------------

void LogInstallResult() {
  char number[12];
  // Tested before UserCancelled, because FinishUnattended sets that flag after a failure too.
  if (InstallResult == 0) {
    RunLogLine(UserCancelled ? "installation cancelled" : "installation succeeded");
    return;
  }
  // The message with the file named by the failure in place of its "%s".
  const char* message = InstallResult > 0 ? GetString(GroupMessages, uint32_t(InstallResult)) : EmptyString;
  char text[FormattedTextCapacity] = "";
  // Only the first "%s" is replaced, and by copying: percent signs in the argument stay as they
  // are. "Cannot open %s!" gives n = 12, then the argument, then "!" from at + 2.
  const char* at = strstr(message, "%s");
  if (at) {
    size_t n = size_t(at - message);
    if (n >= sizeof text) n = sizeof text - 1;
    memcpy(text, message, n);
    text[n] = 0;
    AppendText(text, sizeof text, ErrorArgument);
    AppendText(text, sizeof text, at + 2);
  } else {
    CopyText(text, sizeof text, message);
  }
  RunLogLine("installation failed: result ", DecimalText(number, InstallResult), ": ", text);
  if (*ErrorArgument) RunLogLine("  argument: ", ErrorArgument);
  // The number buffer can be used again because RunLogLine has already written the previous line.
  if (InstallResult == MessageInvalidData && DecodeErrorCode != 0) RunLogLine("  error code: ", DecimalText(number, DecodeErrorCode));
}

void LogChosenComponents() {
  const ComponentView* v = CurrentComponents();
  if (!v) return;
  char list[MaxComponents * ComponentIdCapacity] = "";
  for (uint32_t i = 0; i < v->count; i++)
    if (ChosenComponents >> i & 1) {
      if (*list) AppendText(list, sizeof list, ",");
      AppendText(list, sizeof list, v->text[i][ComponentIdText]);
    }
  if (ChosenType >= 0) RunLogLine("setup type: ", v->typeText[ChosenType][SetupTypeIdText]);
  RunLogLine("components: ", *list ? list : "(none)");
}
