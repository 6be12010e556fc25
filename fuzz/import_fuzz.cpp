// Fuzzes the whole import of one log: line reader, head-line fields, date
// parse, mark comparison, rule cut and the counting in an in-memory
// database, with a UTF-8 and a Shift_JIS code page. Any crash or sanitizer
// report is a finding; so is a database failure, which valid SQL on an
// in-memory table must never give.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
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
  const std::string& GetFilePath() const override { return m_strPath; }

 private:
  const uint8_t* m_pData;
  std::size_t m_nSize;
  std::size_t m_nPos = 0;
  std::string m_strPath = "/fuzz/input.log";
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
  for (CCodePage::Kind kind : {CCodePage::Kind::Utf8, CCodePage::Kind::ShiftJis}) {
    CFuzzUi ui;
    CImportState state(ui, CCodePage(kind));
    state.SetDatabasePath(":memory:");
    state.OpenDatabase();
    state.GetDatabase().Execute("CREATE TABLE Hitbook (Regel Text, Count Long, MRU Text)");
    CMemorySource source(pData, nSize);
    try {
      state.ImportFrom(source);
    } catch (const CDatabaseFailure&) {
      std::abort();
    }
    state.CloseDatabase();
  }
  return 0;
}
