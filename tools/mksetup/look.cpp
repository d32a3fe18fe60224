/*
 * Holds the wizard's built-in look as data and packs it into the setup information block.
 * DefaultLook sets fonts, colours and measures but no controls; LayOutDefaultControls then
 * computes control rectangles from those measures, and BuildSetupInfo encodes the result. All of
 * them share one LookFields, so changes to widths or heights belong before the layout step.
 * AddScopeChoice comes after the layout, because it appends to the welcome page's list and the
 * layout fills only empty lists.
 */
#include "look.h"

#include <cstring>

namespace mksetup {

namespace {

// A read-only rich text without scroll bars: the setup shows it as a label.
constexpr uint32_t Label = Child | EsMultiLine | EsReadOnly;
// A read-only rich text that scrolls and can be selected (the agreement, information).
constexpr uint32_t Document = Child | WsTabStop | WsVScroll | EsMultiLine | EsReadOnly;

// The four numbers are edges, not a position and a size: r and b are coordinates in the same area
// as l and t. The extended style and the flags come last because few controls need them.
writer::ControlFields Row(uint16_t kind, uint16_t id, uint32_t style, int32_t l, int32_t t, int32_t r,
                          int32_t b, uint32_t ex = 0, uint32_t flags = 0) {
  writer::ControlFields e;
  e.kind = kind;
  e.id = id;
  e.style = style;
  e.exStyle = ex;
  e.flags = flags;
  e.left = l;
  e.top = t;
  e.right = r;
  e.bottom = b;
  return e;
}

// Controls of one page kind in a page area of w x h pixels.
std::vector<writer::ControlFields> PageControls(int type, int32_t w, int32_t h) {
  // Edges written from r or h follow the page's size, plain numbers stay put. With w = 500, r is
  // 484.
  const int32_t m = 16, r = w - m;  // margins
  std::vector<writer::ControlFields> c;
  switch (type) {
    case PageWelcome:
    case PageFinished: {
      c.push_back(Row(ControlRichText, IdText0, Label, 18, 18, r, 76));
      c.push_back(Row(ControlRichText, IdText1, Label, 18, 84, r, 160));
      c.push_back(Row(ControlRichText, IdText2, Label, 18, 164, r, 200));
      c.push_back(Row(ControlRichText, IdText3, Label, 18, 204, r, 224));
      if (type == PageFinished) {
        // Both controls hang from the bottom edge while the texts above end at 224, so they stay
        // clear of each other only from h = 286 on (286 - 62 = 224).
        c.push_back(Row(ControlPushButton, IdRunButton, Child | WsTabStop, 18, h - 62, 178, h - 39));
        c.push_back(Row(ControlCheckBox, IdRunAtEnd, Child | WsTabStop | BsAutoCheckBox, 18,
                        h - 34, r, h - 16));
      }
      break;
    }
    case PageInformation:
      c.push_back(Row(ControlRichText, IdText0, Document, m, 12, r, h - 12, ExClientEdge, ControlEditable));
      break;
    case PageAgreement:
      c.push_back(Row(ControlRichText, IdText0, Label, m, 10, r, 42));
      c.push_back(Row(ControlRichText, IdText1, Document, m, 44, r, h - 56, ExClientEdge, ControlEditable));
      // WsGroup on the first button alone puts both in one group, so that choosing one clears the
      // other.
      c.push_back(Row(ControlRadioButton, IdAccept, Child | WsTabStop | WsGroup | BsAutoRadioButton,
                      m, h - 50, r, h - 32));
      c.push_back(Row(ControlRadioButton, IdDecline, Child | WsTabStop | BsAutoRadioButton, m,
                      h - 30, r, h - 12));
      break;
    case PageDestination:
      c.push_back(Row(ControlRichText, IdText0, Label, m, 10, r, 24));
      c.push_back(Row(ControlRichText, IdText1, Label, m, 26, r, 56));
      c.push_back(Row(ControlRichText, IdText2, Label, m, 60, r, 92));
      c.push_back(Row(ControlEdit, IdFolderEdit, Child | WsTabStop | WsBorder | EsAutoHScroll,
                      m, 100, r - 40, 122, ExClientEdge));
      c.push_back(Row(ControlPushButton, IdBrowse, Child | WsTabStop, r - 32, 99, r, 123));
      c.push_back(Row(ControlRichText, IdText3, Label, m, 130, r, 160));
      c.push_back(Row(ControlStatic, IdSpaceRequiredLabel, Child | SsNoPrefix, m, h - 44, 150, h - 28));
      c.push_back(Row(ControlStatic, IdSpaceRequired, Child | SsNoPrefix, 150, h - 44, r, h - 28));
      c.push_back(Row(ControlStatic, IdSpaceFreeLabel, Child | SsNoPrefix, m, h - 26, 150, h - 10));
      c.push_back(Row(ControlStatic, IdSpaceFree, Child | SsNoPrefix, 150, h - 26, r, h - 10));
      break;
    case PageComponents: {
      // The tree's rows are made by the setup inside IdComponentTree, the description
      // beside it shows the row with the focus.
      const int32_t split = r - 150;
      c.push_back(Row(ControlRichText, IdText0, Label, m, 6, r, 20));
      // The height of a drop-down list box includes its opened list, so this rectangle reaches
      // down over the controls below it; closed, it takes only one line.
      c.push_back(Row(ControlComboBox, IdTypeList, Child | WsTabStop | WsVScroll | CbsDropDownList, m, 22, split,
                      22 + 120));
      c.push_back(Row(ControlRichText, IdText1, Label, m, 50, r, 64));
      c.push_back(Row(ControlStatic, IdComponentTree, Child | SsNoPrefix, m, 66, split, h - 26, ExClientEdge));
      c.push_back(Row(ControlStatic, IdComponentDescription, Child | SsNoPrefix, split + 8, 66, r, h - 26));
      c.push_back(Row(ControlRichText, IdText2, Label, m, h - 22, 150, h - 6));
      c.push_back(Row(ControlStatic, IdComponentsTotal, Child | SsNoPrefix, 150, h - 22, r, h - 6));
      break;
    }
    case PageReady:
      c.push_back(Row(ControlRichText, IdText0, Label, m, 10, r, 44));
      c.push_back(Row(ControlRichText, IdText1, Document, m, 50, r, h - 12, ExClientEdge, ControlEditable));
      break;
    case PageInstalling:
      c.push_back(Row(ControlRichText, IdText0, Label, m, 20, r, 38));
      c.push_back(Row(ControlStatic, IdCurrentFile, Child | SsNoPrefix, m, 42, r, 58));
      c.push_back(Row(ControlProgress, IdProgressBar, Child, m, 64, r - 48, 84));
      c.push_back(Row(ControlStatic, IdPercent, Child | SsNoPrefix, r - 42, 66, r, 84));
      c.push_back(Row(ControlRichText, IdText1, Label, m, 96, r, 140));
      c.push_back(Row(ControlRichText, IdText2, Label, m, 144, r, 188));
      c.push_back(Row(ControlRichText, IdText3, Label, m, 192, r, 236));
      break;
  }
  // A page type without a case above gets an empty list.
  return c;
}

}  // namespace

LookFields DefaultLook() {
  LookFields l;
  writer::MakeLogFont(l.dialogFont, "MS Shell Dlg", -11, writer::LogFontNormal, false);
  for (int p = PageWelcome; p <= PageFinished; ++p) {
    PageLookSlot& s = l.pages[p];
    s.present = true;
    writer::PageLookFields& k = s.look;
    // Every colour starts unset and the branches below fill in only what their kind of page draws,
    // so editBack stays unset on all pages.
    k.pageBack = k.pageText = k.editBack = ColourUnset;
    k.sideColour = k.headerColour = k.headerText = ColourUnset;
    if (p == PageWelcome || p == PageFinished) {
      // A coloured side panel and a white page, no header.
      k.flags = 0;
      k.sideWidth = 164;
      k.sideColour = 0x00804020;
      k.pageBack = ColourWhite;
      k.pageText = ColourBlack;
    } else {
      // A white header with title and subtitle over an etched line.
      k.flags = LookHeaderLine;
      k.headerHeight = 58;
      k.headerColour = ColourWhite;
      k.headerText = ColourBlack;
    }
  }
  return l;
}

// Fills only what is still empty: a list that already holds a control is kept whole, never
// completed. A second call therefore adds nothing.
void LayOutDefaultControls(LookFields& l) {
  const int32_t w = l.width, n = l.navHeight;
  if (l.nav.empty()) {
    // Centres buttons 23 pixels high, one pixel low: n = 47 gives y = 13. With w = 500, right is
    // 488: Back spans 251 to 326, Next 326 to 401 and Cancel 413 to 488, so Back and Next touch
    // and Cancel stands 12 pixels apart.
    const int32_t y = (n - 23) / 2 + 1, right = w - 12;
    l.nav.push_back(Row(ControlPushButton, IdBack, Child | WsTabStop, right - 237, y, right - 162, y + 23));
    l.nav.push_back(Row(ControlPushButton, IdNext, Child | WsTabStop | BsDefPushButton, right - 162,
                        y, right - 87, y + 23));
    l.nav.push_back(Row(ControlPushButton, IdCancel, Child | WsTabStop, right - 75, y, right, y + 23));
  }
  for (int p = 0; p < int(setup_info::PageLookSlots); ++p) {
    PageLookSlot& s = l.pages[p];
    if (!s.present) continue;
    // The page area is what side panel, header and navigation bar leave over. A 500 x 360 frame
    // with a bar of 47 gives 336 x 313 beside a panel of 164 without a header, and 500 x 255 under
    // a header of 58 without a panel.
    const int32_t pw = w - s.look.sideWidth, ph = l.height - n - s.look.headerHeight;
    std::vector<writer::ControlFields>& page = s.look.pageControls;
    std::vector<writer::ControlFields>& header = s.look.headerControls;
    if (page.empty()) page = PageControls(p, pw, ph);
    // A page without header height gets no title or subtitle. At a height of 58 the subtitle runs
    // from 28 to 54.
    if (header.empty() && s.look.headerHeight > 0) {
      const int32_t t = s.look.headerHeight;
      header.push_back(Row(ControlRichText, IdHeaderTitle, Label, 16, 8, pw - 16, 8 + 18));
      header.push_back(Row(ControlRichText, IdHeaderSubtitle, Label, 28, 28, pw - 16, t - 4));
    }
  }
}

// Call it once, after LayOutDefaultControls: called earlier, it would leave the welcome list
// non-empty and the default texts would not be made; each further call appends another pair.
void AddScopeChoice(LookFields& l) {
  PageLookSlot& s = l.pages[PageWelcome];
  // The same page area as in LayOutDefaultControls, r already less the margin. With h = 313 the
  // buttons span 229 to 257 and 263 to 281, below the default texts that end at 224.
  const int32_t r = l.width - s.look.sideWidth - 16, h = l.height - l.navHeight - s.look.headerHeight;
  // Below the welcome texts; the first caption is long and may take two lines.
  s.look.pageControls.push_back(Row(ControlRadioButton, IdScopeEveryone,
                                    Child | WsTabStop | WsGroup | BsAutoRadioButton | BsMultiLine, 18, h - 84, r,
                                    h - 56));
  // No WsGroup here: this button joins the group the first one opened.
  s.look.pageControls.push_back(Row(ControlRadioButton, IdScopeMe, Child | WsTabStop | BsAutoRadioButton, 18, h - 50,
                                    r, h - 32));
}

writer::Bytes BuildSetupInfo(const LookFields& l) {
  writer::SetupInfoFields info;
  info.setupFlags = l.setupFlags;
  info.backColour = l.backColour;
  info.gradientBottom = l.gradientBottom;
  info.frameWidth = l.width;
  info.frameHeight = l.height;
  info.setupFlags2 = l.setupFlags2;
  // The count is the destination's size, so l.dialogFont must hold at least as many bytes.
  memcpy(info.dialogFont, l.dialogFont, sizeof info.dialogFont);
  info.navColour = l.navColour;
  info.navHeight = l.navHeight;
  // The index is the page number, so an absent page keeps its default entry and the later ones do
  // not move up.
  for (uint32_t t = 0; t < setup_info::PageLookSlots; ++t)
    if (l.pages[t].present) info.pageLooks[t] = writer::BuildPageLook(l.pages[t].look);
  info.navControls = writer::EncodeControls(l.nav);
  return writer::BuildSetupInfo(info);
}

}  // namespace mksetup
