#include "look.h"

#include <cstring>

namespace mksetup {

namespace {

// Window and control styles, as Windows defines them.
constexpr uint32_t WsChild = 0x40000000, WsVisible = 0x10000000, WsTabStop = 0x00010000,
                   WsGroup = 0x00020000, WsVScroll = 0x00200000, WsBorder = 0x00800000;
constexpr uint32_t EsMultiLine = 0x4, EsAutoHScroll = 0x80, EsReadOnly = 0x800;
constexpr uint32_t BsDefPushButton = 0x1, BsAutoCheckBox = 0x3, BsAutoRadioButton = 0x9;
constexpr uint32_t SsNoPrefix = 0x80;
constexpr uint32_t ExClientEdge = 0x200;

constexpr uint32_t Child = WsChild | WsVisible;
// A read-only rich text without scroll bars: the setup shows it as a label.
constexpr uint32_t Label = Child | EsMultiLine | EsReadOnly;
// A read-only rich text that scrolls and can be selected (the agreement, information).
constexpr uint32_t Document = Child | WsTabStop | WsVScroll | EsMultiLine | EsReadOnly;

ControlEntry Row(uint16_t kind, uint16_t id, uint32_t style, int32_t l, int32_t t, int32_t r,
                 int32_t b, uint32_t ex = 0, uint32_t flags = 0) {
  ControlEntry e{};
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

void Append(writer::Bytes& out, const void* p, size_t n) {
  const uint8_t* b = static_cast<const uint8_t*>(p);
  out.insert(out.end(), b, b + n);
}

// Controls of one page kind in a page area of w x h pixels.
std::vector<ControlEntry> PageControls(int type, int32_t w, int32_t h) {
  const int32_t m = 16, r = w - m;  // margins
  std::vector<ControlEntry> c;
  switch (type) {
    case PageWelcome:
    case PageFinished: {
      c.push_back(Row(ControlRichText, IdText0, Label, 18, 18, r, 76));
      c.push_back(Row(ControlRichText, IdText1, Label, 18, 84, r, 160));
      c.push_back(Row(ControlRichText, IdText2, Label, 18, 164, r, 200));
      c.push_back(Row(ControlRichText, IdText3, Label, 18, 204, r, 224));
      if (type == PageFinished) {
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
  return c;
}

}  // namespace

void MakeLogFont(uint8_t out[60], const char* face, int32_t height, int32_t weight, bool italic,
                 bool underline, uint8_t charset) {
  memset(out, 0, 60);
  memcpy(out + 0, &height, 4);   // lfHeight
  memcpy(out + 16, &weight, 4);  // lfWeight
  out[20] = italic ? 1 : 0;      // lfItalic
  out[21] = underline ? 1 : 0;   // lfUnderline
  out[23] = charset;             // lfCharSet
  out[26] = 0;                   // lfQuality: default
  size_t n = strlen(face);
  memcpy(out + 28, face, n < 31 ? n : 31);  // lfFaceName[32]
}

LookFields DefaultLook() {
  LookFields l;
  MakeLogFont(l.dialogFont, "MS Shell Dlg", -11, 400, false);
  for (int p = PageWelcome; p <= PageFinished; ++p) {
    PageLookSlot& s = l.pages[p];
    s.present = true;
    PageLook& k = s.look;
    k = PageLook{};
    k.pageColour = k.textColour = k.editColour = ColourUnset;
    k.sideColour = k.headerColour = k.headerTextColour = ColourUnset;
    if (p == PageWelcome || p == PageFinished) {
      // A coloured side panel and a white page, no header.
      k.flags = 0;
      k.sideWidth = 164;
      k.sideColour = 0x00804020;
      k.pageColour = 0x00FFFFFF;
      k.textColour = 0x00000000;
    } else {
      // A white header with title and subtitle over an etched line.
      k.flags = LookHeaderLine;
      k.headerHeight = 58;
      k.headerColour = 0x00FFFFFF;
      k.headerTextColour = 0x00000000;
    }
  }
  return l;
}

void LayOutDefaultControls(LookFields& l) {
  const int32_t w = l.width, n = l.navHeight;
  if (l.nav.empty()) {
    const int32_t y = (n - 23) / 2 + 1, right = w - 12;
    l.nav.push_back(Row(ControlPushButton, IdBack, Child | WsTabStop, right - 237, y, right - 162, y + 23));
    l.nav.push_back(Row(ControlPushButton, IdNext, Child | WsTabStop | BsDefPushButton, right - 162,
                        y, right - 87, y + 23));
    l.nav.push_back(Row(ControlPushButton, IdCancel, Child | WsTabStop, right - 75, y, right, y + 23));
  }
  for (int p = 0; p < int(setup_info::PageLookSlots); ++p) {
    PageLookSlot& s = l.pages[p];
    if (!s.present) continue;
    const int32_t pw = w - s.look.sideWidth, ph = l.height - n - s.look.headerHeight;
    if (s.page.empty()) s.page = PageControls(p, pw, ph);
    if (s.header.empty() && s.look.headerHeight > 0) {
      const int32_t t = s.look.headerHeight;
      s.header.push_back(Row(ControlRichText, IdHeaderTitle, Label, 16, 8, pw - 16, 8 + 18));
      s.header.push_back(Row(ControlRichText, IdHeaderSubtitle, Label, 28, 28, pw - 16, t - 4));
    }
  }
}

writer::Bytes BuildSetupInfo(const LookFields& l) {
  writer::Bytes out(setup_info::FixedSize, 0);
  uint8_t* p = out.data();
  StoreU32(p + setup_info::Flags, l.setupFlags);
  StoreU32(p + setup_info::BackColour, l.backColour);
  StoreU32(p + setup_info::GradientBottom, l.gradientBottom);
  StoreU32(p + setup_info::FrameWidth, static_cast<uint32_t>(l.width));
  StoreU32(p + setup_info::FrameHeight, static_cast<uint32_t>(l.height));
  StoreU32(p + setup_info::Flags2, l.setupFlags2);
  memcpy(p + setup_info::DialogFont, l.dialogFont, 60);
  StoreU32(p + setup_info::NavColour, l.navColour);
  StoreU32(p + setup_info::NavHeight, static_cast<uint32_t>(l.navHeight));
  for (uint32_t t = 0; t < setup_info::PageLookSlots; ++t) {
    const PageLookSlot& s = l.pages[t];
    if (!s.present) continue;
    uint32_t at = static_cast<uint32_t>(out.size());
    StoreU32(out.data() + setup_info::PageLooks + 4 * t, at);
    PageLook k = s.look;
    k.pageControlCount = static_cast<uint16_t>(s.page.size());
    k.headerControlCount = static_cast<uint16_t>(s.header.size());
    k.pageControlTable = s.page.empty() ? 0 : sizeof(PageLook);
    k.headerControlTable =
        s.header.empty() ? 0 : static_cast<uint32_t>(sizeof(PageLook) + s.page.size() * sizeof(ControlEntry));
    Append(out, &k, sizeof k);
    for (const ControlEntry& e : s.page) Append(out, &e, sizeof e);
    for (const ControlEntry& e : s.header) Append(out, &e, sizeof e);
  }
  uint32_t nav = static_cast<uint32_t>(out.size());
  for (const ControlEntry& e : l.nav) Append(out, &e, sizeof e);
  StoreU32(out.data() + setup_info::NavControlCount, static_cast<uint32_t>(l.nav.size()));
  StoreU32(out.data() + setup_info::NavControlTable, l.nav.empty() ? 0 : nav);
  return out;
}

}  // namespace mksetup
