// The uninstall log reader on arbitrary files: it must never read outside the bytes,
// and every path it lets through stays where its log entry says. Every record kind is
// walked as the uninstaller walks it: files, shortcuts, keys, values and texts.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "format/uninstall_log.h"
#include "log_image.h"

static void CheckComposed(LogText folder, LogText name) {
  char out[MaxLogPath + 1];
  if (ComposeLogPath(out, sizeof out, "C:\\Product\\", folder, name)) return;
  // No component of a composed path is "." or ".." (nothing leaves its folder).
  for (const char* p = out; *p;) {
    const char* q = strchr(p, '\\');
    size_t n = q ? size_t(q - p) : strlen(p);
    if ((n == 1 && p[0] == '.') || (n == 2 && p[0] == '.' && p[1] == '.')) abort();
    if (!q) break;
    p = q + 1;
  }
}

static uint32_t TextSum;

// The entries the uninstaller acts on (the usable ones); the others are counted, and the
// count agrees with the reader's.
static void Walk(const UninstallLog& log) {
  char text[64];
  uint32_t refused = 0;
  for (uint32_t i = 0; i < log.installations; i++) {
    LogRecordWalk walk;
    LogRecord r;
    if (!OpenInstallation(log, i, &walk)) abort();
    for (uint32_t t = 0; t < UninstallTextCount; t++) InstallationText(log, i, t, text, sizeof text);
    while (NextLogRecord(&walk, &r)) {
      LogEntryWalk w;
      if (!BeginLogEntries(r, &w)) continue;
      LogFileView f;
      LogShortcutView s;
      LogKeyView k;
      LogValueView v;
      LogText none = {"", 0}, said;
      switch (r.tag) {
        case TagFileList:
          while (NextFileEntry(&w, &f))
            if (!IsUsableFileEntry(f)) refused++;
            else CheckComposed(f.folder, f.name), CheckComposed(f.folder, none);
          break;
        case TagShortcutList:
          while (NextShortcutEntry(&w, &s))
            if (!IsUsableShortcutEntry(s)) refused++;
            else CheckComposed(s.folder, s.name), CheckComposed(s.actualFolder, s.name);
          break;
        case TagRegistryKeys:
          while (NextRegistryKey(&w, &k))
            if (!IsUsableKeyEntry(k)) refused++;
            else if (!IsLogRoot(k.root) || !IsLogKeyPath(k.path)) abort();
          break;
        case TagRegistryValues:
          while (NextRegistryValue(&w, &v))
            if (!IsUsableValueEntry(v)) refused++;
            else if (!IsLogKeyPath(v.key)) abort();
          break;
        case TagUninstallTexts:
          // Every byte of each text is read: the sanitizer sees one outside the file.
          while (NextLogText(&w, &said))
            for (uint32_t c = 0; c < said.length; c++) TextSum += uint8_t(said.text[c]);
          break;
      }
    }
  }
  if (refused != log.refusedEntries) abort();
}

// The same bytes as a setup's registry table: one the setup's check accepts comes out of
// the components' filter, for any choice, as a usable table without masks, never longer,
// and byte for byte when it has no masks.
static void CheckTable(const uint8_t* table, uint32_t size, uint8_t choice) {
  bool masked = false;
  if (!IsUsableRegistryTable(table, size, &masked)) return;
  TableComponents masks;
  if (masked != FindTableComponents(table, size, &masks)) abort();
  std::vector<uint8_t> out(size + 1, 0xA5);
  uint32_t n = FilterRegistryTable(table, size, choice * 0x01010101u, out.data());
  if (n > size || out[size] != 0xA5 || (!masked && memcmp(out.data(), table, size) != 0)) abort();
  if (!IsUsableRegistryTable(out.data(), n, &masked) || masked) abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > (1u << 20)) return 0;
  // First byte, bit 0: the rest is the whole file. Otherwise the rest follows a valid
  // image and start record, so that most inputs reach the chain itself.
  std::vector<uint8_t> file;
  if (data[0] & 1) {
    file.assign(data + 1, data + size);
  } else {
    file = LogImageAndStart();
    file.insert(file.end(), data + 1, data + size);
    if (data[0] & 2) {  // closed as a setup closes it: the fuzzer only invents records
      const uint8_t end[8] = {0x7F, 0x7F, 2, 0, 0, 0, 0, 0};
      file.insert(file.end(), end, end + 8);
    }
  }
  // Bit 2 with a whole file: the file is a log kept beside the uninstaller (no image).
  UninstallLog log;
  int parsed = (data[0] & 5) == 5 ? ParseBesideLog(file.data(), uint32_t(file.size()), &log)
                                  : ParseUninstallLog(file.data(), uint32_t(file.size()), &log);
  if (parsed == LogParsed) Walk(log);
  CheckTable(data + 1, uint32_t(size - 1), data[0]);
  return 0;
}
