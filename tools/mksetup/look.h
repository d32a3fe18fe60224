// The wizard's look as the builder writes it: the fields of the SetupInfo record with
// its page looks and control tables, and the default layout of every page kind.
#pragma once
#include <cstdint>
#include <vector>

#include "look_layout.h"
#include "writer/writer.h"

namespace mksetup {

// Window and control styles, as Windows defines them.
constexpr uint32_t WsChild = 0x40000000, WsVisible = 0x10000000, WsTabStop = 0x00010000,
                   WsGroup = 0x00020000, WsVScroll = 0x00200000, WsBorder = 0x00800000;
constexpr uint32_t EsMultiLine = 0x4, EsAutoHScroll = 0x80, EsReadOnly = 0x800;
constexpr uint32_t BsDefPushButton = 0x1, BsAutoCheckBox = 0x3, BsAutoRadioButton = 0x9, BsMultiLine = 0x2000;
constexpr uint32_t SsNoPrefix = 0x80;
constexpr uint32_t CbsDropDownList = 0x3;
constexpr uint32_t ExClientEdge = 0x200;
constexpr uint32_t Child = WsChild | WsVisible;  // every control's style at least
constexpr uint16_t ControlIdStatic = 0xFFFF;     // IDC_STATIC: a control nothing addresses

constexpr uint32_t ColourWhite = 0x00FFFFFF, ColourBlack = 0x00000000;

// One page kind's look, written when present.
struct PageLookSlot {
  bool present = false;
  writer::PageLookFields look;  // page controls; header controls (title 1046, subtitle 1047)
};

struct LookFields {
  uint32_t setupFlags = 0;
  uint32_t backColour = 0x00800000;     // dark blue
  uint32_t gradientBottom = ColourBlack;
  int32_t width = 496, height = 360;    // frame client area W x H
  uint32_t setupFlags2 = Setup2EtchedLine | Setup2ThemedControls;
  uint8_t dialogFont[writer::LogFontSize] = {};
  uint32_t navColour = ColourUnset;
  int32_t navHeight = 46;
  std::vector<writer::ControlFields> nav;
  PageLookSlot pages[setup_info::PageLookSlots];
};

// The default look: window mode, the conventional wizard geometry; page looks for the
// seven page kinds and the navigation bar, laid out for the default frame size.
LookFields DefaultLook();
// Fills the control tables that are still empty with the default layout for the
// current geometry (frame size, navigation height, side width and header height).
void LayOutDefaultControls(LookFields& look);
// The scope choice (two radio buttons) under the default welcome page's texts, for a
// setup that asks its scope on its first page.
void AddScopeChoice(LookFields& look);
// The SetupInfo payload, as the writer encodes these fields.
writer::Bytes BuildSetupInfo(const LookFields& look);

}  // namespace mksetup
