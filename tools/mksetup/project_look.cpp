// Reading the [look] table of a project: the frame, the dialog font, the background
// pictures and title, the navigation bar and each page kind's look, over the default
// look of look.h.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "look.h"
#include "names.h"
#include "project_parts.h"
#include "project_target.h"
#include "values.h"

namespace fs = std::filesystem;

namespace mksetup {

namespace {

// A bottom-up Windows bitmap file: whole, or its packed DIB.
Bytes ReadBitmapFile(const TableView& t, std::string_view key, const std::string& baseDir, const std::string& name,
                     bool wholeFile) {
  fs::path path = fs::path(baseDir) / name;
  std::ifstream f(path, std::ios::binary);
  if (!f) t.Fail(key, "cannot read the bitmap \"" + path.string() + "\"");
  Bytes b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  if (b.size() < BitmapFileHeaderSize + dib::HeaderSize || b[0] != 'B' || b[1] != 'M' ||
      LoadU32(b.data() + BitmapFileHeaderSize) < dib::HeaderSize)
    t.Fail(key, "\"" + path.string() + "\" is not a Windows bitmap file");
  if (LoadI32(b.data() + BitmapFileHeaderSize + dib::Height) < 0)
    t.Fail(key, "\"" + path.string() + "\" is stored top-down; the setup draws bottom-up bitmaps only");
  // The setup leaves out a picture that fails this: say so now, not by its absence.
  if (!PictureFits(b.data() + BitmapFileHeaderSize, uint32_t(b.size() - BitmapFileHeaderSize)))
    t.Fail(key, "\"" + path.string() + "\" is cut short or of a kind the setup does not draw");
  if (wholeFile) return b;
  return Bytes(b.begin() + BitmapFileHeaderSize, b.end());  // a packed DIB
}

int32_t DibWidth(const Bytes& dib) { return LoadI32(dib.data() + dib::Width); }
int32_t DibHeight(const Bytes& dib) { return LoadI32(dib.data() + dib::Height); }

// A length at a scale in percent, rounded to the nearest pixel as the wizard scales.
int32_t AtScale(int32_t length, uint32_t percent) { return int32_t((int64_t(length) * percent + 50) / 100); }

// The scale in percent that makes the first picture of a set this one's size, or 0.
uint32_t ScaleOf(const Bytes& first, const Bytes& other) {
  for (uint32_t percent : PictureScales)
    if (std::abs(AtScale(DibWidth(first), percent) - DibWidth(other)) <= 1 &&
        std::abs(AtScale(DibHeight(first), percent) - DibHeight(other)) <= 1)
      return percent;
  return 0;
}

std::string ScaleList() {
  std::string list;
  for (uint32_t percent : PictureScales) list += (list.empty() ? "" : ", ") + std::to_string(percent) + " %";
  return list;
}

// The further pictures of a set (files after the first): each one's packed DIB and the
// DPI it is made for, the first's size at a larger scale than the one before.
std::vector<std::pair<uint32_t, Bytes>> ReadScaledPictures(const TableView& t, std::string_view key,
                                                           const std::string& baseDir,
                                                           const std::vector<std::string>& files, const Bytes& first) {
  std::vector<std::pair<uint32_t, Bytes>> out;
  uint32_t previous = 100;
  for (size_t i = 1; i < files.size(); ++i) {
    Bytes dib = ReadBitmapFile(t, key, baseDir, files[i], false);
    uint32_t percent = ScaleOf(first, dib);
    if (percent <= previous)
      t.Fail(key, "\"" + files[i] + "\" is " + std::to_string(DibWidth(dib)) + " x " + std::to_string(DibHeight(dib)) +
                      ": each further picture of a set is \"" + files.front() + "\" (" + std::to_string(DibWidth(first)) +
                      " x " + std::to_string(DibHeight(first)) + ") at a larger scale than the one before, one of " +
                      ScaleList());
    out.push_back({LayoutDpi * percent / 100, std::move(dib)});
    previous = percent;
  }
  return out;
}

// Returns the controls in the order of their tables. Callers put the result in place of the list
// they had, so a project that gives controls has to list all it wants.
std::vector<writer::ControlFields> ReadControls(const TableView& owner, std::string_view key) {
  std::vector<writer::ControlFields> out;
  for (const TableView& c : owner.Tables(key)) {
    writer::ControlFields e;
    // Kind 0 serves as "not given", which the next line refuses.
    e.kind = static_cast<uint16_t>(c.Choice("kind", ControlKinds, 0u));
    if (!e.kind) c.Fail("kind", "a control needs a kind");
    e.id = static_cast<uint16_t>(c.Int("id", 0, UINT16_MAX).value_or(ControlIdStatic));
    // A given style is taken whole: Child is only the fallback and is not OR-ed into it.
    e.style = static_cast<uint32_t>(c.Int("style", 0, UINT32_MAX).value_or(Child));
    e.exStyle = static_cast<uint32_t>(c.Int("ex-style", 0, UINT32_MAX).value_or(0));
    e.flags = c.Bool("editable").value_or(false) ? uint32_t(ControlEditable) : 0u;
    const toml::node* r = c.Raw("rect");
    const toml::array* a = r ? r->as_array() : nullptr;
    // Covers a missing key, a value that is not an array and a wrong count, before the elements
    // are indexed.
    if (!a || a->size() != 4) c.Fail("rect", "expected rect = [left, top, right, bottom]");
    int32_t v[4];
    for (int i = 0; i < 4; ++i) {
      if (!(*a)[i].is_integer()) c.Fail("rect", "the rectangle holds integers only");
      v[i] = static_cast<int32_t>((*a)[i].as_integer()->get());
    }
    // The numbers are edges, not a size: [10, 20, 110, 45] is 100 wide and 25 high.
    e.left = v[0]; e.top = v[1]; e.right = v[2]; e.bottom = v[3];
    c.Finish();
    out.push_back(e);
  }
  return out;
}

// Panel images go into the image table once each, however many pages show them; a set
// of pictures per scale (a list of files: the first for 100 %, each further one the
// first's size at a larger scale of PictureScales) is one image with its scale set.
struct Images {
  std::vector<Bytes> dibs;
  std::vector<writer::ScaledImage> scaled;
  std::map<std::vector<std::string>, int32_t> numbers;  // files -> number in the table, from 1
};

void ReadPageLook(const TableView& t, PageLookSlot& s, Images& images, const std::string& baseDir) {
  writer::PageLookFields& k = s.look;
  auto image = [&](std::string_view key) -> int32_t {
    auto files = t.Texts(key);
    if (!files) return -1;
    if (files->empty()) t.Fail(key, "expected a bitmap file or a list of them, one per scale");
    auto known = images.numbers.find(*files);
    if (known != images.numbers.end()) return known->second;
    Bytes first = ReadBitmapFile(t, key, baseDir, files->front(), false);
    images.dibs.push_back(first);
    int32_t n = static_cast<int32_t>(images.dibs.size());
    for (auto& [dpi, dib] : ReadScaledPictures(t, key, baseDir, *files, first))
      images.scaled.push_back({uint32_t(n), dpi, std::move(dib)});
    images.numbers[*files] = n;
    return n;
  };
  if (auto v = t.Bool("show")) s.present = *v;
  k.pageBack = Colour(t, "page-colour", k.pageBack);
  k.pageText = Colour(t, "text-colour", k.pageText);
  k.editBack = Colour(t, "edit-colour", k.editBack);
  k.sideWidth = static_cast<int32_t>(t.Int("side-width", 0, 2000).value_or(k.sideWidth));
  k.sideColour = Colour(t, "side-colour", k.sideColour);
  if (int32_t n = image("side-image"); n >= 0) k.sideImage = n;
  k.headerHeight = static_cast<int32_t>(t.Int("header-height", 0, 2000).value_or(k.headerHeight));
  k.headerColour = Colour(t, "header-colour", k.headerColour);
  k.headerText = Colour(t, "header-text-colour", k.headerText);
  if (int32_t n = image("header-image"); n >= 0) k.headerImage = n;
  if (t.Has("flags")) k.flags = t.Flags("flags", PageLookFlagNames);
  if (t.Has("controls")) k.pageControls = ReadControls(t, "controls");
  if (t.Has("header-controls")) k.headerControls = ReadControls(t, "header-controls");
}

constexpr size_t TitleTextLimit = 4000;

// A font size in points as a LOGFONT's (negative) height in pixels at 96 dots per inch,
// rounded.
int32_t FontHeight(int64_t points) {
  // 8 points give (768 + 36) / 72 = 11, so -11; 11 points give (1056 + 36) / 72 = 15, so -15,
  // where 14.67 was rounded up. In a LOGFONT a negative height means the character height, without
  // internal leading.
  constexpr int64_t Dpi = 96, PointsPerInch = 72;
  return static_cast<int32_t>(-(points * Dpi + PointsPerInch / 2) / PointsPerInch);
}

// The frame: window or background mode, its colours, picture placement and size.
void ReadFrame(const TableView& t, LookFields& look) {
  // Collected from zero and stored over look.setupFlags below, so none of the default look's bits
  // survive there. setupFlags2 is different: its defaults stay and are only cleared one by one.
  uint32_t f = 0;
  std::string mode = t.Choice<std::string>("mode", {{"window", "window"}, {"background", "background"}}, "window");
  if (mode == "background") f |= SetupBackgroundMode;
  if (t.Bool("maximised").value_or(false)) f |= SetupMaximised;
  if (t.Bool("framed").value_or(false)) f |= SetupFramedBackground;
  look.backColour = Colour(t, "colour", look.backColour);
  // There is no separate switch for the gradient; giving its bottom colour turns it on, and
  // `colour` remains the other one.
  if (t.Has("gradient-bottom")) {
    f |= SetupGradient;
    look.gradientBottom = Colour(t, "gradient-bottom", ColourBlack);
  }
  f |= t.Flags("image-placement", ImagePlacements);
  look.setupFlags = f;
  look.width = static_cast<int32_t>(t.Int("width", 200, 4000).value_or(look.width));
  look.height = static_cast<int32_t>(t.Int("height", 150, 4000).value_or(look.height));
  if (!t.Bool("themed-controls").value_or(true)) look.setupFlags2 &= ~Setup2ThemedControls;
}

// Builds the whole font anew: a table with only bold = true gets the face and the 8 points named
// here, not those of the default look.
void ReadDialogFont(const TableView& ft, LookFields& look) {
  std::string face = Ansi(ft, "face", ft.Text("face").value_or("MS Shell Dlg"), writer::LogFontFaceLimit);
  int64_t size = ft.Int("size", 1, 200).value_or(8);
  writer::MakeLogFont(look.dialogFont, face.c_str(), FontHeight(size),
                      ft.Bool("bold").value_or(false) ? writer::LogFontBold : writer::LogFontNormal,
                      ft.Bool("italic").value_or(false));
  ft.Finish();
}

// Background pictures, each for the screen size it names (else its own size); a list of
// files is a set per scale, as for panel pictures.
void ReadBackgrounds(const TableView& t, Project& p) {
  for (const TableView& b : t.Tables("background")) {
    BackgroundVariant v;
    auto files = b.Texts("file");
    if (!files || files->empty()) b.Fail("file", "expected a bitmap file or a list of them, one per scale");
    v.bitmap = ReadBitmapFile(b, "file", p.baseDir, files->front(), true);
    v.scaled = ReadScaledPictures(b, "file", p.baseDir, *files,
                                  Bytes(v.bitmap.begin() + BitmapFileHeaderSize, v.bitmap.end()));
    const uint8_t* header = v.bitmap.data() + BitmapFileHeaderSize;
    v.width = static_cast<int32_t>(b.Int("width", 1, 100000).value_or(LoadI32(header + dib::Width)));
    v.height = static_cast<int32_t>(b.Int("height", 1, 100000).value_or(LoadI32(header + dib::Height)));
    b.Finish();
    p.backgrounds.push_back(std::move(v));
  }
}

// The title drawn on the background.
void ReadTitle(const TableView& tt, Project& p) {
  p.titleText = writer::TitleTextPayload(Ansi(tt, "text", tt.Text("text").value_or(""), TitleTextLimit));
  uint32_t shadow = Colour(tt, "shadow", ColourBlack);
  uint32_t colour = Colour(tt, "colour", ColourWhite);
  uint32_t right = tt.Bool("right").value_or(false) ? 1 : 0;
  std::string face = Ansi(tt, "face", tt.Text("face").value_or("Times New Roman"), writer::LogFontFaceLimit);
  int64_t size = tt.Int("size", 1, 500).value_or(36);
  uint8_t font[writer::LogFontSize];
  writer::MakeLogFont(font, face.c_str(), FontHeight(size),
                      tt.Bool("bold").value_or(true) ? writer::LogFontBold : writer::LogFontNormal,
                      tt.Bool("italic").value_or(true));
  p.titleStyle = writer::BuildTitleStyle(shadow, colour, right, font);
  tt.Finish();
}

void ReadNavigation(const TableView& nt, LookFields& look) {
  look.navColour = Colour(nt, "colour", look.navColour);
  look.navHeight = static_cast<int32_t>(nt.Int("height", 0, 1000).value_or(look.navHeight));
  // Only false has an effect; true or no key leaves the default look's bit as it is.
  if (!nt.Bool("line").value_or(true)) look.setupFlags2 &= ~Setup2EtchedLine;
  if (nt.Has("controls")) look.nav = ReadControls(nt, "controls");
  nt.Finish();
}

// Settings for every page, then per page kind.
void ReadPageLooks(const TableView& t, LookFields& look, Images& images, const std::string& baseDir) {
  if (auto all = t.Sub("pages")) {
    for (int k = PageWelcome; k <= PageFinished; ++k) ReadPageLook(*all, look.pages[k], images, baseDir);
    if (look.pages[PageComponents].present) ReadPageLook(*all, look.pages[PageComponents], images, baseDir);
    all->Finish();
  }
  if (auto pt = t.Sub("page")) {
    for (auto& [name, type] : PageNames)
      if (auto one = pt->Sub(name)) {
        ReadPageLook(*one, look.pages[type], images, baseDir);
        one->Finish();
      }
    pt->Finish();
  }
}

// The components page shows one row per component inside its tree control: every
// component must find its row.
void CheckComponentRows(const LookFields& look, const Project& p) {
  const PageLookSlot& s = look.pages[PageComponents];
  int32_t rows = -1;
  for (const writer::ControlFields& c : s.look.pageControls)
    if (c.id == IdComponentTree) rows = (c.bottom - c.top - 2 * ComponentRowMargin) / ComponentRowHeight;
  if (rows < 0) Fail(p.components[0].where, "the components page's look has no tree control (id 1021)");
  if (size_t(rows) < p.components.size())
    Fail(p.components[size_t(rows)].where, "the components page shows " + std::to_string(rows) +
                                               " components; make the tree (id 1021) or the frame taller for more");
}

}  // namespace

void ReadLook(const TableView* lt, Project& p) {
  LookFields look = DefaultLook();
  if (!p.components.empty()) {
    // The components page looks like the destination page unless the project says otherwise.
    look.pages[PageComponents] = look.pages[PageDestination];
    look.setupFlags2 |= Setup2Components;
  }
  Images images;
  if (lt) {
    const TableView& t = *lt;
    ReadFrame(t, look);
    if (auto ft = t.Sub("font")) ReadDialogFont(*ft, look);
    ReadBackgrounds(t, p);
    if (auto tt = t.Sub("title")) ReadTitle(*tt, p);
    if (auto nt = t.Sub("navigation")) ReadNavigation(*nt, look);
    ReadPageLooks(t, look, images, p.baseDir);
    t.Finish();
    if (look.navHeight >= look.height) t.Fail("navigation", "the navigation bar is as high as the frame");
  }
  if (p.standardExitCodes) look.setupFlags2 |= Setup2StandardExitCodes;
  if (!p.volumeUrls.empty() && p.allowInsecureHttp) look.setupFlags2 |= Setup2InsecureHttp;
  // A project that lays out its welcome page itself places the choice (ids 1024, 1025) too.
  bool defaultWelcome = look.pages[PageWelcome].present && look.pages[PageWelcome].look.pageControls.empty();
  LayOutDefaultControls(look);
  if (defaultWelcome && ProjectTarget().scope == Scope::Ask) AddScopeChoice(look);
  if (!p.components.empty()) CheckComponentRows(look, p);
  p.setupInfo = BuildSetupInfo(look);
  if (!images.dibs.empty()) p.imageTable = writer::BuildImageTable(images.dibs, images.scaled);
}

}  // namespace mksetup
