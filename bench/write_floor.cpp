// The write-only floor of the installation benchmarks (bench/parallel_bench.sh): a Windows
// console program that writes the files of a setup from memory, no decoding, with the
// same names and times, so that an installation can be compared with the least the
// file system itself takes.
//
//   write_floor.exe SETUP SOURCE FOLDER
//
// It finds the item table with the setup's own loader and reads, for every file of the
// installation folder in table order, its content from SOURCE (the folder the setup was
// made from) into memory; then it prints "load S" (seconds of that part, which the bench
// takes off the program's time) and writes each file: its folder made when it differs
// from the previous file's, the file created (CREATE_ALWAYS), written whole, given the
// entry's file times, closed. Exit 0 when every file has its entry's size.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "archive/archive.h"
#include "archive/state.h"
#include "common/path.h"
#include "common/state.h"
#include "engine/items.h"
#include "format/format.h"
#include "loader/loader.h"

namespace {

void MakeFolders(const char* path, char* last) {
  char folder[MAX_PATH];
  const char* slash = strrchr(path, '\\');
  size_t n = slash ? size_t(slash - path) : 0;
  if (n == 0 || n >= MAX_PATH) return;
  memcpy(folder, path, n);
  folder[n] = 0;
  if (strcmp(folder, last) == 0) return;
  strcpy(last, folder);
  for (char* p = folder + 3; *p; p++) {
    if (*p != '\\') continue;
    *p = 0;
    CreateDirectoryA(folder, nullptr);
    *p = '\\';
  }
  CreateDirectoryA(folder, nullptr);
}

struct File {
  ItemEntry* entry;
  std::vector<char> data;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: write_floor SETUP SOURCE FOLDER\n");
    return 2;
  }
  if (!AllocateWorkBuffers() || !CopyText(SourcePath, PathCapacity, argv[1]) || !LoadArchive()) {
    fprintf(stderr, "write_floor: %s: no setup archive\n", argv[1]);
    return 1;
  }
  LARGE_INTEGER f, t0, t1;
  QueryPerformanceFrequency(&f);
  QueryPerformanceCounter(&t0);
  std::vector<File> files;
  char path[MAX_PATH];
  ItemEntry* e = FirstItem;
  for (uint32_t i = 0; i < CurrentItemCount; i++, e = NextItem(e)) {
    if ((e->flags & FolderItem) || e->folderKind != FolderInstall || e->status == StatusUninstaller) continue;
    snprintf(path, sizeof path, "%s\\%s", argv[2], ItemString(e, 0));
    File file{e, std::vector<char>(e->fileSize)};
    HANDLE in = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    DWORD got = 0;
    bool ok = in != INVALID_HANDLE_VALUE && (e->fileSize == 0 || (ReadFile(in, file.data.data(), e->fileSize, &got, nullptr) &&
                                                                    got == e->fileSize));
    if (in != INVALID_HANDLE_VALUE) CloseHandle(in);
    if (!ok) {
      fprintf(stderr, "write_floor: cannot read %s\n", path);
      return 1;
    }
    files.push_back(std::move(file));
  }
  QueryPerformanceCounter(&t1);
  printf("load %.6f\n", double(t1.QuadPart - t0.QuadPart) / double(f.QuadPart));
  char last[MAX_PATH] = "";
  uint64_t total = 0;
  for (File& file : files) {
    snprintf(path, sizeof path, "%s\\%s", argv[3], ItemString(file.entry, 0));
    MakeFolders(path, last);
    HANDLE out = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD put = 0;
    DWORD n = DWORD(file.data.size());
    bool ok = out != INVALID_HANDLE_VALUE && (n == 0 || (WriteFile(out, file.data.data(), n, &put, nullptr) && put == n));
    if (ok) {
      if (const FileTimes* t = ItemFileTimes(file.entry)) {
        FILETIME creation = {t->creationLow, t->creationHigh}, access = {t->accessLow, t->accessHigh},
                 write = {t->writeLow, t->writeHigh};
        SetFileTime(out, &creation, &access, &write);
      }
    }
    if (out != INVALID_HANDLE_VALUE) CloseHandle(out);
    if (!ok) {
      fprintf(stderr, "write_floor: cannot write %s\n", path);
      return 1;
    }
    total += n;
  }
  printf("floor: %u files, %llu bytes\n", unsigned(files.size()), (unsigned long long)total);
  return 0;
}
