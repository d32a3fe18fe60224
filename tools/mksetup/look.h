// The wizard's look as the builder writes it: the fields of the SetupInfo record with
// its page looks and control tables, and the default layout of every page kind.
#pragma once
#include <cstdint>
#include <vector>

#include "look_layout.h"
#include "writer/writer.h"

namespace mksetup {

// One page kind's look, written when present.
struct PageLookSlot {
  bool present = false;
  writer::PageLookFields look;  // page controls; header controls (title 1046, subtitle 1047)
};

struct LookFields {
  uint32_t setupFlags = 0;
  uint32_t backColour = 0x00800000;     // dark blue
  uint32_t gradientBottom = 0x00000000;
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
// The SetupInfo payload, as the writer encodes these fields.
writer::Bytes BuildSetupInfo(const LookFields& look);

}  // namespace mksetup
