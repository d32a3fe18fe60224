/*
 * Walks a TrueType file: the table directory gives the offset of "name", whose header gives the
 * record count and the start of the text storage. Each matching record overwrites name, so the
 * walk continues to the last one.
 */
#include <cstring>

#include "common/file.h"
#include "engine/fonts.h"

static uint16_t BigU16(const uint8_t* p) { return uint16_t((p[0] << 8) | p[1]); }
static uint32_t BigU32(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

void ReadFontName(const char* path, char* name) {
  name[0] = 0;
  FileOwner file(FileOpenRead(path));
  if (!file.valid()) return;
  uint8_t head[16];
  if (FileRead(file.h, head, 12)) return;
  uint32_t tables = BigU16(head + 4), naming = 0;
  bool found = false;
  // A "name" table listed after the fortieth directory entry counts as absent.
  if (tables > 40) tables = 40;
  for (uint32_t i = 0; i < tables && !found; i++) {
    if (FileRead(file.h, head, 16)) return;
    if (memcmp(head, "name", 4) == 0) {
      naming = BigU32(head + 8);
      found = true;
    }
  }
  // FileSeek takes a signed 32-bit offset, so a larger one is refused before the cast.
  if (!found || naming > 0x7FFFFFFFu || FileSeek(file.h, int32_t(naming), SeekStart) != naming) return;
  if (FileRead(file.h, head, 6)) return;
  uint32_t count = BigU16(head + 2), strings = naming + BigU16(head + 4);
  for (uint32_t i = 0; i < count; i++) {
    uint8_t record[12];
    if (FileRead(file.h, record, 12)) return;
    if (BigU16(record) != 1 || BigU16(record + 6) != 4) continue;
    uint32_t after = FileTell(file.h);
    uint32_t length = BigU16(record + 8), at = strings + BigU16(record + 10);
    if (length > FontNameCapacity - 1) length = FontNameCapacity - 1;
    if (FileSeek(file.h, int32_t(at), SeekStart) != at || FileRead(file.h, name, length)) {
      name[0] = 0;  // a record that lies outside the file names nothing
      return;
    }
    name[length] = 0;
    // Reading the text moved the file position; the next 12-byte record starts at after.
    if (FileSeek(file.h, int32_t(after), SeekStart) != after) return;
  }
}
