#include "driver.h"

#include <atomic>
#include <cstring>

#include "../support/wait.h"  // relative: the tour and the probe build this file too

namespace uitest {

namespace {
struct Search {
  DWORD process;
  HWND found;
};

std::string ClassOf(HWND w) {
  char name[64] = {};
  GetClassNameA(w, name, sizeof name);
  return name;
}

BOOL CALLBACK FindMainWindow(HWND w, LPARAM p) {
  Search* s = reinterpret_cast<Search*>(p);
  DWORD pid = 0;
  GetWindowThreadProcessId(w, &pid);
  if (pid == s->process && ClassOf(w) == "TarnelClass") {
    s->found = w;
    return FALSE;
  }
  return TRUE;
}

BOOL CALLBACK FindOwnedDialog(HWND w, LPARAM p) {
  Search* s = reinterpret_cast<Search*>(p);
  DWORD pid = 0;
  GetWindowThreadProcessId(w, &pid);
  if (pid == s->process && ClassOf(w) == "#32770" && GetWindow(w, GW_OWNER) == s->found && IsWindowVisible(w) &&
      GetDlgItem(w, 1000) == nullptr) {  // not a message box or the restart prompt
    s->found = w;
    return FALSE;
  }
  return TRUE;
}

bool IsNavigationBar(HWND w) { return GetDlgItem(w, 2) && GetDlgItem(w, 1045); }

struct BoxSearch {
  DWORD process;
  int button;
  HWND found;
};

// A message box: a top-level dialog with the button and a text, and no page controls.
BOOL CALLBACK FindMessageBox(HWND w, LPARAM p) {
  BoxSearch* s = reinterpret_cast<BoxSearch*>(p);
  DWORD pid = 0;
  GetWindowThreadProcessId(w, &pid);
  if (pid != s->process || ClassOf(w) != "#32770" || !IsWindowVisible(w) || !GetDlgItem(w, s->button) ||
      GetDlgItem(w, 1000))
    return TRUE;
  s->found = w;
  return FALSE;
}

// The longest static text of a dialog: a message box's message (not its icon).
std::string LongestStaticText(HWND dialog) {
  std::string best;
  for (HWND c = GetWindow(dialog, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
    char text[2048] = {};
    if (lstrcmpiA(ClassOf(c).c_str(), "Static") == 0 && GetWindowTextA(c, text, sizeof text) > int(best.size())) best = text;
  }
  return best;
}

// The marker Processed posts to the wizard's thread, and the last one that thread took
// from its queue, seen by a message hook on it.
UINT MarkerMessage() {
  static const UINT message = RegisterWindowMessageA("Tarnel test driver marker");
  return message;
}
std::atomic<LPARAM> MarkerTaken{0};

LRESULT CALLBACK WatchForMarker(int code, WPARAM removal, LPARAM message) {
  const MSG* m = reinterpret_cast<const MSG*>(message);
  if (code == HC_ACTION && removal == PM_REMOVE && m->message == MarkerMessage()) MarkerTaken = m->lParam;
  return CallNextHookEx(nullptr, code, removal, message);
}

// Whether a visible window of the thread, or one of its children, still has to paint.
BOOL CALLBACK NeedsPaint(HWND w, LPARAM found) {
  if (!IsWindowVisible(w) || !GetUpdateRect(w, nullptr, FALSE)) return TRUE;
  *reinterpret_cast<bool*>(found) = true;
  return FALSE;
}
BOOL CALLBACK TreeNeedsPaint(HWND w, LPARAM found) {
  if (NeedsPaint(w, found)) EnumChildWindows(w, NeedsPaint, found);
  return !*reinterpret_cast<bool*>(found);
}
bool PaintPending(DWORD thread) {
  bool found = false;
  EnumThreadWindows(thread, TreeNeedsPaint, LPARAM(&found));
  return found;
}

// How long import may take to read the X screen and write its picture.
constexpr int ImportBoundMs = 20000;

// A PNG file is whole once its last chunk, IEND, is written.
bool WholePng(const std::string& path) {
  static const unsigned char end[12] = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
  HANDLE f = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return false;
  unsigned char tail[sizeof end] = {};
  DWORD got = 0;
  LARGE_INTEGER at = {};
  at.QuadPart = -LONGLONG(sizeof end);
  bool whole = SetFilePointerEx(f, at, nullptr, FILE_END) && ReadFile(f, tail, sizeof tail, &got, nullptr) &&
               got == sizeof tail && memcmp(tail, end, sizeof end) == 0;
  CloseHandle(f);
  return whole;
}
}  // namespace

HWND Driver::Main() {
  Search s = {process, nullptr};
  EnumWindows(FindMainWindow, LPARAM(&s));
  return s.found;
}

HWND Driver::Frame() {
  HWND main = Main();
  if (!main) return nullptr;
  for (HWND c = GetWindow(main, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
    if (ClassOf(c) == "#32770") return c;
  Search s = {process, main};
  EnumWindows(FindOwnedDialog, LPARAM(&s));
  return s.found == main ? nullptr : s.found;
}

HWND Driver::NavigationBar() {
  HWND frame = Frame();
  for (HWND c = frame ? GetWindow(frame, GW_CHILD) : nullptr; c; c = GetWindow(c, GW_HWNDNEXT))
    if (IsNavigationBar(c)) return c;
  return nullptr;
}

HWND Driver::Control(int id) {
  HWND frame = Frame();
  // The page is the visible child dialog that is neither the bar nor a panel; panels
  // carry only ids 1046 and 1047, so any other id is searched on every child dialog.
  for (HWND c = frame ? GetWindow(frame, GW_CHILD) : nullptr; c; c = GetWindow(c, GW_HWNDNEXT)) {
    if (IsNavigationBar(c) || !IsWindowVisible(c)) continue;
    if (HWND control = GetDlgItem(c, id)) return control;
  }
  return nullptr;
}

std::string Driver::Text(HWND w) {
  if (!w) return "<none>";
  char text[4096] = {};
  DWORD_PTR n = 0;
  SendMessageTimeoutA(w, WM_GETTEXT, sizeof text, LPARAM(text), SMTO_ABORTIFHUNG, 5000, &n);
  return text;
}

std::string Driver::ButtonText(int id) {
  HWND bar = NavigationBar();
  return Text(bar ? GetDlgItem(bar, id) : nullptr);
}

bool Driver::ButtonEnabled(int id) {
  HWND bar = NavigationBar();
  HWND b = bar ? GetDlgItem(bar, id) : nullptr;
  return b && IsWindowEnabled(b);
}

bool Driver::Until(const std::function<bool()>& holds, const std::string& what) {
  if (testsupport::WaitUntil(holds, timeoutMs)) return true;
  Fail(what);
  return false;
}

bool Driver::WaitFor(bool (*test)(Driver&)) { return Until([&] { return test(*this); }, "condition not reached"); }

bool Driver::WaitForText(int id, const std::string& piece) {
  if (testsupport::WaitUntil([&] { return Text(Control(id)).find(piece) != std::string::npos; }, timeoutMs))
    return true;
  Fail("no text \"" + piece + "\" in control " + std::to_string(id) + ", it shows \"" + Text(Control(id)) + "\"");
  return false;
}

bool Driver::Processed() {
  static LPARAM lastMarker = 0;
  HWND main = Main();
  DWORD thread = main ? GetWindowThreadProcessId(main, nullptr) : 0;
  // A hook on a thread of this process needs no library to hold it.
  HHOOK hook = thread && process == GetCurrentProcessId()
                   ? SetWindowsHookExA(WH_GETMESSAGE, WatchForMarker, nullptr, thread) : nullptr;
  if (!hook) {
    Fail("no wizard thread of this process to watch");
    return false;
  }
  const LPARAM marker = ++lastMarker;
  bool taken = PostThreadMessageA(thread, MarkerMessage(), 0, marker) &&
               Until([&] { return MarkerTaken == marker; }, "the wizard's thread did not take up its messages");
  UnhookWindowsHookEx(hook);
  return taken;
}

void Driver::Press(int id) {
  HWND bar = NavigationBar();
  HWND b = bar ? GetDlgItem(bar, id) : nullptr;
  if (!b) return Fail("no navigation button " + std::to_string(id));
  PostMessageA(b, BM_CLICK, 0, 0);
}

void Driver::PressOnPage(int id) {
  HWND c = Control(id);
  if (!c) return Fail("no page control " + std::to_string(id));
  PostMessageA(c, BM_CLICK, 0, 0);
}

void Driver::Key(WPARAM key) {
  HWND frame = Frame();
  if (!frame) return Fail("no frame");
  DWORD thread = GetWindowThreadProcessId(frame, nullptr);
  GUITHREADINFO info = {sizeof info};
  HWND target = GetGUIThreadInfo(thread, &info) && info.hwndFocus ? info.hwndFocus : frame;
  PostMessageA(target, WM_KEYDOWN, key, 1);
  PostMessageA(target, WM_KEYUP, key, 0xC0000001);
}

void Driver::Mnemonic(char letter) {
  HWND target = Focused() ? Focused() : Frame();
  if (!target) return Fail("no frame");
  PostMessageA(target, WM_SYSCHAR, WPARAM(letter), 0x20000001);  // bit 29: Alt is down
}

HWND Driver::Focused() {
  HWND frame = Frame();
  if (!frame) return nullptr;
  GUITHREADINFO info = {sizeof info};
  return GetGUIThreadInfo(GetWindowThreadProcessId(frame, nullptr), &info) ? info.hwndFocus : nullptr;
}

HWND Driver::MessageBoxWith(int button) {
  BoxSearch s = {process, button, nullptr};
  EnumWindows(FindMessageBox, LPARAM(&s));
  return s.found;
}

std::string Driver::AnswerMessageBox(int button) {
  HWND box = nullptr;
  if (!Until([&] { return (box = MessageBoxWith(button)) != nullptr; },
             "no message box with button " + std::to_string(button)))
    return "<none>";
  std::string text = LongestStaticText(box);
  PostMessageA(GetDlgItem(box, button), BM_CLICK, 0, 0);
  // Gone before the next box is looked for.
  Until([&] { return !IsWindow(box) || !IsWindowVisible(box); }, "the message box \"" + text + "\" stays up");
  return text;
}

bool Driver::Painted() {
  HWND main = Main();
  DWORD thread = main ? GetWindowThreadProcessId(main, nullptr) : 0;
  return Until([&] { return thread && !PaintPending(thread); }, "the wizard's windows do not finish painting");
}

void Driver::Close() {
  HWND frame = Frame();
  if (!frame) return Fail("no frame");
  PostMessageA(frame, WM_SYSCOMMAND, SC_CLOSE, 0);
}

bool Driver::Screenshot(const std::string& pngPath, bool wholeScreen) {
  // Wine starts Unix programs too: ImageMagick reads the X screen the windows are on.
  std::string windowsName = "Z:" + pngPath;
  for (char& ch : windowsName)
    if (ch == '/') ch = '\\';
  DeleteFileA(windowsName.c_str());
  std::string command = "/usr/bin/import -window root ";
  RECT r;
  if (!wholeScreen && Main() && GetWindowRect(Main(), &r)) {
    char crop[64];
    wsprintfA(crop, "-crop %dx%d+%d+%d +repage ", int(r.right - r.left), int(r.bottom - r.top), int(r.left), int(r.top));
    command += crop;
  }
  command += pngPath;
  STARTUPINFOA si = {sizeof si};
  PROCESS_INFORMATION pi = {};
  std::string line = command;
  if (!CreateProcessA(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
    Fail("cannot start import");
    return false;
  }
  // A Unix process cannot be waited for: the picture is done when its file is a whole PNG.
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  if (testsupport::WaitUntil([&] { return WholePng(windowsName); }, ImportBoundMs)) return true;
  Fail("no screenshot " + pngPath);
  return false;
}

void Driver::Fail(const std::string& why) {
  failed = true;
  log += why + "\n";
}

}  // namespace uitest
