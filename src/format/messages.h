// The strings of a language block: ten counted groups (language_block::StringGroups),
// indexed from 0. Groups 0 to 6 are the pages' texts, numbered as PageType; group 7
// holds the messages, group 8 the navigation captions, group 9 is unused. One table of
// indexes for the setup, the builder and the tests.
#pragma once
#include <cstdint>

enum StringGroup : int { GroupMessages = 7, GroupButtons = 8, GroupUnused = 9 };

// ---- The messages group ------------------------------------------------------------
// A message number is also an installation's result (0 = success) and the setup's exit
// code, and 23, 25 and 27 are also the item statuses they word. An empty message is not
// shown; an empty question counts as Yes.
enum MessageNumber : int32_t {
  MessageNone = -1,             // no message; as a result: the user declined, nothing is shown
  MessageSetupTitle = 0,        // window caption and message-box title
  MessageBrowseTitle = 1,       // the folder picker's title
  MessageFolderLabel = 2,
  MessageDrivesLabel = 3,
  MessageCheckingFolder = 4,    // shown on the destination page while the folder is checked
  MessageInvalidFolder = 5,
  MessageCreateFolder = 6,      // question
  MessageReplaceReadOnly = 7,   // question
  MessageCannotInstall = 8,
  MessageAccessDenied = 9,      // %s = file
  MessageFileInUse = 10,        // %s = file
  MessageDiskSpace = 11,        // question
  MessageOutOfMemory = 12,
  MessageStopInstalling = 13,   // question: stop while files are being installed
  MessageCancelSetup = 14,      // question: leave the wizard before installing
  MessageNotFinished = 15,      // the installation was stopped
  MessageCannotOpen = 16,       // %s = file
  MessageCannotCreate = 17,     // %s = file
  MessageCorrupt = 18,          // %s = file
  MessageCannotWrite = 19,      // %s = file
  MessageDiskFull = 20,
  MessageBadChecksum = 21,      // %s = file
  MessageReplaceDenied = 22,    // %s = file
  MessageLogUpdated = 23,       // run-log words for an item's status
  MessageLogRemoved = 24,
  MessageLogInstalled = 25,
  MessageLogCannotRemove = 26,
  MessageLogCannotReplace = 27,
  MessageInsertDisk = 28,       // %d = disk number
  MessageNewerExists = 29,      // question, %s = file; empty: keep the newer file
  MessageOtherLanguage = 30,    // question, %s = file; empty: keep the file
  MessageInvalidData = 31,      // the setup file or its data is damaged
  MessageBadData = 32,          // question, %s = file: installed with wrong data
  // 33 to 35 belong to another feature.
  MessageNeeds64Bit = 36,       // a 64-bit setup (install.arch) started on a 32-bit Windows
  MessageScopeQuestion = 37,    // question: Yes installs for everyone, No for the current user
  MessageElevationFailed = 38,  // the relaunch with administrator rights did not start
  MessageCount = 39,
};
// The messages every setup carries; an archive holds the later ones only when it may show
// them (a setup made before them has none, and GetString gives it the empty text).
inline constexpr int32_t MessagesOfEverySetup = 33;

// The setup formats a message or page text with its argument into this many bytes, and
// joins the setup title and a page title in as many: the builder bounds such texts by it.
inline constexpr uint32_t FormattedTextCapacity = 1024;

// ---- A page's group ----------------------------------------------------------------
// Every page's group starts with the header's title and subtitle; strings 2 to 5 go to
// the controls IdText0 to IdText3. A page's own strings follow or take those places.
enum PageString : uint32_t {
  PageTitle = 0,                // bold unless it starts with '<'
  PageSubtitle = 1,
  PageText0 = 2, PageText1 = 3, PageText2 = 4, PageText3 = 5,
  PageTextCount = 4,
};
enum PageOwnString : uint32_t {
  InformationNextCaption = 3,   // Next's caption on the information page; empty: the usual one
  AgreementInstruction = 2,
  AgreementText = 3,            // the licence text
  AgreementAccept = 4,
  AgreementDecline = 5,
  DestinationRequiredLabel = 6,
  DestinationFreeLabel = 7,
  DestinationMegabytes = 8,     // %d = megabytes
  ReadyDestination = 3,         // %s = the installation folder
  InstallingFileLabel = 2,      // empty: the current file is not shown
  FinishedFailureText = 5,      // %s = the reason
  FinishedRunButton = 6,        // the run button's caption
  FinishedRunCheck = 7,         // the run-at-end check box's caption
  FinishedRestartQuestion = 8,
  FinishedRestart = 9,          // not empty: always offer the restart
};

// ---- The navigation captions --------------------------------------------------------
enum ButtonString : uint32_t {
  CaptionBack = 0,
  CaptionNext = 1,
  CaptionCancel = 2,
  CaptionInstall = 3,           // Next on the ready page
  CaptionFinish = 4,            // Next on the finished page
  CaptionCancelInstalling = 5,  // Cancel while installing
  CaptionRestartNow = 6,        // the restart prompt's Yes
};
