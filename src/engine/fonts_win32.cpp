/*
 * Adds or removes a font both in the running system and in the registry list that loads it at
 * later starts, journaling the list value before changing it. Both directions take the value's
 * name from the font file itself, so that file must still be readable.
 */
#include <windows.h>

#include "common/path.h"
#include "common/state.h"
#include "engine/fonts.h"
#include "engine/journal.h"
#include "format/journal.h"

const char* FontListKey() {
  return IsNT ? "Software\\Microsoft\\Windows NT\\CurrentVersion\\Fonts"
              : "Software\\Microsoft\\Windows\\CurrentVersion\\Fonts";
}

static LRESULT BroadcastFontChange() {
  DWORD_PTR result = 0;
  // Each window gets at most 5 seconds to answer, so a hung program delays the installation but
  // cannot block it for good.
  return SendMessageTimeoutA(HWND_BROADCAST, WM_FONTCHANGE, 0, 0, SMTO_NORMAL, 5000, &result);
}

// The font list value name: the full name and " (TrueType)"; false without a name.
static bool ListName(const char* path, char* name) {
  ReadFontName(path, name);
  return name[0] && AppendText(name, FontNameCapacity, " (TrueType)");
}

intptr_t RegisterFont(const char* path) {
  char name[FontNameCapacity];
  bool named = ListName(path, name);
  JournalNote(JournalFont, path, named ? name : "");
  if (AddFontResourceA(path) == 0) return 0;
  HKEY key;
  if (named && RegOpenKeyA(HKEY_LOCAL_MACHINE, FontListKey(), &key) == ERROR_SUCCESS) {
    const char* file = BaseName(path);
    JournalOldValue(HKEY_LOCAL_MACHINE, FontListKey(), name);
    // The size counts the terminator: arial.ttf is stored as 10 bytes.
    RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(file), DWORD(lstrlenA(file) + 1));
    RegCloseKey(key);
  }
  return BroadcastFontChange();
}

void UnregisterFont(const char* path) {
  char name[FontNameCapacity];
  bool named = ListName(path, name);
  BOOL removed = RemoveFontResourceA(path);
  HKEY key;
  if (named && RegOpenKeyA(HKEY_LOCAL_MACHINE, FontListKey(), &key) == ERROR_SUCCESS) {
    JournalOldValue(HKEY_LOCAL_MACHINE, FontListKey(), name);
    RegDeleteValueA(key, name);
    RegCloseKey(key);
  }
  if (removed) BroadcastFontChange();
}
