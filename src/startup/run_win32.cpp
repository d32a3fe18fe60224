// The order of the whole run, from the entry point to the exit code.
#include <windows.h>

#include "archive/archive.h"
#include "archive/language.h"
#include "archive/messages.h"
#include "archive/state.h"
#include "common/path.h"
#include "common/state.h"
#include "engine/components.h"
#include "engine/journal.h"
#include "engine/state.h"
#include "format/features.h"
#include "format/look.h"
#include "format/messages.h"
#include "integration/calls_out.h"
#include "integration/integration.h"
#include "integration/quiet.h"
#include "integration/upgrade.h"
#include "loader/loader.h"
#include "loader/state.h"
#include "platform/hooks.h"
#include "platform/process.h"
#include "platform/restart.h"
#include "platform/state.h"
#include "platform/syslib.h"
#include "platform/wow64.h"
#include "platform/switches.h"
#include "startup/cmdline.h"
#include "startup/relaunch.h"
#include "startup/run.h"
#include "startup/startup.h"
#include "streams/volume.h"
#include "ui/engine_calls.h"
#include "ui/state.h"
#include "ui/wizard.h"

// Each change a rollback undoes, in the run log.
static void LogUndone(const char* what, const char* path) { RunLogLine("rollback: ", what, ": ", path); }

// The restart question: the prompt dialog, owned by the wizard frame.
static int AskForRestart() {
  // DialogBoxParamA returns the value the dialog procedure ends the dialog with; RunSetup compares
  // it with IdRestartNow.
  return int(DialogBoxParamA(HINSTANCE(ProgramInstance), MAKEINTRESOURCEA(TemplateRebootPrompt), HWND(FrameDialog),
                             RebootPromptProcedure, 0));
}

// The code a package manager reads (exit-codes = "standard"): a stop by the user, before or
// during the installation, is a cancel; every other result but success is a failure.
static int StandardExitCodeOf(int code) {
  if (code == ExitRestartNeeded) return StandardExitRestart;
  if (code == MessageNotFinished || (code == 0 && UserCancelled)) return StandardExitCancelled;
  if (code == MessageDowngradeRefused) return StandardExitOtherVersion;
  return code == 0 ? StandardExitSuccess : StandardExitFailure;
}

static int CallExitWindows(unsigned flags, unsigned long reason) { return ExitWindowsEx(flags, reason); }

// The real ones from the program's load; tests put their own in place (platform/hooks.h).
RunHookTable RunHooks = {
    .registerMainWindowClass = RegisterMainWindowClass,
    .createMainWindow = CreateMainWindow,
    .runWizard = RunWizard,
    .rebootPrompt = AskForRestart,
    .exitWindows = CallExitWindows,
    // Only an asked scope relaunches for everyone.
    .isElevated = WithScope ? IsElevated : nullptr,
    .runElevated = WithScope ? RunElevatedCopy : nullptr,
};

// On the NT family a process must enable the shutdown privilege in its own token before
// ExitWindowsEx accepts a restart. If the token cannot be opened, nothing is restarted. Windows 9x
// has no such privileges and goes straight to the hook.
void RestartWindows() {
  if (IsNT) {
    HANDLE token;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) return;
    TOKEN_PRIVILEGES privileges;
    privileges.PrivilegeCount = 1;
    privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    LookupPrivilegeValueA(nullptr, "SeShutdownPrivilege", &privileges.Privileges[0].Luid);
    AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr);
    // Closing the handle does not undo the change: the privilege stays enabled in the process's
    // token for the call below.
    CloseHandle(token);
  }
  RunHooks.exitWindows(EWX_REBOOT, 0);
}

// A start from a CD or a removable drive hands the run to a copy in the temporary folder.
static bool OnRemovableMedia() {
  // TargetPath serves as a scratch buffer here, so its earlier content is lost.
  char* path = TargetPath;
  if (!GetModuleFileNameA(nullptr, path, PathCapacity)) path[0] = 0;
  // GetDriveTypeA wants a root: D:\disk\setup.exe is cut after its third character to D:\, while a
  // network path starting with two backslashes stays whole.
  if (!(path[0] == '\\' && path[1] == '\\') && path[0] && path[1] == ':') path[3] = 0;
  UINT type = GetDriveTypeA(path);
  return type == DRIVE_REMOVABLE || type == DRIVE_CDROM;
}

static void LogArchive() {
  // Twelve bytes hold the longest 32-bit number: -2147483648 has 11 characters, plus the
  // terminator.
  char number[12];
  RunLogLine("archive: ", SourcePath);
  const char* name = LanguageText(language_block::LanguageName);
  RunLogLine("language: ", DecimalText(number, CurrentLanguage), " ", name ? name : "");
}

static void RunInstallScreenSaver() {
  ResolveTarget(ScreenSaverItem);
  // The fixed text takes 37 characters, so the 40 extra bytes leave room for a path that fills
  // LongPathCapacity. If AppendText reports failure, nothing is started.
  char command[LongPathCapacity + 40] = "rundll32 desk.cpl,InstallScreenSaver ";
  if (AppendText(command, sizeof command, TargetPath)) WinExec(command, SW_SHOWNORMAL);
}

// A UTF-8 setup runs only in the UTF-8 code page its manifest asks for: a system that
// ignores the request (before Windows 10 1903) would show and write every name wrong.
// There it stops before anything is done, in English (its own texts cannot be shown).
static bool RunsInItsCodePage() {
  if (!(LoadU32(Archive.setupInfo + setup_info::Flags2) & Setup2Utf8Texts)) return true;
  Utf8Texts = GetACP() == CP_UTF8;
  if (Utf8Texts) return true;
  static const char text[] =
      "This setup needs Windows 10 version 1903 or later: its texts and file names are in UTF-8, "
      "and this system does not run programs in the UTF-8 code page.";
  RunLogLine(text);
  if (!QuietMode) MessageBoxA(nullptr, text, "Setup", MB_OK | MB_ICONERROR);
  return false;
}

// The user's interface language (Windows 2000 and later), else the user's language.
static uint16_t UserInterfaceLanguage() {
  if (auto ui = LookUpProc<LANGID(WINAPI*)()>(GetModuleHandleA("kernel32.dll"), "GetUserDefaultUILanguage")) return ui();
  return GetUserDefaultLangID();
}

static uint32_t ArchiveFlags2() { return HeldFlags2(LoadU32(Archive.setupInfo + setup_info::Flags2)); }

// The architecture and the scope the archive asks for, before the folder is resolved
// against them. False on a Windows that cannot run the product.
static bool TakeInstallTarget() {
  uint32_t flags2 = ArchiveFlags2();
  if (flags2 & Setup2Native64) {
    if (!IsWindows64(flags2 & Setup2Arm64)) return false;
    RegistryView = RegistryView64;
  }
  PerUserInstall = flags2 & Setup2ScopeUser;
  if ((flags2 & Setup2ScopeAsk) && ScopeSwitch != ScopeNotGiven) PerUserInstall = ScopeSwitch == ScopeCurrentUser;
  if (RegistryView || PerUserInstall) ResolveLanguageFolders();
  return true;
}

// "For everyone" from a setup that asked: the same setup again, with the same switches and
// /ALLUSERS, started with administrator rights (the system asks for them); this run ends
// with its exit code. ExitStartFailed when it cannot be started.
static int RunForEveryone(const char* commandLine) {
  char parameters[LongPathCapacity];
  // /ELEVATED: the copy goes on with the rights it got, and never relaunches again.
  if (!CopyText(parameters, sizeof parameters, commandLine ? commandLine : "") ||
      !AppendText(parameters, sizeof parameters, " /ALLUSERS /ELEVATED"))
    return ExitStartFailed;
  RunLogLine("for everyone: relaunched with administrator rights: ", parameters);
  RunLogClose();  // the copy writes the same log after this line
  int code = RunHooks.runElevated(parameters);
  RunLogOpen();
  return code == -1 ? ExitStartFailed : code;
}

// The components of the run: the default choice, then an unattended run's switches
// (also the run after a restart, which the switches follow). False, with InstallResult
// and ErrorArgument set, when they name what the setup does not have or cannot do.
// The default choice of a setup with components: an earlier installation's in the
// folder the run starts with, else the archive's. False without components.
static bool StartRunComponents() {
  if (!StartComponentChoice()) return false;
  uint32_t earlier;
  if (EarlierChoice(&earlier)) ChooseEarlierComponents(earlier);
  return true;
}

static bool ChooseRunComponents() {
  if (!StartRunComponents() || (!QuietMode && AfterRestartLanguage < 1)) return true;
  int32_t r = ChooseFromSwitches(TypeSwitch, ComponentsSwitch, ErrorArgument, PathCapacity);
  if (r == 0) return true;
  InstallResult = r;
  return false;
}

// A setup with a LanguageChoice record starts in the language /LANG names, or the
// user's, or asks; the run after a restart and a preview keep theirs. Then the scope, if
// the archive asks for it. A result other than StartGoesOn ends the run: a message number
// (InstallResult), or RelaunchedForEveryone with the exit code in *relaunched.
enum : int { StartGoesOn = 0, RelaunchedForEveryone = 1 };
static int StartInChosenLanguage(const char* commandLine, int* relaunched) {
  if (PreviewMode) return StartGoesOn;
  int32_t chosen = ChooseLanguage(UserInterfaceLanguage(), LanguageSwitch);
  if (!TakeInstallTarget()) {
    // Stopped at once, in the language the user would get, before anything is asked.
    SelectLanguage(chosen);
    ShowMessage(GetString(GroupMessages, MessageNeeds64Bit), MB_OK | MB_ICONERROR);
    return MessageNeeds64Bit;
  }
  if (!QuietMode && !*LanguageSwitch && AsksForLanguage()) chosen = AskForLanguage(chosen);
  SelectLanguage(chosen);
  if (ArchiveFlags2() & Setup2ScopeAsk) {
    // A wizard whose first page carries the choice asks there (TakeScopeChoice); Next
    // for everyone ends the wizard, and the run goes on in RunForEveryone.
    if (ScopeSwitch == ScopeNotGiven && !QuietMode && FirstPageAsksScope()) {
      ScopeNeedsElevation = !RelaunchedElevated && !RunHooks.isElevated();
      return StartGoesOn;
    }
    if (ScopeSwitch == ScopeNotGiven && !QuietMode &&
        ShowMessage(GetString(GroupMessages, MessageScopeQuestion), MB_YESNO | MB_ICONQUESTION) != IDYES) {
      PerUserInstall = true;
      ResolveLanguageFolders();  // the user's default folder
    }
    // Started without elevation (its manifest asks for none): for everyone it needs the rights.
    if (!PerUserInstall && !RelaunchedElevated && !RunHooks.isElevated()) {
      *relaunched = RunForEveryone(commandLine);
      if (*relaunched != ExitStartFailed) return RelaunchedForEveryone;
      ShowMessage(GetString(GroupMessages, MessageElevationFailed), MB_OK | MB_ICONERROR);
      return MessageElevationFailed;
    }
  }
  if (ArchiveFlags2() & (Setup2ScopeUser | Setup2ScopeAsk | Setup2Native64))
    RunLogLine("scope: ", PerUserInstall ? "current user" : "everyone", RegistryView ? ", 64-bit" : "");
  return StartGoesOn;
}

// The wizard's main window goes; with drain, its messages are handled up to the quit
// its destruction posts.
static void CloseMainWindow(bool drain) {
  if (!MainWindow) return;
  DestroyWindow(HWND(MainWindow));
  MSG msg;
  while (drain && GetMessageA(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  MainWindow = nullptr;
  FrameDialog = nullptr;
}

int RunSetup(void* instance, const char* commandLine, int showCommand) {
  int started = StartUp(instance);
  if (started != StartUpContinue) return started == StartUpOtherCopy ? 0 : ExitStartFailed;  // another copy answered, or no work buffers
  ScreenWidth = GetSystemMetrics(SM_CXSCREEN);
  ScreenHeight = GetSystemMetrics(SM_CYSCREEN);
  ParseCommandLine(commandLine);
  ScopeRelaunchWanted = ScopeNeedsElevation = false;
  if (RunLogOpen()) Hooks.logLine = [](const char* line) { RunLogLine(line); };
  // Logged runs see every message first; the box (or a hook already in place) shows it.
  int (*previousHook)(const char*, uint32_t) = Hooks.showMessage;
  if (QuietMode || *RunLogPath) {
    Hooks.shownMessage = previousHook ? previousHook : BoxMessage;
    Hooks.showMessage = LoggedMessage;
  }
  RunLogLine("setup: ", SourcePath, QuietMode ? " (unattended)" : "");
  JournalReport = LogUndone;

  bool loaded = false, failed = false;
  constexpr int NoRelaunchedExit = 0x7FFFFFFF;
  int relaunchedExit = NoRelaunchedExit;  // the run for everyone's, passed on as it is
  const char* failure = "the archive could not be loaded";
  if (IsTemporaryCopy) {
    if (!GetModuleFileNameA(nullptr, TargetPath, PathCapacity)) TargetPath[0] = 0;
    ScheduleOnRestart(nullptr, TargetPath);
    // A machine copy's own folder goes after it (it is empty by then).
    char folder[PathCapacity];
    if (MachineCopyFolder(TargetPath, folder)) ScheduleOnRestart(nullptr, folder);
  }
  if (AfterRestartLanguage >= 1) {
    // The run after a restart: the held-back items, without any window.
    RunLogLine("run after the restart");
    loaded = LoadArchive() != 0;
    if (!loaded || !RunsInItsCodePage()) {
      failed = true;
      if (loaded) failure = "the system does not give the UTF-8 code page";
    } else {
      TakeInstallTarget();
      SelectLanguage(AfterRestartLanguage - 1);
      ChooseRunComponents();
      if (*QuietFolder) {
        CopyText(InstallDir, PathCapacity, QuietFolder);
        AddTrailingBackslash(InstallDir, PathCapacity);
      }
      LogArchive();
      RunLogLine("folder: ", InstallDir);
      RunItems(RunOnInstallEnd, FilterAll, PassAfterRestart);
      RunItems(RunOnFinished, FilterAll, PassAfterRestart);
      RunItems(RunOnExit, FilterAll, PassAfterRestart);
    }
  } else {
    if (!QuietMode && RunHooks.registerMainWindowClass && !RunHooks.registerMainWindowClass()) {
      failed = true;
      failure = "the window class could not be registered";
    }
    // The unattended run installs from the removable drive itself: nobody changes disks,
    // and the caller gets the exit code of the installation.
    if (!failed && !QuietMode && !IsTemporaryCopy && !StayInPlace && OnRemovableMedia() &&
        RelaunchFromTemp(showCommand, false)) {
      RunLogLine("continued by a copy in the temporary folder");
      goto end;
    }
    if (!failed) {
      loaded = LoadArchive() != 0;
      failed = !loaded;
      if (loaded && !RunsInItsCodePage()) {
        failed = true;
        failure = "the system does not give the UTF-8 code page";
      }
      if (!failed) {
        int relaunchedCode = 0;
        int start = StartInChosenLanguage(commandLine, &relaunchedCode);
        if (start == RelaunchedForEveryone) {
          RunLogLine("continued by the run for everyone");
          relaunchedExit = relaunchedCode;
          goto end;
        }
        if (start != StartGoesOn) {
          InstallResult = start;
          goto stopped;
        }
      }
    }
    if (!failed) {
      LogArchive();
      if (QuietMode) {
        if (*QuietFolder) {
          CopyText(InstallDir, PathCapacity, QuietFolder);
          AddTrailingBackslash(InstallDir, PathCapacity);
        }
        bool goOn = MeetInstalledProduct();
        RunLogLine("folder: ", InstallDir);
        if (!goOn) {
          // A newer version is installed and stays.
        } else if (PreviewMode) {
          // A preview shows pages; without pages there is nothing to show or install.
          RunLogLine("preview archive: nothing installed");
        } else if (!ChooseRunComponents()) {
          // Refused before anything changes: the run ends with the message's number.
          UserCancelled = true;
        } else {
          LogChosenComponents();
          InstallUnattended();
          FinishUnattended();
        }
      } else if (MeetInstalledProduct()) {
        StartRunComponents();
        if (!(LoadU32(Archive.setupInfo + setup_info::Flags2) & Setup2ThemedControls)) ApplyThemePolicy();
        if (!RunHooks.createMainWindow || !RunHooks.createMainWindow()) {
          failed = true;
          failure = "the wizard could not be shown";
        } else if (RunHooks.runWizard) {
          RunHooks.runWizard();
          if (WithScope && ScopeRelaunchWanted) {
            // For everyone from the first page: this run's wizard goes, the elevated copy's comes.
            CloseMainWindow(true);
            relaunchedExit = RunForEveryone(commandLine);
            if (relaunchedExit != ExitStartFailed) {
              RunLogLine("continued by the run for everyone");
              goto end;
            }
            relaunchedExit = NoRelaunchedExit;
            ShowMessage(GetString(GroupMessages, MessageElevationFailed), MB_OK | MB_ICONERROR);
            InstallResult = MessageElevationFailed;
            goto stopped;
          }
        }
      }
    }
    if (!failed) {
      if (!PreviewMode && InstallResult == 0 && ScreenSaverItem) RunInstallScreenSaver();
      if (MainWindow) ShowWindow(HWND(MainWindow), SW_HIDE);
      if (RebootMode != RebootNone && InstallResult == 0) {
        if (!PreviewMode && !UserCancelled && NeedsRestartRelaunch()) {
          RunLogLine("the remaining items run after the restart");
          RelaunchFromTemp(showCommand, true);
        }
        if (!QuietMode && *GetString(PageFinished, FinishedRestartQuestion) && RunHooks.rebootPrompt &&
            RunHooks.rebootPrompt() == IdRestartNow && !PreviewMode)
          RebootMode = RebootNow;
      }
      CloseMainWindow(RebootMode != RebootNow);
      if (!PreviewMode && RebootMode == RebootNone && !UserCancelled && InstallResult == 0) {
        RunItems(RunOnExit, FilterAll, PassNormal);
        if (RunAtEnd) RunItems(RunOnExitIfChecked, FilterPrograms, PassNormal);
      }
      // An installation left before its completion (the wizard closed) leaves nothing
      // behind; a completed or failed one has ended its journal already.
      EndJournal(false);
      LogItemResults();
    stopped:
      LogInstallResult();
    }
  }
end:
  EndJournal(false);
  int exitCode = failed ? ExitStartFailed : RebootMode != RebootNone ? ExitRestartNeeded : InstallResult;
  if (relaunchedExit != NoRelaunchedExit) exitCode = relaunchedExit;
  if (failed) RunLogLine(failure);
  if (RebootMode != RebootNone) RunLogLine(RebootMode == RebootNow ? "restarting Windows" : "a restart of Windows is needed");
  char number[12];
  if (loaded && Archive.setupInfo && (LoadU32(Archive.setupInfo + setup_info::Flags2) & Setup2StandardExitCodes) &&
      relaunchedExit == NoRelaunchedExit) {
    RunLogLine("result: ", DecimalText(number, exitCode));
    exitCode = StandardExitCodeOf(exitCode);
  }
  RunLogLine("exit code: ", DecimalText(number, exitCode));
  RunLogClose();
  Hooks.showMessage = previousHook;
  if (loaded) FreeArchive();
  ShutDown();
  if (RebootMode == RebootNow) RestartWindows();
  return exitCode;
}
