// The unattended run (/Q) and the plain-text log of a run (/L): the answers that keep
// the user's files, and the log's lines. The switches themselves: platform/state.h.
#pragma once
#include <cstddef>
#include <cstdint>

#include "platform/switches.h"

// The run log. Lines are written at once, so that a run that dies leaves what it did.
bool RunLogOpen();  // RunLogPath, when given: continued when it exists (nothing in it is lost), else made
void RunLogClose();
// One line made of the given parts (nulls end the list early).
void RunLogLine(const char* a, const char* b = nullptr, const char* c = nullptr, const char* d = nullptr,
                const char* e = nullptr, const char* f = nullptr, const char* g = nullptr,
                const char* h = nullptr);
// Decimal text of n in out (12 bytes); returns out.
char* DecimalText(char* out, int32_t n);

// Which message of the messages group a shown text is: the text itself, or the text
// formatted from it ("%s" any text, "%d" digits). MessageNone when none.
int IdentifyMessage(const char* text);
bool MatchesTemplate(const char* text, const char* pattern);
// The answer of the unattended run: the one that keeps the user's files.
int QuietAnswer(const char* text, uint32_t style);
// Every message shown is logged; in the unattended run QuietAnswer answers it, else
// Hooks.shownMessage (the message box) does.
int LoggedMessage(const char* text, uint32_t style);

// Log lines of the run's state.
void LogItemResults();    // each item's target and final status
void LogInstallResult();  // the failure with its message and argument, or success
// The chosen components by id and the setup type, in a setup with components.
void LogChosenComponents();
