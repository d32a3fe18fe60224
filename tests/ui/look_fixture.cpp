/*
 * Turns plain C++ descriptions of a wizard's look and texts into the byte blocks that the wizard
 * reads at run time. DefaultLook and DefaultTexts return ordinary structs that a test can alter;
 * BuildSetupInfo and BuildLanguage then serialise them into a zeroed fixed part followed by
 * appended tables and strings, linked by offsets. Bitmaps, the image table and the title style
 * have small builders of their own. The results go into a Loaded, and Install, the last step,
 * points the global Archive and language state at its buffers without copying them.
 */
#include "look_fixture.h"

#include <cstring>
#include <fstream>
#include <iterator>

#include "archive/archive.h"
#include "archive/language.h"
#include "archive/state.h"

namespace uitest {

namespace {

// Window styles, by value (the fixture is portable).
enum : uint32_t {
  Child = 0x50000000,  // WS_CHILD | WS_VISIBLE
  TabStop = 0x00010000, Group = 0x00020000, VScroll = 0x00200000, Border = 0x00800000,
  // Low style bits depend on the window class, so combine each only with a matching control kind:
  // 0x4 makes an edit multi-line, 0x3 and 0x9 select a button type, and 0x2 and 0x8000 are
  // static-text styles.
  Multiline = 0x4, ReadOnly = 0x800, AutoHScroll = 0x80, NoHideSel = 0x100,
  AutoRadio = 0x9, AutoCheck = 0x3, PathEllipsis = 0x8000, RightAlign = 0x2,
  // An extended style: it belongs in a row's exStyle, not in style.
  ClientEdge = 0x200,
};

// Overwrites bytes already in the buffer and never grows it, so at + 4 must not exceed b.size().
// memcpy allows an unaligned at, which happens once strings of odd length have been appended.
void Put32(Bytes& b, size_t at, uint32_t v) { memcpy(&b[at], &v, 4); }
void Put16(Bytes& b, size_t at, uint16_t v) { memcpy(&b[at], &v, 2); }

// Copies each row as a raw ControlEntry, so that struct's memory layout is the stored format. Rows
// land at the current end of b: callers must work out the table's offset before calling this.
void AppendControls(Bytes& b, const std::vector<Control>& rows) {
  for (const Control& c : rows) {
    ControlEntry e = {c.kind, c.id, c.style, c.exStyle, c.flags, c.left, c.top, c.right, c.bottom};
    const uint8_t* p = reinterpret_cast<const uint8_t*>(&e);
    b.insert(b.end(), p, p + sizeof e);
  }
}

// A passive text block: no tab stop, scroll bar or border. Rich edits that need any of these are
// written out as full rows in DefaultLook.
Control Rich(uint16_t id, int32_t l, int32_t t, int32_t r, int32_t bottom) {
  return {ControlRichText, id, Child | Multiline | ReadOnly, 0, 0, l, t, r, bottom};
}
// extra adds static-text styles to the usual ones, such as RightAlign for the percentage.
Control Text(uint16_t id, int32_t l, int32_t t, int32_t r, int32_t bottom, uint32_t extra = 0) {
  return {ControlStatic, id, Child | extra, 0, 0, l, t, r, bottom};
}

}  // namespace

// Fields not set here stay zero from the initial fill. Control counts come from the vectors, so a
// test can add or drop rows without keeping a number in step.
Bytes BuildSetupInfo(const Setup& s) {
  Bytes b(setup_info::FixedSize, 0);
  Put32(b, setup_info::Flags, s.flags);
  Put32(b, setup_info::BackColour, s.backColour);
  Put32(b, setup_info::GradientBottom, s.gradientBottom);
  Put32(b, setup_info::FrameWidth, uint32_t(s.width));
  Put32(b, setup_info::FrameHeight, uint32_t(s.height));
  Put32(b, setup_info::Flags2, s.flags2);
  // LOGFONTA: height, width, escapement, orientation, weight, italic.., charset at 23, face at 28.
  Put32(b, setup_info::DialogFont, uint32_t(s.fontHeight));
  Put32(b, setup_info::DialogFont + 16, uint32_t(s.fontWeight));
  // At most 31 characters are copied, so the last byte of the 32-byte face name stays zero and
  // terminates it. A longer name is cut.
  memcpy(&b[setup_info::DialogFont + 28], s.fontFace.c_str(), std::min<size_t>(s.fontFace.size(), 31));
  Put32(b, setup_info::NavColour, s.navColour);
  Put32(b, setup_info::NavHeight, uint32_t(s.navHeight));
  Put32(b, setup_info::NavControlCount, uint32_t(s.nav.size()));
  // Taken before the rows are appended, so the offset is where the first row will land, here right
  // at the end of the fixed part.
  Put32(b, setup_info::NavControlTable, uint32_t(b.size()));
  AppendControls(b, s.nav);
  for (uint32_t t = 0; t < setup_info::PageLookSlots; ++t) {
    // A page without a look keeps offset 0 in its slot.
    if (!s.looks[t]) continue;
    const Look& l = *s.looks[t];
    size_t at = b.size();
    Put32(b, setup_info::PageLooks + 4 * t, uint32_t(at));
    // Work on a copy: the counts and table offsets below replace whatever the test left in l.look,
    // and the caller's Setup stays unchanged.
    PageLook look = l.look;
    look.pageControlCount = uint16_t(l.page.size());
    look.headerControlCount = uint16_t(l.header.size());
    // These two offsets count from the start of this PageLook, unlike the slot's offset, which
    // counts from the start of the block. With 2 page rows the header table starts at
    // sizeof(PageLook) + 2 * sizeof(ControlEntry), so page rows must be appended before header
    // rows.
    look.pageControlTable = sizeof(PageLook);
    look.headerControlTable = uint32_t(sizeof(PageLook) + l.page.size() * sizeof(ControlEntry));
    const uint8_t* p = reinterpret_cast<const uint8_t*>(&look);
    b.insert(b.end(), p, p + sizeof look);
    AppendControls(b, l.page);
    AppendControls(b, l.header);
  }
  return b;
}

// Absent optional values leave offset 0, whereas a present but empty string gets a real offset to
// a single zero byte.
Bytes BuildLanguage(const Language& l) {
  Bytes b(language_block::FixedSize, 0);
  Put16(b, language_block::LanguageFlags, l.flags);
  Put32(b, language_block::WizardFlags, l.wizardFlags);
  // Appends a zero-terminated string and returns its offset from the start of the block.
  auto text = [&b](const std::string& s) {
    uint32_t at = uint32_t(b.size());
    b.insert(b.end(), s.begin(), s.end());
    b.push_back(0);
    return at;
  };
  // text() may reallocate b, which is harmless: Put32 receives the vector by reference and takes
  // the element's address only after its arguments have been evaluated.
  if (l.productName) Put32(b, language_block::ProductName, text(*l.productName));
  if (l.defaultFolder) Put32(b, language_block::DefaultFolder, text(*l.defaultFolder));
  // Every slot is written: the default seven pages fill slots 0 to 6 and the rest get the end
  // marker. A longer sequence is cut at PageSequenceSize, and one that fills all slots has no end
  // marker.
  for (size_t i = 0; i < language_block::PageSequenceSize; ++i)
    b[language_block::PageSequence + i] = i < l.sequence.size() ? l.sequence[i] : uint8_t(PageSequenceEnd);
  for (uint32_t g = 0; g < language_block::StringGroupCount; ++g) {
    if (!l.groups[g]) continue;
    uint32_t at = uint32_t(b.size());
    Put32(b, language_block::StringGroups + 4 * g, at);
    // A group is a 16-bit string count followed by its strings back to back. Strings have no
    // offsets of their own, so one is found by its position; an empty string still takes its zero
    // byte and keeps the later ones at their index.
    b.resize(b.size() + 2);
    Put16(b, at, uint16_t(l.groups[g]->size()));
    for (const std::string& s : *l.groups[g]) text(s);
  }
  return b;
}

Setup DefaultLook() {
  Setup s;
  // With 500, 360 and 47 the bar's buttons span 245 to 320, 320 to 395 and 410 to 485. Their tops
  // and bottoms, 12 and 35, count from the top of the bar, not of the frame.
  const int32_t W = s.width, H = s.height, N = s.navHeight;
  const int32_t pageBottom = H - N;  // 313
  // Navigation bar: Back and Next side by side, Cancel apart, 75 x 23 each.
  s.nav = {
      {ControlPushButton, IdBack, Child | TabStop, 0, 0, W - 255, 12, W - 180, 35},
      {ControlPushButton, IdNext, Child | TabStop | 0x1, 0, 0, W - 180, 12, W - 105, 35},
      {ControlPushButton, IdCancel, Child | TabStop, 0, 0, W - 90, 12, W - 15, 35},
  };
  // Side-panel pages (welcome, finished): the picture on the left, white page.
  auto sidePage = [&](bool finished) {
    Look l;
    l.look = {LookSideLine, 0xFFFFFF, ColourUnset, ColourUnset, 164, 0xFFFFFF, 1, 0,
              ColourUnset, ColourUnset, 0, 0, 0, 0, 0};
    // Measured from the page's left edge, beyond the 164-pixel panel: 500 - 164 - 20 = 316 leaves
    // a 20-pixel margin on the right.
    const int32_t r = W - 164 - 20;
    l.page = {Rich(IdText0, 20, 18, r, 80), Rich(IdText1, 20, 88, r, 170), Rich(IdText2, 20, 176, r, 220),
              Rich(IdText3, 20, 226, r, 250)};
    if (finished) {
      // The button starts at 226, the same top as IdText3, and the check box follows below both.
      l.page.push_back({ControlPushButton, IdRunButton, Child | TabStop, 0, 0, 20, 226, 170, 249});
      l.page.push_back({ControlCheckBox, IdRunAtEnd, Child | TabStop | AutoCheck, 0, 0, 20, 258, r, 278});
    }
    (void)pageBottom;
    return l;
  };
  // Header pages: white header with title, subtitle, picture on the right and a line.
  auto headerPage = [&](std::vector<Control> page) {
    Look l;
    l.look = {LookHeaderLine | LookHeaderImageRight, ColourUnset, ColourUnset, ColourUnset, 0, ColourUnset, 0, 58,
              0xFFFFFF, ColourUnset, 2, 0, 0, 0, 0};
    // Title and subtitle stop at 340, which keeps the right 160 pixels free for the picture.
    l.header = {Rich(IdHeaderTitle, 16, 9, W - 160, 27), Rich(IdHeaderSubtitle, 26, 29, W - 160, 55)};
    l.page = std::move(page);
    return l;
  };
  // Header pages use the full frame width, so rows from 20 to 480 have equal margins.
  const int32_t R = W - 20;
  s.looks[PageWelcome] = sidePage(false);
  s.looks[PageInformation] = headerPage({
      {ControlRichText, IdText0, Child | Multiline | ReadOnly | VScroll | TabStop, ClientEdge, ControlEditable,
       20, 12, R, 216},
      Text(IdText2, 20, 224, R, 244),
  });
  // Only the accept button has Group and TabStop. The two radio buttons thus form one group: Tab
  // stops there once, the arrow keys move between them, and checking one clears the other.
  s.looks[PageAgreement] = headerPage({
      Rich(IdText0, 20, 10, R, 30),
      {ControlRichText, IdText1, Child | Multiline | ReadOnly | VScroll | TabStop, ClientEdge, ControlEditable,
       20, 34, R, 196},
      {ControlRadioButton, IdAccept, Child | TabStop | Group | AutoRadio, 0, 0, 20, 204, R, 222},
      {ControlRadioButton, IdDecline, Child | AutoRadio, 0, 0, 20, 226, R, 244},
  });
  // The edit ends at 390 and the browse button starts at 400. Each space label ends at 230,
  // exactly where its value begins.
  s.looks[PageDestination] = headerPage({
      Rich(IdText1, 20, 12, R, 46),
      {ControlEdit, IdFolderEdit, Child | TabStop | AutoHScroll, ClientEdge, 0, 20, 52, R - 90, 74},
      {ControlPushButton, IdBrowse, Child | TabStop, 0, 0, R - 80, 51, R, 75},
      Rich(IdText2, 20, 88, R, 130),
      Text(IdSpaceRequiredLabel, 20, 196, 230, 214), Text(IdSpaceRequired, 230, 196, R, 214),
      Text(IdSpaceFreeLabel, 20, 216, 230, 234), Text(IdSpaceFree, 230, 216, R, 234),
      Rich(IdText3, 20, 136, R, 190),
  });
  s.looks[PageReady] = headerPage({
      Rich(IdText0, 20, 12, R, 46),
      {ControlRichText, IdText1, Child | Multiline | ReadOnly | VScroll, ClientEdge, ControlEditable, 20, 52, R, 150},
      Rich(IdText2, 20, 160, R, 240),
  });
  // PathEllipsis shortens a long path in the middle, so the file name stays readable. The bar ends
  // at 424 and the percentage, right-aligned, fills 432 to 480, so its right edge stays put as
  // digits are added.
  s.looks[PageInstalling] = headerPage({
      Rich(IdText0, 20, 16, R, 36),
      Text(IdCurrentFile, 20, 60, R, 78, PathEllipsis),
      {ControlProgress, IdProgressBar, Child | 0x1, 0, 0, 20, 84, R - 56, 104},
      Text(IdPercent, R - 48, 86, R, 104, RightAlign),
      Rich(IdText1, 20, 130, R, 240),
  });
  s.looks[PageFinished] = sidePage(true);
  return s;
}

// Strings are identified by position. Page groups begin with title and subtitle, and the body
// texts follow, so empty strings are placeholders: Information leaves its fourth empty, as its
// page has no IdText1. Insert or remove nothing in the middle of a group.
Language DefaultTexts() {
  Language l;
  using V = std::vector<std::string>;
  l.groups[0] = V{"Welcome", "",
                  "<fontsize=13><b>Welcome to the Tarnel Demo Setup</b></font>",
                  "This will install Tarnel Demo 2.1 on your computer.\r\n\r\n"
                  "It is recommended that you close all other applications before continuing.",
                  "Click Next to continue, or Cancel to exit Setup.", ""};
  l.groups[1] = V{"Information", "Please read the following important information before continuing.",
                  "<b>Tarnel Demo 2.1</b>\r\n\r\nWhat is new:\r\n- <i>faster</i> start\r\n- "
                  "<link=http://example.org/notes>release notes</link> on the web",
                  "", "When you are ready to continue with Setup, click Next.", ""};
  l.groups[2] = V{"License Agreement", "Please read the following license agreement carefully.",
                  "Please read and accept the agreement before you continue.",
                  "<b>END USER LICENSE AGREEMENT</b>\r\n\r\nThis is a demonstration agreement. "
                  "You may use the demo software for any purpose.\r\n\r\n<red>No warranty</red> of any kind is given.",
                  "I &accept the agreement", "I &do not accept the agreement"};
  l.groups[3] = V{"Select Destination Location", "Where should Tarnel Demo be installed?", "",
                  "Setup will install Tarnel Demo into the following folder.",
                  "To continue, click Next. To choose a different folder, click the ... button.",
                  "", "Space required:", "Space available:", "%d MB"};
  l.groups[4] = V{"Ready to Install", "Setup is now ready to begin installing Tarnel Demo.",
                  "Click Install to continue with the installation.", "Destination folder:\r\n    %s",
                  "", ""};
  l.groups[5] = V{"Installing", "Please wait while Setup installs Tarnel Demo on your computer.",
                  "Extracting files...", "", "", ""};
  l.groups[6] = V{"Finished", "",
                  "<fontsize=13><b>Completing the Tarnel Demo Setup</b></font>",
                  "Setup has finished installing Tarnel Demo on your computer.",
                  "Click Next to close Setup.", "Setup could not install Tarnel Demo:\r\n\r\n%s",
                  "&Read me", "&Launch Tarnel Demo", "", ""};
  l.groups[7] = V{"Tarnel Demo Setup", "Select the destination folder", "Folder name:", "Drives:",
                  "Checking the folder...", "The folder name is not valid.",
                  "The folder does not exist. Create it?", "Some files are write-protected. Overwrite them?",
                  "Setup cannot install the product:", "Access denied: %s", "File in use: %s",
                  "Not enough disk space. Try anyway?", "Not enough memory.",
                  "Files are being installed. Stop now?", "Setup has not finished. Exit Setup?",
                  "Setup has not finished the installation.", "Cannot open %s", "Cannot create %s",
                  "The file %s is corrupt.", "Cannot write %s", "The disk is full.", "Checksum error: %s",
                  "Access denied: %s", "updated", "removed", "installed", "cannot remove", "cannot replace",
                  "Insert disk %d", "%s is newer. Replace it?", "%s has another language. Replace it?",
                  "The file contains invalid data.", "%s was installed with wrong data. Continue?"};
  l.groups[8] = V{"< &Back", "&Next >", "Cancel", "&Install", "", "Cancel", "&Restart now"};
  return l;
}

// Drops the 14-byte file header. A file that cannot be opened reads as empty and fails the size
// test, which also has to come before b[0] and b[1] are read. The pixel offset goes with the
// dropped header, so the pixels must directly follow the info header and colour table.
Bytes PackedDibOfFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  Bytes b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  if (b.size() < 14 + 40 || b[0] != 'B' || b[1] != 'M') return {};
  return Bytes(b.begin() + 14, b.end());
}

// Layout: the count, one offset per image, then the images. For sizes 40, 0 and 60 the table takes
// 16 bytes, the offsets are 16, 0 and 56, and the block is 116 bytes long. An empty entry keeps
// its number, so later images are not renumbered.
Bytes BuildImageTable(const std::vector<Bytes>& images) {
  Bytes b(4 + 4 * images.size(), 0);
  Put32(b, 0, uint32_t(images.size()));
  for (size_t i = 0; i < images.size(); ++i) {
    if (images[i].empty()) continue;  // offset 0: no image
    Put32(b, 4 + 4 * i, uint32_t(b.size()));
    b.insert(b.end(), images[i].begin(), images[i].end());
  }
  return b;
}

// The font record starts at byte 12, after the two colours and the alignment flag, which puts its
// weight (700, bold) at 28 and its face name at 40.
Bytes BuildTitleStyle(uint32_t shadow, uint32_t text, bool right, int32_t height, const std::string& face) {
  Bytes b(sizeof(TitleStyle), 0);
  Put32(b, 0, shadow);
  Put32(b, 4, text);
  Put32(b, 8, right ? 1 : 0);
  Put32(b, 12, uint32_t(height));
  Put32(b, 12 + 16, 700);
  memcpy(&b[12 + 28], face.c_str(), std::min<size_t>(face.size(), 31));
  return b;
}

// Stores pointers into l's buffers, so changing a vector or the title afterwards can leave them
// dangling; call this again after any change. Optional payloads that are empty become null, but
// setupInfo and language have no such fallback and must be filled first.
void Install(Loaded& l) {
  // Clears what an earlier test installed, so no field keeps a pointer to buffers that are gone.
  Archive = {};
  Archive.setupInfo = l.setupInfo.data();
  Archive.setupInfoSize = uint32_t(l.setupInfo.size());
  Archive.imageTable = l.imageTable.empty() ? nullptr : l.imageTable.data();
  Archive.imageTableSize = uint32_t(l.imageTable.size());
  Archive.backgroundImage = l.background.empty() ? nullptr : l.background.data();
  Archive.backgroundImageSize = uint32_t(l.background.size());
  Archive.backgroundNumber = l.background.empty() ? 0 : 1;
  Archive.backgroundScales = l.backgroundScales.empty() ? nullptr : l.backgroundScales.data();
  Archive.backgroundScalesSize = uint32_t(l.backgroundScales.size());
  Archive.titleText = l.titleText.empty() ? nullptr : reinterpret_cast<uint8_t*>(l.titleText.data());
  // Counts the terminating zero, so the size is 1 even when there is no title and the pointer is
  // null.
  Archive.titleTextSize = uint32_t(l.titleText.size() + 1);
  Archive.titleStyle = l.titleStyle.empty() ? nullptr : l.titleStyle.data();
  Archive.titleStyleSize = uint32_t(l.titleStyle.size());
  Archive.fixedPage = l.fixedPage;
  CurrentLanguageBlock = l.language.data();
  CurrentLanguage = 0;
  LanguageCount = 1;
}

}  // namespace uitest
