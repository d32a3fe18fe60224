// Walks a web setup's wizard onto its installing page, waits there for the download's
// progress text, presses Cancel while the volume is half fetched (the server holds the
// rest back), confirms the stop and closes the finished page. Prints what it saw:
//   progress: <the current-file text>   question: <the stop question>   exit code: N
// Usage: web_cancel.exe PROGRESS SETUP [SWITCHES...]: PROGRESS a piece of the progress
// text to wait for before pressing Cancel. Exit code: the setup's, or 1 when the wizard
// could not be walked.
#include <windows.h>

#include <cstdio>
#include <string>

#include "driver.h"
#include "format/look.h"

using uitest::Driver;

namespace {

std::string ClassOf(HWND w) {
  char name[64] = {};
  GetClassNameA(w, name, sizeof name);
  return name;
}

// The frame's visible child dialog that is neither the navigation bar nor a panel.
HWND Page(Driver& d) {
  HWND frame = d.Frame();
  for (HWND c = frame ? GetWindow(frame, GW_CHILD) : nullptr; c; c = GetWindow(c, GW_HWNDNEXT)) {
    if (ClassOf(c) != "#32770" || !IsWindowVisible(c)) continue;
    if ((GetDlgItem(c, IdCancel) && GetDlgItem(c, IdBack)) || GetDlgItem(c, IdHeaderTitle)) continue;
    return c;
  }
  return nullptr;
}

bool Installing(HWND page) { return page && GetDlgItem(page, IdProgressBar) != nullptr; }

// A question on the way (the folder to be made): answered Yes or OK.
bool AnswerBox(Driver& d) {
  int button = IDYES;
  HWND box = d.MessageBoxWith(IDYES);
  if (!box) box = d.MessageBoxWith(button = IDOK);
  if (!box) return false;
  PostMessageA(box, WM_COMMAND, button, 0);
  return true;
}

// Waits for a page other than the one before (it counts once it has stayed a moment;
// the installing page at once), or for the setup to end.
HWND NextPage(Driver& d, HANDLE setup, HWND before) {
  HWND seen = nullptr;
  for (int waited = 0, stable = 0; waited < 60000; waited += 5, Sleep(5)) {
    if (WaitForSingleObject(setup, 0) == WAIT_OBJECT_0) return nullptr;
    if (AnswerBox(d)) continue;
    HWND page = Page(d);
    if (page && page != before && Installing(page)) return page;
    stable = (page && page != before && page == seen) ? stable + 1 : 0;
    seen = page;
    if (stable >= 10) return page;
  }
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: web_cancel PROGRESS SETUP [SWITCHES...]\n");
    return 2;
  }
  const char* progress = argv[1];
  const char* setup = argv[2];
  std::string line = "\"" + std::string(setup) + "\"";
  for (int i = 3; i < argc; ++i) {
    std::string a = argv[i];
    line += a.find(' ') == std::string::npos ? " " + a : " \"" + a + "\"";
  }
  STARTUPINFOA si = {sizeof si};
  PROCESS_INFORMATION pi = {};
  if (!CreateProcessA(setup, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
    std::fprintf(stderr, "cannot start %s (error %lu)\n", setup, GetLastError());
    return 1;
  }
  CloseHandle(pi.hThread);
  Driver d(pi.dwProcessId);
  d.timeoutMs = 60000;
  HWND page = NextPage(d, pi.hProcess, nullptr);
  for (int pages = 0; page && !Installing(page) && pages < 10; ++pages) {
    Sleep(300);  // the Next button enabled
    d.Press(IdNext);
    page = NextPage(d, pi.hProcess, page);
  }
  bool cancelled = false;
  if (Installing(page) && d.WaitForText(IdCurrentFile, progress)) {
    std::printf("progress: %s\n", d.TextOf(IdCurrentFile).c_str());
    d.Press(IdCancel);
    std::string question = d.AnswerMessageBox(IDYES);
    std::printf("question: %s\n", question.c_str());
    cancelled = question != "<none>";
    // The finished page says why; Finish closes it.
    HWND finished = NextPage(d, pi.hProcess, page);
    if (finished) {
      Sleep(300);
      d.Press(IdNext);
    }
  } else {
    d.Fail("no download progress on the installing page");
  }
  DWORD exitCode = 1;
  if (WaitForSingleObject(pi.hProcess, 60000) != WAIT_OBJECT_0) {
    d.Fail("the setup did not end");
    TerminateProcess(pi.hProcess, 1);
  }
  GetExitCodeProcess(pi.hProcess, &exitCode);
  CloseHandle(pi.hProcess);
  std::printf("exit code: %ld\n", long(exitCode));
  if (!d.log.empty()) std::printf("driver: %s\n", d.log.c_str());
  return d.failed || !cancelled ? 1 : int(exitCode);
}
