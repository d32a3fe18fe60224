// Answers a setup's language dialog as a user would: checks that it lists every language
// by its own name (read as UTF-16) with the expected one selected, picks another, and
// leaves the wizard that follows through Cancel.
//
//   language_dialog SETUP NAMES SELECTED PICK [SWITCHES...]
//
// NAMES is a UTF-8 file with one language name a line, in the archive's order; SELECTED
// the index the dialog must show selected; PICK the index to choose. Exit code 0 when all
// went as expected; otherwise what went wrong is printed.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "driver.h"
#include "format/look.h"

using uitest::Driver;

namespace {

std::wstring Wide(const std::string& s) {
  int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), int(s.size()), nullptr, 0);
  std::wstring w(size_t(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), int(s.size()), w.data(), n);
  return w;
}

std::string Narrow(const std::wstring& w) {
  int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), int(w.size()), nullptr, 0, nullptr, nullptr);
  std::string s(size_t(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.data(), int(w.size()), s.data(), n, nullptr, nullptr);
  return s;
}

struct Search {
  DWORD process;
  HWND dialog;
};

BOOL CALLBACK FindDialog(HWND w, LPARAM l) {
  auto* s = reinterpret_cast<Search*>(l);
  DWORD pid = 0;
  GetWindowThreadProcessId(w, &pid);
  if (pid == s->process && IsWindowVisible(w) && GetDlgItem(w, IdLanguageList)) {
    s->dialog = w;
    return FALSE;
  }
  return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: language_dialog SETUP NAMES SELECTED PICK [SWITCHES...]\n");
    return 2;
  }
  std::vector<std::wstring> names;
  if (FILE* f = std::fopen(argv[2], "rb")) {
    char line[512];
    while (std::fgets(line, sizeof line, f)) {
      std::string s = line;
      while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
      if (!s.empty()) names.push_back(Wide(s));
    }
    std::fclose(f);
  }
  int selected = std::atoi(argv[3]), pick = std::atoi(argv[4]);
  std::string command = std::string("\"") + argv[1] + "\"";
  for (int i = 5; i < argc; ++i) command += std::string(" ") + argv[i];
  STARTUPINFOA si = {sizeof si};
  PROCESS_INFORMATION pi = {};
  if (!CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
    std::fprintf(stderr, "cannot start %s (error %lu)\n", argv[1], GetLastError());
    return 2;
  }
  CloseHandle(pi.hThread);
  Driver d(pi.dwProcessId);
  Search s{pi.dwProcessId, nullptr};
  d.Until([&] { EnumWindows(FindDialog, LPARAM(&s)); return s.dialog != nullptr; }, "no language dialog");
  int failures = d.failed ? 1 : 0;
  if (s.dialog) {
    HWND list = GetDlgItem(s.dialog, IdLanguageList);
    LRESULT count = SendMessageW(list, CB_GETCOUNT, 0, 0);
    if (count != LRESULT(names.size())) {
      std::printf("the dialog lists %ld languages, not %zu\n", long(count), names.size());
      ++failures;
    }
    for (LRESULT i = 0; i < count && size_t(i) < names.size(); ++i) {
      wchar_t text[256] = L"";
      if (SendMessageW(list, CB_GETLBTEXTLEN, WPARAM(i), 0) < 255) SendMessageW(list, CB_GETLBTEXT, WPARAM(i), LPARAM(text));
      if (names[size_t(i)] != text) {
        std::printf("language %ld is listed as \"%s\", not \"%s\"\n", long(i), Narrow(text).c_str(),
                    Narrow(names[size_t(i)]).c_str());
        ++failures;
      }
    }
    LRESULT current = SendMessageW(list, CB_GETCURSEL, 0, 0);
    if (current != selected) {
      std::printf("the dialog has language %ld selected, not %d\n", long(current), selected);
      ++failures;
    }
    SendMessageW(list, CB_SETCURSEL, WPARAM(pick), 0);
    PostMessageW(GetDlgItem(s.dialog, IDOK), BM_CLICK, 0, 0);
    // The wizard follows in the chosen language; Cancel and Yes leave it.
    if (d.Until([&] { return d.NavigationBar() != nullptr; }, "no wizard after the dialog")) {
      d.Press(IdCancel);
      d.AnswerMessageBox(IDYES);
    }
  }
  // The notice that the installation did not finish, if the setup shows one, is answered too.
  d.Until([&] {
    if (HWND box = d.MessageBoxWith(IDOK)) PostMessageA(GetDlgItem(box, IDOK), BM_CLICK, 0, 0);
    return WaitForSingleObject(pi.hProcess, 0) == WAIT_OBJECT_0;
  }, "the setup did not end");
  if (WaitForSingleObject(pi.hProcess, 0) != WAIT_OBJECT_0) {
    std::printf("the setup did not end\n");
    TerminateProcess(pi.hProcess, 1);
    ++failures;
  }
  CloseHandle(pi.hProcess);
  if (d.failed) {
    std::printf("%s\n", d.log.c_str());
    ++failures;
  }
  return failures;
}
