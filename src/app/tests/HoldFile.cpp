// zelbrun_hold_file.exe LOG READY RELEASE: a Windows program that holds LOG
// open the way the filter does while it writes (for appending, others may
// read and write), creates READY once it has it, and closes it when RELEASE
// exists (at the latest after 60 seconds). The end-to-end tests under Wine
// use it as "another program" that has the log open.
#include <windows.h>

#include <cwchar>

int wmain(int argc, wchar_t** argv) {
  if (argc != 4) return 2;
  const HANDLE hLog = CreateFileW(argv[1], FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (hLog == INVALID_HANDLE_VALUE) return 1;
  const HANDLE hReady = CreateFileW(argv[2], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (hReady != INVALID_HANDLE_VALUE) CloseHandle(hReady);
  for (int i = 0; i < 600 && GetFileAttributesW(argv[3]) == INVALID_FILE_ATTRIBUTES; ++i)
    Sleep(100);
  CloseHandle(hLog);
  return 0;
}
