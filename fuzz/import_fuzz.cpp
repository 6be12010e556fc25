// Fuzzes the whole import of one log: line reader, head-line fields, date
// parse, mark comparison, rule cut and the counting in a database file on a
// memory file system (emptied before each input), with a UTF-8 and a
// Shift_JIS code page. Any crash or sanitizer report is a finding; so is a
// database failure, which valid SQL on a plain table must never give. Each
// input is imported once in one pass and once in blocks (small enough that
// the input spans several): any difference in the hits, the table, the mark
// or the first future line is a finding too.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sqlite3.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "import/ImportState.h"
#include "platform/LockedFile.h"

namespace {

class CFuzzUi : public IImportUi {
 public:
  void BeginWaitCursor() override {}
  void EndWaitCursor() override {}
};

class CMemorySource : public ILogSource {
 public:
  CMemorySource(const uint8_t* pData, size_t nSize) : m_pData(pData), m_nSize(nSize) {}
  long Read(char* pBuffer, std::size_t nCount) override {
    // Short reads of varying length exercise the reader's buffer edges.
    std::size_t n = std::min({nCount, m_nSize - m_nPos, std::size_t{1} + m_nPos % 97});
    std::memcpy(pBuffer, m_pData + m_nPos, n);
    m_nPos += n;
    return static_cast<long>(n);
  }
  const std::string& GetFilePath() const override { return m_strPath; }

 private:
  const uint8_t* m_pData;
  std::size_t m_nSize;
  std::size_t m_nPos = 0;
  std::string m_strPath = "/fuzz/input.log";
};

// A database with the Hitbook table, made once per process and emptied by
// plain SQL before each run. /dev/shm keeps the commits' syncs cheap.
// The file is removed when the process ends normally.
struct SFuzzDatabase {
  SFuzzDatabase() {
    strPath = access("/dev/shm", W_OK) == 0 ? "/dev/shm/zelbrun-fuzz-XXXXXX"
                                            : "/tmp/zelbrun-fuzz-XXXXXX";
    const int hFile = mkstemp(strPath.data());
    if (hFile < 0) std::abort();
    close(hFile);
  }
  ~SFuzzDatabase() {
    unlink(strPath.c_str());
    unlink((strPath + "-journal").c_str());
  }
  std::string strPath;
};

const std::string& FuzzDatabase() {
  static const SFuzzDatabase database;
  return database.strPath;
}

void ResetDatabase() {
  sqlite3* pDb = nullptr;
  if (sqlite3_open(FuzzDatabase().c_str(), &pDb) != SQLITE_OK) std::abort();
  const int rc = sqlite3_exec(pDb,
                              "CREATE TABLE IF NOT EXISTS Hitbook (Regel Text, Count Long, MRU Text);"
                              "DELETE FROM Hitbook",
                              nullptr, nullptr, nullptr);
  sqlite3_close(pDb);
  if (rc != SQLITE_OK) std::abort();
}

// The table's rows in order, one text.
std::string HitbookText() {
  sqlite3* pDb = nullptr;
  if (sqlite3_open(FuzzDatabase().c_str(), &pDb) != SQLITE_OK) std::abort();
  std::string strText;
  const int rc = sqlite3_exec(
      pDb, "SELECT Regel, Count, MRU FROM Hitbook ORDER BY rowid",
      [](void* pText, int nColumns, char** ppValues, char**) {
        auto& strRows = *static_cast<std::string*>(pText);
        for (int i = 0; i < nColumns; ++i) strRows.append(ppValues[i] ? ppValues[i] : "NULL").push_back('|');
        strRows.push_back('\n');
        return 0;
      },
      &strText, nullptr);
  sqlite3_close(pDb);
  if (rc != SQLITE_OK) std::abort();
  return strText;
}

// One import of the input; what it left, as one text.
std::string Import(const uint8_t* pData, size_t nSize, CCodePage::Kind kind,
                   CImportState::EScan eScan) {
  CFuzzUi ui;
  CImportState state(ui, CCodePage(kind));
  SBlockScanOptions options;
  options.nBlockSize = 1 + nSize % 61;
  options.nMaxBlocks = 1 + nSize % 3;
  state.SetScan(eScan, options);
  ResetDatabase();
  state.SetDatabasePath(FuzzDatabase());
  state.OpenDatabase();
  CMemorySource source(pData, nSize);
  long long nHits = 0;
  try {
    nHits = state.ImportFrom(source);
  } catch (const CDatabaseFailure&) {
    std::abort();
  }
  state.CloseDatabase();
  return std::to_string(nHits) + " hits, mark " + std::to_string(state.GetMark().GetDays()) + " +" +
         std::to_string(state.GetCountedInMarkSecond()) + ", future line " +
         std::to_string(state.GetFirstFutureLine()) + "\n" + HitbookText();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
  for (CCodePage::Kind kind : {CCodePage::Kind::Utf8, CCodePage::Kind::ShiftJis}) {
    const std::string strOnePass = Import(pData, nSize, kind, CImportState::EScan::OnePass);
    if (Import(pData, nSize, kind, CImportState::EScan::Blocks) != strOnePass) std::abort();
  }
  return 0;
}
