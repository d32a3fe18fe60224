// Controls built from ControlEntry tables, marked-up texts, link clicks.
#include <windows.h>
#include <commctrl.h>
#include <richedit.h>

#include <cstring>

#include "common/memory.h"
#include "common/state.h"
#include "engine/state.h"
#include "platform/macros.h"
#include "ui/engine_calls.h"
#include "ui/geometry.h"
#include "ui/markup.h"
#include "ui/state.h"
#include "ui/wizard.h"

namespace {

const char CreationStyle[] = "TarnelStyle";
// A rich text's marked-up text as last set (a heap copy): drawn again in other colours
// when the system's colours change.
const char MarkupSource[] = "TarnelMarkup";
// Set on a rich text that the project made editable: its background is the edit colour.
const char EditableText[] = "TarnelEditable";

// The background a rich text is drawn on: its parent's colour (the page's, the header's
// or the bar's) for a label, the edit colour for an editable text; unset = the system's.
uint32_t RichTextBackground(HWND control) {
  const PageLook* look = CurrentPageLook();
  HWND parent = GetParent(control);
  if (GetPropA(control, EditableText)) return look ? ShownColour(look->editColour) : ColourUnset;
  if (parent && parent == NavigationBar) return ShownColour(SetupU32(setup_info::NavColour));
  if (!look) return ColourUnset;
  return ShownColour(parent && parent == HeaderPanel ? look->headerColour : look->pageColour);
}

void SetRichTextBackground(HWND control) {
  uint32_t colour = RichTextBackground(control);
  bool editable = GetPropA(control, EditableText) != nullptr;
  if (colour != ColourUnset) SendMessageA(control, EM_SETBKGNDCOLOR, 0, colour);
  else if (editable) SendMessageA(control, EM_SETBKGNDCOLOR, 1, 0);  // the system's window colour
  else SendMessageA(control, EM_SETBKGNDCOLOR, 0, GetSysColor(COLOR_BTNFACE));
}

void ForgetMarkup(HWND control) {
  char* source = static_cast<char*>(GetPropA(control, MarkupSource));
  if (source) {
    RemovePropA(control, MarkupSource);
    Release(source);
  }
}

const char* ClassOfKind(uint16_t kind) {
  switch (kind) {
    case ControlStatic: return "STATIC";
    case ControlEdit: return "EDIT";
    case ControlPushButton: case ControlCheckBox: case ControlRadioButton: case ControlGroupBox: return "BUTTON";
    case ControlProgress: return "msctls_progress32";
    case ControlRichText: return RichEdit20Available ? "RichEdit20A" : "RICHEDIT";
    case ControlComboBox: return "COMBOBOX";
    default: return nullptr;
  }
}

// 0 for other controls, 1 for the version 1 and 2 for the version 2 rich text class.
int RichTextVersion(HWND control) {
  char name[19];
  if (!GetClassNameA(control, name, sizeof name)) return 0;
  if (lstrcmpiA(name, "RichEdit20A") == 0) return 2;
  if (lstrcmpiA(name, "RICHEDIT") == 0) return 1;
  return 0;
}

void SelectRange(HWND control, LONG from, LONG to) {
  CHARRANGE range = {from, to};
  SendMessageA(control, EM_EXSETSEL, 0, LPARAM(&range));
}

void ApplyFormat(HWND control, uint32_t mask, uint32_t effects, uint32_t colour, LONG height) {
  CHARFORMATA format;
  static_assert(sizeof format == 60);
  memset(&format, 0, sizeof format);
  format.cbSize = sizeof format;
  format.dwMask = mask;
  format.dwEffects = effects;
  format.crTextColor = colour;
  format.yHeight = height;
  SendMessageA(control, EM_SETCHARFORMAT, SCF_SELECTION, LPARAM(&format));
}

}  // namespace

void CreateControls(HWND parent, uint32_t count, const ControlEntry* rows, uint32_t pageColour,
                    uint32_t editColour) {
  if (!parent || !rows) return;
  for (uint32_t i = 0; i < count; ++i) {
    ControlEntry row;
    memcpy(&row, rows + i, sizeof row);  // the table may sit at any alignment
    const char* cls = ClassOfKind(row.kind);
    if (!cls) continue;
    Box box = ScaleBox(ControlBaseBox(row, SetupI32(setup_info::FrameWidth), SetupI32(setup_info::FrameHeight),
                                      SetupI32(setup_info::NavHeight)),
                       WizardDpi);
    HWND control = CreateWindowExA(row.exStyle, cls, "", row.style, box.left, box.top, box.right - box.left,
                                   box.bottom - box.top, parent, HMENU(UINT_PTR(row.id)), HINSTANCE(ProgramInstance),
                                   nullptr);
    if (!control) continue;
    if (DialogFont) SendMessageA(control, WM_SETFONT, WPARAM(DialogFont), FALSE);
    if (row.kind != ControlRichText) continue;
    // The control drops WS_VSCROLL while its text needs no scrolling: the style the
    // table asked for decides whether a read-only text is a label.
    SetPropA(control, CreationStyle, HANDLE(UINT_PTR(row.style)));
    SetWindowLongPtrA(control, GWLP_USERDATA, GetWindowLongPtrA(control, GWLP_WNDPROC));
    SetWindowLongPtrA(control, GWLP_WNDPROC, LONG_PTR(RichTextSubclass));
    bool editable = row.flags & ControlEditable;
    if (editable) SetPropA(control, EditableText, HANDLE(1));
    if (!editable)
      SendMessageA(control, EM_SETBKGNDCOLOR, 0, pageColour == ColourUnset ? GetSysColor(COLOR_BTNFACE) : pageColour);
    else if (editColour != ColourUnset)
      SendMessageA(control, EM_SETBKGNDCOLOR, 0, editColour);
    LPARAM events = 0;
    if (RichEdit20Available) {
      SendMessageA(control, EM_AUTOURLDETECT, TRUE, 0);
      events |= ENM_LINK;
    }
    if (!editable) events |= ENM_SELCHANGE;
    SendMessageA(control, EM_SETEVENTMASK, 0, events);
  }
}

bool IsRichTextLabel(HWND control) {
  HANDLE asked = GetPropA(control, CreationStyle);  // rich text controls only
  LONG style = LONG(UINT_PTR(asked));
  return asked && (style & ES_READONLY) && !(style & (WS_VSCROLL | WS_HSCROLL | ES_AUTOVSCROLL | ES_AUTOHSCROLL));
}

void SetMarkupText(HWND control, const char* text) {
  if (!control) return;
  MarkupParse parse;
  ParseMarkup(text, &parse);  // without memory the control gets an empty text
  int version = RichTextVersion(control);
  // A rich text control takes 32,767 characters unless told otherwise: the limit is
  // raised first so that a longer text (an agreement) is never cut.
  if (version && parse.length > 32767) SendMessageA(control, EM_EXLIMITTEXT, 0, LPARAM(parse.length));
  SetWindowTextA(control, parse.text);
  if (version == 0) {
    FreeMarkup(&parse);
    return;
  }
  // Kept for the controls made from tables only: their subclass frees it with them.
  if (GetPropA(control, CreationStyle) && text != GetPropA(control, MarkupSource)) {
    ForgetMarkup(control);
    uint32_t length = uint32_t(lstrlenA(text)) + 1;
    char* source;
    if (Allocate(source, length)) {
      memcpy(source, text, length);
      if (!SetPropA(control, MarkupSource, source)) Release(source);
    }
  }
  // The version 2 control keeps a line break as one character (the version 1 control
  // keeps both): formats after a line break must count as the control counts.
  if (version == 2 || Utf8Texts) CountControlPositions(&parse, version == 2, Utf8Texts);

  uint32_t colour = ColourUnset;
  if (const PageLook* look = CurrentPageLook()) {
    HWND parent = GetParent(control);
    if (parent && parent == HeaderPanel) colour = ShownColour(look->headerTextColour);
    else if (parent && parent == PageDialog) colour = ShownColour(look->textColour);
  }
  if (parse.runCount || colour != ColourUnset) {
    LRESULT events = SendMessageA(control, EM_GETEVENTMASK, 0, 0);
    if (events & ENM_SELCHANGE) SendMessageA(control, EM_SETEVENTMASK, 0, events & ~LRESULT(ENM_SELCHANGE));
    if (colour != ColourUnset) {
      SelectRange(control, 0, 0x7FFFFFFF);
      ApplyFormat(control, CFM_COLOR, 0, colour, 0);
    }
    for (uint32_t i = 0; i < parse.runCount; ++i) {
      const MarkupRun& run = parse.runs[i];
      const MarkupTag& tag = MarkupTags[run.row];
      SelectRange(control, LONG(run.start), LONG(run.end));
      if (run.row >= MarkupFirstColourRow) {
        if (!HighContrast) ApplyFormat(control, tag.mask, 0, tag.value, 0);  // system colours only
      }
      else if (run.row == MarkupSizeRow) ApplyFormat(control, tag.mask, 0, 0, LONG(run.fontSize * TwipsPerPoint));
      else ApplyFormat(control, tag.mask, tag.mask, 0, 0);
    }
    if (events & ENM_SELCHANGE) SendMessageA(control, EM_SETEVENTMASK, 0, events);
    SendMessageA(control, EM_SETSEL, WPARAM(-1), 0);
  }
  if (parse.linkCount) {
    RegisterLinkTable(control, BuildLinkTable(parse));
    EnableWindow(control, TRUE);
  } else {
    LONG style = GetPropA(control, CreationStyle) ? LONG(UINT_PTR(GetPropA(control, CreationStyle)))
                                                  : GetWindowLongA(control, GWL_STYLE);
    if ((style & ES_READONLY) && !(style & (WS_VSCROLL | WS_HSCROLL | ES_AUTOVSCROLL | ES_AUTOHSCROLL)))
      EnableWindow(control, FALSE);  // a plain label takes neither focus nor clicks
  }
  FreeMarkup(&parse);
}

INT_PTR CommonDialogHandler(HWND, UINT message, WPARAM, LPARAM lParam) {
  if (message != WM_NOTIFY) return FALSE;
  const NMHDR* header = reinterpret_cast<const NMHDR*>(lParam);
  HWND control = header->hwndFrom;
  char name[19];
  if (!GetClassNameA(control, name, sizeof name)) return FALSE;
  for (int i = 0; i < 8; ++i)  // both rich text classes begin with "RichEdit"
    if ((name[i] | 0x20) != ("richedit")[i]) return FALSE;
  if (header->code == EN_SELCHANGE) {
    SendMessageA(control, EM_SETSEL, WPARAM(-1), 0);
    SendMessageA(control, EM_HIDESELECTION, TRUE, 0);
  } else if (header->code == EN_LINK) {
    const ENLINK* link = reinterpret_cast<const ENLINK*>(lParam);
    if (link->msg != WM_LBUTTONUP) return FALSE;
    constexpr int LinkTargetCapacity = 500;  // a link's target, expanded, and its NUL
    HeapBlock<char> buffer(LinkTargetCapacity);
    if (!buffer) return FALSE;
    char* target = buffer.get();
    target[0] = 0;
    if (const char* known = FindLinkTarget(control, uint32_t(link->chrg.cpMin))) {
      ExpandMacros(target, known, LinkTargetCapacity);
    } else {
      // The link's own text; longer texts are cut to what the buffer holds.
      TEXTRANGEA range;
      range.chrg = link->chrg;
      if (range.chrg.cpMax - range.chrg.cpMin > LinkTargetCapacity - 1) range.chrg.cpMax = range.chrg.cpMin + LinkTargetCapacity - 1;
      range.lpstrText = target;
      if (range.chrg.cpMax <= range.chrg.cpMin || SendMessageA(control, EM_GETTEXTRANGE, 0, LPARAM(&range)) <= 0)
        return FALSE;
    }
    target[LinkTargetCapacity - 1] = 0;
    if (!target[0]) return FALSE;
    char type[5];
    LinkDocumentType(target, type);
    OpenDocument(target, type);
  }
  return FALSE;
}

LRESULT CALLBACK RichTextSubclass(HWND control, UINT message, WPARAM wParam, LPARAM lParam) {
  WNDPROC previous = WNDPROC(GetWindowLongPtrA(control, GWLP_USERDATA));
  if (!previous) return 0;
  if (message == WM_NCDESTROY) {
    RemovePropA(control, CreationStyle);
    RemovePropA(control, EditableText);
    ForgetMarkup(control);
  } else if (message == WM_GETDLGCODE) {
    // Read-only text lets Tab, Enter and Escape through to the dialog: they move on,
    // press Next and Cancel there as everywhere else on the page.
    LRESULT code = CallWindowProcA(previous, control, message, wParam, lParam);
    if (GetWindowLongA(control, GWL_STYLE) & ES_READONLY) {
      code &= ~LRESULT(DLGC_WANTTAB);
      const MSG* m = reinterpret_cast<const MSG*>(lParam);
      if (m && m->message == WM_KEYDOWN && (m->wParam == VK_TAB || m->wParam == VK_RETURN || m->wParam == VK_ESCAPE))
        code &= ~LRESULT(DLGC_WANTMESSAGE);
    }
    return code;
  } else if (message == WM_SETFOCUS) {
    if (CallWindowProcA(previous, control, EM_GETEVENTMASK, 0, 0) & ENM_SELCHANGE) return 0;  // no caret on a label
  } else if ((message == WM_PAINT || message == WM_ERASEBKGND) && !IsWindowEnabled(control)) {
    // A disabled label is drawn in its own colours, not greyed: clear the disabled
    // bit for the paint alone (without the repaints EnableWindow would cause).
    LONG style = GetWindowLongA(control, GWL_STYLE);
    SetWindowLongA(control, GWL_STYLE, style & ~WS_DISABLED);
    LRESULT result = CallWindowProcA(previous, control, message, wParam, lParam);
    SetWindowLongA(control, GWL_STYLE, GetWindowLongA(control, GWL_STYLE) | WS_DISABLED);
    if (message == WM_PAINT) ValidateRect(control, nullptr);
    return result;
  }
  return CallWindowProcA(previous, control, message, wParam, lParam);
}

void RecolourRichTexts(HWND parent) {
  for (HWND child = parent ? GetWindow(parent, GW_CHILD) : nullptr; child; child = GetWindow(child, GW_HWNDNEXT)) {
    RecolourRichTexts(child);
    if (!GetPropA(child, CreationStyle)) continue;
    SetRichTextBackground(child);
    // Its text again from its markup: the look's colours or, in high contrast, none. The
    // text is emptied and its format made plain first, so that nothing of the old
    // colours is carried over to the new text.
    const char* source = static_cast<const char*>(GetPropA(child, MarkupSource));
    if (!source) continue;
    LRESULT first = SendMessageA(child, EM_GETFIRSTVISIBLELINE, 0, 0);
    SendMessageA(child, WM_SETTEXT, 0, LPARAM(""));
    CHARFORMATA plain;
    memset(&plain, 0, sizeof plain);
    plain.cbSize = sizeof plain;
    plain.dwMask = CFM_COLOR | CFM_BOLD | CFM_ITALIC | CFM_UNDERLINE;
    plain.dwEffects = CFE_AUTOCOLOR;
    SendMessageA(child, EM_SETCHARFORMAT, SCF_ALL, LPARAM(&plain));
    SetMarkupText(child, source);
    if (first > 0) SendMessageA(child, EM_LINESCROLL, 0, first);
  }
}

void SetChildrenFont(HWND dialog, HFONT font) {
  if (!dialog || !font) return;
  for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
    SendMessageA(child, WM_SETFONT, WPARAM(font), FALSE);
}

namespace {
void SetPageText(void* page, int id, const char* text) { SetMarkupText(GetDlgItem(HWND(page), id), text); }
}  // namespace

void BindProgressPage(HWND page) {
  HWND bar = GetDlgItem(page, IdProgressBar);
  ProgressPage.page = page;
  ProgressPage.progressBar = bar;
  ProgressPage.setText = SetPageText;
  if (bar) SendMessageA(bar, PBM_SETRANGE, 0, MAKELPARAM(0, 100));
}
