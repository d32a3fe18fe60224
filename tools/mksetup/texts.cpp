#include "texts.h"

#include <cstdint>
#include <cstring>

#include "format/format.h"

namespace mksetup {

namespace {

// Page groups: 0 title, 1 subtitle, 2 to 5 the texts of controls 1000 to 1003, then
// page-specific strings. The setup formats only the strings with placeholders.
const std::vector<TextSlot> Welcome = {
    {"title", "Welcome to the {product} Setup", ""},
    {"subtitle", "", ""},
    {"text1", "<b><fontsize=12>Welcome to the {product} Setup</font></b>", ""},
    {"text2",
     "This will install {product} on your computer.\n\nIt is recommended that you close all "
     "other applications before continuing.",
     ""},
    {"text3", "Click Next to continue, or Cancel to exit Setup.", ""},
    {"text4", "", ""},
};
const std::vector<TextSlot> Information = {
    {"title", "Information", ""},
    {"subtitle", "Please read the following important information before continuing.", ""},
    {"text", "", ""},         // control 1000: the information text
    {"next-button", "", ""},  // caption of Next on this page; empty: the usual one
};
const std::vector<TextSlot> Agreement = {
    {"title", "License Agreement", ""},
    {"subtitle", "Please read the following important information before continuing.", ""},
    {"instruction",
     "Please read the following License Agreement. You must accept the terms of this "
     "agreement before continuing with the installation.",
     ""},
    {"agreement", "", ""},  // control 1001: the agreement text
    {"accept", "I &accept the agreement", ""},
    {"decline", "I &do not accept the agreement", ""},
};
const std::vector<TextSlot> Destination = {
    {"title", "Select Destination Location", ""},
    {"subtitle", "Where should {product} be installed?", ""},
    {"text1", "", ""},
    {"text2", "Setup will install {product} into the following folder.", ""},
    {"text3",
     "To continue, click Next. If you would like to select a different folder, click the "
     "button beside the folder name.",
     ""},
    {"text4", "", ""},
    {"required-label", "Space required:", ""},
    {"free-label", "Space available:", ""},
    {"megabytes", "%d MB", "d"},
    {"gigabytes", "%s GB", "s"},  // large setups only: sizes from 1024 MB on
};
const std::vector<TextSlot> Ready = {
    {"title", "Ready to Install", ""},
    {"subtitle", "Setup is now ready to begin installing {product} on your computer.", ""},
    {"text1",
     "Click Install to continue with the installation, or click Back if you want to review "
     "or change the destination.",
     ""},
    {"destination", "Destination location:\n    %s", "s"},
};
const std::vector<TextSlot> Installing = {
    {"title", "Installing", ""},
    {"subtitle", "Please wait while Setup installs {product} on your computer.", ""},
    {"file-label", "Extracting files...", ""},  // empty: the current file is not shown
    {"text2", "", ""},
    {"text3", "", ""},
    {"text4", "", ""},
};
const std::vector<TextSlot> Finished = {
    {"title", "Completing the {product} Setup", ""},
    {"subtitle", "", ""},
    {"text1", "<b><fontsize=12>Completing the {product} Setup</font></b>", ""},
    {"text2", "Setup has finished installing {product} on your computer.", ""},
    {"text3", "Click Next to exit Setup.", ""},
    {"failure", "Setup could not install {product}:\n\n%s", "s"},
    {"run-button", "", ""},   // caption of the run button; shown with the run-button flag
    {"run-check", "", ""},    // caption of the run-at-end check box
    {"restart-question",
     "To complete the installation of {product}, Setup must restart your computer. Would "
     "you like to restart now?",
     ""},
    {"restart", "", ""},      // not empty: always offer the restart
};
const std::vector<TextSlot> Messages = {
    {"setup-title", "{title}", ""},
    {"browse-title", "Select the folder in which to install {product}:", ""},
    {"folder-label", "Folder name:", ""},
    {"drives-label", "Drives:", ""},
    {"checking-folder", "Checking the destination folder...", ""},
    {"invalid-folder",
     "The folder name is not valid. Please enter a full path with a drive letter, for example "
     "C:\\Program Files\\{product}.",
     ""},
    {"create-folder", "The folder does not exist. Would you like the folder to be created?", ""},
    {"replace-read-only",
     "Some of the files to be replaced are write-protected. Replace them anyway?", ""},
    {"cannot-install", "{product} cannot be installed for the following reason:", ""},
    {"access-denied", "Access to the file %s is denied.", "s"},
    {"file-in-use",
     "The file %s is in use. Please close the program that uses it and try again.", "s"},
    {"disk-space",
     "There is not enough free disk space in the destination folder. Continue anyway?", ""},
    {"out-of-memory", "There is not enough memory to continue.", ""},
    {"stop-installing",
     "Files are still being installed. Stopping now leaves the installation incomplete.\n\n"
     "Stop anyway?",
     ""},
    {"cancel-setup",
     "Setup is not complete. If you exit now, {product} will not be installed.\n\nExit Setup?",
     ""},
    {"not-finished", "Setup has not finished the installation of {product}.", ""},
    {"cannot-open", "The file %s cannot be opened.", "s"},
    {"cannot-create", "The file %s cannot be created.", "s"},
    {"corrupt", "The file %s is corrupt or cannot be read.", "s"},
    {"cannot-write", "The file %s cannot be written.", "s"},
    {"disk-full", "The disk is full.", ""},
    {"bad-checksum", "The file %s fails its checksum and cannot be installed.", "s"},
    {"replace-denied", "Access to the file %s is denied; it cannot be replaced.", "s"},
    {"log-updated", "Updated", ""},
    {"log-removed", "Removed", ""},
    {"log-installed", "Installed", ""},
    {"log-cannot-remove", "Cannot remove (access denied)", ""},
    {"log-cannot-replace", "Cannot replace (access denied)", ""},
    {"insert-disk", "Please insert disk %d and click OK.", "d"},
    {"newer-exists",
     "The existing file %s is newer than the one Setup is trying to install.\n\nReplace it?",
     "s"},
    {"other-language",
     "The existing file %s has a different language than the one Setup is trying to "
     "install.\n\nReplace it?",
     "s"},
    {"invalid-data", "The setup file or its data contains invalid data.", ""},
    {"bad-data", "The file %s was installed with wrong data. Continue anyway?", "s"},
    // 33 to 35: components.
    {"unknown-component", "This setup has no component named %s.", "s"},
    {"unknown-type", "This setup has no setup type named %s.", "s"},
    {"component-fixed", "The component %s cannot be chosen that way: it is required, or another one of its group "
                        "is chosen.", "s"},
    // 36 to 38: scope and architecture.
    {"needs-64-bit", "{product} needs a 64-bit version of Windows: this setup installs it for {arch}.", ""},
    {"scope-question",
     "Install {product} for all users of this computer?\n\nYes: for everyone (Setup asks for administrator "
     "rights).\nNo: only for you.",
     ""},
    {"elevation-failed", "Setup could not start with administrator rights: {product} was not installed.", ""},
    {"downgrade",
     "A newer version of {product} (%s) is already installed.\n\nReplace it with this older version?", "s"},
    {"downgrade-refused", "A newer version of {product} (%s) is installed; Setup leaves it in place.", "s"},
    // 41: another feature's message.
    {"", "", ""},
    {"downloading", "Downloading %s: %d of %d KB (%d KB/s, %d s left)", "sdddd"},
    {"download-failed", "The file %s could not be downloaded.", "s"},
    {"download-mismatch", "The downloaded file %s is not the one this setup was made with.", "s"},
    // 45 and 46: the scope choice on the first page.
    {"scope-everyone", "Install for all users of this computer (needs administrator rights)", ""},
    {"scope-me", "Install only for me", ""},
};
static_assert(MessageUnknownComponent == 33 && MessageComponentFixed == 35 && MessageDowngrade == 39 &&
              MessageDowngradeRefused == 40 && MessageDownloading == 42 &&
              MessageScopeEveryone == 45 && MessageCount == 47);
const std::vector<TextSlot> Buttons = {
    {"back", "< &Back", ""},
    {"next", "&Next >", ""},
    {"cancel", "Cancel", ""},
    {"install", "&Install", ""},
    {"finish", "&Finish", ""},
    {"cancel-installing", "Cancel", ""},
    {"restart-now", "&Restart now", ""},
};
// The components page (PageComponents), in setups with components only.
const std::vector<TextSlot> Components = {
    {"title", "Select Components", ""},
    {"subtitle", "Which components should be installed?", ""},
    {"type-label", "Select the type of setup:", ""},
    {"instruction", "Select the components you want to install; clear the ones you do not want.", ""},
    {"total-label", "Space required:", ""},
    {"text4", "", ""},
    {"size", "%d KB", "d"},
    {"ready-list", "Components:\n    %s", "s"},
};
const std::vector<TextSlot> Uninstaller = {
    {"caption", "{product} Uninstall", ""},
    {"question", "Do you want to remove {product} and all of its components?", ""},
    {"removed", "{product} was removed from your computer.", ""},
    {"removed-restart", "{product} was removed. Restart your computer to complete the removal.", ""},
    {"incomplete", "Some parts of {product} could not be removed. You can remove them yourself.", ""},
};

constexpr int GroupCount = language_block::StringGroupCount;

const char* const GroupNames[GroupCount] = {"welcome", "information", "agreement", "destination",
                                    "ready",   "installing",  "finished",  "messages",
                                    "buttons", "components"};

}  // namespace

const std::vector<TextSlot>& GroupSlots(int group) {
  static const std::vector<TextSlot>* const all[GroupCount] = {
      &Welcome, &Information, &Agreement, &Destination, &Ready,
      &Installing, &Finished, &Messages, &Buttons, &Components};
  static const std::vector<TextSlot> none;
  return (group >= 0 && group < GroupCount) ? *all[group] : none;
}

const std::vector<TextSlot>& UninstallerSlots() { return Uninstaller; }

const char* GroupName(int group) { return (group >= 0 && group < GroupCount) ? GroupNames[group] : ""; }

int GroupByName(std::string_view name) {
  for (int g = 0; g < GroupCount; ++g)
    if (name == GroupNames[g]) return g;
  return -1;
}

// Returns an empty string when the text fits, otherwise the reason. Conversions must follow the
// order of `expected`: with "s", the text "%s" passes and "%s %s" fails at the second, where
// nothing more is expected. A text may hold fewer conversions than expected, since what remains of
// `expected` at the end is not checked.
std::string CheckPlaceholders(std::string_view text, std::string_view expected) {
  size_t next = 0;  // the next expected conversion
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') continue;
    size_t j = i + 1;
    // "%%" prints a percent sign and uses up no argument. Moving i to the second '%' keeps it from
    // being read as the start of another conversion.
    if (j < text.size() && text[j] == '%') { i = j; continue; }
    while (j < text.size() && strchr("-+ 0#", text[j])) ++j;
    while (j < text.size() && (text[j] >= '0' && text[j] <= '9')) ++j;
    // In "%-5.2d" the steps pass the flag '-', the width 5 and the precision .2, leaving j on the
    // 'd'. A '*' is not skipped as a width, so it ends up as the type and is refused; it would
    // take an argument of its own.
    if (j < text.size() && text[j] == '.')
      for (++j; j < text.size() && text[j] >= '0' && text[j] <= '9';) ++j;
    while (j < text.size() && strchr("hlL", text[j])) ++j;
    if (j >= text.size()) return "a '%' ends the text (write %% for a percent sign)";
    char type = text[j];
    char want = next < expected.size() ? expected[next] : 0;
    // A want of 0 means the expected letters are used up, and then nothing fits. 'd' stands for
    // the whole integer family, so a text may print the number as %u or %x, but %s in its place
    // would make the formatter take a number for a pointer.
    bool fits = want == 's' ? type == 's' : want == 'd' ? (strchr("diuxX", type) != nullptr) : false;
    if (!fits) {
      std::string e = "the conversion '" + std::string(text.substr(i, j - i + 1)) + "' is not allowed here";
      if (expected.empty()) return e + " (this text takes no placeholder; write %% for a percent sign)";
      std::string list;
      for (char c : expected) list += std::string(list.empty() ? "" : ", ") + "%" + c;
      return e + " (this text takes " + list + ")";
    }
    // Only an accepted conversion moves on to the next expected letter; "%%" leaves it where it
    // was.
    ++next;
    i = j;
  }
  return {};
}

namespace {

// Code points of 0x80..0x9F in Windows-1252; 0 marks the five unassigned bytes.
constexpr uint16_t High1252[32] = {
    0x20AC, 0, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0, 0x017D, 0, 0, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013,
    0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0, 0x017E, 0x0178};

// The code point at s[i], advancing i; false on a malformed sequence or a NUL (texts
// end at their NUL).
bool NextCodePoint(std::string_view s, size_t& i, uint32_t& cp) {
  // The cast matters where char is signed: a byte from 0x80 up would otherwise be negative and
  // pass the test for ASCII.
  unsigned char c = static_cast<unsigned char>(s[i]);
  size_t n;
  // The lead byte gives the length and the top bits. For 0xC3 0xA9 it leaves 3 with n = 2, and the
  // loop below makes (3 << 6) | 0x29 = 0xE9. A continuation byte in lead position matches no case
  // and is refused.
  if (c < 0x80) { cp = c; n = 1; }
  else if ((c & 0xE0) == 0xC0) { cp = c & 0x1F; n = 2; }
  else if ((c & 0xF0) == 0xE0) { cp = c & 0x0F; n = 3; }
  else if ((c & 0xF8) == 0xF0) { cp = c & 0x07; n = 4; }
  else return false;
  // Checked before the loop reads on, so a sequence cut off by the end of the text is refused
  // without reading past it.
  if (i + n > s.size()) return false;
  for (size_t k = 1; k < n; ++k) {
    unsigned char d = static_cast<unsigned char>(s[i + k]);
    if ((d & 0xC0) != 0x80) return false;
    cp = (cp << 6) | (d & 0x3F);
  }
  // i moves past the whole sequence, which is what drives the callers' loops: they have no step of
  // their own.
  i += n;
  return cp != 0;
}

}  // namespace

// Fails on the first character the code page lacks, and `out` then holds just the part converted
// so far, so it is of use only after true.
bool ToCodePage1252(std::string_view s, std::string& out) {
  out.clear();
  for (size_t i = 0; i < s.size();) {
    uint32_t cp;
    if (!NextCodePoint(s, i, cp)) return false;
    // In these two ranges the byte equals the code point: 0xE9 stays 0xE9.
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) { out += static_cast<char>(cp); continue; }
    int found = -1;
    // The zero entries cannot match, since cp is at least 0x80 here. The code points 0x80 to 0x9F
    // are not in the table either, so they are refused.
    for (int k = 0; k < 32; ++k)
      if (High1252[k] == cp) found = k;
    if (found < 0) return false;
    // The index is the distance from 0x80: 0x20AC stands at 0 and becomes byte 0x80, 0x201C stands
    // at 19 and becomes 0x93.
    out += static_cast<char>(0x80 + found);
  }
  return true;
}

bool ToUtf16(std::string_view s, std::u16string& out) {
  out.clear();
  for (size_t i = 0; i < s.size();) {
    uint32_t cp;
    // Four bytes can carry values up to 0x1FFFFF, beyond the last code point, and three bytes can
    // spell a surrogate. Either would give UTF-16 that is not well formed, so both are refused; as
    // above, `out` is then incomplete.
    if (!NextCodePoint(s, i, cp) || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    if (cp < 0x10000) {
      out += static_cast<char16_t>(cp);
    } else {
      // Beyond 0xFFFF a code point takes two units of ten bits each. 0x1F600 less 0x10000 is
      // 0xF600; its upper part 0x3D gives 0xD83D and its lower part 0x200 gives 0xDE00.
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (cp >> 10));
      out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    }
  }
  return true;
}

// Cannot fail, as each byte gives exactly one unit. A byte with no entry in High1252 keeps its
// value, so 0x81 becomes U+0081.
std::u16string Utf16FromCodePage1252(std::string_view s) {
  std::u16string out;
  for (char ch : s) {
    // Without the cast a signed char from 0x80 up would be negative, miss the range test and widen
    // to a wrong unit.
    unsigned char c = static_cast<unsigned char>(ch);
    out += static_cast<char16_t>(c >= 0x80 && c < 0xA0 && High1252[c - 0x80] ? High1252[c - 0x80] : c);
  }
  return out;
}

}  // namespace mksetup
