// The components page: the setup types in a drop-down list, the components as a tree of
// check boxes with the space each takes, the description of the one with the focus, and
// the total of the chosen ones.
#include <windows.h>

#include "archive/messages.h"
#include "common/path.h"
#include "engine/components.h"
#include "engine/state.h"
#include "format/components.h"
#include "format/look.h"
#include "format/messages.h"
#include "ui/engine_calls.h"
#include "ui/markup.h"
#include "ui/state.h"
#include "ui/text.h"
#include "ui/wizard.h"

namespace {

int RowBox(uint32_t i) { return IdComponentRowFirst + 2 * int(i); }
int RowSize(uint32_t i) { return IdComponentRowFirst + 2 * int(i) + 1; }

bool Customisable(const ComponentView& v) {
  return v.types == 0 || ChosenType < 0 || (v.typeFlags[ChosenType] & SetupTypeCustom);
}

void ShowKilobytes(HWND control, uint32_t kilobytes) {
  char text[FormattedTextCapacity];
  FormatText(text, sizeof text, GetString(GroupComponents, ComponentsSize), "", int32_t(kilobytes));
  SetWindowTextA(control, text);
}

// The boxes as the choice has them: required ones checked and disabled, all of them
// disabled under a type that is not custom.
void ShowChoice(HWND page, const ComponentView& v) {
  bool custom = Customisable(v);
  for (uint32_t i = 0; i < v.count; i++) {
    HWND box = GetDlgItem(page, RowBox(i));
    if (!box) continue;
    CheckDlgButton(page, RowBox(i), (ChosenComponents >> i & 1) ? BST_CHECKED : BST_UNCHECKED);
    EnableWindow(box, custom && !(v.flags[i] & ComponentRequired));
  }
  ShowKilobytes(GetDlgItem(page, IdComponentsTotal), ChosenKilobytes());
}

void ShowDescription(HWND page, const ComponentView& v, uint32_t i) {
  if (i < v.count) SetDlgItemTextA(page, IdComponentDescription, v.text[i][ComponentDescriptionText]);
}

// One row per component that fits the tree's rectangle, in the page's font.
void MakeRows(HWND page, const ComponentView& v) {
  HWND tree = GetDlgItem(page, IdComponentTree);
  if (!tree) return;
  RECT r;
  GetWindowRect(tree, &r);
  MapWindowPoints(nullptr, page, reinterpret_cast<POINT*>(&r), 2);
  int32_t height = Scaled(ComponentRowHeight), margin = Scaled(ComponentRowMargin);
  int32_t sizeWidth = Scaled(ComponentSizeWidth);
  HFONT font = HFONT(SendMessageA(page, WM_GETFONT, 0, 0));
  if (!font) font = DialogFont;
  // The frame draws around the rows, never over them.
  SetWindowLongA(tree, GWL_STYLE, GetWindowLongA(tree, GWL_STYLE) | WS_CLIPSIBLINGS);
  HWND after = tree;
  for (uint32_t i = 0; i < v.count; i++) {
    int32_t top = r.top + margin + int32_t(i) * height;
    if (top + height > r.bottom - margin) break;
    int32_t left = r.left + margin + 2 + Scaled(ComponentIndent) * v.depth[i];
    int32_t right = r.right - margin - sizeWidth;
    HWND box = CreateWindowExA(0, "BUTTON", v.text[i][ComponentNameText],
                               WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_AUTOCHECKBOX | BS_NOTIFY, left, top,
                               right - left, height, page, HMENU(INT_PTR(RowBox(i))), nullptr, nullptr);
    HWND size = CreateWindowExA(0, "STATIC", "", WS_CHILD | WS_VISIBLE | SS_RIGHT | SS_NOPREFIX, right, top + 2,
                                sizeWidth - 2, height - 2, page, HMENU(INT_PTR(RowSize(i))), nullptr, nullptr);
    if (font) {
      SendMessageA(box, WM_SETFONT, WPARAM(font), FALSE);
      SendMessageA(size, WM_SETFONT, WPARAM(font), FALSE);
    }
    ShowKilobytes(size, ComponentKilobytes(i));
    // After the frame in the tab order, the rows in their order.
    SetWindowPos(box, after, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    SetWindowPos(size, box, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    after = size;
  }
}

// A box clicked: the component and its children follow it; in an exclusive group the
// one chosen replaces its siblings.
void Toggle(HWND page, const ComponentView& v, uint32_t i) {
  uint32_t mask = ChosenComponents;
  bool on = IsDlgButtonChecked(page, RowBox(i)) == BST_CHECKED;
  if (on) {
    mask |= 1u << i;
    uint8_t parent = v.parent[i];
    if (parent != ComponentNoParent && (v.flags[parent] & ComponentExclusive))
      for (uint32_t k = 0; k < v.count; k++)
        if (k != i && v.parent[k] == parent) mask &= ~(1u << k);
  } else {
    mask &= ~(1u << i);
    for (uint32_t k = i + 1; k < v.count; k++)
      if (v.parent[k] != ComponentNoParent && !(mask >> v.parent[k] & 1)) mask &= ~(1u << k);
  }
  ChooseComponents(mask);
}

}  // namespace

INT_PTR CALLBACK ComponentsPageProcedure(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
  const ComponentView* v = CurrentComponents();
  if (message == WM_INITDIALOG) {
    PageBaseProcedure(page, message, wParam, lParam);
    BeginPage(page, ButtonBack | ButtonNext | ButtonCancel);
    if (!v) return TRUE;
    HWND list = GetDlgItem(page, IdTypeList);
    for (uint32_t t = 0; t < v->types; t++)
      SendMessageA(list, CB_ADDSTRING, 0, LPARAM(v->typeText[t][SetupTypeNameText]));
    if (ChosenType >= 0) SendMessageA(list, CB_SETCURSEL, WPARAM(ChosenType), 0);
    if (list && v->types == 0) EnableWindow(list, FALSE);
    MakeRows(page, *v);
    ShowChoice(page, *v);
    ShowDescription(page, *v, 0);
    SetFocus(NextButton);
    return FALSE;
  }
  if (message == WM_COMMAND && v) {
    UINT id = LOWORD(wParam);
    if (id == IdTypeList && HIWORD(wParam) == CBN_SELCHANGE) {
      LRESULT chosen = SendMessageA(HWND(lParam), CB_GETCURSEL, 0, 0);
      if (chosen >= 0) ChooseSetupType(int32_t(chosen));
      ShowChoice(page, *v);
      return TRUE;
    }
    if (id >= uint32_t(IdComponentRowFirst) && id < uint32_t(IdComponentRowFirst) + 2 * v->count &&
        !((id - IdComponentRowFirst) & 1)) {
      uint32_t i = (id - IdComponentRowFirst) / 2;
      if (HIWORD(wParam) == BN_CLICKED) {
        Toggle(page, *v, i);
        ShowChoice(page, *v);
      }
      if (HIWORD(wParam) == BN_SETFOCUS || HIWORD(wParam) == BN_CLICKED) ShowDescription(page, *v, i);
      return TRUE;
    }
    if (id == IdNext) {
      // The space asked for is now the chosen components': checked again here.
      if (CheckDiskSpace() & 1) {
        const char* question = GetString(GroupMessages, MessageDiskSpace);
        if (*question && ShowMessage(question, StyleQuestion) != AnswerYes) return MarkPageHandled(page);
      }
    }
  }
  return PageBaseProcedure(page, message, wParam, lParam);
}
