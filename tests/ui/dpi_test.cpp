// The wizard at the screen's scale, in high contrast and without a mouse, on Wine's real
// windows. run_at_dpi.sh runs this program in a prefix whose display DPI is set as the
// display settings set it (HKCU\Control Panel\Desktop LogPixels) and names that DPI in
// TARNEL_TEST_DPI; the program carries the setup's manifest, so it is DPI-aware as the
// setup is. Pictures of every page go to the build folder.
#include <windows.h>
#include <richedit.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "archive/state.h"
#include "common/state.h"
#include "driver.h"
#include "engine/state.h"
#include "integration/state.h"
#include "look_fixture.h"
#include "platform/hooks.h"
#include "platform/state.h"
#include "scripted_engine.h"
#include "support/testsupport.h"
#include "support/wait.h"
#include "ui/geometry.h"
#include "ui/markup.h"
#include "ui/state.h"
#include "ui/wizard.h"
#include "writer/writer.h"

namespace {

using uitest::Driver;
using uitest::Engine;

uint32_t PrefixDpi() {
  const char* named = getenv("TARNEL_TEST_DPI");
  return named && atoi(named) > 0 ? uint32_t(atoi(named)) : BaseDpi;
}

std::deque<int> Answers;
int Answer(const char*, uint32_t style) {
  if ((style & 0xF) != MB_YESNO) return IDOK;
  if (Answers.empty()) return IDYES;
  int a = Answers.front();
  Answers.pop_front();
  return a;
}

std::string Screen(const std::string& name) {
  CreateDirectoryA("screens", nullptr);
  return std::string(SCREENS_DIR) + "/" + name + ".png";
}

// A window's rectangle in its parent's client area.
RECT PlaceOf(HWND window) {
  RECT r = {};
  GetWindowRect(window, &r);
  MapWindowPoints(nullptr, GetParent(window), reinterpret_cast<POINT*>(&r), 2);
  return r;
}

bool Near(int32_t a, int32_t b) { return a - b <= 1 && b - a <= 1; }

// The window sits where the layout box puts it at dpi, within a pixel; a label that
// grew to show its text may end further right and lower.
void ExpectAt(HWND window, const Box& base, uint32_t dpi, const std::string& what, bool mayGrow = false) {
  ASSERT_TRUE(window) << what;
  RECT r = PlaceOf(window);
  Box e = ScaleBox(base, dpi);
  EXPECT_TRUE(Near(r.left, e.left) && Near(r.top, e.top)) << what << " at " << dpi << ": " << r.left << "," << r.top
                                                          << " for " << e.left << "," << e.top;
  bool ends = mayGrow ? r.right >= e.right - 1 && r.bottom >= e.bottom - 1 : Near(r.right, e.right) && Near(r.bottom, e.bottom);
  EXPECT_TRUE(ends) << what << " at " << dpi << ": ends " << r.right << "," << r.bottom << " for " << e.right << ","
                    << e.bottom;
}

bool IsLabel(const uitest::Control& c) { return c.kind == ControlStatic || c.kind == ControlCheckBox || c.kind == ControlRadioButton; }

void ExpectControls(HWND parent, const std::vector<uitest::Control>& rows, const uitest::Setup& s, uint32_t dpi,
                    const std::string& where) {
  for (const uitest::Control& c : rows) {
    HWND control = GetDlgItem(parent, c.id);
    if (control && !IsWindowVisible(control)) continue;
    ControlEntry row = {c.kind, c.id, c.style, c.exStyle, c.flags, c.left, c.top, c.right, c.bottom};
    ExpectAt(control, ControlBaseBox(row, s.width, s.height, s.navHeight), dpi, where + " control " + std::to_string(c.id),
             IsLabel(c));
  }
}

// The frame, its panels, the page and every control of the current page against the
// look scaled to dpi.
void ExpectLaidOut(Driver& d, const uitest::Setup& s, uint32_t dpi) {
  const int32_t w = s.width, h = s.height, n = s.navHeight;
  RECT client;
  GetClientRect(d.Main(), &client);
  EXPECT_TRUE(Near(client.right, ScaleLength(w, dpi)) && Near(client.bottom, ScaleLength(h, dpi)))
      << "main window client " << client.right << " x " << client.bottom << " at " << dpi;
  ExpectAt(d.Frame(), {0, 0, w, h}, dpi, "frame");
  ExpectAt(d.NavigationBar(), {0, h - n, w, h}, dpi, "navigation bar");
  ExpectControls(d.NavigationBar(), s.nav, s, dpi, "navigation bar");
  const uitest::Look& look = *s.looks[CurrentPageType];
  int32_t side = look.look.sideWidth, header = look.look.headerHeight;
  if (side) ExpectAt(SidePanel, {0, 0, side, h - n}, dpi, "side panel");
  if (header) {
    ExpectAt(HeaderPanel, {side, 0, w, header}, dpi, "header panel");
    ExpectControls(HeaderPanel, look.header, s, dpi, "header");
  }
  ExpectAt(PageDialog, {side, header, w, h - n}, dpi, "page " + std::to_string(CurrentPageType));
  ExpectControls(PageDialog, look.page, s, dpi, "page " + std::to_string(CurrentPageType));
  LOGFONTA font = {};
  GetObjectA(DialogFont, sizeof font, &font);
  EXPECT_EQ(font.lfHeight, ScaleFontHeight(s.fontHeight, dpi)) << "dialog font at " << dpi;
}

// Every text of the page's labels fits inside its control, and no label covers another
// control: nothing is clipped.
void ExpectLabelsWhole(HWND page) {
  for (HWND c = GetWindow(page, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
    char cls[16], text[512];
    if (!IsWindowVisible(c) || !GetClassNameA(c, cls, sizeof cls) || !GetWindowTextA(c, text, sizeof text)) continue;
    bool button = lstrcmpiA(cls, "BUTTON") == 0;
    if (lstrcmpiA(cls, "STATIC") != 0 && !button) continue;
    LONG style = GetWindowLongA(c, GWL_STYLE);
    if (button && (style & BS_TYPEMASK) != BS_AUTORADIOBUTTON && (style & BS_TYPEMASK) != BS_AUTOCHECKBOX) continue;
    RECT box;
    GetClientRect(c, &box);
    int mark = button ? GetSystemMetrics(SM_CXMENUCHECK) : 0;
    HDC dc = GetDC(c);
    HGDIOBJ old = SelectObject(dc, HGDIOBJ(SendMessageA(c, WM_GETFONT, 0, 0)));
    RECT need = {0, 0, box.right - mark, 0};
    DrawTextA(dc, text, -1, &need, DT_CALCRECT | DT_WORDBREAK);
    SelectObject(dc, old);
    ReleaseDC(c, dc);
    EXPECT_LE(need.bottom, box.bottom) << "\"" << text << "\" needs " << need.bottom << " rows, has " << box.bottom;
    EXPECT_LE(need.right, box.right - mark) << "\"" << text << "\" is wider than its control";
    RECT mine = PlaceOf(c), both;
    for (HWND o = GetWindow(page, GW_CHILD); o; o = GetWindow(o, GW_HWNDNEXT)) {
      RECT theirs = PlaceOf(o);
      if (o != c && IsWindowVisible(o))
        EXPECT_FALSE(IntersectRect(&both, &mine, &theirs)) << "\"" << text << "\" covers control " << GetDlgCtrlID(o);
    }
  }
}

class Scale : public ::testing::Test {
 protected:
  testsupport::WorkBuffers buffers;
  uitest::Loaded loaded;
  uitest::Setup look = uitest::DefaultLook();
  uitest::Language texts = uitest::DefaultTexts();
  uint32_t dpi = PrefixDpi();

  static void SetUpTestSuite() {
    ProgramInstance = GetModuleHandleA(nullptr);
    RichEdit20Available = LoadLibraryA("RICHED20.DLL") != nullptr;
    ScreenWidth = GetSystemMetrics(SM_CXSCREEN);
    ScreenHeight = GetSystemMetrics(SM_CYSCREEN);
    ASSERT_TRUE(RegisterMainWindowClass());
  }

  void SetUp() override {
    uitest::ResetEngine();
    Answers.clear();
    Hooks.showMessage = Answer;
    HighContrast = false;
    strcpy(InstallDir, "C:\\Apps\\Demo\\");
    std::vector<uitest::Bytes> images = {
        uitest::PackedDibOfFile("Z:\\usr\\share\\nsis\\Contrib\\Graphics\\Wizard\\win.bmp"),
        uitest::PackedDibOfFile("Z:\\usr\\share\\nsis\\Contrib\\Graphics\\Header\\win.bmp")};
    loaded.imageTable = uitest::BuildImageTable(images);
  }
  void TearDown() override { HighContrast = false; }

  void Run(const std::function<void(Driver&)>& script) {
    loaded.setupInfo = uitest::BuildSetupInfo(look);
    loaded.language = uitest::BuildLanguage(texts);
    uitest::Install(loaded);
    PageSequenceIndex = 0;
    PageResult = 0;
    UserCancelled = false;
    InstallResult = 0;
    RunAtEnd = true;
    InstallInProgress = false;
    ASSERT_EQ(CreateMainWindow(), 1);
    DWORD gui = GetCurrentThreadId();
    std::atomic<bool> done{false};
    Driver driver(GetCurrentProcessId());
    std::thread thread([&] {
      script(driver);
      if (!testsupport::WaitUntil([&] { return done.load(); }, driver.timeoutMs)) {
        driver.Fail("the wizard did not end");
        PostThreadMessageA(gui, WM_QUIT, 0, 0);
      }
    });
    RunWizard();
    done = true;
    thread.join();
    DestroyWindow(HWND(MainWindow));
    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) DispatchMessageA(&msg);
    MainWindow = FrameDialog = nullptr;
    ClearLinkRegistry();
    EXPECT_FALSE(driver.failed) << driver.log;
  }
};

// The prefix's DPI reaches the program (the manifest makes it aware of it) and every
// page is laid out at that scale; a picture of each.
TEST_F(Scale, EveryPageIsLaidOutAtTheScreensScale) {
  Engine.steps = 3;
  std::string at = "dpi" + std::to_string(dpi) + "-";
  Run([&](Driver& d) {
    struct Stop { const char* piece; int id; const char* name; };
    const Stop stops[] = {
        {"This will install", 1001, "welcome"},      {"What is new", 1000, "information"},
        {"END USER LICENSE", 1001, "agreement"},     {"2048 MB", IdSpaceFree, "destination"},
        {"C:\\Apps\\Demo", 1001, "ready"},           {"Setup has finished", 1001, "finished"},
    };
    for (const Stop& s : stops) {
      if (!d.WaitForText(s.id, s.piece)) return;
      d.Processed();
      EXPECT_EQ(WindowDpi(d.Main()), dpi) << "the window's DPI is the prefix's";
      ExpectLaidOut(d, look, dpi);
      ExpectLabelsWhole(PageDialog);
      d.Painted();
      d.Screenshot(Screen(at + s.name));
      if (std::string(s.name) == "agreement") {
        d.PressOnPage(IdAccept);
        d.Until([&] { return d.ButtonEnabled(IdNext); }, "Next enabled once accepted");
      }
      d.Press(IdNext);
    }
  });
  EXPECT_EQ(Engine.completed, 1);
}

// A move to a screen of another scale lays the wizard out again at the new DPI, the font
// with it.
TEST_F(Scale, MovingToAnotherScaleLaysTheWizardOutAgain) {
  const uint32_t other = dpi == BaseDpi ? 144 : BaseDpi;
  texts.sequence = {3};
  Run([&](Driver& d) {
    if (!d.WaitForText(IdSpaceFree, "2048 MB")) return;
    RECT now;
    GetWindowRect(d.Main(), &now);
    RECT suggested = {now.left, now.top, now.left + RescaleLength(now.right - now.left, dpi, other),
                      now.top + RescaleLength(now.bottom - now.top, dpi, other)};
    SendMessageA(d.Main(), DpiChangedMessage, MAKEWPARAM(other, other), LPARAM(&suggested));
    d.Processed();
    EXPECT_EQ(WizardDpi, other);
    ExpectLaidOut(d, look, other);
    d.Painted();
    d.Screenshot(Screen("dpi" + std::to_string(dpi) + "-moved-to-" + std::to_string(other)));
    d.Press(IdCancel);
  });
}

// Labels whose text does not fit their box at a scale grow into the free room beside
// them, then wrap onto more lines below: a static text and a radio button.
TEST_F(Scale, LabelsThatDoNotFitGrowOrWrap) {
  texts.sequence = {2, 3};
  (*texts.groups[2])[5] = "I &do not accept the agreement and would like Setup to end now, leaving this computer as it is";
  (*texts.groups[3])[6] = "Space required on the drive that holds the folder:";
  // The figure moves below its label: the label has the width of the page to grow into.
  for (uitest::Control& c : look.looks[PageDestination]->page)
    if (c.id == IdSpaceRequired) c.top += 40, c.bottom += 40;
  Run([&](Driver& d) {
    if (!d.WaitForText(1001, "END USER LICENSE")) return;
    d.Processed();
    ExpectLabelsWhole(PageDialog);
    EXPECT_TRUE(GetWindowLongA(d.Control(IdDecline), GWL_STYLE) & BS_MULTILINE) << "the long radio button wraps";
    d.PressOnPage(IdAccept);
    d.Until([&] { return d.ButtonEnabled(IdNext); }, "Next enabled once accepted");
    d.Press(IdNext);
    if (!d.WaitForText(IdSpaceFree, "2048 MB")) return;
    d.Processed();
    ExpectLabelsWhole(PageDialog);
    RECT r = PlaceOf(d.Control(IdSpaceRequiredLabel));
    EXPECT_GT(r.right, ScaleLength(230, dpi) + 1) << "the long label is wider than its box";
    EXPECT_EQ(r.bottom - r.top, ScaleLength(18, dpi)) << "and stays on its line";
    d.Painted();
    d.Screenshot(Screen("dpi" + std::to_string(dpi) + "-long-labels"));
    d.Press(IdCancel);
  });
}

// The bottom of a rich text's last line, in its client coordinates: where its last
// character is, and the height of a line before it.
LONG TextBottom(HWND rich) {
  LONG lines = LONG(SendMessageA(rich, EM_GETLINECOUNT, 0, 0));
  auto lineTop = [&](LONG line) {
    POINTL p = {0, 0};
    SendMessageA(rich, EM_POSFROMCHAR, WPARAM(&p), SendMessageA(rich, EM_LINEINDEX, WPARAM(line), 0));
    return p.y;
  };
  return lines < 2 ? 0 : lineTop(lines - 1) + (lineTop(lines - 1) - lineTop(lines - 2));
}

// Rich text labels whose lines do not fit grow taller at every scale: a longer text moves
// the controls below it down while the page has room; one longer than the page scrolls.
TEST_F(Scale, RichTextLabelsGrowTallerForTheirLines) {
  texts.sequence = {0, 3};
  std::string longer;
  for (int i = 0; i < 3; ++i) longer += "Setup keeps every file of yours that it replaces until the installation has succeeded. ";
  (*texts.groups[0])[4] = longer;
  (*texts.groups[0])[5] = "The last text of the page.";
  std::string longest;
  for (int i = 0; i < 40; ++i) longest += "A folder of its own for every program keeps the computer tidy. ";
  (*texts.groups[3])[4] = longest;
  Run([&](Driver& d) {
    if (!d.WaitForText(1001, "This will install")) return;
    d.Processed();
    HWND grown = d.Control(IdText2), below = d.Control(IdText3);
    RECT client, g = PlaceOf(grown), b = PlaceOf(below);
    GetClientRect(grown, &client);
    EXPECT_GT(g.bottom - g.top, ScaleLength(220 - 176, dpi) + 1) << "the long text's box grew";
    EXPECT_LE(TextBottom(grown), client.bottom) << "its last line is inside it";
    EXPECT_GE(b.top, g.bottom) << "the text below moved down, not covered";
    EXPECT_LE(b.bottom, PlaceOf(PageDialog).bottom - PlaceOf(PageDialog).top) << "and stays on the page";
    EXPECT_FALSE(GetWindowLongA(grown, GWL_STYLE) & WS_VSCROLL);
    d.Painted();
    d.Screenshot(Screen("dpi" + std::to_string(dpi) + "-rich-text-grown"));
    d.Press(IdNext);
    if (!d.WaitForText(IdSpaceFree, "2048 MB")) return;
    d.Processed();
    HWND scrolled = d.Control(IdText2);
    RECT s = PlaceOf(scrolled);
    EXPECT_TRUE(GetWindowLongA(scrolled, GWL_STYLE) & WS_VSCROLL) << "a text longer than the page scrolls";
    EXPECT_TRUE(IsWindowEnabled(scrolled)) << "and takes the wheel and the keys";
    EXPECT_LE(s.bottom, PlaceOf(d.Control(IdText3)).top) << "without covering the text below";
    ExpectLabelsWhole(PageDialog);
    d.Painted();
    d.Screenshot(Screen("dpi" + std::to_string(dpi) + "-rich-text-scrolls"));
    d.Press(IdCancel);
  });
}

// High contrast: the look's colours and pictures give way to the system's colours (here
// a white-on-black scheme), so that every text stays readable.
TEST_F(Scale, HighContrastDrawsWithSystemColoursAndNoPictures) {
  const int elements[] = {COLOR_BTNFACE, COLOR_BTNTEXT, COLOR_WINDOW, COLOR_WINDOWTEXT, COLOR_WINDOWFRAME};
  const COLORREF scheme[] = {RGB(0, 0, 0), RGB(255, 255, 255), RGB(0, 0, 0), RGB(255, 255, 255), RGB(255, 255, 255)};
  COLORREF saved[5];
  for (int i = 0; i < 5; ++i) saved[i] = GetSysColor(elements[i]);
  ASSERT_TRUE(SetSysColors(5, elements, scheme));
  HighContrast = true;
  texts.sequence = {0, 3};
  std::string at = "dpi" + std::to_string(dpi) + "-contrast-";
  Run([&](Driver& d) {
    if (!d.WaitForText(1001, "This will install")) return;
    d.Processed();
    d.Painted();
    // The side panel had a blue-grey picture on white; the page was white.
    auto pixel = [](HWND w, int x, int y) {
      HDC dc = GetDC(w);
      COLORREF c = GetPixel(dc, x, y);
      ReleaseDC(w, dc);
      return c;
    };
    EXPECT_EQ(pixel(SidePanel, 40, 100), RGB(0, 0, 0)) << "side panel: no picture";
    EXPECT_EQ(pixel(PageDialog, 4, 4), RGB(0, 0, 0)) << "page: the system's face colour";
    d.Screenshot(Screen(at + "welcome"));
    d.Press(IdNext);
    if (!d.WaitForText(IdSpaceFree, "2048 MB")) return;
    d.Processed();
    d.Painted();
    EXPECT_EQ(pixel(HeaderPanel, 4, 4), RGB(0, 0, 0)) << "header: the system's face colour, not white";
    d.Screenshot(Screen(at + "destination"));
    d.Press(IdCancel);
  });
  SetSysColors(5, elements, saved);
}

// The system's high-contrast setting as this program sees it. Wine keeps none (it reports
// the setting off and refuses to set it), so the program's own SystemParametersInfoA
// import is pointed at a stand-in that answers SPI_GETHIGHCONTRAST from here and passes
// every other call on: the wizard reads the setting through the call it makes on Windows.
using SystemParametersProc = BOOL(WINAPI*)(UINT, UINT, PVOID, UINT);
extern "C" SystemParametersProc SystemParametersImport __asm__("__imp__SystemParametersInfoA@16");
SystemParametersProc RealSystemParameters;
std::atomic<bool> ContrastOn{false};

BOOL WINAPI ContrastSystemParameters(UINT action, UINT size, PVOID value, UINT update) {
  if (action != SPI_GETHIGHCONTRAST) return RealSystemParameters(action, size, value, update);
  auto* contrast = static_cast<HIGHCONTRASTA*>(value);
  if (!contrast || contrast->cbSize != sizeof *contrast) return FALSE;
  contrast->dwFlags = ContrastOn ? HCF_HIGHCONTRASTON | HCF_AVAILABLE : HCF_AVAILABLE;
  contrast->lpszDefaultScheme = nullptr;
  return TRUE;
}

void PointImportAt(SystemParametersProc proc) {
  DWORD old;
  VirtualProtect(&SystemParametersImport, sizeof SystemParametersImport, PAGE_READWRITE, &old);
  SystemParametersImport = proc;
  VirtualProtect(&SystemParametersImport, sizeof SystemParametersImport, old, &old);
}

// The setting turned on, off and on again while the wizard shows a page, as Windows tells
// its windows: the system colours changed (SetSysColors) and WM_SETTINGCHANGE for the
// setting. Each time the page, its rich texts, the side panel and the header follow.
TEST_F(Scale, HighContrastFollowsTheSystemWhileRunning) {
  const int elements[] = {COLOR_BTNFACE, COLOR_BTNTEXT, COLOR_WINDOW, COLOR_WINDOWTEXT, COLOR_WINDOWFRAME};
  const COLORREF scheme[] = {RGB(0, 0, 0), RGB(255, 255, 255), RGB(0, 0, 0), RGB(255, 255, 255), RGB(255, 255, 255)};
  COLORREF saved[5];
  for (int i = 0; i < 5; ++i) saved[i] = GetSysColor(elements[i]);
  RealSystemParameters = SystemParametersImport;
  ASSERT_NE(RealSystemParameters, &ContrastSystemParameters);
  PointImportAt(ContrastSystemParameters);
  ContrastOn = false;
  EXPECT_FALSE(ReadHighContrast());
  texts.sequence = {0, 3};
  (*texts.groups[0])[4] = "<red>Red words</red> and plain ones.";
  std::string at = "dpi" + std::to_string(dpi) + "-contrast-follows-";
  Run([&](Driver& d) {
    auto pixel = [](HWND w, int x, int y) {
      HDC dc = GetDC(w);
      COLORREF c = GetPixel(dc, x, y);
      ReleaseDC(w, dc);
      return c;
    };
    // The first character's colour in a rich text: its own, or 0xFFFFFFFF for the system's.
    auto firstColour = [](HWND rich) {
      CHARRANGE one = {0, 1};
      SendMessageA(rich, EM_EXSETSEL, 0, LPARAM(&one));
      CHARFORMATA f = {};
      f.cbSize = sizeof f;
      SendMessageA(rich, EM_GETCHARFORMAT, SCF_SELECTION, LPARAM(&f));
      SendMessageA(rich, EM_SETSEL, WPARAM(-1), 0);
      return (f.dwEffects & CFE_AUTOCOLOR) ? 0xFFFFFFFFu : uint32_t(f.crTextColor);
    };
    auto labelBackground = [&](HWND rich) {
      RECT c;
      GetClientRect(rich, &c);
      return pixel(rich, c.right - 3, c.bottom - 3);
    };
    auto turn = [&](bool on) {
      ContrastOn = on;
      ASSERT_TRUE(SetSysColors(5, elements, on ? scheme : saved));
      SendMessageA(d.Main(), WM_SETTINGCHANGE, SPI_SETHIGHCONTRAST, LPARAM("HighContrast"));
      d.Processed();
      d.Painted();
    };
    const COLORREF white = RGB(255, 255, 255), black = RGB(0, 0, 0);
    // Welcome: a white page and white labels beside a picture; a word in red.
    auto expectWelcome = [&](bool on, const std::string& when) {
      HWND red = d.Control(IdText2), label = d.Control(IdText1);
      EXPECT_EQ(HighContrast, on) << when;
      EXPECT_EQ(pixel(PageDialog, 4, 4), on ? black : white) << when << ": the page";
      EXPECT_EQ(labelBackground(label), on ? black : white) << when << ": a rich text label's background";
      EXPECT_EQ(firstColour(red), on ? 0xFFFFFFFFu : uint32_t(RGB(255, 0, 0))) << when << ": the red word";
      // Down the side panel's picture (blue shapes on dark blue): black in high contrast.
      int coloured = 0;
      for (int y = 0; y < ScaleLength(300, dpi); y += 4) coloured += pixel(SidePanel, ScaleLength(60, dpi), y) != black;
      if (on) {
        EXPECT_EQ(coloured, 0) << when << ": the side panel without its picture";
      } else {
        EXPECT_GT(coloured, 0) << when << ": the side panel's picture";
      }
    };
    if (!d.WaitForText(1001, "This will install")) return;
    d.Processed();
    d.Painted();
    expectWelcome(false, "at first");
    turn(true);
    expectWelcome(true, "turned on");
    d.Screenshot(Screen(at + "on"));
    turn(false);
    expectWelcome(false, "turned off");
    d.Screenshot(Screen(at + "off"));
    turn(true);
    expectWelcome(true, "on again");
    d.Screenshot(Screen(at + "on-again"));
    // The next page is made in the colours now shown; off again, its header is white.
    d.Press(IdNext);
    if (!d.WaitForText(IdSpaceFree, "2048 MB")) return;
    d.Processed();
    d.Painted();
    EXPECT_EQ(pixel(HeaderPanel, 4, 4), black) << "a page made while on: the header in the system's colour";
    turn(false);
    EXPECT_EQ(pixel(HeaderPanel, 4, 4), white) << "turned off: the header white again";
    EXPECT_EQ(labelBackground(GetDlgItem(HeaderPanel, IdHeaderSubtitle)), white) << "and its subtitle";
    EXPECT_EQ(labelBackground(d.Control(IdText1)), pixel(PageDialog, 4, 4)) << "a label on the page as the page";
    d.Screenshot(Screen(at + "header-off"));
    d.Press(IdCancel);
  });
  ContrastOn = false;
  PointImportAt(RealSystemParameters);
  SetSysColors(5, elements, saved);
}

// A bottom-up 24-bit packed DIB of one colour (0x00BBGGRR).
uitest::Bytes SolidDib(int32_t w, int32_t h, COLORREF colour) {
  int32_t row = (w * 3 + 3) & ~3;
  uitest::Bytes b(40 + size_t(row) * h, 0);
  BITMAPINFOHEADER info = {sizeof info, w, h, 1, 24, BI_RGB, DWORD(row * h), 0, 0, 0, 0};
  memcpy(b.data(), &info, sizeof info);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      uint8_t* p = &b[40 + size_t(y) * row + 3 * x];
      p[0] = GetBValue(colour), p[1] = GetGValue(colour), p[2] = GetRValue(colour);
    }
  return b;
}

// A header picture with a set per scale: at 144 and 192 DPI the wizard draws the set's
// picture made for that scale (one colour each here), elsewhere its own, stretched.
TEST_F(Scale, APicturePerScaleIsDrawnAtItsScale) {
  uitest::Bytes header = uitest::PackedDibOfFile("Z:\\usr\\share\\nsis\\Contrib\\Graphics\\Header\\win.bmp");
  ASSERT_GT(header.size(), 40u);
  int32_t w = LoadI32(header.data() + dib::Width), h = LoadI32(header.data() + dib::Height);
  const COLORREF green = RGB(0, 200, 0), red = RGB(200, 0, 0);
  uitest::Bytes side = uitest::PackedDibOfFile("Z:\\usr\\share\\nsis\\Contrib\\Graphics\\Wizard\\win.bmp");
  std::vector<writer::ScaledImage> set = {{2, 144, SolidDib(ScaleLength(w, 144), ScaleLength(h, 144), green)},
                                          {2, 192, SolidDib(ScaleLength(w, 192), ScaleLength(h, 192), red)}};
  loaded.imageTable = writer::BuildImageTable({side, header}, set);
  texts.sequence = {3};
  Run([&](Driver& d) {
    if (!d.WaitForText(IdSpaceFree, "2048 MB")) return;
    d.Processed();
    d.Painted();
    RECT c;
    GetClientRect(HeaderPanel, &c);
    const uitest::Look& l = *look.looks[PageDestination];
    Box image = HeaderImageBox(l.look.flags, {c.left, c.top, c.right, c.bottom}, ScaleLength(w, dpi), ScaleLength(h, dpi));
    HDC dc = GetDC(HeaderPanel);
    COLORREF centre = GetPixel(dc, (image.left + image.right) / 2, (image.top + image.bottom) / 2);
    ReleaseDC(HeaderPanel, dc);
    if (dpi == 144) EXPECT_EQ(centre, green);
    else if (dpi == 192) EXPECT_EQ(centre, red);
    else EXPECT_TRUE(centre != green && centre != red) << "at " << dpi << " the picture's own";
    d.Screenshot(Screen("dpi" + std::to_string(dpi) + "-picture-set"));
    d.Press(IdCancel);
  });
}

// The background mode fills the whole screen at any scale, its gradient down to the
// last row; the frame, its title and the corner picture are at the screen's scale.
TEST_F(Scale, TheBackgroundFillsTheScaledScreen) {
  look.flags = uint32_t(SetupBackgroundMode | SetupGradient) | SetupImageRight | SetupImageBottom;
  look.backColour = 0x00A05010;
  look.gradientBottom = 0x00100000;
  texts.sequence = {0};
  if (FILE* f = fopen("Z:\\usr\\share\\nsis\\Contrib\\Graphics\\Wizard\\llama.bmp", "rb")) {
    uint8_t chunk[4096];
    for (size_t n; (n = fread(chunk, 1, sizeof chunk, f)) > 0;) loaded.background.insert(loaded.background.end(), chunk, chunk + n);
    fclose(f);
  }
  loaded.titleText = "Tarnel Demo 2.1\r\nSetup";
  loaded.titleStyle = uitest::BuildTitleStyle(0x000000, 0xFFFFFF, false, -48, "Tahoma");
  Run([&](Driver& d) {
    if (!d.WaitForText(1001, "This will install")) return;
    d.Processed();
    d.Painted();
    RECT main, frame;
    GetClientRect(d.Main(), &main);
    GetClientRect(d.Frame(), &frame);
    EXPECT_EQ(main.right, GetSystemMetrics(SM_CXSCREEN));
    EXPECT_EQ(main.bottom, GetSystemMetrics(SM_CYSCREEN));
    EXPECT_TRUE(Near(frame.right, ScaleLength(look.width, dpi)) && Near(frame.bottom, ScaleLength(look.height, dpi)))
        << frame.right << " x " << frame.bottom;
    ExpectAt(PageDialog, {164, 0, look.width, look.height - look.navHeight}, dpi, "page");
    HDC dc = GetDC(d.Main());
    // The dithered bands mix rows eight apart: each channel within a few steps of the row's.
    COLORREF last = GetPixel(dc, 2, main.bottom - 1), want = GradientColour(0xA05010, 0x100000, main.bottom - 1, main.bottom);
    for (int shift = 0; shift < 24; shift += 8)
      EXPECT_LE(abs(int((last >> shift) & 0xFF) - int((want >> shift) & 0xFF)), 4) << "the gradient reaches the last row";
    ReleaseDC(d.Main(), dc);
    d.Screenshot(Screen("dpi" + std::to_string(dpi) + "-background"), true);
    d.Press(IdCancel);
  });
}

// A background picture given per scale: at 144 and 192 DPI the background draws the
// set's picture for that scale (one colour each), at 96 its own, each at its size on the
// screen's scale in the bottom right corner. The frame is hidden to see the corner.
TEST_F(Scale, TheBackgroundDrawsItsPictureForTheScale) {
  look.flags = uint32_t(SetupBackgroundMode) | SetupImageRight | SetupImageBottom;
  look.backColour = 0x00000000;
  const COLORREF blue = RGB(0, 0, 200), green = RGB(0, 200, 0), red = RGB(200, 0, 0);
  const int32_t w = 100, h = 80;
  loaded.background = writer::BitmapFileFromDib(SolidDib(w, h, blue));
  loaded.backgroundScales = writer::BuildBackgroundScales(
      {{1, 144, SolidDib(ScaleLength(w, 144), ScaleLength(h, 144), green)},
       {1, 192, SolidDib(ScaleLength(w, 192), ScaleLength(h, 192), red)}});
  texts.sequence = {0};
  Run([&](Driver& d) {
    if (!d.WaitForText(1001, "This will install")) return;
    d.Processed();
    HWND frame = d.Frame();
    ShowWindow(frame, SW_HIDE);
    RedrawWindow(d.Main(), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE);
    d.Processed();
    d.Painted();
    RECT c;
    GetClientRect(d.Main(), &c);
    int32_t x = 0, y = 0, pw = ScaleLength(w, dpi), ph = ScaleLength(h, dpi);
    PlaceImage(look.flags, {c.left, c.top, c.right, c.bottom}, pw, ph, &x, &y);
    HDC dc = GetDC(d.Main());
    COLORREF want = dpi == 144 ? green : dpi == 192 ? red : blue;
    EXPECT_EQ(GetPixel(dc, x + pw / 2, y + ph / 2), want) << "the picture for " << dpi << " DPI";
    EXPECT_EQ(GetPixel(dc, x + 1, y + 1), want) << "its top left corner, at the screen's scale";
    EXPECT_EQ(GetPixel(dc, x - 2, y - 2), RGB(0, 0, 0)) << "the background beside it";
    ReleaseDC(d.Main(), dc);
    d.Screenshot(Screen("dpi" + std::to_string(dpi) + "-background-picture-set"), true);
    ShowWindow(frame, SW_SHOW);
    d.Processed();
    d.Press(IdCancel);
  });
}

// Every page without a mouse: Tab walks the page's controls and the buttons, Enter is
// Next, Alt and a letter press the control it marks.
TEST_F(Scale, EveryPageWorksFromTheKeyboard) {
  Engine.steps = 2;
  Run([&](Driver& d) {
    auto focusedId = [&] { return GetDlgCtrlID(d.Focused()); };
    // The ids Tab reaches from the focused control, in order, until it comes round.
    auto tabCycle = [&] {
      std::vector<int> ids;
      for (int i = 0; i < 12; ++i) {
        d.Key(VK_TAB);
        d.Processed();
        int id = focusedId();
        if (!ids.empty() && id == ids.front()) break;
        ids.push_back(id);
      }
      return ids;
    };
    auto has = [](const std::vector<int>& ids, int id) {
      return std::find(ids.begin(), ids.end(), id) != ids.end();
    };
    if (!d.WaitForText(1001, "This will install")) return;
    d.Processed();
    EXPECT_EQ(focusedId(), IdNext) << "welcome: Next has the focus";
    d.Key(VK_RETURN);
    if (!d.WaitForText(1000, "What is new")) return;
    d.Processed();
    std::vector<int> ids = tabCycle();
    EXPECT_TRUE(has(ids, IdText0) && has(ids, IdBack) && has(ids, IdNext) && has(ids, IdCancel)) << ids.size();
    d.Mnemonic('n');  // "&Next >", from wherever the focus is
    if (!d.WaitForText(1001, "END USER LICENSE")) return;
    d.Processed();
    ids = tabCycle();
    EXPECT_TRUE(has(ids, IdText1) && has(ids, IdDecline) && has(ids, IdBack) && has(ids, IdCancel));
    EXPECT_FALSE(has(ids, IdNext)) << "disabled Next is passed over";
    d.Mnemonic('a');  // "I &accept the agreement"
    d.Processed();
    EXPECT_EQ(SendMessageA(d.Control(IdAccept), BM_GETCHECK, 0, 0), BST_CHECKED);
    if (!d.Until([&] { return d.ButtonEnabled(IdNext); }, "Alt+A accepts")) return;
    d.Mnemonic('n');  // "&Next >"
    if (!d.WaitForText(IdSpaceFree, "2048 MB")) return;
    d.Processed();
    ids = tabCycle();
    EXPECT_TRUE(has(ids, IdFolderEdit) && has(ids, IdBrowse) && has(ids, IdBack) && has(ids, IdNext) &&
                has(ids, IdCancel));
    d.Mnemonic('n');
    if (!d.WaitForText(1001, "C:\\Apps\\Demo")) return;
    d.Processed();
    d.Mnemonic('i');  // "&Install"
    if (!d.WaitForText(1001, "Setup has finished")) return;
    d.Processed();
    EXPECT_EQ(focusedId(), IdNext) << "finished: Next has the focus";
    d.Key(VK_RETURN);
  });
  EXPECT_EQ(Engine.completed, 1);
  EXPECT_FALSE(UserCancelled);
}

}  // namespace
