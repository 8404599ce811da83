// Holds a file open as another Windows program would, until told to let
// go: the Windows end-to-end test's stand-in for a viewer that has the
// bulletin open, or a task that still appends to its log.
//   hold_open FILE read|append
// Opens FILE to read (others may read and write it, as a viewer lets them)
// or to append (others may only read it, as a log's writer lets them),
// writes "held" and a newline to standard output, and keeps the file open
// until its standard input ends: the test lets go on purpose, by closing
// the pipe it gave as standard input.
#include <windows.h>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  if (argc != 3 || (std::strcmp(argv[2], "read") != 0 &&
                    std::strcmp(argv[2], "append") != 0)) {
    std::fprintf(stderr, "usage: hold_open FILE read|append\n");
    return 2;
  }
  bool read = std::strcmp(argv[2], "read") == 0;
  HANDLE file = CreateFileA(
      argv[1], read ? GENERIC_READ : FILE_APPEND_DATA,
      read ? FILE_SHARE_READ | FILE_SHARE_WRITE : FILE_SHARE_READ, nullptr,
      read ? OPEN_EXISTING : OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    std::fprintf(stderr, "hold_open: %s: error %lu\n", argv[1], GetLastError());
    return 1;
  }
  std::printf("held\n");
  std::fflush(stdout);
  char byte;
  DWORD got = 0;
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  while (ReadFile(in, &byte, 1, &got, nullptr) && got != 0) {
  }
  CloseHandle(file);
  return 0;
}
