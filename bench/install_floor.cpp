// The floor of the installation benchmark (bench/install_bench.sh): a Windows console
// program that writes the files of a setup with nothing but the decoding and the plain
// file calls, so that the setup's own run can be compared with the least any installer
// of these streams must do.
//
//   install_floor.exe SETUP FOLDER
//
// It finds the item table with the setup's own loader (the records are read once, as
// the setup reads them), then, for every file of the installation folder in table order:
// creates its folder when it differs from the previous file's (CreateDirectoryA on each
// prefix, an existing one is fine), creates the file (CreateFileA, CREATE_ALWAYS),
// positions the setup file at the item's stream, reads it in 64 KiB pieces (ReadFile),
// inflates them with zlib or decompresses them with libbzip2 into a 64 KiB buffer, and
// writes each filled buffer (WriteFile), then closes the file. zlib and libbzip2 are the
// stub's own builds (the same sources and options), so any difference is the setup's
// work around them: no temporary name, no checksum, no file times, no progress, no
// window messages, no log. LZMA streams and solid blocks go through the setup's own
// decoders instead (on this one thread); a file in independent pieces is decoded piece
// after piece the same way. Exit 0 with "floor: N files, B bytes" when every stream ended
// where its entry says, with the size its entry gives; 1 otherwise.
//
//   install_floor.exe --steps SETUP FOLDER
//
// adds, for every file, the system requests the setup must make besides: the file is
// written under the temporary name (".$$A" in place of its extension, created new, with
// delete access), gets the entry's file times (SetFileTime), is renamed to its name while
// open (NtSetInformationFile, as the setup does), and the message queue is looked at
// after it (PeekMessageA). The difference between the two runs is what those requests
// cost; what the setup spends beyond the second is its own work.
#include <windows.h>

#include <bzlib.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <cwchar>

#include "archive/archive.h"
#include "archive/language.h"
#include "archive/state.h"
#include "common/path.h"
#include "common/state.h"
#include "engine/items.h"
#include "format/format.h"
#include "format/pieces.h"
#include "loader/loader.h"
#include "streams/decode.h"

namespace {

constexpr DWORD Piece = 0x10000;
uint8_t input[Piece], output[Piece];

bool Put(HANDLE out, const uint8_t* p, DWORD n, uint64_t* written) {
  DWORD put = 0;
  if (n && (!WriteFile(out, p, n, &put, nullptr) || put != n)) return false;
  *written += n;
  return true;
}

// Reads the next piece of the stream; 0 bytes when its length is used up.
bool Take(HANDLE in, uint32_t* left, DWORD* got) {
  DWORD n = *left < Piece ? *left : Piece;
  *got = 0;
  if (n == 0) return true;
  if (!ReadFile(in, input, n, got, nullptr) || *got != n) return false;
  *left -= n;
  return true;
}

bool Inflate(HANDLE in, uint32_t left, HANDLE out, uint64_t* written) {
  z_stream s{};
  if (inflateInit(&s) != Z_OK) return false;
  int rc = Z_OK;
  while (rc != Z_STREAM_END) {
    if (s.avail_in == 0) {
      DWORD got;
      if (!Take(in, &left, &got) || got == 0) break;
      s.next_in = input;
      s.avail_in = got;
    }
    s.next_out = output;
    s.avail_out = Piece;
    rc = inflate(&s, Z_NO_FLUSH);
    if ((rc != Z_OK && rc != Z_STREAM_END) || !Put(out, output, Piece - s.avail_out, written)) break;
  }
  inflateEnd(&s);
  return rc == Z_STREAM_END;
}

bool Bunzip(HANDLE in, uint32_t left, HANDLE out, uint64_t* written) {
  bz_stream s{};
  if (BZ2_bzDecompressInit(&s, 0, 0) != BZ_OK) return false;
  int rc = BZ_OK;
  while (rc == BZ_OK) {
    if (s.avail_in == 0) {
      DWORD got;
      if (!Take(in, &left, &got) || got == 0) break;
      s.next_in = reinterpret_cast<char*>(input);
      s.avail_in = got;
    }
    s.next_out = reinterpret_cast<char*>(output);
    s.avail_out = Piece;
    rc = BZ2_bzDecompress(&s);
    if ((rc != BZ_OK && rc != BZ_STREAM_END) || !Put(out, output, Piece - s.avail_out, written)) break;
  }
  BZ2_bzDecompressEnd(&s);
  return rc == BZ_STREAM_END;
}

// LZMA streams and solid blocks: the setup's own decoders on this one thread (8 KiB reads,
// the checksum), the block decoded forward once and split into its members.
bool Decoded(HANDLE in, ItemEntry* e, uint32_t index, HANDLE out, uint64_t* written) {
  // A handle of its own: the loop moves `in` for each file's method byte.
  static uint32_t block = 0xFFFFFFFF, start = 0;
  static FileHandle file = FileOpenRead(SourcePath);
  (void)in;
  FileHandle target = FileHandle(out);
  uint64_t count = 0;
  uint32_t sum = 0;
  if (!(e->extraFlags & SolidMember)) {
    FileSeek(file, int32_t(Archive.dataStart + e->dataOffset), SeekStart);
    bool ok = DecodeStreamToFile(target, &file, e->dataLength, &count, &sum, e->fileSize) == DecodeOk;
    *written += count;
    return ok;
  }
  if (block != e->dataOffset) {
    block = e->dataOffset;
    start = 0;
  }
  bool last = true;
  ItemEntry* f = NextItem(e);
  for (uint32_t i = index + 1; i < CurrentItemCount; i++, f = NextItem(f)) {
    if (!(f->extraFlags & SolidMember)) continue;
    last = f->dataOffset != e->dataOffset;
    break;
  }
  if (!SolidBlockOpenAt(e->dataOffset, start)) FileSeek(file, int32_t(Archive.dataStart + e->dataOffset), SeekStart);
  bool ok = DecodeSolidMember(target, &file, e->dataOffset, e->dataLength, start, e->fileSize, last, &count, &sum) ==
            DecodeOk;
  start += e->fileSize;
  *written += count;
  return ok;
}

// A file in independent pieces: each piece in turn, zlib and bzip2 ones with the plain
// calls, LZMA ones with the setup's decoder; `ordinal` counts the pieced items before it.
bool Pieces(HANDLE in, ItemEntry* e, uint32_t ordinal, HANDLE out, uint64_t* written) {
  static FileHandle file = FileOpenRead(SourcePath);
  uint32_t count = 0, sum = 0;
  const uint8_t* table = FindStreamPieces(Archive.streamPieces[CurrentLanguage],
                                          Archive.streamPiecesSize[CurrentLanguage], ordinal, &count);
  uint32_t at = Archive.dataStart + e->dataOffset;
  for (uint32_t k = 0; table && k < count; k++) {
    uint32_t packed = LoadU32(table + k * stream_pieces::EntrySize + stream_pieces::Packed);
    uint8_t method = 0;
    DWORD got = 0;
    if (SetFilePointer(in, LONG(at), nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER ||
        !ReadFile(in, &method, 1, &got, nullptr) || got != 1)
      return false;
    bool ok = false;
    if (method == MethodZlib) ok = Inflate(in, packed - 1, out, written);
    else if (method == MethodBzip2) ok = Bunzip(in, packed - 1, out, written);
    else if (method == MethodLzma) {
      FileSeek(file, int32_t(at), SeekStart);
      uint32_t size = LoadU32(table + k * stream_pieces::EntrySize + stream_pieces::Unpacked);
      ok = DecodePieceToFile(FileHandle(out), &file, packed, size, written, &sum) == DecodeOk;
    }
    if (!ok) return false;
    at += packed;
  }
  return table != nullptr;
}

typedef LONG(WINAPI* SetInformationFileProc)(HANDLE, void* status, void* info, ULONG size, int infoClass);

// Renames the open file to path (a full path on a drive), never over an existing file.
bool RenameOpen(HANDLE file, const char* path) {
  static auto set = reinterpret_cast<SetInformationFileProc>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtSetInformationFile")));
  struct {
    BOOLEAN replace;
    HANDLE root;
    ULONG bytes;
    WCHAR name[MAX_PATH + 8];
  } info{};
  wcscpy(info.name, L"\\??\\");
  int n = MultiByteToWideChar(CP_ACP, 0, path, -1, info.name + 4, MAX_PATH);
  if (!set || n <= 1) return false;
  info.bytes = ULONG(4 + n - 1) * sizeof(WCHAR);
  struct { LONG status; ULONG_PTR information; } io{};
  return set(file, &io, &info, sizeof info, 10) >= 0;
}

// Creates every folder on the way to the file at path (its last component excluded).
void MakeFolders(const char* path, char* last) {
  char folder[MAX_PATH];
  const char* slash = strrchr(path, '\\');
  size_t n = slash ? size_t(slash - path) : 0;
  if (n == 0 || n >= MAX_PATH) return;
  memcpy(folder, path, n);
  folder[n] = 0;
  if (strcmp(folder, last) == 0) return;
  strcpy(last, folder);
  for (char* p = folder + 3; *p; p++) {  // after the drive's root
    if (*p != '\\') continue;
    *p = 0;
    CreateDirectoryA(folder, nullptr);
    *p = '\\';
  }
  CreateDirectoryA(folder, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  bool steps = argc == 4 && strcmp(argv[1], "--steps") == 0;
  if (steps) argv++, argc--;
  if (argc != 3) {
    fprintf(stderr, "usage: install_floor [--steps] SETUP FOLDER\n");
    return 2;
  }
  if (!AllocateWorkBuffers() || !CopyText(SourcePath, PathCapacity, argv[1]) || !LoadArchive()) {
    fprintf(stderr, "install_floor: %s: no setup archive\n", argv[1]);
    return 1;
  }
  HANDLE in = CreateFileA(argv[1], GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (in == INVALID_HANDLE_VALUE) return 1;
  char path[MAX_PATH], last[MAX_PATH] = "";
  uint32_t files = 0, failures = 0, pieced = 0;
  uint64_t total = 0;
  ItemEntry* e = FirstItem;
  for (uint32_t i = 0; i < CurrentItemCount; i++, e = NextItem(e)) {
    uint32_t ordinal = pieced;
    if (e->extraFlags & PiecedStream) pieced++;
    if ((e->flags & FolderItem) || e->folderKind != FolderInstall || e->status == StatusUninstaller) continue;
    snprintf(path, sizeof path, "%s\\%s", argv[2], ItemString(e, 0));
    MakeFolders(path, last);
    char temporary[MAX_PATH];
    strcpy(temporary, path);
    if (steps) {
      char* dot = strrchr(temporary, '.');
      if (!dot || strchr(dot, '\\')) dot = temporary + strlen(temporary);
      strcpy(dot, ".$$A");
    }
    HANDLE out = steps ? CreateFileA(temporary, GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr)
                       : CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    uint8_t method = 0;
    DWORD got = 0;
    uint64_t written = 0;
    bool ok = out != INVALID_HANDLE_VALUE && (e->dataLength <= 1 ||
              (SetFilePointer(in, LONG(Archive.dataStart + e->dataOffset), nullptr, FILE_BEGIN) != INVALID_SET_FILE_POINTER &&
              ReadFile(in, &method, 1, &got, nullptr) && got == 1));
    if (ok && (e->extraFlags & PiecedStream)) {
      ok = Pieces(in, e, ordinal, out, &written);
    } else if (ok && e->dataLength > 1 && ((e->extraFlags & SolidMember) || method == MethodLzma)) {
      ok = Decoded(in, e, i, out, &written);
    } else if (ok && e->dataLength > 1) {
      ok = method == MethodZlib   ? Inflate(in, e->dataLength - 1, out, &written)
           : method == MethodBzip2 ? Bunzip(in, e->dataLength - 1, out, &written)
                                   : false;
    }
    if (steps && ok) {
      if (const FileTimes* t = ItemFileTimes(e)) {
        FILETIME creation = {t->creationLow, t->creationHigh}, access = {t->accessLow, t->accessHigh},
                 write = {t->writeLow, t->writeHigh};
        SetFileTime(out, &creation, &access, &write);
      }
      ok = RenameOpen(out, path);
    }
    if (out != INVALID_HANDLE_VALUE) CloseHandle(out);
    if (steps) {
      MSG msg;
      PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE);
    }
    if (!ok || written != e->fileSize) {
      fprintf(stderr, "install_floor: %s: stream failed\n", path);
      failures++;
    }
    files++;
    total += written;
  }
  CloseHandle(in);
  printf("floor: %u files, %llu bytes\n", files, static_cast<unsigned long long>(total));
  return failures ? 1 : 0;
}
