// Controls built from ControlEntry tables and marked-up texts on Wine's real rich text
// control, read back with EM_GETCHARFORMAT.
#include <windows.h>
#include <commctrl.h>
#include <richedit.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "common/state.h"
#include "engine/state.h"
#include "look_fixture.h"
#include "scripted_engine.h"
#include "support/testsupport.h"
#include "ui/engine_calls.h"
#include "ui/markup.h"
#include "ui/state.h"
#include "ui/wizard.h"

namespace {

using uitest::Control;

// Each test starts with the globals that control creation reads already set, the default look and
// texts installed, and an empty parent window. Tests make controls through Make or Rich, fill them
// with SetMarkupText and read the result back from the real windows. A test that changes a global
// puts it back itself, because TearDown resets only the font and the link registry.
class Controls : public ::testing::Test {
 protected:
  testsupport::WorkBuffers buffers;
  // A member rather than a local of SetUp, so a test can replace one part and install again, as
  // DefaultColourOfThePageAndBackgrounds does with setupInfo.
  uitest::Loaded loaded;
  HWND parent = nullptr;

  void SetUp() override {
    ProgramInstance = GetModuleHandleA(nullptr);
    // Loading the library registers the class RichEdit20A; without it no window of that class can
    // be created. The handle is not released, so the class stays registered for the later tests.
    RichEdit20Available = LoadLibraryA("RICHED20.DLL") != nullptr;
    ASSERT_TRUE(RichEdit20Available);
    uitest::ResetEngine();
    loaded.setupInfo = uitest::BuildSetupInfo(uitest::DefaultLook());
    loaded.language = uitest::BuildLanguage(uitest::DefaultTexts());
    uitest::Install(loaded);
    CurrentPageType = PageWelcome;
    LOGFONTA font = {};
    // A negative height asks for the character height in pixels. At 96 dots per inch, 11 pixels
    // are 8.25 points or 165 twips, the base size that FormatAt leaves out of its result.
    font.lfHeight = -11;
    font.lfWeight = FW_NORMAL;
    lstrcpyA(font.lfFaceName, "Tahoma");
    DialogFont = CreateFontIndirectA(&font);
    parent = CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 500, 400, nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(parent);
  }
  void TearDown() override {
    // The window goes first, because it takes along the children that still use DialogFont;
    // deleting the font before them would leave them with a dead handle.
    DestroyWindow(parent);
    DeleteObject(DialogFont);
    DialogFont = nullptr;
    ClearLinkRegistry();
  }

  // Sends a single row through CreateControls and finds the window again by its id, so the result
  // is null when nothing was created. GetDlgItem returns just one child per id: a test that reuses
  // an id destroys the earlier control first.
  HWND Make(const Control& c, uint32_t pageColour = ColourUnset, uint32_t editColour = ColourUnset) {
    ControlEntry e = {c.kind, c.id, c.style, c.exStyle, c.flags, c.left, c.top, c.right, c.bottom};
    CreateControls(parent, 1, &e, pageColour, editColour);
    return GetDlgItem(parent, c.id);
  }
  // The defaults give a display-only label without scroll bars, with the id 1000 that the
  // hand-made notifications below also carry.
  HWND Rich(uint32_t style = WS_CHILD | WS_VISIBLE | ES_MULTILINE | ES_READONLY, uint32_t flags = 0) {
    return Make({ControlRichText, 1000, style, 0, flags, 0, 0, 400, 200});
  }
};

std::string TextOf(HWND w) {
  char text[1024] = {};
  GetWindowTextA(w, text, sizeof text);
  return text;
}

// The format of one character: a letter per effect (b i u s l), then "@size" in
// points when it differs from the base size, then "#colour" when not the default.
std::string FormatAt(HWND rich, LONG at) {
  // The format is read from the selection, and a selection one character wide cannot mix formats.
  // The call moves the control's selection and leaves it there.
  CHARRANGE r = {at, at + 1};
  SendMessageA(rich, EM_EXSETSEL, 0, LPARAM(&r));
  CHARFORMAT2A f = {};
  // The control tells the versions of the structure apart by this size, so it has to be set before
  // the message is sent.
  f.cbSize = sizeof f;
  SendMessageA(rich, EM_GETCHARFORMAT, SCF_SELECTION, LPARAM(&f));
  std::string s;
  if (f.dwEffects & CFE_BOLD) s += 'b';
  if (f.dwEffects & CFE_ITALIC) s += 'i';
  if (f.dwEffects & CFE_UNDERLINE) s += 'u';
  if (f.dwEffects & CFE_STRIKEOUT) s += 's';
  if (f.dwEffects & CFE_LINK) s += 'l';
  // yHeight is in twips, 20 to the point: 240 gives "@12", while 165 adds nothing.
  if (f.yHeight != 165) s += "@" + std::to_string(f.yHeight / 20);  // the dialog font: 8.25 points
  // Colours are laid out as 0x00BBGGRR, so pure red prints as "#0000FF". Explicit black counts as
  // the default, just like the automatic colour.
  if (!(f.dwEffects & CFE_AUTOCOLOR) && f.crTextColor != 0) {
    char c[16];
    wsprintfA(c, "#%06X", unsigned(f.crTextColor));
    s += c;
  }
  return s.empty() ? "-" : s;
}

// Formats of every character, separated by spaces.
std::string Formats(HWND rich) {
  // Counts characters as the control stores them, which is what FormatAt's positions need. In
  // version 2 a line break is one character, so "a", two breaks and "bc" give five formats, not
  // seven.
  GETTEXTLENGTHEX q = {GTL_NUMCHARS, CP_ACP};
  LONG n = LONG(SendMessageA(rich, EM_GETTEXTLENGTHEX, WPARAM(&q), 0));
  std::string s;
  for (LONG i = 0; i < n; ++i) s += (i ? " " : "") + FormatAt(rich, i);
  return s;
}

TEST_F(Controls, CreatedFromATable) {
  struct Row { Control c; const char* cls; };
  const Row rows[] = {
      {{ControlStatic, 1000, WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, 110, 30}, "Static"},
      {{ControlEdit, 1004, WS_CHILD | WS_VISIBLE | WS_BORDER, WS_EX_CLIENTEDGE, 0, 10, 40, 210, 62}, "Edit"},
      {{ControlPushButton, 1, WS_CHILD | WS_VISIBLE | BS_DEFPUSHBUTTON, 0, 0, 300, 10, 375, 33}, "Button"},
      {{ControlCheckBox, 1015, WS_CHILD | WS_VISIBLE | BS_AUTOCHECKBOX, 0, 0, 10, 70, 200, 90}, "Button"},
      {{ControlRadioButton, 1002, WS_CHILD | WS_VISIBLE | BS_AUTORADIOBUTTON, 0, 0, 10, 95, 200, 115}, "Button"},
      {{ControlGroupBox, 1020, WS_CHILD | WS_VISIBLE | BS_GROUPBOX, 0, 0, 220, 70, 480, 150}, "Button"},
      {{ControlProgress, 1009, WS_CHILD | WS_VISIBLE, 0, 0, 10, 160, 300, 180}, "msctls_progress32"},
      {{ControlRichText, 1001, WS_CHILD | WS_VISIBLE | ES_MULTILINE, 0, 0, 10, 190, 300, 250}, "RichEdit20A"},
      // Full size: W - 16 by H - N - 10 from SetupInfo (500 x 360, bar 47).
      {{ControlStatic, 1003, WS_CHILD, 0, 0, 8, 5, 0xFFFF, 0}, "Static"},
  };
  std::vector<ControlEntry> table;
  for (const Row& r : rows)
    table.push_back({r.c.kind, r.c.id, r.c.style, r.c.exStyle, r.c.flags, r.c.left, r.c.top, r.c.right, r.c.bottom});
  table.push_back({7, 1040, WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, 10, 10});  // no class: skipped
  CreateControls(parent, uint32_t(table.size()), table.data(), ColourUnset, ColourUnset);
  for (const Row& r : rows) {
    HWND w = GetDlgItem(parent, r.c.id);
    ASSERT_TRUE(w) << r.c.id;
    char cls[64];
    GetClassNameA(w, cls, sizeof cls);
    EXPECT_STRCASEEQ(cls, r.cls) << r.c.id;
    RECT rect;
    GetWindowRect(w, &rect);
    // GetWindowRect answers in screen coordinates, the table holds parent coordinates. Passing two
    // points converts both corners at once.
    MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&rect), 2);
    EXPECT_EQ(rect.left, r.c.left) << r.c.id;
    EXPECT_EQ(rect.top, r.c.top) << r.c.id;
    // 0xFFFF marks the full-size row, whose right and bottom are not coordinates; the expected
    // size is 484 by 303.
    if (r.c.right == 0xFFFF) {
      EXPECT_EQ(rect.right - rect.left, 500 - 16);
      EXPECT_EQ(rect.bottom - rect.top, 360 - 47 - 10);
    } else {
      EXPECT_EQ(rect.right, r.c.right) << r.c.id;
      EXPECT_EQ(rect.bottom, r.c.bottom) << r.c.id;
    }
    // Windows may add style bits of its own, so only the requested ones are compared.
    EXPECT_EQ(DWORD(GetWindowLongA(w, GWL_STYLE)) & r.c.style, r.c.style) << r.c.id;
    if (r.c.kind != ControlRichText) {  // the rich text control does not answer WM_GETFONT
      EXPECT_EQ(HFONT(SendMessageA(w, WM_GETFONT, 0, 0)), DialogFont) << r.c.id;
    }
  }
  EXPECT_EQ(GetDlgItem(parent, 1040), nullptr);
  // The rich text control is subclassed, keeps its own procedure, and reports links
  // and selection changes (display-only).
  HWND rich = GetDlgItem(parent, 1001);
  EXPECT_EQ(GetWindowLongPtrA(rich, GWLP_WNDPROC), LONG_PTR(RichTextSubclass));
  EXPECT_NE(GetWindowLongPtrA(rich, GWLP_USERDATA), 0);
  EXPECT_EQ(SendMessageA(rich, EM_GETEVENTMASK, 0, 0), ENM_LINK | ENM_SELCHANGE);
}

TEST_F(Controls, RichTextFormatsOfTheMarkup) {
  struct Case { const char* markup; const char* text; const char* formats; };
  // Tags match in either case, and a "<" that starts no tag stays text. A repeated <b> does not
  // nest: the first </b> ends the bold and the second shows as text, giving two bold and five
  // plain characters. An outer colour wins over an inner one, a size uses just its digits (1x2 is
  // 12, none is 0), and an unclosed tag runs to the end.
  const Case cases[] = {
      {"<b><fontsize=12>Welcome</font></b>.", "Welcome.", "b@12 b@12 b@12 b@12 b@12 b@12 b@12 -"},
      {"<B>Bold</b>", "Bold", "b b b b"},
      {"a < b", "a < b", "- - - - -"},
      {"<b>a<b>b</b>c</b>", "abc</b>", "b b - - - - -"},
      {"<red>a<blue>b</blue>c</red>", "abc", "#0000FF #0000FF #0000FF"},
      {"<i>x</i><u>y</u><s>z</s><green>w", "xyzw", "i u s #00FF00"},
      {"<fontsize=1x2>a</font><fontsize=>b", "ab", "@12 @0"},
      {"<b>Hello", "Hello", "b b b b b"},
      // Line breaks count as the control counts them: formats land on the right letters.
      {"one\r\ntwo\r\n<b>three</b> <i>four</i>", "one\r\ntwo\r\nthree four",
       "- - - - - - - - b b b b b - i i i i"},
      {"a\r\n\r\n<link=x>b</link>c", "a\r\n\r\nbc", "- - - l -"},
  };
  for (const Case& c : cases) {
    HWND rich = Rich();
    SetMarkupText(rich, c.markup);
    EXPECT_EQ(TextOf(rich), c.text) << c.markup;
    EXPECT_EQ(Formats(rich), c.formats) << c.markup;
    DestroyWindow(rich);
  }
}

TEST_F(Controls, VersionOneRichTextCountsBothLineBreakCharacters) {
  // Without the version 2 library the older class is used; it keeps CR LF as two
  // characters, so the offsets of the plain text apply unchanged.
  ASSERT_TRUE(LoadLibraryA("RICHED32.DLL"));
  // The flag picks the window class at creation and is true again before SetMarkupText runs.
  // Offsets chosen by the flag instead of by the control would make position 4 bold and fail the
  // test.
  RichEdit20Available = false;
  HWND rich = Rich();
  RichEdit20Available = true;
  char cls[32];
  GetClassNameA(rich, cls, sizeof cls);
  EXPECT_STREQ(cls, "RICHEDIT");
  EXPECT_EQ(SendMessageA(rich, EM_GETEVENTMASK, 0, 0), ENM_SELCHANGE);  // no links: no automatic ones either
  SetMarkupText(rich, "one\r\n<b>two</b>");
  // "one" takes 0 to 2, CR 3, LF 4 and "two" 5 to 7, so 4 is the last plain position and 5 the
  // first bold one.
  EXPECT_EQ(FormatAt(rich, 4), "-");
  EXPECT_EQ(FormatAt(rich, 5), "b");
  EXPECT_EQ(FormatAt(rich, 7), "b");
}

TEST_F(Controls, LongTextsShowWholeWithTheirFormats) {
  // An agreement well past the 32 KB a rich text control takes by default, and past
  // 64 KB: every character arrives, and the formats at its end land on the last words.
  std::string markup, plain;
  // Both texts grow in step, the markup by seven more characters a line for the bold tags, so
  // plain is exactly what the control has to show.
  for (int i = 0; plain.size() < 70000; ++i) {
    std::string n = std::to_string(i);
    markup += "Section " + n + ": these <b>terms</b> apply.\r\n";
    plain += "Section " + n + ": these terms apply.\r\n";
  }
  const LONG lines = LONG(std::count(plain.begin(), plain.end(), '\n'));
  markup += "<red>END</red>";
  plain += "END";
  ASSERT_GT(markup.size(), 64u * 1024);
  struct Case { bool version2; const char* cls; LONG breakLength; };
  const Case cases[] = {{true, "RichEdit20A", 1}, {false, "RICHEDIT", 2}};
  ASSERT_TRUE(LoadLibraryA("RICHED32.DLL"));
  for (const Case& c : cases) {
    RichEdit20Available = c.version2;
    HWND rich = Rich(WS_CHILD | WS_VISIBLE | ES_MULTILINE | ES_READONLY | WS_VSCROLL, ControlEditable);
    RichEdit20Available = true;
    char cls[32];
    GetClassNameA(rich, cls, sizeof cls);
    ASSERT_STREQ(cls, c.cls);
    SetMarkupText(rich, markup.c_str());
    // WM_GETTEXTLENGTH counts a line break as CR LF in both versions.
    EXPECT_EQ(SendMessageA(rich, WM_GETTEXTLENGTH, 0, 0), LRESULT(plain.size())) << c.cls;
    // Takes one off per line break where the control stores it as a single character. For "ab", a
    // break and "cd", the length 6 becomes 5 in version 2 and stays 6 in version 1.
    const LONG characters = LONG(plain.size()) - lines * (2 - c.breakLength);
    if (c.version2) {
      // Asked of version 2 alone, since the older control does not know this message.
      GETTEXTLENGTHEX q = {GTL_NUMCHARS | GTL_PRECISE, CP_ACP};
      EXPECT_EQ(SendMessageA(rich, EM_GETTEXTLENGTHEX, WPARAM(&q), 0), characters);
    }
    // One extra byte for the terminating null; the resize to the returned length drops it again,
    // so a text cut short shows up as a smaller size.
    std::string back(plain.size() + 1, '\0');
    back.resize(size_t(GetWindowTextA(rich, back.data(), int(back.size()))));
    EXPECT_TRUE(back == plain) << c.cls << ": " << back.size() << " of " << plain.size() << " characters";
    // "END" fills the last three positions, so the one before them belongs to the final line break
    // and must still be plain.
    EXPECT_EQ(FormatAt(rich, characters - 4), "-") << c.cls;
    EXPECT_EQ(FormatAt(rich, characters - 3), "#0000FF") << c.cls;
    EXPECT_EQ(FormatAt(rich, characters - 1), "#0000FF") << c.cls;
    // "terms" on the last line of sections.
    const LONG lastTerms = LONG(plain.rfind("terms")) - (lines - 1) * (2 - c.breakLength);
    EXPECT_EQ(FormatAt(rich, lastTerms), "b") << c.cls;
    EXPECT_EQ(FormatAt(rich, lastTerms - 1), "-") << c.cls;
    DestroyWindow(rich);
  }
}

TEST_F(Controls, PlainControlsShowTheTextOnly) {
  for (uint16_t kind : {uint16_t(ControlStatic), uint16_t(ControlPushButton), uint16_t(ControlEdit)}) {
    HWND w = Make({kind, 1005, WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, 100, 20});
    SetMarkupText(w, "<b>I agree</b> <link=x>now</link>");
    EXPECT_EQ(TextOf(w), "I agree now");
    // Disabling applies to rich text labels; plain controls, buttons among them, must stay usable
    // after their text is set.
    EXPECT_TRUE(IsWindowEnabled(w));
    DestroyWindow(w);
  }
  SetMarkupText(nullptr, "<b>nothing</b>");  // a missing control is no fault
}

TEST_F(Controls, LabelsAreDisabledUnlessTheyCarryLinksOrScrollBars) {
  struct Case { uint32_t style; const char* text; bool enabled; };
  const uint32_t base = WS_CHILD | WS_VISIBLE | ES_MULTILINE;
  // Only the read-only text with neither a link nor a scrolling style ends up disabled. A disabled
  // window gets no mouse input, so links could not be clicked nor text scrolled in one.
  const Case cases[] = {
      {base | ES_READONLY, "<b>label</b>", false},
      {base | ES_READONLY, "see <link=#InstallDir#\\Manual.pdf>Manual</link>", true},
      {base | ES_READONLY | WS_VSCROLL, "scrolls", true},
      {base | ES_READONLY | ES_AUTOVSCROLL, "scrolls", true},
      {base, "editable", true},
  };
  for (const Case& c : cases) {
    HWND rich = Rich(c.style);
    SetMarkupText(rich, c.text);
    EXPECT_EQ(bool(IsWindowEnabled(rich)), c.enabled) << c.text;
    DestroyWindow(rich);
  }
}

TEST_F(Controls, DefaultColourOfThePageAndBackgrounds) {
  // The page text colour of the current look colours everything on the page.
  loaded.setupInfo = [] {
    uitest::Setup s = uitest::DefaultLook();
    s.looks[PageWelcome]->look.textColour = 0x00336699;
    return uitest::BuildSetupInfo(s);
  }();
  uitest::Install(loaded);
  // The page colour is looked up while the text is set, so PageDialog has to be in place before
  // SetMarkupText. It is a global that TearDown leaves alone, hence the reset to null below.
  PageDialog = parent;
  HWND rich = Rich();
  SetMarkupText(rich, "ab<red>c</red>");
  // The page colour replaces only the default; a colour tag still wins for its own characters.
  EXPECT_EQ(Formats(rich), "#336699 #336699 #0000FF");
  PageDialog = nullptr;
  // Display-only rows take the page colour as background, editable rows the edit colour.
  HWND shown = Make({ControlRichText, 1010, WS_CHILD | WS_VISIBLE | ES_MULTILINE, 0, 0, 0, 0, 50, 20}, 0x00ABCDEF,
                    0x00123456);
  HWND edit = Make({ControlRichText, 1011, WS_CHILD | WS_VISIBLE | ES_MULTILINE, 0, ControlEditable, 0, 30, 50, 50},
                   0x00ABCDEF, 0x00123456);
  // EM_SETBKGNDCOLOR answers the previous colour.
  EXPECT_EQ(SendMessageA(shown, EM_SETBKGNDCOLOR, 0, 0), 0x00ABCDEF);
  // Asking also sets the background to black, so each control can be asked only once.
  EXPECT_EQ(SendMessageA(edit, EM_SETBKGNDCOLOR, 0, 0), 0x00123456);
  // Without ENM_SELCHANGE an editable control sends no selection notifications, so the user's
  // selection is left alone.
  EXPECT_EQ(SendMessageA(edit, EM_GETEVENTMASK, 0, 0), ENM_LINK);
}

TEST_F(Controls, LinkClicksOpenTheTargetOrTheirOwnText) {
  // The folder ends in a backslash and the link text adds another after #InstallDir#; the opened
  // path must contain just one.
  strcpy(InstallDir, "C:\\Program Files\\Demo\\");
  HWND rich = Rich();
  SetMarkupText(rich, "<link=#InstallDir#\\Manual.pdf>Manual</link> or <link=>http://example.org/</link>");
  // Hands the notification straight to the handler, with the range of the link's characters.
  // "Manual" covers 0 to 6, " or " ends at 10, and the 19 characters of the second link end at 29.
  auto click = [&](LONG from, LONG to) {
    ENLINK link = {};
    link.nmhdr.hwndFrom = rich;
    link.nmhdr.idFrom = 1000;
    link.nmhdr.code = EN_LINK;
    link.msg = WM_LBUTTONUP;
    link.chrg = {from, to};
    CommonDialogHandler(parent, WM_NOTIFY, 1000, LPARAM(&link));
    link.msg = WM_LBUTTONDOWN;  // only a completed click opens
    CommonDialogHandler(parent, WM_NOTIFY, 1000, LPARAM(&link));
  };
  click(0, 6);
  click(10, 29);
  // Four notifications were sent, two per click, but only the button-up ones count. Each entry
  // joins the target and the extension it is opened with by "|".
  ASSERT_EQ(uitest::Engine.opened.size(), 2u);
  EXPECT_EQ(uitest::Engine.opened[0], "C:\\Program Files\\Demo\\Manual.pdf|.pdf");
  EXPECT_EQ(uitest::Engine.opened[1], "http://example.org/|.htm");
  // After the registry is cleared (a new page), the link opens its own text.
  ClearLinkRegistry();
  click(0, 6);
  EXPECT_EQ(uitest::Engine.opened.back(), "Manual|.htm");
  // A notification from a control that is not rich text is ignored.
  HWND label = Make({ControlStatic, 1012, WS_CHILD, 0, 0, 0, 0, 10, 10});
  ENLINK other = {};
  other.nmhdr = {label, 1012, UINT(EN_LINK)};
  other.msg = WM_LBUTTONUP;
  CommonDialogHandler(parent, WM_NOTIFY, 1012, LPARAM(&other));
  // Still the two first clicks and the one after the registry was cleared.
  EXPECT_EQ(uitest::Engine.opened.size(), 3u);
}

TEST_F(Controls, DisabledLabelsKeepTheirColours) {
  // Pixels can only be read back from a window that is really shown; this way it appears without
  // taking the focus.
  ShowWindow(parent, SW_SHOWNOACTIVATE);
  HWND rich = Make({ControlRichText, 1000, WS_CHILD | WS_VISIBLE | ES_MULTILINE | ES_READONLY, 0, 0, 0, 0, 300, 60},
                   0x00FFFFFF);
  SetMarkupText(rich, "<fontsize=20><red>WWWW</red></font>");
  ASSERT_FALSE(IsWindowEnabled(rich));
  // RDW_UPDATENOW paints before the call returns, so the pixels are there when count reads them.
  RedrawWindow(parent, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN);
  // Samples every second pixel of a 200 by 60 area, 3000 points in all; the limits below are
  // numbers of these samples.
  auto count = [rich](COLORREF colour) {
    HDC dc = GetDC(rich);
    int n = 0;
    for (int y = 0; y < 60; y += 2)
      for (int x = 0; x < 200; x += 2) n += GetPixel(dc, x, y) == colour;
    ReleaseDC(rich, dc);
    return n;
  };
  EXPECT_GT(count(0x0000FF), 20);   // the text in its own colour, not greyed
  EXPECT_GT(count(0xFFFFFF), 500);  // on the page colour
  // The label is still disabled after painting, so its colours do not come from having been
  // enabled.
  EXPECT_TRUE(GetWindowLongA(rich, GWL_STYLE) & WS_DISABLED);
}

TEST_F(Controls, DisplayOnlyRichTextShowsNoSelection) {
  HWND rich = Rich();
  SetMarkupText(rich, "some words");
  SendMessageA(rich, EM_SETSEL, 2, 6);
  NMHDR change = {rich, 1000, UINT(EN_SELCHANGE)};
  // The parent is a plain STATIC window that does not run this handler, so the test delivers the
  // notification itself.
  CommonDialogHandler(parent, WM_NOTIFY, 1000, LPARAM(&change));
  CHARRANGE r;
  SendMessageA(rich, EM_EXGETSEL, 0, LPARAM(&r));
  // Equal ends mean an empty selection; where the caret lands does not matter.
  EXPECT_EQ(r.cpMin, r.cpMax);
}

TEST_F(Controls, ChildrenFontAndProgressBinding) {
  // A stock font differs from DialogFont, so the change is visible, and it needs no deleting.
  HFONT other = HFONT(GetStockObject(ANSI_VAR_FONT));
  Make({ControlStatic, 1000, WS_CHILD, 0, 0, 0, 0, 10, 10});
  Make({ControlProgress, IdProgressBar, WS_CHILD, 0, 0, 0, 20, 100, 30});
  SetChildrenFont(parent, other);
  for (HWND c = GetWindow(parent, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
    EXPECT_EQ(HFONT(SendMessageA(c, WM_GETFONT, 0, 0)), other);
  SetChildrenFont(parent, nullptr);  // nothing happens
  BindProgressPage(parent);
  EXPECT_EQ(ProgressPage.page, parent);
  EXPECT_EQ(ProgressPage.progressBar, GetDlgItem(parent, IdProgressBar));
  // Goes through the function pointer that BindProgressPage filled in, so the markup is removed on
  // this path too.
  ProgressPage.setText(parent, 1000, "<b>file</b>.txt");
  EXPECT_EQ(TextOf(GetDlgItem(parent, 1000)), "file.txt");
  // With FALSE the message answers the upper limit of the range.
  EXPECT_EQ(SendMessageA(GetDlgItem(parent, IdProgressBar), PBM_GETRANGE, FALSE, 0), 100);
}

}  // namespace
