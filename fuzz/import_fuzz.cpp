// Fuzzes the whole import of one log: line reader, head-line fields, date
// parse, mark comparison, rule cut and the counting in a database file on a
// memory file system (emptied before each input), with a UTF-8 and a
// Shift_JIS code page. Any crash or sanitizer report is a finding; so is a
// database failure, which valid SQL on a plain table must never give, and so
// is a count in two parts at once that leaves anything but what one pass
// leaves.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sqlite3.h>
#include <unistd.h>

#include <string>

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
  long ReadAt(std::uint64_t nOffset, char* pBuffer, std::size_t nCount) override {
    if (nOffset >= m_nSize) return 0;
    const std::size_t n = std::min<std::size_t>(nCount, m_nSize - nOffset);
    std::memcpy(pBuffer, m_pData + nOffset, n);
    return static_cast<long>(n);
  }
  const std::string& GetFilePath() const override { return m_strPath; }
  std::uint64_t ParallelReadSize() const override { return m_bParallel ? m_nSize : 0; }

  bool m_bParallel = false;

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
std::string TableText() {
  sqlite3* pDb = nullptr;
  if (sqlite3_open(FuzzDatabase().c_str(), &pDb) != SQLITE_OK) std::abort();
  std::string strText;
  const auto fnRow = [](void* pText, int nColumns, char** ppValues, char**) {
    auto& strRows = *static_cast<std::string*>(pText);
    for (int i = 0; i < nColumns; ++i) {
      strRows += ppValues[i] ? ppValues[i] : "<null>";
      strRows += '\x1F';
    }
    strRows += '\n';
    return 0;
  };
  if (sqlite3_exec(pDb, "SELECT Regel, Count, MRU FROM Hitbook ORDER BY rowid", fnRow, &strText,
                   nullptr) != SQLITE_OK) {
    std::abort();
  }
  sqlite3_close(pDb);
  return strText;
}

// What one import leaves: the table, the mark and the import's outcome.
std::string ImportText(CCodePage::Kind kind, const uint8_t* pData, size_t nSize,
                       const CImportState::SSplit* pSplit) {
  CFuzzUi ui;
  CImportState state(ui, CCodePage(kind));
  ResetDatabase();
  state.SetDatabasePath(FuzzDatabase());
  state.OpenDatabase();
  CMemorySource source(pData, nSize);
  state.SetSplit(pSplit ? *pSplit : CImportState::SSplit{0});
  source.m_bParallel = pSplit != nullptr;
  long long nHits = -1;
  try {
    nHits = state.ImportFrom(source);
  } catch (const CDatabaseFailure&) {
    std::abort();
  }
  state.CloseDatabase();
  return TableText() + std::to_string(nHits) + " " +
         state.GetMark().Format("%d.%m.%Y %H:%M:%S") + " " +
         std::to_string(state.GetCountedInMarkSecond()) + " " +
         std::to_string(state.GetFirstFutureLine());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
  for (CCodePage::Kind kind : {CCodePage::Kind::Utf8, CCodePage::Kind::ShiftJis}) {
    const std::string strOnePass = ImportText(kind, pData, nSize, nullptr);
    // The same log counted in two parts at once, split where the first byte
    // says, with blocks so small that the parts take turns and with blocks
    // that gather the second part's hits by rule: it must leave exactly what
    // one pass leaves.
    for (const std::size_t nBlockSize : {std::size_t{64}, std::size_t{1} << 20}) {
      const CImportState::SSplit split{1, nSize > 0 ? pData[0] % 100u : 50u, nBlockSize, 2, 0};
      if (ImportText(kind, pData, nSize, &split) != strOnePass) std::abort();
    }
  }
  return 0;
}
