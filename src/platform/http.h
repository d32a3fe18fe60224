// One download from a URL into an open file, by the system's own HTTP stack (WinHTTP:
// its proxies, its TLS and its certificate store; the program carries no TLS code).
// Natively there is no stack: every download ends with HttpNoStack.
#pragma once
#include <cstdint>

#include "common/file.h"

enum HttpOutcome : int {
  HttpDone = 0,      // the whole body is in the file
  HttpCut = 1,       // the connection failed or ended early: what arrived stays, a range request may go on
  HttpRefused = 2,   // an HTTP status other than 200/206, a scheme not allowed, a redirect to another scheme
  HttpTooLarge = 3,  // the body would grow the file beyond its limit
  HttpStopped = 4,   // the progress call asked to stop
  HttpNoStack = 5,   // no HTTP stack (natively, or winhttp.dll could not be bound)
};

struct HttpFetch {
  const char* url;   // http:// or https://, ASCII
  bool allowHttp;    // false: only https:// is fetched
  FileHandle file;   // written from `have` on
  uint32_t have;     // bytes already in the file, asked for by a range request; updated as data arrives
  uint32_t limit;    // the file never grows beyond this many bytes
  uint32_t total;    // out: the whole size the reply names (0: not named)
  uint32_t status;   // out: the HTTP status (0: none received)
  bool (*progress)(HttpFetch& f);  // after each block written; false stops the download
};

int HttpGet(HttpFetch& f);  // an HttpOutcome

// HttpGet on a thread of its own while this thread calls serve (windows, progress from
// f.have and f.total) whenever a message arrives or a quarter second passes. When serve
// returns false the download is left at once with HttpStopped: its thread ends by itself
// later (when the connection gives up or the process ends) and then closes f.file, which
// from then on belongs to it; the caller must not close it (DeleteDownload still removes
// the file, made by CreateDownload). f.progress is not called.
int HttpGetServed(HttpFetch& f, bool (*serve)(HttpFetch& f));
// A file for a download: written by one handle, readable and removable while it is open.
FileHandle CreateDownload(const char* path);
// Another handle of the same file (the caller's own, to close whenever it likes).
FileHandle DuplicateFile(FileHandle f);

// The folder downloads go to (the user's temporary folder, with its trailing backslash):
// its length, 0 when there is none (natively).
uint32_t DownloadFolder(char* out, uint32_t capacity);
// A millisecond clock for the download's rate (natively 0).
uint32_t MillisecondClock();
// Removes a downloaded file; natively nothing.
void DeleteDownload(const char* path);
