/* The reference of process_bench's start-up row: a C program that opens an
 * SQLite file for reading and writing and exits. Without an argument it
 * exits at once (the cost of starting a process at all). */
#include <sqlite3.h>

int main(int argc, char** argv) {
  if (argc < 2) return 0;
  sqlite3* pDb = 0;
  const int nResult = sqlite3_open_v2(argv[1], &pDb, SQLITE_OPEN_READWRITE, 0);
  sqlite3_close(pDb);
  return nResult == SQLITE_OK ? 0 : 1;
}
