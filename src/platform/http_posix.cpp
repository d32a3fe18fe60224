#include "platform/http.h"

int HttpGet(HttpFetch& f) {
  f.status = 0;
  return HttpNoStack;
}

uint32_t DownloadFolder(char*, uint32_t) { return 0; }
uint32_t MillisecondClock() { return 0; }
void DeleteDownload(const char*) {}

int HttpGetServed(HttpFetch& f, bool (*)(HttpFetch&)) { return HttpGet(f); }
FileHandle CreateDownload(const char* path) { return FileCreate(path); }
FileHandle DuplicateFile(FileHandle) { return InvalidFile; }
