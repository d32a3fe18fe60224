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
#include "archive/state.h"
#include "common/checksum.h"
#include "common/path.h"
#include "common/state.h"
#include "platform/instance.h"
#include "platform/restart.h"
#include "platform/state.h"
#include "platform/syslib.h"
#include "startup/relaunch.h"
#include "startup/startup.h"
#include "support/testsupport.h"
#include "support/wait.h"
#include "ui/state.h"

using testsupport::TempDir;
using testsupport::RunAndWait;

namespace {

using Bytes = std::vector<unsigned char>;

std::string HelperPath(const char* name) {
  char path[MAX_PATH];
  GetModuleFileNameA(nullptr, path, MAX_PATH);
  *strrchr(path, '\\') = 0;
  return std::string(path) + "\\" + name;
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
  for (char* buffer : {ArchivePath, InstallDir, TargetPath, WorkPath, ErrorArgument, UninstallerPath, UninstallerFolder}) {
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer[0], 0);
  }
  // The rich edit and progress bar classes exist for the pages.
  WNDCLASSA info;
  EXPECT_TRUE(GetClassInfoA(nullptr, "RichEdit20A", &info));
  EXPECT_TRUE(GetClassInfoA(nullptr, "msctls_progress32", &info));
  ApplyThemePolicy();

  ShutDown();
  for (char* buffer : {SourcePath, ArchivePath, InstallDir, TargetPath, WorkPath, ErrorArgument, UninstallerPath, UninstallerFolder})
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

// The version 6 common controls the program's manifest asks for come from the
// side-by-side store, also through the System-folder-only loads; without the manifest
// the System folder's own copy is taken. (A process of its own: one that has loaded
// one version keeps getting it.)
TEST(SafeLibraryLoading, TheCommonControlsOfTheManifestComeFromTheSideBySideStore) {
  TempDir dir;
  const std::string manifest = dir / "controls.manifest";
  ASSERT_TRUE(testsupport::WriteFileText(
      manifest,
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
      "<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\" manifestVersion=\"1.0\">\n"
      "<dependency><dependentAssembly><assemblyIdentity type=\"win32\" name=\"Microsoft.Windows.Common-Controls\""
      " version=\"6.0.0.0\" processorArchitecture=\"*\" publicKeyToken=\"6595b64144ccf1df\" language=\"*\"/>"
      "</dependentAssembly></dependency>\n</assembly>\n"));
  const std::string probe = "\"" + HelperPath("load_probe.exe") + "\" controls ";
  EXPECT_EQ(RunAndWait(probe + "\"" + manifest + "\"", dir.path), 0);
  EXPECT_EQ(RunAndWait(probe + "-", dir.path), 0);
}

TEST(SafeLibraryLoading, AnInstalledComponentStillFindsTheLibrariesBesideIt) {
  TempDir installed, program;
  ASSERT_TRUE(CopyInto(HelperPath("component.dll"), installed / "component.dll"));
  ASSERT_TRUE(CopyInto(HelperPath("component_dep.dll"), installed / "component_dep.dll"));
  ASSERT_TRUE(CopyInto(HelperPath("load_probe.exe"), program / "load_probe.exe"));
  std::string line = "\"" + (program / "load_probe.exe") + "\" component \"" + (installed / "component.dll") + "\"";
  EXPECT_EQ(RunAndWait(line, program.path), 0);
}

// ---- Temporary copies ----------------------------------------------------------------

// Sets a variable of this process's environment and puts the old value back.
struct EnvironmentVariable {
  std::string name, old;
  bool had;
  EnvironmentVariable(const char* n, const std::string& value) : name(n) {
    char buffer[32768];
    DWORD size = GetEnvironmentVariableA(n, buffer, sizeof buffer);
    had = size > 0 && size < sizeof buffer;
    if (had) old = buffer;
    SetEnvironmentVariableA(n, value.c_str());
  }
  ~EnvironmentVariable() { SetEnvironmentVariableA(name.c_str(), had ? old.c_str() : nullptr); }
};

// The temporary folder of this process, pointed at a fresh folder of the test's own.
struct TempFolder {
  TempDir dir;
  EnvironmentVariable tmp{"TMP", dir.path}, temp{"TEMP", dir.path};
  std::string operator/(const std::string& name) const { return dir / name; }
};

std::string ReadText(const std::string& path) {
  Bytes bytes = testsupport::ReadFileBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

template <class T>
void Put(Bytes& out, const T& value) {
  const auto* p = reinterpret_cast<const unsigned char*>(&value);
  out.insert(out.end(), p, p + sizeof value);
}

// A setup file: a program, the archive signature, a few records (one of them empty),
// the end record with its DataSize, then the file data.
struct SetupFile {
  Bytes bytes;
  uint32_t dataStart = 0;
};

enum class Damage { None, NoSignature, LengthPastEnd, NoEndRecord };

SetupFile MakeSetupFile(Bytes program, Damage damage = Damage::None) {
  SetupFile file;
  Bytes& b = file.bytes;
  b = std::move(program);
  if (b.size() < 2048) b.resize(2048, 0xCC);
  if (damage != Damage::NoSignature) b.insert(b.end(), ArchiveSignature, ArchiveSignature + sizeof ArchiveSignature);
  auto record = [&](uint16_t tag, uint32_t length) {
    Put(b, RecordHeader{tag, 0, 0, length});
    for (uint32_t i = 0; i < length; ++i) b.push_back(uint8_t(i * 7));
  };
  record(TagSetupInfo, 40);
  record(TagImageTable, 0);
  if (damage == Damage::LengthPastEnd) Put(b, RecordHeader{TagLanguageBlock, 0, 0, 0xFFFFFFF0u});
  record(TagLanguageBlock, 25);
  if (damage == Damage::NoEndRecord) return file;
  const uint32_t dataSize = 3000;
  Put(b, RecordHeader{TagEndRecord, 0, 0, dataSize});
  Put(b, dataSize);
  file.dataStart = uint32_t(b.size());
  for (uint32_t i = 0; i < dataSize; ++i) b.push_back(uint8_t(i ^ 0x5A));
  return file;
}

std::vector<std::string> TempCopies(const TempFolder& temp) {
  std::vector<std::string> names;
  WIN32_FIND_DATAA data;
  HANDLE h = FindFirstFileA((temp / "_inst*.exe").c_str(), &data);
  if (h == INVALID_HANDLE_VALUE) return names;
  do names.push_back(data.cFileName);
  while (FindNextFileA(h, &data));
  FindClose(h);
  std::sort(names.begin(), names.end());
  return names;
}

TEST(CreateTempProgramFile, TakesTheFirstFreeNumber) {
  struct Case {
    std::vector<const char*> present;
    bool lockFirst;  // the first present file is held open by another handle, unshared
    const char* expected;
  };
  const Case cases[] = {
      {{}, false, "_inst1.exe"},
      {{"_inst1.exe"}, false, "_inst2.exe"},
      {{"_inst1.exe", "_inst2.exe", "_inst4.exe"}, false, "_inst3.exe"},
      {{"_inst1.exe"}, true, "_inst2.exe"},  // cannot be read, yet it is no free name
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    TempFolder temp;
    for (const char* name : c.present) ASSERT_TRUE(testsupport::WriteFileText(temp / name, "someone's"));
    HANDLE lock = INVALID_HANDLE_VALUE;
    if (c.lockFirst)
      lock = CreateFileA((temp / c.present[0]).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    char path[PathCapacity];
    FileHandle h = CreateTempProgramFile(path, "_inst%d.exe");
    ASSERT_NE(h, InvalidFile);
    EXPECT_EQ(std::string(path), temp / c.expected);
    EXPECT_EQ(FileWrite(h, "new", 3), 0);
    FileClose(h);
    if (lock != INVALID_HANDLE_VALUE) CloseHandle(lock);
    for (const char* name : c.present) EXPECT_EQ(ReadText(temp / name), "someone's");
  }
}

std::string WindowsTempFolder() {
  char windows[MAX_PATH];
  GetWindowsDirectoryA(windows, MAX_PATH);
  return std::string(windows) + "\\Temp";
}

// The rights a machine copy's folder is made with, read back from the descriptor the
// system builds of them (Wine keeps no rights on its files, so the folder's own cannot
// be read back): protected, two entries, SYSTEM and the administrators, full access.
TEST(CreateMachineProgramFile, AsksForRightsOfTheAdministratorsAlone) {
  typedef BOOL(WINAPI * FromText)(LPCSTR, DWORD, PSECURITY_DESCRIPTOR*, PULONG);
  auto fromText = reinterpret_cast<FromText>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleA("advapi32.dll"), "ConvertStringSecurityDescriptorToSecurityDescriptorA")));
  ASSERT_TRUE(fromText);
  PSECURITY_DESCRIPTOR sd = nullptr;
  ASSERT_TRUE(fromText(AdministratorsOnly, 1, &sd, nullptr));
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  ASSERT_TRUE(GetSecurityDescriptorControl(sd, &control, &revision));
  EXPECT_TRUE(control & SE_DACL_PROTECTED);
  BOOL present = FALSE, defaulted = FALSE;
  PACL dacl = nullptr;
  ASSERT_TRUE(GetSecurityDescriptorDacl(sd, &present, &dacl, &defaulted));
  ASSERT_TRUE(present && dacl);
  EXPECT_EQ(dacl->AceCount, 2);
  WELL_KNOWN_SID_TYPE expected[] = {WinLocalSystemSid, WinBuiltinAdministratorsSid};
  for (DWORD i = 0; i < dacl->AceCount && i < 2; i++) {
    ACCESS_ALLOWED_ACE* ace = nullptr;
    ASSERT_TRUE(GetAce(dacl, i, reinterpret_cast<void**>(&ace)));
    EXPECT_EQ(ace->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
    EXPECT_EQ(ace->Header.AceFlags, OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE);
    EXPECT_EQ(ace->Mask, DWORD(FILE_ALL_ACCESS));
    EXPECT_TRUE(IsWellKnownSid(&ace->SidStart, expected[i])) << i;
  }
  LocalFree(sd);
}

// Removes a machine copy and its folder.
void RemoveMachineCopy(const std::string& copy) {
  DeleteFileA(copy.c_str());
  RemoveDirectoryA(copy.substr(0, copy.rfind('\\')).c_str());
}

TEST(CreateMachineProgramFile, TakesANewFolderOfItsOwnBelowTheWindowsTemp) {
  IsNT = true;
  const std::string temp = WindowsTempFolder();
  char format[64];
  wsprintfA(format, "_m%lu_%%d.exe", GetCurrentProcessId());
  auto folderOf = [&](int n) {
    char name[64];
    wsprintfA(name, format, n);
    std::string s = temp + "\\" + name;
    return s.substr(0, s.size() - 4);
  };
  auto copyOf = [&](int n) {
    std::string f = folderOf(n);
    return f + f.substr(f.rfind('\\')) + ".exe";
  };
  struct Case {
    const char* what;
    int folders, files;  // someone's folders (each with a file) and plain files, numbered from 1
    int expected;
  };
  const Case cases[] = {
      {"nothing there", 0, 0, 1},
      {"a folder of that name", 1, 0, 2},
      {"a file of that name", 0, 1, 2},
      {"two folders", 2, 0, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (int n = 1; n <= c.folders; n++) {
      ASSERT_TRUE(CreateDirectoryA(folderOf(n).c_str(), nullptr));
      ASSERT_TRUE(testsupport::WriteFileText(copyOf(n), "someone's"));
    }
    for (int n = 1; n <= c.files; n++) ASSERT_TRUE(testsupport::WriteFileText(folderOf(n), "someone's"));
    char path[PathCapacity];
    FileHandle h = CreateMachineProgramFile(path, format);
    ASSERT_NE(h, InvalidFile);
    EXPECT_EQ(std::string(path), copyOf(c.expected));
    EXPECT_EQ(FileWrite(h, "new", 3), 0);
    FileClose(h);
    char folder[PathCapacity];
    EXPECT_TRUE(MachineCopyFolder(path, folder));
    EXPECT_EQ(std::string(folder), folderOf(c.expected));
    RemoveMachineCopy(path);
    for (int n = 1; n <= c.folders; n++) {
      EXPECT_EQ(ReadText(copyOf(n)), "someone's");
      RemoveMachineCopy(copyOf(n));
    }
    for (int n = 1; n <= c.files; n++) {
      EXPECT_EQ(ReadText(folderOf(n)), "someone's");
      DeleteFileA(folderOf(n).c_str());
    }
  }
}

TEST(MachineCopyFolder, NamesOnlyAFolderOfItsOwnBelowTheWindowsTemp) {
  const std::string temp = WindowsTempFolder();
  struct Case {
    std::string program;
    bool own;
  };
  const Case cases[] = {
      {temp + "\\_inst3\\_inst3.exe", true},
      {temp + "\\_INST3\\_inst3.exe", true},
      {temp + "\\_inst3.exe", false},               // the temporary folder itself
      {temp + "\\_inst3\\_inst4.exe", false},       // another name
      {temp + "\\a\\_inst3\\_inst3.exe", false},    // deeper
      {"C:\\users\\me\\Temp\\_inst3\\_inst3.exe", false},
      {temp + "x\\_inst3\\_inst3.exe", false},
  };
  for (const Case& c : cases) {
    char folder[PathCapacity];
    EXPECT_EQ(MachineCopyFolder(c.program.c_str(), folder), c.own) << c.program;
    if (c.own) {
      EXPECT_EQ(CompareNoCase(folder, c.program.substr(0, c.program.rfind('\\')).c_str()), 0);
    }
  }
}

TEST(RelaunchFromTemp, StartsTheProgramPartFromTheTemporaryFolderWithTheSourceOnItsCommandLine) {
  testsupport::WorkBuffers buffers;
  TempFolder temp;
  TempDir disk;
  CreateDirectoryA((disk / "Disk 1").c_str(), nullptr);
  SetupFile setup = MakeSetupFile(testsupport::ReadFileBytes(HelperPath("relaunch_target.exe")));
  const std::string source = disk / "Disk 1\\setup.exe";
  ASSERT_TRUE(testsupport::WriteFileBytes(source, setup.bytes));
  ASSERT_TRUE(testsupport::WriteFileText(temp / "_inst1.exe", "older copy"));
  CopyText(SourcePath, PathCapacity, source.c_str());

  ASSERT_EQ(RelaunchFromTemp(SW_SHOWNORMAL, false), 1);
  const std::string copy = temp / "_inst2.exe";
  EXPECT_EQ(std::string(WorkPath), copy);
  // The started copy records its command line and ends.
  const std::string recorded = copy + ".cmdline";
  EXPECT_TRUE(testsupport::WaitUntil([&] { return testsupport::PathExists(recorded); }))
      << "the started copy recorded no command line";
  EXPECT_EQ(ReadText(recorded), "\"" + copy + "\" /S\"" + source + "\" /DEL");
  Bytes copied = testsupport::ReadFileBytes(copy);
  EXPECT_EQ(copied, Bytes(setup.bytes.begin(), setup.bytes.begin() + setup.dataStart));
  EXPECT_EQ(ReadText(temp / "_inst1.exe"), "older copy");
  // The copy can be removed once it has ended.
  EXPECT_TRUE(testsupport::WaitUntil([&] { return DeleteFileA(copy.c_str()) != 0; }))
      << "the started copy stays in use: " << copy;
}

TEST(RelaunchFromTemp, DoesNothingWithoutAReadableSourceOrRecordChain) {
  testsupport::WorkBuffers buffers;
  struct Case {
    const char* name;
    bool write;
    Damage damage;
  };
  const Case cases[] = {
      {"missing source", false, Damage::None},
      {"no signature", true, Damage::NoSignature},
      {"length past the end", true, Damage::LengthPastEnd},
      {"no end record", true, Damage::NoEndRecord},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder temp;
    TempDir disk;
    const std::string source = disk / "setup.exe";
    if (c.write) {
      ASSERT_TRUE(testsupport::WriteFileBytes(source, MakeSetupFile(Bytes(4096, 0x90), c.damage).bytes));
    }
    CopyText(SourcePath, PathCapacity, source.c_str());
    EXPECT_EQ(RelaunchFromTemp(SW_SHOWNORMAL, false), 0);
    EXPECT_TRUE(TempCopies(temp).empty());  // no half-made copy is left behind
  }
}

// HKEY_LOCAL_MACHINE and HKEY_CURRENT_USER of this process, redirected to scratch keys
// of the real registry, so that parallel tests never see each other's launch values.
struct ScratchRoots {
  std::string base;
  HKEY machine = nullptr, user = nullptr;
  ScratchRoots() {
    char name[80];
    wsprintfA(name, "Software\\TarnelTest\\launch-%lu", GetCurrentProcessId());
    base = name;
    RegCreateKeyA(HKEY_CURRENT_USER, (base + "\\machine").c_str(), &machine);
    RegCreateKeyA(HKEY_CURRENT_USER, (base + "\\user").c_str(), &user);
    RegOverridePredefKey(HKEY_LOCAL_MACHINE, machine);
    RegOverridePredefKey(HKEY_CURRENT_USER, user);
  }
  ~ScratchRoots() {
    RegOverridePredefKey(HKEY_LOCAL_MACHINE, nullptr);
    RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
    RegCloseKey(machine);
    RegCloseKey(user);
    DeleteTree(HKEY_CURRENT_USER, base);
  }
  static void DeleteTree(HKEY root, const std::string& path) {
    HKEY key;
    if (RegOpenKeyA(root, path.c_str(), &key) != ERROR_SUCCESS) return;
    char child[256];
    while (RegEnumKeyA(key, 0, child, sizeof child) == ERROR_SUCCESS) DeleteTree(key, child);
    RegCloseKey(key);
    RegDeleteKeyA(root, path.c_str());
  }
  // The launch values under one root, by name.
  static std::vector<std::pair<std::string, std::string>> Values(HKEY root) {
    std::vector<std::pair<std::string, std::string>> values;
    char path[64];
    LaunchKeyPath(path);
    HKEY key;
    if (RegOpenKeyExA(root, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return values;
    char name[64], data[1024];
    for (DWORD i = 0;; ++i) {
      DWORD nameSize = sizeof name, dataSize = sizeof data, type = 0;
      if (RegEnumValueA(key, i, name, &nameSize, nullptr, &type, reinterpret_cast<BYTE*>(data), &dataSize)) break;
      values.emplace_back(name, type == REG_SZ ? std::string(data) : "?");
    }
    RegCloseKey(key);
    std::sort(values.begin(), values.end());
    return values;
  }
};

TEST(RelaunchFromTemp, RegistersNumberedCopiesToRunOnceAfterTheRestart) {
  IsNT = true;
  char keyPath[64];
  LaunchKeyPath(keyPath);
  EXPECT_STREQ(keyPath, "Software\\Microsoft\\Windows\\CurrentVersion\\RunOnce");

  testsupport::WorkBuffers buffers;
  TempFolder temp;
  TempDir disk;
  SetupFile setup = MakeSetupFile(Bytes(5000, 0x90));
  const std::string source = disk / "setup.exe";
  ASSERT_TRUE(testsupport::WriteFileBytes(source, setup.bytes));
  CopyText(SourcePath, PathCapacity, source.c_str());
  Archive.dataStart = setup.dataStart;
  LaunchValueCounter = 0;
  ScratchRoots roots;
  const std::string longValue(400, 'x');
  {
    HKEY key;
    ASSERT_EQ(RegCreateKeyA(roots.machine, keyPath, &key), ERROR_SUCCESS);
    RegSetValueExA(key, "QXLaunch002", 0, REG_SZ, reinterpret_cast<const BYTE*>(longValue.c_str()),
                   DWORD(longValue.size() + 1));
    RegCloseKey(key);
  }
  auto quoted = [&](const char* name) { return "\"" + (temp / name) + "\""; };

  CurrentLanguage = 0;
  RunAtEnd = false;
  ASSERT_EQ(RelaunchFromTemp(SW_SHOWNORMAL, true), 1);
  CurrentLanguage = 1;
  RunAtEnd = true;
  ASSERT_EQ(RelaunchFromTemp(SW_SHOWNORMAL, true), 1);
  ASSERT_EQ(RelaunchFromTemp(SW_SHOWNORMAL, true), 1);  // passes over the value already there
  using Values = std::vector<std::pair<std::string, std::string>>;
  // The machine's key runs copies in folders of their own that only administrators can
  // write (their numbers are the first free ones, which other tests may hold).
  Values machine = ScratchRoots::Values(roots.machine);
  ASSERT_EQ(machine.size(), 4u);
  EXPECT_EQ(machine[2], (std::pair<std::string, std::string>{"QXLaunch002", longValue}));
  const Bytes programPart(setup.bytes.begin(), setup.bytes.begin() + setup.dataStart);
  const char* const names[] = {"QXLaunch000", "QXLaunch001", "QXLaunch003"};
  const char* const switches[] = {" /B1 /DEL /N", " /B2 /DEL", " /B2 /DEL"};
  std::vector<std::string> copies;
  for (int i = 0; i < 3; i++) {
    const auto& [name, command] = machine[i < 2 ? i : 3];
    EXPECT_EQ(name, names[i]);
    size_t quote = command.find('"', 1);
    ASSERT_NE(quote, std::string::npos) << command;
    std::string copy = command.substr(1, quote - 1);
    EXPECT_EQ(command.substr(quote + 1), switches[i]);
    char folder[PathCapacity];
    EXPECT_TRUE(MachineCopyFolder(copy.c_str(), folder)) << copy;
    EXPECT_EQ(CompareNoCase(copy.substr(0, WindowsTempFolder().size() + 1).c_str(), (WindowsTempFolder() + "\\").c_str()), 0);
    EXPECT_EQ(testsupport::ReadFileBytes(copy), programPart) << copy;
    EXPECT_EQ(std::find(copies.begin(), copies.end(), copy), copies.end()) << copy;
    copies.push_back(copy);
  }
  EXPECT_TRUE(TempCopies(temp).empty());  // none in the user's temporary folder
  for (const std::string& copy : copies) RemoveMachineCopy(copy);

  // The 95 family knows no rights: its machine key runs a copy in the temporary folder.
  IsNT = false;
  ASSERT_EQ(RelaunchFromTemp(SW_SHOWNORMAL, true), 1);
  IsNT = true;
  machine = ScratchRoots::Values(roots.machine);
  ASSERT_EQ(machine.size(), 5u);
  EXPECT_EQ(machine[4], (std::pair<std::string, std::string>{"QXLaunch004", quoted("_inst1.exe") + " /B2 /DEL"}));

  // A machine root in which no key can be created (deleted while still open): the
  // user's key takes the value, and the copy is the user's.
  HKEY machineRead;
  ASSERT_EQ(RegCreateKeyA(roots.machine, "deleted", &machineRead), ERROR_SUCCESS);
  ASSERT_EQ(RegDeleteKeyA(roots.machine, "deleted"), ERROR_SUCCESS);
  RegOverridePredefKey(HKEY_LOCAL_MACHINE, machineRead);
  ASSERT_EQ(RelaunchFromTemp(SW_SHOWNORMAL, true), 1);
  EXPECT_EQ(ScratchRoots::Values(roots.user), (Values{{"QXLaunch005", quoted("_inst2.exe") + " /B2 /DEL"}}));

  // Every name used up: the copy is made, nothing is stored.
  LaunchValueCounter = 100;
  EXPECT_EQ(RelaunchFromTemp(SW_SHOWNORMAL, true), 1);
  EXPECT_EQ(ScratchRoots::Values(roots.user).size(), 1u);
  RegOverridePredefKey(HKEY_LOCAL_MACHINE, nullptr);
  RegCloseKey(machineRead);
  LaunchValueCounter = 0;
  CurrentLanguage = -1;
}

// ---- Operations at the next restart --------------------------------------------------

std::vector<std::string> PendingRenames() {
  std::vector<std::string> strings;
  HKEY key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "System\\CurrentControlSet\\Control\\Session Manager", 0, KEY_READ, &key))
    return strings;
  DWORD size = 0, type = 0;
  RegQueryValueExA(key, "PendingFileRenameOperations", nullptr, &type, nullptr, &size);
  std::string data(size, '\0');
  if (size && !RegQueryValueExA(key, "PendingFileRenameOperations", nullptr, &type,
                                reinterpret_cast<BYTE*>(data.data()), &size) && type == REG_MULTI_SZ) {
    for (size_t at = 0; at < data.size();) {
      size_t end = data.find('\0', at);
      if (end == std::string::npos) end = data.size();
      strings.push_back(data.substr(at, end - at));
      at = end + 1;
    }
  }
  RegCloseKey(key);
  return strings;
}

// True when the pending operations hold source and then destination, one after the other.
bool HasPair(const std::vector<std::string>& strings, const std::string& source, const std::string& destination) {
  for (size_t i = 0; i + 1 < strings.size(); ++i)
    if (CompareNoCase(strings[i].c_str(), source.c_str()) == 0 &&
        CompareNoCase(strings[i + 1].c_str(), destination.c_str()) == 0)
      return true;
  return false;
}

TEST(ScheduleOnRestart, RecordsRenamesAndDeletionsWhereWindowsKeepsThem) {
  TempDir dir;
  const std::string held = dir / "held copy.$$A", target = dir / "target.dll", leftover = dir / "leftover.tmp";
  for (const std::string& path : {held, target, leftover}) ASSERT_TRUE(testsupport::WriteFileText(path, "x"));
  SetFileAttributesA(target.c_str(), FILE_ATTRIBUTE_READONLY);
  IsNT = true;
  EXPECT_EQ(ScheduleOnRestart(target.c_str(), held.c_str()), 1);
  EXPECT_EQ(ScheduleOnRestart(nullptr, leftover.c_str()), 1);
  EXPECT_FALSE(GetFileAttributesA(target.c_str()) & FILE_ATTRIBUTE_READONLY);  // so that it can be replaced
  std::vector<std::string> pending = PendingRenames();
  EXPECT_TRUE(HasPair(pending, "\\??\\" + held, "!\\??\\" + target));
  EXPECT_TRUE(HasPair(pending, "\\??\\" + leftover, ""));
  // Nothing happens before the restart.
  EXPECT_TRUE(testsupport::PathExists(held));
  EXPECT_TRUE(testsupport::PathExists(leftover));
}

std::vector<std::string> IniLines(const std::string& path) {
  std::vector<std::string> lines;
  std::string text = ReadText(path), line;
  for (char c : text) {
    if (c == '\r') continue;
    if (c == '\n') {
      if (!line.empty()) lines.push_back(line);
      line.clear();
    } else {
      line += c;
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

std::string ShortPath(const std::string& path) {
  char out[MAX_PATH];
  DWORD n = GetShortPathNameA(path.c_str(), out, MAX_PATH);
  return n && n < MAX_PATH ? out : path;
}

TEST(ScheduleInWininit, WritesRenameLinesAndOneNulLinePerDeletion) {
  TempDir dir;
  const std::string ini = dir / "WININIT.INI";
  ASSERT_TRUE(testsupport::WriteFileText(ini, "[Rename]\r\nC:\\KEEP.DLL=C:\\KEEP.TMP\r\n"));
  const std::string first = dir / "first deletion.tmp", second = dir / "b.tmp", held = dir / "held.$$A",
                    target = dir / "long target name.dll";
  for (const std::string& path : {first, second, held, target}) ASSERT_TRUE(testsupport::WriteFileText(path, "x"));
  ASSERT_NE(ShortPath(first), first);  // the INI file gets the short forms

  EXPECT_EQ(ScheduleInWininit(ini.c_str(), nullptr, first.c_str()), 1);
  EXPECT_EQ(ScheduleInWininit(ini.c_str(), nullptr, second.c_str()), 1);
  EXPECT_EQ(ScheduleInWininit(ini.c_str(), target.c_str(), held.c_str()), 1);
  std::vector<std::string> expected = {
      "[Rename]",
      "C:\\KEEP.DLL=C:\\KEEP.TMP",
      "NUL=" + ShortPath(first),
      "NUL=" + ShortPath(second),
      ShortPath(target) + "=" + ShortPath(held),
  };
  EXPECT_EQ(IniLines(ini), expected);
}

}  // namespace
