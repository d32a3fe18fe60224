// Walks a setup of product-c.toml through its wizard as a user would and takes a picture
// of the components page at every kind of choice: a setup type that is not custom, the
// compact one, the custom one, and a custom choice changed by hand (a component added, a
// member of the exclusive group replacing the other). Checks what the page shows as it
// goes (required boxes checked and disabled, the boxes of a fixed type disabled, the
// group taking one), that Back and Next keep the choice, and that the ready page lists it.
// Usage: components_wizard SETUP PICTURES [SWITCHES...]
// Prints "total: TEXT" (the page's total for the choice installed) and "setup exit code: N";
// the exit code is 0 when the walk held, 1 otherwise.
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

// Rows of product-c.toml in the archive's order.
enum Row { Program, Docs, Manual, Samples, Lang, German, French, Rows };

int BoxId(int row) { return IdComponentRowFirst + 2 * row; }

struct Walk {
  Driver& d;
  std::string pictures;
  int shot = 0;

  bool Checked(int row) { return SendMessageA(d.Control(BoxId(row)), BM_GETCHECK, 0, 0) == BST_CHECKED; }
  bool Enabled(int row) { return IsWindowEnabled(d.Control(BoxId(row))) != FALSE; }

  // The boxes as expected: `checked` rows checked, the others not; `enabled` likewise.
  bool Shows(unsigned checked, unsigned enabled, const char* when) {
    return d.Until(
        [&] {
          for (int r = 0; r < Rows; ++r)
            if (Checked(r) != bool(checked >> r & 1) || Enabled(r) != bool(enabled >> r & 1)) return false;
          return true;
        },
        std::string("the boxes ") + when);
  }

  void Picture(const char* name) {
    d.Painted();
    char file[32];
    std::snprintf(file, sizeof file, "%02d-%s.png", ++shot, name);
    if (!d.Screenshot(pictures + "/" + file)) d.Fail(std::string("no picture ") + file);
  }

  // A setup type from the drop-down list, as the list tells its page.
  void ChooseType(int index) {
    HWND list = d.Control(IdTypeList);
    SendMessageA(list, CB_SETCURSEL, WPARAM(index), 0);
    SendMessageA(GetParent(list), WM_COMMAND, MAKEWPARAM(IdTypeList, CBN_SELCHANGE), LPARAM(list));
  }
  void Click(int row) { SendMessageA(d.Control(BoxId(row)), BM_CLICK, 0, 0); }
};

constexpr unsigned Bit(int r) { return 1u << r; }
constexpr unsigned All = (1u << Rows) - 1;

// A question on the way (the folder to create): Yes.
void AnswerQuestions(Driver& d) {
  if (HWND box = d.MessageBoxWith(IDYES)) PostMessageA(box, WM_COMMAND, IDYES, 0);
}

bool OnComponentsPage(Driver& d) {
  return d.Until(
      [&] {
        AnswerQuestions(d);
        return d.Control(IdTypeList) && d.Control(BoxId(French));
      },
      "the components page did not come");
}

bool WalkIt(Walk& w) {
  Driver& d = w.d;
  if (!d.WaitForText(IdText1, "This will install")) return false;
  d.Press(IdNext);
  if (!d.WaitForText(IdText1, "Setup will install")) return false;
  d.Press(IdNext);
  if (!OnComponentsPage(d)) return false;

  // The first type: full, fixed, every box disabled.
  const unsigned full = Bit(Program) | Bit(Docs) | Bit(Manual) | Bit(Samples) | Bit(Lang) | Bit(German);
  if (!w.Shows(full, 0, "of the full type")) return false;
  if (d.TextOf(IdComponentDescription) != "The program itself.") d.Fail("the first row's description is not shown");
  w.Picture("full");
  w.ChooseType(1);
  if (!w.Shows(Bit(Program), 0, "of the compact type")) return false;
  w.Picture("compact");
  // Custom: every box but the required one can be changed.
  w.ChooseType(2);
  const unsigned changeable = All & ~Bit(Program);
  if (!w.Shows(Bit(Program) | Bit(Docs) | Bit(Manual), changeable, "of the custom type")) return false;
  w.Picture("custom");
  w.Click(Samples);
  w.Click(German);
  if (!w.Shows(Bit(Program) | Bit(Docs) | Bit(Manual) | Bit(Samples) | Bit(Lang) | Bit(German), changeable,
               "with samples and German added"))
    return false;
  // The other member of the group replaces German; the required box does not give way.
  w.Click(French);
  w.Click(Program);
  const unsigned chosen = Bit(Program) | Bit(Docs) | Bit(Manual) | Bit(Samples) | Bit(Lang) | Bit(French);
  if (!w.Shows(chosen, changeable, "with French in place of German")) return false;
  w.Picture("custom-chosen");
  std::string total = d.TextOf(IdComponentsTotal);

  // Back and Next keep the choice and the type.
  d.Press(IdBack);
  if (!d.WaitForText(IdText1, "Setup will install")) return false;
  d.Press(IdNext);
  if (!OnComponentsPage(d)) return false;
  if (!w.Shows(chosen, changeable, "after Back and Next")) return false;
  if (SendMessageA(d.Control(IdTypeList), CB_GETCURSEL, 0, 0) != 2) d.Fail("the type list forgot the custom type");
  d.Press(IdNext);
  if (!d.WaitForText(IdText1, "Components:")) return false;
  std::string ready = d.TextOf(IdText1);
  for (const char* name : {"Program files", "Samples", "French"})
    if (ready.find(name) == std::string::npos) d.Fail(std::string("the ready page does not list ") + name);
  if (ready.find("German") != std::string::npos) d.Fail("the ready page lists German, which was dropped");
  w.Picture("ready");
  d.Press(IdNext);
  if (!d.WaitForText(IdText1, "Setup has finished")) return false;
  d.Press(IdNext);
  std::printf("total: %s\n", total.c_str());
  return !d.failed;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: components_wizard SETUP PICTURES [SWITCHES...]\n");
    return 2;
  }
  std::string setupPath = WindowsPath(argv[1]);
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
  Walk w{d, argv[2]};
  bool walked = WalkIt(w);
  if (!walked) {
    std::fprintf(stderr, "components_wizard: %s\n", d.log.c_str());
    TerminateProcess(pi.hProcess, 1);
  }
  WaitForSingleObject(pi.hProcess, 60000);
  DWORD code = 1;
  GetExitCodeProcess(pi.hProcess, &code);
  std::printf("setup exit code: %lu\n", code);
  CloseHandle(pi.hProcess);
  return walked && code == 0 ? 0 : 1;
}
