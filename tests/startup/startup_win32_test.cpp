// Start-up under Wine: the system's class and the libraries, the single-instance
// protocol with real windows of other processes, safe library loading against DLLs
// planted beside a program, the temporary copies and the operations at the next restart.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "common/checksum.h"
#include "common/path.h"
#include "common/state.h"
#include "startup/instance.h"
#include "startup/relaunch.h"
#include "startup/startup.h"
#include "support/testsupport.h"

using testsupport::TempDir;

namespace {

using Bytes = std::vector<unsigned char>;

std::string HelperPath(const char* name) {
  char path[MAX_PATH];
  GetModuleFileNameA(nullptr, path, MAX_PATH);
  *strrchr(path, '\\') = 0;
  return std::string(path) + "\\" + name;
}

// Starts a command line and waits for its end; the exit code, or -1000 when it could
// not be started or did not end.
long RunAndWait(const std::string& commandLine, const std::string& folder) {
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process;
  std::string line = commandLine;
  if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(), &startup, &process))
    return -1000;
  CloseHandle(process.hThread);
  DWORD code = DWORD(-1000);
  if (WaitForSingleObject(process.hProcess, 120000) != WAIT_OBJECT_0 || !GetExitCodeProcess(process.hProcess, &code))
    code = DWORD(-1000);
  CloseHandle(process.hProcess);
  return long(code);
}

bool CopyInto(const std::string& from, const std::string& to) { return CopyFileA(from.c_str(), to.c_str(), FALSE); }

// ---- StartUp and ShutDown ----------------------------------------------------------

TEST(StartUp, ClassifiesTheSystemLoadsLibrariesAndAllocatesTheWorkBuffers) {
  ASSERT_EQ(StartUp(GetModuleHandleA(nullptr)), StartUpContinue);
  char own[MAX_PATH];
  GetModuleFileNameA(nullptr, own, MAX_PATH);
  EXPECT_STREQ(SourcePath, own);
  EXPECT_EQ(ProgramIdentity, RollingChecksum(0, own, strlen(own)));
  EXPECT_EQ(CurrentLanguage, -1);
  EXPECT_EQ(ProgramInstance, GetModuleHandleA(nullptr));
  // Wine reports an NT 6 or later system.
  EXPECT_EQ(OsClass, uint32_t(OsVista));
  EXPECT_TRUE(IsNT);
  EXPECT_TRUE(IsVistaOrLater);
  EXPECT_FALSE(IsWindowsNt4);
  EXPECT_TRUE(RichEdit20Available);
  EXPECT_TRUE(GetModuleHandleA("riched20.dll"));
  EXPECT_TRUE(GetModuleHandleA("uxtheme.dll"));
  for (char* buffer : {ArchivePath, InstallDir, TargetPath, WorkPath, ErrorArgument, WorkPathB, WorkPathC}) {
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer[0], 0);
  }
  // The rich edit and progress bar classes exist for the pages.
  WNDCLASSA info;
  EXPECT_TRUE(GetClassInfoA(nullptr, "RichEdit20A", &info));
  EXPECT_TRUE(GetClassInfoA(nullptr, "msctls_progress32", &info));
  ApplyThemePolicy();

  ShutDown();
  for (char* buffer : {SourcePath, ArchivePath, InstallDir, TargetPath, WorkPath, ErrorArgument, WorkPathB, WorkPathC})
    EXPECT_EQ(buffer, nullptr);
  EXPECT_FALSE(RichEdit20Available);
  ShutDown();  // a second call finds nothing left to release
}

LRESULT CALLBACK AnsweringProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  intptr_t answer;
  if (message == IdentityQueryMessage && AnswerIdentityQuery(wParam, lParam, &answer)) return answer;
  return DefWindowProcA(window, message, wParam, lParam);
}

TEST(StartUp, EndsAtOnceWhenACopyOfTheSameFileAnswers) {
  WNDCLASSA windowClass = {};
  windowClass.lpfnWndProc = AnsweringProcedure;
  windowClass.hInstance = GetModuleHandleA(nullptr);
  windowClass.lpszClassName = MainWindowClass;
  ASSERT_TRUE(RegisterClassA(&windowClass));
  // This process's own window answers with ProgramIdentity, which StartUp sets to the
  // identity of this very program file before it asks.
  HWND window = CreateWindowExA(0, MainWindowClass, "running", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr,
                                windowClass.hInstance, nullptr);
  ASSERT_TRUE(window);
  EXPECT_EQ(StartUp(GetModuleHandleA(nullptr)), StartUpOtherCopy);
  EXPECT_EQ(SourcePath, nullptr);
  EXPECT_EQ(WorkPath, nullptr);
  DestroyWindow(window);
  UnregisterClassA(MainWindowClass, windowClass.hInstance);
}

// ---- Single instance ---------------------------------------------------------------

struct RunningCopy {
  PROCESS_INFORMATION process = {};
  HWND window = nullptr;
  explicit RunningCopy(uint32_t identity) {
    char eventName[64];
    wsprintfA(eventName, "TarnelInstanceReady-%lu-%lu", GetCurrentProcessId(), identity);
    HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, eventName);
    char line[MAX_PATH + 100];
    wsprintfA(line, "\"%s\" %lu %s", HelperPath("instance_window.exe").c_str(), identity, eventName);
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    if (CreateProcessA(nullptr, line, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process) &&
        WaitForSingleObject(ready, 60000) == WAIT_OBJECT_0) {
      for (HWND w = nullptr; (w = FindWindowExA(nullptr, w, MainWindowClass, nullptr));) {
        DWORD owner = 0;
        GetWindowThreadProcessId(w, &owner);
        if (owner == process.dwProcessId) window = w;
      }
    }
    CloseHandle(ready);
  }
  ~RunningCopy() {
    if (window) PostMessageA(window, WM_CLOSE, 0, 0);
    if (process.hProcess) {
      if (WaitForSingleObject(process.hProcess, 60000) != WAIT_OBJECT_0) TerminateProcess(process.hProcess, 1);
      CloseHandle(process.hProcess);
      CloseHandle(process.hThread);
    }
  }
};

TEST(FindRunningCopy, FindsTheCopyWithTheSameIdentityAmongOthersAndRestoresIt) {
  const uint32_t first = 0x51000000u + GetCurrentProcessId(), second = first + 0x10000u;
  RunningCopy a(first), b(second);
  ASSERT_TRUE(a.window);
  ASSERT_TRUE(b.window);
  ShowWindow(a.window, SW_MINIMIZE);
  ShowWindow(b.window, SW_MINIMIZE);
  ASSERT_TRUE(IsIconic(a.window));
  ASSERT_TRUE(IsIconic(b.window));

  struct Step {
    uint32_t identity;
    bool found, aIconic, bIconic;
  };
  const Step steps[] = {
      {first + 1, false, true, true},  // a different setup program: both keep running as they are
      {second, true, true, false},     // whichever window comes first, the right one answers
      {first, true, false, false},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.identity);
    EXPECT_EQ(FindRunningCopy(s.identity), s.found);
    EXPECT_EQ(bool(IsIconic(a.window)), s.aIconic);
    EXPECT_EQ(bool(IsIconic(b.window)), s.bIconic);
  }
}

// ---- Safe library loading ----------------------------------------------------------

// A folder with the probe and planted copies of system libraries beside it, and a
// second folder, the probe's current directory, with plants of its own. version.dll is
// not planted beside the probe: Wine's own user32 imports it when the process starts,
// before any code of the program runs (the probe still loads it the program's way).
struct PlantedFolders {
  TempDir program, current;
  static constexpr const char* PlantedNames[] = {"uxtheme.dll", "riched20.dll", "riched32.dll", "comctl32.dll"};
  PlantedFolders() {
    std::string plant = HelperPath("plant_marker.dll");
    CopyInto(HelperPath("load_probe.exe"), program / "load_probe.exe");
    for (const char* name : PlantedNames) {
      CopyInto(plant, program / name);
      CopyInto(plant, current / name);
    }
    CopyInto(plant, current / "version.dll");
    CopyInto(plant, program / "plantapp.dll");
    CopyInto(plant, current / "plantcwd.dll");
  }
  std::vector<std::string> Loaded() const {
    std::vector<std::string> loaded;
    for (const TempDir* dir : {&program, &current}) {
      WIN32_FIND_DATAA data;
      HANDLE h = FindFirstFileA((*dir / "*.loaded").c_str(), &data);
      if (h == INVALID_HANDLE_VALUE) continue;
      do loaded.push_back(std::string(dir == &program ? "program\\" : "current\\") + data.cFileName);
      while (FindNextFileA(h, &data));
      FindClose(h);
    }
    std::sort(loaded.begin(), loaded.end());
    return loaded;
  }
};

// Wine prefers its own built-in libraries; for the probe only, it is told to prefer
// files on disk, as Windows does.
struct NativeFirstForProbe {
  static constexpr const char* Key = "Software\\Wine\\AppDefaults\\load_probe.exe\\DllOverrides";
  NativeFirstForProbe() {
    HKEY key;
    if (RegCreateKeyA(HKEY_CURRENT_USER, Key, &key) != ERROR_SUCCESS) return;
    for (const char* name : {"uxtheme", "riched20", "riched32", "version", "comctl32"})
      RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>("native,builtin"), 15);
    RegCloseKey(key);
  }
  ~NativeFirstForProbe() {
    RegDeleteKeyA(HKEY_CURRENT_USER, Key);
    RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\Wine\\AppDefaults\\load_probe.exe");
  }
};

TEST(SafeLibraryLoading, LibrariesPlantedBesideTheProgramOrInTheCurrentFolderAreNotLoaded) {
  NativeFirstForProbe overrides;
  struct Case {
    const char* mode;
    long exitCode;  // modules from the two folders, or the probe's failure code
    std::vector<std::string> loaded;
  };
  const Case cases[] = {
      // The control: a plain load by name finds the planted copies, so the fixture can fail.
      {"plain", 3, {"current\\plantcwd.dll.loaded", "program\\plantapp.dll.loaded", "program\\uxtheme.dll.loaded"}},
      {"startup", 0, {}},
      {"fallback", 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    PlantedFolders folders;
    long code = RunAndWait("\"" + (folders.program / "load_probe.exe") + "\" " + c.mode, folders.current.path);
    EXPECT_EQ(code, c.exitCode);
    EXPECT_EQ(folders.Loaded(), c.loaded);
  }
}

TEST(SafeLibraryLoading, AnInstalledComponentStillFindsTheLibrariesBesideIt) {
  TempDir installed, program;
  ASSERT_TRUE(CopyInto(HelperPath("component.dll"), installed / "component.dll"));
  ASSERT_TRUE(CopyInto(HelperPath("component_dep.dll"), installed / "component_dep.dll"));
  ASSERT_TRUE(CopyInto(HelperPath("load_probe.exe"), program / "load_probe.exe"));
  std::string line = "\"" + (program / "load_probe.exe") + "\" component \"" + (installed / "component.dll") + "\"";
  EXPECT_EQ(RunAndWait(line, program.path), 0);
}

}  // namespace
