// Cancels a setup's installation from its wizard, as a user would: starts the setup,
// walks its pages (Next, the agreement accepted, questions answered Yes), waits on the
// installing page until a file matching PATTERN appears (a step the installation has
// reached), then presses Cancel, confirms the stop and closes the notice.
// Usage: rollback_cancel.exe SETUP PATTERN REPORT [SWITCHES...]
//   SETUP    the setup file; PATTERN a Windows path with wildcards; REPORT a file for the
//            list of what was seen and answered (a Unix path is taken as Wine's Z: drive)
// Exit code: the setup's, or 1 when the wizard could not be walked to the cancel.
#include <windows.h>

#include <cstdio>
#include <string>

#include "driver.h"
#include "format/look.h"

using uitest::Driver;

namespace {

std::string WindowsPath(std::string path) {
  if (path.empty() || path[0] != '/') return path;
  for (char& ch : path)
    if (ch == '/') ch = '\\';
  return "Z:" + path;
}

std::string ClassOf(HWND w) {
  char name[64] = {};
  GetClassNameA(w, name, sizeof name);
  return name;
}

// The page: the frame's visible child dialog that is neither the navigation bar nor a
// panel (as the wizard tour finds it).
HWND Page(Driver& d) {
  HWND frame = d.Frame();
  for (HWND c = frame ? GetWindow(frame, GW_CHILD) : nullptr; c; c = GetWindow(c, GW_HWNDNEXT)) {
    if (ClassOf(c) != "#32770" || !IsWindowVisible(c)) continue;
    if ((GetDlgItem(c, IdCancel) && GetDlgItem(c, IdBack)) || GetDlgItem(c, IdHeaderTitle)) continue;
    return c;
  }
  return nullptr;
}

bool Has(HWND page, int id) {
  HWND c = GetDlgItem(page, id);
  return c && IsWindowVisible(c);
}

bool Exists(const std::string& pattern) {
  WIN32_FIND_DATAA found;
  HANDLE h = FindFirstFileA(pattern.c_str(), &found);
  if (h == INVALID_HANDLE_VALUE) return false;
  FindClose(h);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: rollback_cancel SETUP PATTERN REPORT [SWITCHES...]\n");
    return 2;
  }
  std::string setupPath = WindowsPath(argv[1]), pattern = argv[2], report = WindowsPath(argv[3]);
  std::string line = "\"" + setupPath + "\"";
  for (int i = 4; i < argc; ++i) line += std::string(" ") + argv[i];
  STARTUPINFOA si = {sizeof si};
  PROCESS_INFORMATION pi = {};
  if (!CreateProcessA(setupPath.c_str(), &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
    std::fprintf(stderr, "cannot start %s (error %lu)\n", setupPath.c_str(), GetLastError());
    return 1;
  }
  CloseHandle(pi.hThread);
  Driver d(pi.dwProcessId);
  d.timeoutMs = 60000;
  std::string list;
  bool cancelled = false;
  // Pages are acted on once they have stayed for a moment (built, then shown); a page
  // that is acted on is not acted on again. A finished page before the installing page
  // is walked past too: the setup then ends without a cancel, which fails below.
  HWND seen = nullptr, done = nullptr;
  int stable = 0;
  for (int waited = 0; waited < 120000 && !cancelled; waited += 10, Sleep(10)) {
    if (WaitForSingleObject(pi.hProcess, 0) == WAIT_OBJECT_0) break;
    if (HWND box = d.MessageBoxWith(IDYES)) {
      list += "question answered Yes before the installation\n";
      PostMessageA(box, WM_COMMAND, IDYES, 0);
      continue;
    }
    HWND page = Page(d);
    stable = page && page == seen ? stable + 1 : 0;
    seen = page;
    if (!page || page == done) continue;
    if (Has(page, IdProgressBar)) {
      // The installation runs: the cancel comes once it has reached the step.
      if (!d.Until([&] { return Exists(pattern); }, "no file " + pattern + " during the installation")) break;
      list += "installing, " + pattern + " there: Cancel\n";
      d.Press(IdCancel);
      list += "asked: " + d.AnswerMessageBox(IDYES) + "\n";
      list += "told: " + d.AnswerMessageBox(IDOK) + "\n";
      cancelled = true;
      break;
    }
    if (stable < 10) continue;
    done = page;
    if (Has(page, IdAccept)) {
      d.PressOnPage(IdAccept);
      d.Until([&] { return d.ButtonEnabled(IdNext); }, "Next stays disabled once the agreement is accepted");
    }
    list += "page: Next\n";
    d.Press(IdNext);
  }
  if (!cancelled) d.Fail("the installation was not cancelled");
  DWORD exitCode = 1;
  if (WaitForSingleObject(pi.hProcess, 120000) != WAIT_OBJECT_0) {
    d.Fail("the setup did not end");
    TerminateProcess(pi.hProcess, 1);
  }
  GetExitCodeProcess(pi.hProcess, &exitCode);
  CloseHandle(pi.hProcess);
  list += "setup exit code: " + std::to_string(long(exitCode)) + "\n";
  if (!d.log.empty()) list += "cancel: " + d.log + "\n";
  if (FILE* f = std::fopen(report.c_str(), "wb")) {
    std::fputs(list.c_str(), f);
    std::fclose(f);
  }
  return d.failed ? 1 : int(exitCode);
}
