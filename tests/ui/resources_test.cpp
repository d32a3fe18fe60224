// The program's resources as the wizard and the system read them: dialog templates,
// icon, manifest, version block.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "format/look.h"

namespace {

// Searches the running test program's own module, so the checks see the resources linked into it.
// A missing resource gives null and leaves *size alone. The pointer refers to the loaded module's
// data, so there is nothing to free.
const uint8_t* Resource(int id, LPCSTR type, DWORD* size) {
  HMODULE self = GetModuleHandleA(nullptr);
  HRSRC r = FindResourceA(self, MAKEINTRESOURCEA(id), type);
  if (!r) return nullptr;
  *size = SizeofResource(self, r);
  return static_cast<const uint8_t*>(LockResource(LoadResource(self, r)));
}

// A DLGTEMPLATE (not extended) read back: style, items, size, font, and per item
// style, id and rectangle.
struct Template {
  DWORD style;
  // cx and cy are in dialog units, as stored in the template, not pixels.
  int items, cx, cy, points;
  std::string font;
  struct Item { DWORD style; int id, x, y, cx, cy; };
  std::vector<Item> controls;
};

// Walks the template with one word cursor, since everything after the fixed header has variable
// length. The template must have DS_SETFONT: the point size and typeface are read unconditionally,
// and without that style those words would not exist.
Template Read(const uint8_t* p) {
  Template t;
  const DLGTEMPLATE* d = reinterpret_cast<const DLGTEMPLATE*>(p);
  t.style = d->style;
  t.items = d->cdit;
  t.cx = d->cx;
  t.cy = d->cy;
  const WORD* w = reinterpret_cast<const WORD*>(d + 1);
  // The cursor is captured by reference, so each call moves it past one field. An empty name is a
  // single zero word, which the text branch consumes as its terminator.
  auto skip = [&w] {  // a resource name: 0, 0xFFFF + ordinal, or a terminated UTF-16 text
    if (*w == 0xFFFF) w += 2;
    else while (*w++) {}
  };
  skip();  // menu
  skip();  // class
  skip();  // caption
  t.points = *w++;
  while (*w) t.font += char(*w++);
  // The loop above stops on the typeface's terminator; this steps over it.
  ++w;
  for (int i = 0; i < t.items; ++i) {
    // Items start on DWORD boundaries, so the address is rounded up to a multiple of 4: one ending
    // in 6 moves to 8, one ending in 8 stays.
    w = reinterpret_cast<const WORD*>((reinterpret_cast<uintptr_t>(w) + 3) & ~uintptr_t(3));
    const DLGITEMTEMPLATE* item = reinterpret_cast<const DLGITEMTEMPLATE*>(w);
    t.controls.push_back({item->style, item->id, item->x, item->y, item->cx, item->cy});
    w = reinterpret_cast<const WORD*>(item + 1);
    skip();  // class
    skip();  // text
    // The count is in bytes, the cursor in words: a count of 0 moves on by one word, the count
    // itself.
    w += 1 + *w / 2;  // creation data
  }
  return t;
}

TEST(Resources, DialogTemplatesAsTheWizardUsesThem) {
  struct Case { int id; DWORD style; int cx, cy, items; };
  const Case cases[] = {
      {TemplateChild, WS_CHILD | WS_VISIBLE | DS_CONTROL | DS_SETFONT, 186, 95, 0},
      {TemplatePopupFrame, WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT, 186, 95, 0},
      {TemplateRebootPrompt, WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER | DS_SETFONT, 293, 71, 3},
      {TemplatePanel, WS_CHILD | DS_CONTROL | DS_SETFONT, 186, 95, 0},
  };
  for (const Case& c : cases) {
    DWORD size = 0;
    const uint8_t* p = Resource(c.id, MAKEINTRESOURCEA(5), &size);  // RT_DIALOG
    ASSERT_TRUE(p) << c.id;
    Template t = Read(p);
    EXPECT_EQ(t.style, c.style) << c.id;
    EXPECT_EQ(t.cx, c.cx) << c.id;
    EXPECT_EQ(t.cy, c.cy) << c.id;
    EXPECT_EQ(t.items, c.items) << c.id;
    EXPECT_EQ(t.points, 8) << c.id;
    EXPECT_EQ(t.font, "Arial") << c.id;
    // The other templates are expected to have no items, so their check ends here.
    if (c.id != TemplateRebootPrompt) continue;
    // Listed in template order, as items are compared by index. Ids 1 and 2 are IDOK and IDCANCEL.
    const Template::Item expected[] = {
        {WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 1, 63, 50, 80, 14},
        {WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 2, 180, 50, 50, 14},
        {WS_CHILD | WS_VISIBLE | WS_GROUP | SS_LEFT, 1000, 7, 7, 279, 32},
    };
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(t.controls[i].style, expected[i].style) << i;
      EXPECT_EQ(t.controls[i].id, expected[i].id) << i;
      EXPECT_EQ(t.controls[i].x, expected[i].x) << i;
      EXPECT_EQ(t.controls[i].y, expected[i].y) << i;
      EXPECT_EQ(t.controls[i].cx, expected[i].cx) << i;
      EXPECT_EQ(t.controls[i].cy, expected[i].cy) << i;
    }
  }
}

TEST(Resources, IconManifestAndVersion) {
  EXPECT_TRUE(LoadIconA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IconMain)));
  DWORD size = 0;
  const uint8_t* manifest = Resource(1, MAKEINTRESOURCEA(24), &size);  // RT_MANIFEST
  ASSERT_TRUE(manifest);
  // Resource data carries no terminator, so the string is built from the size.
  std::string text(reinterpret_cast<const char*>(manifest), size);
  EXPECT_NE(text.find("level=\"requireAdministrator\""), std::string::npos);
  EXPECT_NE(text.find("name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\""), std::string::npos);
  // DPI awareness as the system's own manifest reader sees it in the process's context:
  // per monitor (v2 first), and per monitor on systems that know only dpiAware.
  using QuerySettings = BOOL(WINAPI*)(DWORD, HANDLE, const wchar_t*, const wchar_t*, wchar_t*, SIZE_T, SIZE_T*);
  // The step through a plain function pointer type keeps compilers from warning about a cast
  // between unrelated function types.
  auto query = reinterpret_cast<QuerySettings>(
      reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "QueryActCtxSettingsW")));
  ASSERT_TRUE(query);
  wchar_t value[64] = {};
  SIZE_T length = 0;
  ASSERT_TRUE(query(0, nullptr, L"http://schemas.microsoft.com/SMI/2016/WindowsSettings", L"dpiAwareness", value, 64,
                    &length));
  EXPECT_EQ(std::wstring(value), L"PerMonitorV2, PerMonitor");
  ASSERT_TRUE(query(0, nullptr, L"http://schemas.microsoft.com/SMI/2005/WindowsSettings", L"dpiAware", value, 64,
                    &length));
  EXPECT_EQ(std::wstring(value), L"true/pm");
  const uint8_t* version = Resource(1, MAKEINTRESOURCEA(16), &size);  // RT_VERSION
  ASSERT_TRUE(version);
  const VS_FIXEDFILEINFO* fixed = nullptr;
  // The fixed block is DWORD-aligned after the header and key: 6 + 32 = 38 bytes, padded to 40, so
  // steps of 4 land on it. The bound keeps the whole structure inside the resource.
  for (DWORD i = 0; i + sizeof(VS_FIXEDFILEINFO) <= size; i += 4)
    if (*reinterpret_cast<const DWORD*>(version + i) == 0xFEEF04BD) {
      fixed = reinterpret_cast<const VS_FIXEDFILEINFO*>(version + i);
      break;
    }
  // Still null when no signature was found; the assertion ends the test before the dereference.
  ASSERT_TRUE(fixed);
  EXPECT_EQ(fixed->dwFileType, DWORD(VFT_APP));
}

}  // namespace
