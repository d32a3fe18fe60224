// The wizard tour: starts a setup with its wizard, waits for each page, takes a
// picture of it (ImageMagick's import reading the X screen) and moves on as a user
// would: Next, the agreement accepted, the default folder kept, the installation
// waited for, the finished page closed without starting the program.
// Usage: tour.exe SETUP PICTURES [SWITCHES...]
//   SETUP     the setup file (a Unix path is taken as Wine's Z: drive)
//   PICTURES  the Unix folder for NN-page.png and pages.txt (the list of pages)
// Exit code: the setup's, or 1 when the tour could not walk the wizard to its end.
#include <windows.h>
#include <tlhelp32.h>

#include <cstdio>
#include <string>
#include <vector>

#include "driver.h"
#include "format/look.h"

using uitest::Driver;

namespace {

std::string List;  // what the tour saw, a line per page or question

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
// panel (header and side panels carry the ids 1046 and 1047).
HWND Page(Driver& d) {
  HWND frame = d.Frame();
  for (HWND c = frame ? GetWindow(frame, GW_CHILD) : nullptr; c; c = GetWindow(c, GW_HWNDNEXT)) {
    if (ClassOf(c) != "#32770" || !IsWindowVisible(c)) continue;
    if ((GetDlgItem(c, IdCancel) && GetDlgItem(c, IdBack)) || GetDlgItem(c, IdHeaderTitle)) continue;
    return c;
  }
  return nullptr;
}

bool Has(HWND page, int id, const char* className) {
  HWND c = GetDlgItem(page, id);
  return c && IsWindowVisible(c) && ClassOf(c) == className;
}

// The page's title: the header's, or the page's first text on pages without a header.
std::string Title(Driver& d) {
  std::string title = d.TextOf(IdHeaderTitle);
  return title.empty() || title == "<none>" ? d.TextOf(IdText0) : title;
}

struct Tour {
  Driver& d;
  std::string firstNext;  // the Next button's text on the first page
  bool installed = false;
};

// Which page it is, from the controls it has: the texts differ with every language.
const char* KindOf(Tour& t, HWND page) {
  if (Has(page, IdProgressBar, "msctls_progress32")) return "installing";
  if (Has(page, IdFolderEdit, "Edit")) return "destination";
  if (Has(page, IdAccept, "Button")) return "agreement";
  std::string title = t.d.TextOf(IdHeaderTitle), next = t.d.ButtonText(IdNext);
  bool header = !title.empty() && title != "<none>";
  if (!header) return t.installed || (!t.firstNext.empty() && next != t.firstNext) ? "finished" : "welcome";
  // Of the pages with a header and no controls of their own, the ready page's Next
  // is named differently (Install).
  return next != t.firstNext ? "ready" : "information";
}

// A message box of the setup's (a question on the way): answered Yes or OK.
bool AnswerBox(Driver& d) {
  int button = IDYES;
  HWND box = d.MessageBoxWith(IDYES);
  if (!box) box = d.MessageBoxWith(button = IDOK);
  if (!box) return false;
  List += "  a question, answered " + std::string(button == IDYES ? "Yes" : "OK") + ": " +
          d.Text(GetDlgItem(box, 0xFFFF)) + "\n";
  PostMessageA(box, WM_COMMAND, button, 0);
  return true;
}

// Waits for a page other than the one before, or for the setup to end. A new page
// counts once it has stayed for a moment (pages are built, then shown); the installing
// page at once, as it may last only a few milliseconds.
HWND NextPage(Driver& d, HANDLE setup, HWND before, int timeoutMs) {
  HWND seen = nullptr;
  for (int waited = 0, stable = 0; waited < timeoutMs; waited += 5, Sleep(5)) {
    if (WaitForSingleObject(setup, 0) == WAIT_OBJECT_0) return nullptr;
    if (AnswerBox(d)) continue;
    HWND page = Page(d);
    if (page && page != before && Has(page, IdProgressBar, "msctls_progress32")) return page;
    stable = (page && page != before && page == seen) ? stable + 1 : 0;
    seen = page;
    if (stable >= 10) return page;
  }
  return nullptr;
}

// The setup's threads, to hold them still and let them go.
struct Threads {
  std::vector<HANDLE> handles;
  explicit Threads(DWORD process) {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return;
    THREADENTRY32 entry = {sizeof entry};
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry))
      if (entry.th32OwnerProcessID == process)
        if (HANDLE thread = OpenThread(THREAD_SUSPEND_RESUME, FALSE, entry.th32ThreadID)) handles.push_back(thread);
    CloseHandle(snapshot);
  }
  ~Threads() {
    for (HANDLE h : handles) CloseHandle(h);
  }
  void Hold() {
    for (HANDLE h : handles) SuspendThread(h);
  }
  void Release() {
    for (HANDLE h : handles) ResumeThread(h);
  }
};

// The installing page of a small setup is gone before import has read the screen, so
// the setup is walked onto it in rounds and held still for its picture. Wine puts what
// a window has drawn on the X screen when the window finds no message waiting (and
// otherwise at most every 50 ms): in a round the setup is let go until it looks for
// messages (a message sent to its window is answered there), then held a millisecond
// later, before anything it draws next can reach the screen (rounds that only move the
// setup on hold it at once). The message asks for the window's text, which the caller
// may want.
std::string Round(Driver& d, Threads& threads, HWND window, bool forPicture = false) {
  threads.Release();
  std::string text = d.Text(window);
  Sleep(forPicture ? 1 : 0);
  threads.Hold();
  return text;
}

// The text of a static control, from the window manager's copy (no message to the
// held setup).
std::string StaticText(HWND w) {
  WCHAR text[MAX_PATH] = {};
  if (w) InternalGetWindowText(w, text, MAX_PATH);
  char utf8[3 * MAX_PATH] = {};
  WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8, sizeof utf8, nullptr, nullptr);
  return utf8;
}

// Presses Install on the ready page and walks the setup onto the installing page, on
// until it shows some progress. True when the setup is held on that page, with its
// title; false (and let go) when it passed by.
bool HoldInstallingPage(Driver& d, Threads& threads, HWND ready, std::string& title) {
  HWND main = d.Main();
  threads.Hold();
  d.Press(IdNext);
  // Between the two pages there is a moment without a page.
  HWND page = ready;
  for (int round = 0; round < 1000 && (page == ready || !page); ++round) {
    Round(d, threads, main);
    page = Page(d);
  }
  if (page && GetDlgItem(page, IdProgressBar)) {
    for (int round = 0; round < 1000 && Page(d) == page && StaticText(GetDlgItem(page, IdPercent)).empty(); ++round)
      Round(d, threads, main);
    title = Round(d, threads, d.Control(IdHeaderTitle), true);
    if (Page(d) == page) return true;
  }
  threads.Release();
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: tour SETUP PICTURES [SWITCHES...]\n");
    return 2;
  }
  std::string setupPath = WindowsPath(argv[1]), pictures = argv[2];
  std::string line = "\"" + setupPath + "\"";
  for (int i = 3; i < argc; ++i) line += std::string(" ") + argv[i];
  STARTUPINFOA si = {sizeof si};
  PROCESS_INFORMATION pi = {};
  if (!CreateProcessA(setupPath.c_str(), &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
    std::fprintf(stderr, "cannot start %s (error %lu)\n", setupPath.c_str(), GetLastError());
    return 1;
  }
  CloseHandle(pi.hThread);
  Driver d(pi.dwProcessId);
  Tour t{d};
  bool walked = false;
  int pictured = 0;
  HWND page = NextPage(d, pi.hProcess, nullptr, 60000);
  for (int pages = 0; page && pages < 12; ++pages) {
    if (pages == 0) t.firstNext = d.ButtonText(IdNext);
    std::string kind = KindOf(t, page);
    char name[64];
    std::snprintf(name, sizeof name, "%02d-%s.png", pictured + 1, kind.c_str());
    if (kind == "installing") {  // held and pictured from the ready page, when there is one
      t.installed = true;
      List += "(an installing page without a ready page before it: not pictured)\n";
      page = NextPage(d, pi.hProcess, page, 600000);
      continue;
    }
    Sleep(300);  // painted, and the Next button enabled
    bool shot = d.Screenshot(pictures + "/" + name);
    ++pictured;
    List += std::string(name) + "  " + Title(d) + (shot ? "" : "  (no picture)") + "\n";
    if (kind == "agreement") {
      d.PressOnPage(IdAccept);
      for (int i = 0; i < 100 && !d.ButtonEnabled(IdNext); ++i) Sleep(20);
    }
    if (kind == "finished") {
      // The tour does not start the program: the box that would is cleared.
      HWND run = d.Control(IdRunAtEnd);
      if (run && SendMessageA(run, BM_GETCHECK, 0, 0) == BST_CHECKED) d.PressOnPage(IdRunAtEnd);
      for (int i = 0; i < 50 && run && SendMessageA(run, BM_GETCHECK, 0, 0) == BST_CHECKED; ++i) Sleep(20);
      walked = true;
    }
    if (kind == "ready") {
      Threads threads(d.process);
      std::snprintf(name, sizeof name, "%02d-installing.png", pictured + 1);
      std::string title;
      if (HoldInstallingPage(d, threads, page, title)) {
        t.installed = true;
        page = Page(d);
        bool taken = d.Screenshot(pictures + "/" + name);
        threads.Release();
        ++pictured;
        List += std::string(name) + "  " + title + (taken ? "" : "  (no picture)") + "\n";
      } else {
        List += "(the installing page passed before its picture)\n";
      }
      page = NextPage(d, pi.hProcess, page, 600000);
      continue;
    }
    d.Press(IdNext);
    page = NextPage(d, pi.hProcess, page, 60000);
  }
  DWORD exitCode = 1;
  if (WaitForSingleObject(pi.hProcess, 30000) != WAIT_OBJECT_0) {
    d.Fail("the setup did not end");
    TerminateProcess(pi.hProcess, 1);
  }
  GetExitCodeProcess(pi.hProcess, &exitCode);
  CloseHandle(pi.hProcess);
  if (!walked) d.Fail("the tour did not reach the finished page");
  List += "setup exit code: " + std::to_string(long(exitCode)) + "\n";
  if (!d.log.empty()) List += "tour: " + d.log;
  if (FILE* f = std::fopen((WindowsPath(pictures) + "\\pages.txt").c_str(), "wb")) {
    std::fputs(List.c_str(), f);
    std::fclose(f);
  }
  std::fputs(List.c_str(), stdout);
  return d.failed ? 1 : int(exitCode);
}
