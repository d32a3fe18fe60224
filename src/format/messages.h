// The strings of a language block: ten counted groups (language_block::StringGroups),
// indexed from 0. Groups 0 to 6 are the pages' texts, numbered as PageType; group 7
// holds the messages, group 8 the navigation captions, group 9 the components page's
// texts in a setup with components (unused otherwise). One table of
// indexes for the setup, the builder and the tests.
#pragma once
#include <cstdint>

enum StringGroup : int { GroupMessages = 7, GroupButtons = 8, GroupUnused = 9, GroupComponents = 9 };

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
  // A setup carries the messages past 32 only when its project uses what they word
  // (components: 33 to 35; a 64-bit arch or an asked scope: 36 to 38; a product id: 39 and 40; a web setup: 42 to 44; an asked scope also 45 and 46), those of the
  // features it does not use empty; GetString gives a missing one empty (a setup made before
  // them has none).
  // Components (format/components.h).
  MessageUnknownComponent = 33, // %s = the id /COMPONENTS names that the setup does not have
  MessageUnknownType = 34,      // %s = the id /TYPE names that the setup does not have
  MessageComponentFixed = 35,   // %s = a required component dropped, or a second one of an exclusive group
  // Scope and architecture (install.scope "ask", install.arch "x64" or "arm64").
  MessageNeeds64Bit = 36,       // a 64-bit setup (install.arch) started on a 32-bit Windows
  MessageScopeQuestion = 37,    // question: Yes installs for everyone, No for the current user
  MessageElevationFailed = 38,  // the relaunch with administrator rights did not start
  MessageDowngrade = 39,        // question, %s = the installed version: an older setup replaces it
  MessageDowngradeRefused = 40, // %s = the installed version: the older setup did not replace it
  // 41 belongs to another feature. A web setup's texts (VolumeUrls):
  MessageDownloading = 42,      // %s = volume file, %d of %d KB, %d KB/s, %d seconds left
  MessageDownloadFailed = 43,   // %s = volume file: no mirror gave it
  MessageDownloadMismatch = 44, // %s = volume file: what the mirrors gave fails its digest
  // The scope choice's two captions on the wizard's first page (install.scope "ask").
  MessageScopeEveryone = 45,
  MessageScopeMe = 46,
  MessageCount = 47,
};
// The messages every setup carries, whatever its project uses.
inline constexpr int32_t BaseMessageCount = 33;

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
  DestinationGigabytes = 9,     // %s = gigabytes with one decimal; absent: megabytes only
  ReadyDestination = 3,         // %s = the installation folder
  InstallingFileLabel = 2,      // empty: the current file is not shown
  FinishedFailureText = 5,      // %s = the reason
  FinishedRunButton = 6,        // the run button's caption
  FinishedRunCheck = 7,         // the run-at-end check box's caption
  FinishedRestartQuestion = 8,
  FinishedRestart = 9,          // not empty: always offer the restart
  ComponentsTypeLabel = 2,      // the components page (PageComponents): above the type list
  ComponentsInstruction = 3,    // above the tree
  ComponentsTotalLabel = 4,     // before the total
  ComponentsSize = 6,           // %d = kilobytes: each component's space and the total
  ComponentsReadyList = 7,      // %s = the chosen components' names: the ready page's list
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
