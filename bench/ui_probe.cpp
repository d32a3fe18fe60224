// The wizard's responsiveness while files are installed: starts a setup program, walks
// its wizard to the installing page with the window driver, and while the installation
// runs sends the frame a message every 5 ms (WM_NULL and WM_GETTEXT in turn), timing
// each reply. The same probe on the idle page before the installing page is the floor:
// what a reply costs when the wizard waits for input.
//
//     ui_probe.exe SETUP.EXE REPORT.TXT [idle seconds, default 3] [interval ms, default 5]
//
// A long interval (1000) leaves the installation almost alone: its length is then the
// installation's own, without the cost of answering the probe.
//
// Prints count, median, 99th percentile and worst reply time of each phase, to the
// console and to REPORT.TXT (a program run in a Wine virtual desktop has no console
// the caller can read). Exit code 0 when the setup ran to its finished page and ended
// with 0.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "driver.h"
#include "format/look.h"

namespace {

using uitest::Driver;

int ProbeIntervalMs = 5;
constexpr UINT ReplyTimeoutMs = 10000;
constexpr double GoalMs = 50;

double Now() {
  static LARGE_INTEGER frequency = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return f;
  }();
  LARGE_INTEGER t;
  QueryPerformanceCounter(&t);
  return double(t.QuadPart) * 1000.0 / double(frequency.QuadPart);
}

struct Sample {
  double at;     // ms since the phase began
  double reply;  // ms
};

struct Phase {
  std::string name;
  std::vector<Sample> samples;
  int timeouts = 0;
  double lengthMs = 0;
};

// One message to the frame, timed; false when the frame is gone.
bool Probe(HWND frame, bool getText, Phase& phase, double start) {
  char text[256];
  DWORD_PTR result = 0;
  double t0 = Now();
  LRESULT ok = getText ? SendMessageTimeoutA(frame, WM_GETTEXT, sizeof text, LPARAM(text), SMTO_NORMAL,
                                             ReplyTimeoutMs, &result)
                       : SendMessageTimeoutA(frame, WM_NULL, 0, 0, SMTO_NORMAL, ReplyTimeoutMs, &result);
  double t1 = Now();
  if (!ok) {
    if (!IsWindow(frame)) return false;
    phase.timeouts++;
  }
  phase.samples.push_back({t0 - start, t1 - t0});
  return true;
}

// Probes every ProbeIntervalMs until done() says the phase is over.
template <typename Done>
void RunPhase(Driver& d, Phase& phase, Done done) {
  HWND frame = d.Frame();
  double start = Now(), next = start;
  bool getText = false;
  while (frame && !done()) {
    if (!Probe(frame, getText, phase, start)) break;
    getText = !getText;
    next += ProbeIntervalMs;
    if (next < Now()) next = Now();  // a late reply: the next probe goes at once, the pace starts again
    // A long pace still sees the end of the phase within 5 ms.
    for (double wait; (wait = next - Now()) > 0 && !done();) Sleep(DWORD(wait < 5 ? wait : 5));
  }
  phase.lengthMs = Now() - start;
}

double Percentile(std::vector<double> sorted, double p) {
  if (sorted.empty()) return 0;
  size_t i = size_t(p * double(sorted.size() - 1) + 0.5);
  return sorted[std::min(i, sorted.size() - 1)];
}

std::string Describe(const Phase& phase) {
  std::vector<double> replies;
  const Sample* worst = nullptr;
  int over = 0;
  for (const Sample& s : phase.samples) {
    replies.push_back(s.reply);
    if (!worst || s.reply > worst->reply) worst = &s;
    over += s.reply > GoalMs;
  }
  std::sort(replies.begin(), replies.end());
  char line[512];
  snprintf(line, sizeof line,
           "%-10s %6.2f s: count %zu, median %.3f ms, p99 %.3f ms, worst %.3f ms (at %.2f s), over %.0f ms %d, "
           "timeouts %d\n",
           phase.name.c_str(), phase.lengthMs / 1000, replies.size(), Percentile(replies, 0.5),
           Percentile(replies, 0.99), worst ? worst->reply : 0.0, worst ? worst->at / 1000 : 0.0, GoalMs, over,
           phase.timeouts);
  std::string text = line;
  // The five longest waits and when they began: a stall at the end of the file is
  // another matter than stalls all through its decoding.
  std::vector<Sample> longest = phase.samples;
  std::sort(longest.begin(), longest.end(), [](const Sample& a, const Sample& b) { return a.reply > b.reply; });
  if (longest.size() > 5) longest.resize(5);
  if (!longest.empty()) {
    text += "           longest:";
    for (const Sample& s : longest) {
      snprintf(line, sizeof line, " %.1f ms at %.2f s,", s.reply, s.at / 1000);
      text += line;
    }
    text.back() = '\n';
  }
  return text;
}

// The page shown now: the parent of one of its controls (the installing page may show
// no text but the progress).
HWND CurrentPage(Driver& d) {
  for (int id : {IdText0, IdText1, IdProgressBar})
    if (HWND control = d.Control(id)) return GetParent(control);
  return nullptr;
}

// A question of the setup (a message box with Yes, such as "create the folder?") is
// answered Yes and noted; one look, no waiting.
void AnswerQuestion(Driver& d, std::string& notes) {
  Driver glance(d.process);
  glance.timeoutMs = 1;
  std::string text = glance.AnswerMessageBox(IDYES);
  if (!glance.failed) notes += "answered Yes: " + text + "\n";
}

// Presses Next and waits for another page to be shown, answering questions on the way.
bool NextPage(Driver& d, std::string& notes) {
  for (int i = 0; i < 500 && !d.ButtonEnabled(IdNext); ++i) Sleep(10);
  HWND before = CurrentPage(d);
  d.Press(IdNext);
  for (int i = 0; i < 1000; ++i, Sleep(10)) {
    AnswerQuestion(d, notes);
    HWND page = CurrentPage(d);
    if (page && page != before && !IsWindow(before)) return true;
  }
  d.Fail("the page did not change after Next");
  return false;
}

bool OnInstallingPage(Driver& d) { return d.Control(IdProgressBar) != nullptr; }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: ui_probe SETUP.EXE REPORT.TXT [idle seconds] [interval ms]\n");
    return 2;
  }
  double idleMs = argc > 3 ? atof(argv[3]) * 1000 : 3000;
  if (argc > 4 && atoi(argv[4]) > 0) ProbeIntervalMs = atoi(argv[4]);
  std::string command = std::string("\"") + argv[1] + "\" /H";
  STARTUPINFOA si = {sizeof si};
  PROCESS_INFORMATION pi = {};
  if (!CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
    fprintf(stderr, "ui_probe: cannot start %s\n", argv[1]);
    return 2;
  }
  CloseHandle(pi.hThread);
  Driver d(pi.dwProcessId);

  std::string report;
  Phase idle{"idle page"}, installing{"installing"};
  bool walked = d.WaitFor([](Driver& dr) { return dr.NavigationBar() != nullptr && CurrentPage(dr) != nullptr; });
  if (walked) {
    // The floor: the first page, the wizard waiting for input.
    double until = Now() + idleMs;
    RunPhase(d, idle, [&] { return Now() >= until; });
    // On through the pages up to the installing page (at most ten).
    for (int i = 0; i < 10 && walked && !OnInstallingPage(d); ++i) walked = NextPage(d, report);
    walked = walked && OnInstallingPage(d);
  }
  if (walked) {
    RunPhase(d, installing, [&] { return !OnInstallingPage(d); });
    // The finished page: Next ends the setup.
    d.WaitFor([](Driver& dr) { return dr.ButtonEnabled(IdNext); });
    report += "finished page: " + d.Text(d.Control(IdText0)) + "\n";
    d.Press(IdNext);
  } else {
    d.Fail("the wizard did not reach the installing page");
  }
  DWORD exitCode = 0;
  if (WaitForSingleObject(pi.hProcess, 30000) != WAIT_OBJECT_0) {
    d.Fail("the setup did not end");
    TerminateProcess(pi.hProcess, 1);
  }
  GetExitCodeProcess(pi.hProcess, &exitCode);
  CloseHandle(pi.hProcess);

  report = Describe(idle) + Describe(installing) + report;
  char line[64];
  snprintf(line, sizeof line, "setup exit code %ld\n", long(exitCode));
  report += line;
  if (d.failed) report += "driver: " + d.log;
  fputs(report.c_str(), stdout);
  if (FILE* f = fopen(argv[2], "w")) {
    fputs(report.c_str(), f);
    fclose(f);
  }
  return d.failed || exitCode != 0 ? 1 : 0;
}
