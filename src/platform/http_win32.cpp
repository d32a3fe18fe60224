// Downloads through WinHTTP, synchronously: one session per request, the system's proxy
// settings, a range request to go on from what an earlier try left. The windows are
// served by the progress call between blocks.
#include "platform/http.h"

#include <windows.h>
#include <winhttp.h>

#include "common/memory.h"
#include "platform/syslib.h"

const SystemImports* WebImports;

namespace {

constexpr uint32_t BlockSize = 64 * 1024;
constexpr uint32_t UrlCapacity = 2048;      // wide characters of a URL
constexpr int TimeoutMs = 30000;            // connect, send and receive: a silent server is a cut
constexpr int MaxRedirects = 5;

struct Internet {
  HINTERNET h = nullptr;
  explicit Internet(HINTERNET handle) : h(handle) {}
  Internet(const Internet&) = delete;
  Internet& operator=(const Internet&) = delete;
  ~Internet() { if (h) WinHttpCloseHandle(h); }
};

bool Bound() {
  static bool bound;
  if (!bound && WebImports) bound = BindSystemImports(WebImports);
  return bound || !WebImports;
}

// Appends the decimal digits of v.
wchar_t* PutNumber(wchar_t* at, uint32_t v) {
  wchar_t digits[10];
  int n = 0;
  do digits[n++] = wchar_t(L'0' + v % 10); while ((v /= 10) != 0);
  while (n) *at++ = digits[--n];
  return at;
}

// Reads an unsigned decimal number; false when there is none or it passes 32 bits.
bool ReadNumber(const wchar_t*& p, uint32_t& v) {
  if (*p < L'0' || *p > L'9') return false;
  uint64_t n = 0;
  while (*p >= L'0' && *p <= L'9') {
    n = n * 10 + uint32_t(*p++ - L'0');
    if (n > 0xFFFFFFFFu) return false;
  }
  v = uint32_t(n);
  return true;
}

bool QueryNumber(HINTERNET request, DWORD what, uint32_t& v) {
  DWORD value = 0, size = sizeof value;
  if (!WinHttpQueryHeaders(request, what | WINHTTP_QUERY_FLAG_NUMBER, WINHTTP_HEADER_NAME_BY_INDEX, &value, &size,
                           WINHTTP_NO_HEADER_INDEX))
    return false;
  v = value;
  return true;
}

// "bytes FIRST-LAST/TOTAL": true when the part starts at `first`; total 0 when "*".
bool RangeStartsAt(HINTERNET request, uint32_t first, uint32_t& total) {
  wchar_t text[96];
  DWORD size = sizeof text;
  if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_CONTENT_RANGE, WINHTTP_HEADER_NAME_BY_INDEX, text, &size,
                           WINHTTP_NO_HEADER_INDEX))
    return false;
  const wchar_t* p = text;
  while (*p == L' ') p++;
  static const wchar_t unit[] = L"bytes ";
  for (const wchar_t* u = unit; *u; u++, p++)
    if ((*p | 0x20) != *u) return false;
  uint32_t from = 0, to = 0;
  if (!ReadNumber(p, from) || *p++ != L'-' || !ReadNumber(p, to) || *p++ != L'/' || from != first) return false;
  total = 0;
  if (*p != L'*' && !ReadNumber(p, total)) return false;
  return true;
}

bool IsHttps(const wchar_t* url) {
  static const wchar_t https[] = L"https:";
  for (const wchar_t* s = https; *s; s++, url++)
    if ((*url | 0x20) != *s) return false;
  return true;
}

}  // namespace

int HttpGet(HttpFetch& f) {
  f.status = 0;
  f.total = 0;
  if (!Bound()) return HttpNoStack;
  HeapBlock<wchar_t> url(UrlCapacity);
  HeapBlock<uint8_t> block(BlockSize);
  if (!url || !block || !MultiByteToWideChar(CP_ACP, 0, f.url, -1, url.p, int(UrlCapacity))) return HttpRefused;
  const bool secure = IsHttps(url.p);

  // Redirects are followed here, not by WinHTTP, so that each hop's scheme is checked: a
  // download stays on the scheme it started with.
  for (int hop = 0;; hop++) {
    URL_COMPONENTS parts;
    ZeroMemory(&parts, sizeof parts);
    parts.dwStructSize = sizeof parts;
    parts.dwHostNameLength = DWORD(-1);
    parts.dwUrlPathLength = DWORD(-1);
    parts.dwExtraInfoLength = DWORD(-1);
    if (!WinHttpCrackUrl(url.p, 0, 0, &parts) || !parts.lpszHostName || parts.dwHostNameLength == 0 ||
        parts.dwHostNameLength >= 256)
      return HttpRefused;
    if ((parts.nScheme == INTERNET_SCHEME_HTTPS) != secure) return HttpRefused;
    if (!secure && !(parts.nScheme == INTERNET_SCHEME_HTTP && f.allowHttp)) return HttpRefused;
    wchar_t host[256];
    for (DWORD i = 0; i < parts.dwHostNameLength; i++) host[i] = parts.lpszHostName[i];
    host[parts.dwHostNameLength] = 0;
    // The path runs on into the query: both are the object asked for.
    const wchar_t* object = parts.dwUrlPathLength ? parts.lpszUrlPath : parts.lpszExtraInfo;
    if (!object || !*object) object = L"/";

    Internet session(WinHttpOpen(L"Setup", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                                 WINHTTP_NO_PROXY_BYPASS, 0));
    if (!session.h) return HttpNoStack;
    WinHttpSetTimeouts(session.h, 0, TimeoutMs, TimeoutMs, TimeoutMs);
    Internet connection(WinHttpConnect(session.h, host, parts.nPort, 0));
    if (!connection.h) return HttpCut;
    Internet request(WinHttpOpenRequest(connection.h, L"GET", object, nullptr, WINHTTP_NO_REFERER,
                                        WINHTTP_DEFAULT_ACCEPT_TYPES, secure ? WINHTTP_FLAG_SECURE : 0));
    if (!request.h) return HttpCut;
    DWORD policy = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
    if (!WinHttpSetOption(request.h, WINHTTP_OPTION_REDIRECT_POLICY, &policy, sizeof policy)) return HttpNoStack;

    wchar_t range[48] = L"";
    if (f.have) {
      static const wchar_t head[] = L"Range: bytes=";
      wchar_t* at = range;
      for (const wchar_t* h = head; *h; h++) *at++ = *h;
      at = PutNumber(at, f.have);
      *at++ = L'-';
      *at = 0;
    }
    if (!WinHttpSendRequest(request.h, f.have ? range : WINHTTP_NO_ADDITIONAL_HEADERS, f.have ? DWORD(-1) : 0,
                            WINHTTP_NO_REQUEST_DATA, 0, 0, 0) ||
        !WinHttpReceiveResponse(request.h, nullptr))
      return HttpCut;

    uint32_t status = 0, length = 0;
    if (!QueryNumber(request.h, WINHTTP_QUERY_STATUS_CODE, status)) return HttpCut;
    f.status = status;
    if (status == 301 || status == 302 || status == 303 || status == 307 || status == 308) {
      DWORD size = UrlCapacity * sizeof(wchar_t);
      if (hop == MaxRedirects || !WinHttpQueryHeaders(request.h, WINHTTP_QUERY_LOCATION, WINHTTP_HEADER_NAME_BY_INDEX,
                                                      url.p, &size, WINHTTP_NO_HEADER_INDEX))
        return HttpRefused;
      continue;  // a relative or foreign address fails to crack, or fails the scheme check
    }
    const bool known = QueryNumber(request.h, WINHTTP_QUERY_CONTENT_LENGTH, length);
    if (status == 206 && f.have) {
      if (!RangeStartsAt(request.h, f.have, f.total)) return HttpRefused;
    } else if (status == 200) {
      f.have = 0;  // the whole file again: what an earlier try left is written over
      f.total = known ? length : 0;
    } else {
      return HttpRefused;
    }
    uint64_t expected = known ? uint64_t(f.have) + length : 0;
    if (expected > f.limit || f.total > f.limit) return HttpTooLarge;
    if (FileSeek(f.file, int32_t(f.have), SeekStart) != f.have) return HttpCut;
    if (!f.total && known) f.total = uint32_t(expected);
    if (f.progress && !f.progress(f)) return HttpStopped;  // the size is known before the first byte

    for (;;) {
      // What has arrived, so that a read never waits for a whole block.
      DWORD ready = 0, got = 0;
      if (!WinHttpQueryDataAvailable(request.h, &ready)) return HttpCut;
      if (ready > BlockSize) ready = BlockSize;
      if (ready && !WinHttpReadData(request.h, block.p, ready, &got)) return HttpCut;
      if (got == 0) break;
      if (uint64_t(f.have) + got > f.limit) return HttpTooLarge;
      if (FileWrite(f.file, block.p, got) != 0) return HttpCut;
      f.have += got;
      if (f.progress && !f.progress(f)) return HttpStopped;
    }
    SetEndOfFile(HANDLE(f.file));
    if ((known && f.have != expected) || (f.total && f.have != f.total)) return HttpCut;
    return HttpDone;
  }
}

uint32_t DownloadFolder(char* out, uint32_t capacity) {
  DWORD n = GetTempPathA(capacity, out);
  return n < capacity ? n : 0;
}

uint32_t MillisecondClock() { return GetTickCount(); }

void DeleteDownload(const char* path) { DeleteFileA(path); }

namespace {

// What the download's thread and the serving thread share. Whoever lets go of it last
// (the count reaches 0) frees it. `state` settles who closes the file: the thread ends
// by moving it from Running to Ended (the file stays the caller's), the caller leaves by
// moving it from Running to Left (the thread closes the file when it ends).
enum : LONG { Running = 0, Left = 1, Ended = 2 };
struct Transfer {
  HttpFetch f;
  volatile LONG have, total, state, owners;
  int outcome;
};

void LetGo(Transfer* t) {
  if (InterlockedDecrement(&t->owners) == 0) ReleaseBlock(t);
}

bool Publish(HttpFetch& f) {
  Transfer* t = reinterpret_cast<Transfer*>(&f);  // f is the first member
  InterlockedExchange(&t->have, LONG(f.have));
  InterlockedExchange(&t->total, LONG(f.total));
  return t->state == Running;
}

DWORD WINAPI Download(void* parameter) {
  Transfer* t = static_cast<Transfer*>(parameter);
  t->outcome = HttpGet(t->f);
  Publish(t->f);
  if (InterlockedCompareExchange(&t->state, Ended, Running) == Left) FileClose(t->f.file);
  LetGo(t);
  return 0;
}

}  // namespace

int HttpGetServed(HttpFetch& f, bool (*serve)(HttpFetch& f)) {
  Transfer* t = static_cast<Transfer*>(AllocateZeroed(sizeof(Transfer)));
  if (!t) return HttpCut;
  t->f = f;
  t->f.progress = Publish;
  t->have = LONG(f.have);
  t->owners = 2;
  HANDLE thread = CreateThread(nullptr, 0, Download, t, 0, nullptr);
  if (!thread) {
    ReleaseBlock(t);
    return HttpGet(f);
  }
  int outcome;
  for (;;) {
    DWORD woke = MsgWaitForMultipleObjects(1, &thread, FALSE, 250, QS_ALLINPUT);
    if (woke == WAIT_OBJECT_0) {
      outcome = t->outcome;
      uint32_t have = uint32_t(t->have), total = uint32_t(t->total);
      f.have = have;
      f.total = total;
      f.status = t->f.status;
      break;
    }
    f.have = uint32_t(t->have);
    f.total = uint32_t(t->total);
    if (!serve(f)) {
      // A thread that has ended meanwhile left the file to the caller, who is leaving.
      if (InterlockedCompareExchange(&t->state, Left, Running) == Ended) FileClose(f.file);
      outcome = HttpStopped;
      break;
    }
  }
  CloseHandle(thread);
  LetGo(t);
  return outcome;
}

FileHandle CreateDownload(const char* path) {
  HANDLE h = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  return h == INVALID_HANDLE_VALUE ? InvalidFile : FileHandle(h);
}

FileHandle DuplicateFile(FileHandle f) {
  HANDLE copy;
  if (f == InvalidFile || !DuplicateHandle(GetCurrentProcess(), HANDLE(f), GetCurrentProcess(), &copy, 0, FALSE,
                                           DUPLICATE_SAME_ACCESS))
    return InvalidFile;
  return FileHandle(copy);
}
