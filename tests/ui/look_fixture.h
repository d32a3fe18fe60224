// SetupInfo and LanguageBlock bytes for the wizard's tests, built directly in the
// archive's layout, and a complete default look (window mode, 500 x 360).
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "format/look.h"

namespace uitest {

using Bytes = std::vector<uint8_t>;

struct Control {
  uint16_t kind, id;
  uint32_t style, exStyle = 0, flags = 0;
  int32_t left, top, right, bottom;
};

struct Look {
  PageLook look{};  // the table counts and offsets are filled by the builder
  std::vector<Control> page, header;
};

struct Setup {
  uint32_t flags = 0, backColour = 0x804000, gradientBottom = 0x100000;
  int32_t width = 500, height = 360;
  uint32_t flags2 = Setup2EtchedLine;
  int32_t fontHeight = -11, fontWeight = 400;
  std::string fontFace = "Tahoma";
  uint32_t navColour = ColourUnset;
  int32_t navHeight = 47;
  std::vector<Control> nav;
  std::optional<Look> looks[10];
};
Bytes BuildSetupInfo(const Setup& s);

struct Language {
  uint16_t flags = LangFolderChangeable;
  uint32_t wizardFlags = 0;
  std::optional<std::string> productName = "Tarnel Demo";
  std::optional<std::string> defaultFolder;
  std::vector<uint8_t> sequence = {0, 1, 2, 3, 4, 5, 6};
  std::optional<std::vector<std::string>> groups[10];
};
Bytes BuildLanguage(const Language& l);

Setup DefaultLook();
Language DefaultTexts();

// A packed DIB (40-byte header) of a bitmap file's bytes; empty when unreadable.
Bytes PackedDibOfFile(const std::string& path);
// An ImageTable payload holding the given packed DIBs as images 1, 2, ...
Bytes BuildImageTable(const std::vector<Bytes>& images);
// TitleStyle payload.
Bytes BuildTitleStyle(uint32_t shadow, uint32_t text, bool right, int32_t height, const std::string& face);

// Points the loader's state (Archive, the current language) at these payloads; they
// must outlive the wizard run.
struct Loaded {
  Bytes setupInfo, language, imageTable, background, titleStyle;
  Bytes backgroundScales;  // a BackgroundScales payload for the one background variant
  std::string titleText;
  uint16_t fixedPage = NoFixedPage;
};
void Install(Loaded& l);

}  // namespace uitest
