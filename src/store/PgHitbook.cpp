#include "store/PgHitbook.h"

#include <libpq-fe.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <limits>
#include <new>
#include <string_view>
#include <vector>

#include "store/Hitbook.h"
#include "store/RuleTable.h"

namespace {

// libpq's text without its trailing line break.
std::string Reason(const char* pszText) {
  std::string strReason = pszText ? pszText : "";
  while (!strReason.empty() && (strReason.back() == '\n' || strReason.back() == ' ')) {
    strReason.pop_back();
  }
  return strReason.empty() ? "the server gave no reason" : strReason;
}

struct SResultClear {
  void operator()(PGresult* pResult) const { PQclear(pResult); }
};
using CPgResult = std::unique_ptr<PGresult, SResultClear>;

struct SConnectionFinish {
  void operator()(PGconn* pConn) const { PQfinish(pConn); }
};

// One connection; closed by the destructor.
class CPgConnection {
 public:
  explicit CPgConnection(const std::string& strUri) : m_pConn(PQconnectdb(strUri.c_str())) {
    if (!m_pConn) throw std::bad_alloc();
    if (PQstatus(m_pConn.get()) != CONNECTION_OK) {
      throw CStoreFailure(Reason(PQerrorMessage(m_pConn.get())));
    }
  }

  // Runs one statement with text parameters; throws CStoreFailure unless its
  // result has the expected status.
  CPgResult Exec(const char* pszSql, ExecStatusType expected = PGRES_COMMAND_OK,
                 std::initializer_list<const char*> params = {}) {
    const std::vector<const char*> vecParams(params);
    CPgResult pResult(PQexecParams(m_pConn.get(), pszSql, static_cast<int>(vecParams.size()),
                                   nullptr, vecParams.data(), nullptr, nullptr, 0));
    Check(pResult.get(), expected);
    return pResult;
  }

  void Check(PGresult* pResult, ExecStatusType expected) {
    if (pResult && PQresultStatus(pResult) == expected) return;
    if (!pResult && PQstatus(m_pConn.get()) == CONNECTION_OK) throw std::bad_alloc();
    throw CStoreFailure(
        Reason(pResult ? PQresultErrorMessage(pResult) : PQerrorMessage(m_pConn.get())));
  }

  // Sends bytes to a running COPY ... FROM STDIN and ends it.
  void CopyIn(std::string_view strData) {
    if (PQputCopyData(m_pConn.get(), strData.data(), static_cast<int>(strData.size())) != 1 ||
        PQputCopyEnd(m_pConn.get(), nullptr) != 1) {
      throw CStoreFailure(Reason(PQerrorMessage(m_pConn.get())));
    }
    CPgResult pResult(PQgetResult(m_pConn.get()));
    while (PGresult* pMore = PQgetResult(m_pConn.get())) PQclear(pMore);
    Check(pResult.get(), PGRES_COMMAND_OK);
  }

  PGconn* Get() { return m_pConn.get(); }

 private:
  std::unique_ptr<PGconn, SConnectionFinish> m_pConn;
};

// The server's name of the client encoding that a log's code page is in.
// CCodePage does not tell single-byte sets apart; LATIN1 maps every byte and
// keeps 0xB0 as the degree sign.
const char* ClientEncoding(const CCodePage& codePage) {
  switch (codePage.GetKind()) {
    case CCodePage::Kind::Utf8:
      return "UTF8";
    case CCodePage::Kind::ShiftJis:
      return "SJIS";
    case CCodePage::Kind::Gbk:
      return "GBK";
    case CCodePage::Kind::Gb18030:
      return "GB18030";
    case CCodePage::Kind::Big5:
      return "BIG5";
    case CCodePage::Kind::Uhc:
      return "UHC";
    case CCodePage::Kind::SingleByte:
      break;
  }
  return "LATIN1";
}

// A row's ctid "(block,offset)" as one number and back.
std::int64_t TidNumber(const char* pszTid) {
  char* pEnd = nullptr;
  const unsigned long long nBlock = std::strtoull(pszTid + 1, &pEnd, 10);
  const unsigned long long nOffset = std::strtoull(pEnd + 1, nullptr, 10);
  return static_cast<std::int64_t>((nBlock << 16) | (nOffset & 0xFFFF));
}

void PutInt16(std::string& strOut, std::uint16_t n) {
  strOut += static_cast<char>(n >> 8);
  strOut += static_cast<char>(n & 0xFF);
}
void PutInt32(std::string& strOut, std::uint32_t n) {
  PutInt16(strOut, static_cast<std::uint16_t>(n >> 16));
  PutInt16(strOut, static_cast<std::uint16_t>(n & 0xFFFF));
}
void PutInt64(std::string& strOut, std::uint64_t n) {
  PutInt32(strOut, static_cast<std::uint32_t>(n >> 32));
  PutInt32(strOut, static_cast<std::uint32_t>(n & 0xFFFFFFFF));
}
void PutNull(std::string& strOut) { PutInt32(strOut, 0xFFFFFFFF); }
void PutText(std::string& strOut, std::string_view strText) {
  if (strText.size() > 0x7FFFFFFF) throw std::bad_alloc();
  PutInt32(strOut, static_cast<std::uint32_t>(strText.size()));
  strOut.append(strText);
}

// The length of the valid UTF-8 character at strText[nPos], or 0 (as the
// server checks: no overlong form, surrogate or code point past U+10FFFF).
std::size_t Utf8Length(std::string_view strText, std::size_t nPos) {
  const auto Byte = [&](std::size_t n) { return static_cast<unsigned char>(strText[n]); };
  const unsigned char c = Byte(nPos);
  std::size_t nLength = 0;
  unsigned char nMin = 0x80;
  unsigned char nMax = 0xBF;  // the bounds of the second byte
  if (c >= 0x01 && c <= 0x7F) return 1;
  if (c >= 0xC2 && c <= 0xDF) {
    nLength = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    nLength = 3;
    if (c == 0xE0) nMin = 0xA0;
    if (c == 0xED) nMax = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    nLength = 4;
    if (c == 0xF0) nMin = 0x90;
    if (c == 0xF4) nMax = 0x8F;
  } else {
    return 0;
  }
  if (nPos + nLength > strText.size()) return 0;
  if (Byte(nPos + 1) < nMin || Byte(nPos + 1) > nMax) return 0;
  for (std::size_t i = 2; i < nLength; ++i) {
    if (Byte(nPos + i) < 0x80 || Byte(nPos + i) > 0xBF) return 0;
  }
  return nLength;
}

// The server's text holds no NUL and, from a UTF-8 client, only valid UTF-8.
// So in a UTF-8 log every byte that begins no valid character becomes
// U+FFFD, and in other code pages a NUL becomes '?': a rule with such bytes
// is stored instead of failing the import, and always on the same row.
void MakeStorable(std::string& strText, const CCodePage& codePage) {
  if (codePage.GetKind() != CCodePage::Kind::Utf8) {
    std::replace(strText.begin(), strText.end(), '\0', '?');
    return;
  }
  std::size_t nPos = 0;
  while (nPos < strText.size()) {
    const std::size_t nLength = Utf8Length(strText, nPos);
    if (nLength > 0) {
      nPos += nLength;
      continue;
    }
    strText.replace(nPos, 1, "\xEF\xBF\xBD");
    nPos += 3;
  }
}

std::int64_t NextCount(std::int64_t nCount) {
  return nCount == std::numeric_limits<std::int64_t>::max() ? nCount : nCount + 1;
}

class CPgHitCounter final : public IHitCounter {
 public:
  CPgHitCounter(CPgConnection& conn, const CCodePage& codePage)
      : m_conn(conn), m_codePage(codePage) {}
  ~CPgHitCounter() override { RollBack(); }

  void CountHit(std::string& strRule, const std::string& strDateText) override {
    NormaliseRuleText(strRule, m_codePage);
    MakeStorable(strRule, m_codePage);
    try {
      if (!m_bActive) Begin();
      const std::uint64_t nHash = CRuleTable::Hash(strRule);
      std::size_t nRow = m_rows.Find(strRule, nHash);
      if (nRow == CRuleTable::npos) nRow = m_rows.Add(strRule, nHash, 0, 0, true);
      CRuleTable::SRow& row = m_rows[nRow];
      if (!row.bTouched) {
        row.bTouched = true;
        m_vecTouched.push_back(nRow);
      }
      row.nCount = NextCount(row.nCount);
      m_rows.SetMru(row, strDateText);
    } catch (...) {
      RollBack();
      throw;
    }
  }

  std::uint64_t PrepareCommit() override {
    if (!m_bActive) return 0;
    try {
      if (!m_bPrepared) Write();
      m_bPrepared = true;
      CPgResult pResult = m_conn.Exec("SELECT txid_current()", PGRES_TUPLES_OK);
      return std::strtoull(PQgetvalue(pResult.get(), 0, 0), nullptr, 10);
    } catch (...) {
      RollBack();
      throw;
    }
  }

  void Commit() override {
    if (!m_bActive) return;
    try {
      if (!m_bPrepared) Write();
      CPgResult pResult = m_conn.Exec("COMMIT");
      // A transaction that failed ends with ROLLBACK here, not with an error.
      if (std::string_view(PQcmdStatus(pResult.get())) != "COMMIT") {
        throw CStoreFailure("the server rolled the transaction back");
      }
    } catch (...) {
      RollBack();
      throw;
    }
    m_bActive = false;
    Clear();
  }

  void RollBack() noexcept override {
    if (m_bActive) PQclear(PQexec(m_conn.Get(), "ROLLBACK"));
    m_bActive = false;
    Clear();
  }

 private:
  void Begin() {
    if (PQsetClientEncoding(m_conn.Get(), ClientEncoding(m_codePage)) != 0) {
      throw CStoreFailure(Reason(PQerrorMessage(m_conn.Get())));
    }
    m_conn.Exec("BEGIN");
    m_bActive = true;
    m_bPrepared = false;
    // Other imports wait here for this one to end; readers do not.
    m_conn.Exec("LOCK TABLE Hitbook IN SHARE ROW EXCLUSIVE MODE");
    CPgResult pResult = m_conn.Exec(
        "SELECT ctid::text, Regel, Count FROM Hitbook WHERE Regel IS NOT NULL ORDER BY ctid",
        PGRES_TUPLES_OK);
    const int nRows = PQntuples(pResult.get());
    for (int i = 0; i < nRows; ++i) {
      const std::string_view strKey(PQgetvalue(pResult.get(), i, 1),
                                    static_cast<std::size_t>(PQgetlength(pResult.get(), i, 1)));
      const std::int64_t nCount = PQgetisnull(pResult.get(), i, 2)
                                      ? 0
                                      : std::strtoll(PQgetvalue(pResult.get(), i, 2), nullptr, 10);
      const std::int64_t nTid = TidNumber(PQgetvalue(pResult.get(), i, 0));
      const std::uint64_t nHash = CRuleTable::Hash(strKey);
      const std::size_t nRow = m_rows.Find(strKey, nHash);
      if (nRow == CRuleTable::npos) {
        m_rows.Add(strKey, nHash, nTid, nCount, false);
      } else if (nCount > m_rows[nRow].nCount) {
        // Of several rows with one rule, the one with the highest Count.
        m_rows[nRow].nCount = nCount;
        m_rows[nRow].nRowId = nTid;
      }
    }
  }

  // The counted rows into a temporary table by one binary COPY, then one
  // UPDATE of the rows that were there and one INSERT of the new ones.
  void Write() {
    m_conn.Exec(
        "CREATE TEMP TABLE zelbrun_hits (seq bigint, row_tid tid, regel text, count bigint, "
        "mru text) ON COMMIT DROP");
    std::string strData("PGCOPY\n\377\r\n", 11);
    PutInt32(strData, 0);
    PutInt32(strData, 0);
    std::int64_t nSeq = 0;
    for (const std::size_t nIndex : m_vecTouched) {
      const CRuleTable::SRow& row = m_rows[nIndex];
      PutInt16(strData, 5);
      PutInt32(strData, 8);
      PutInt64(strData, static_cast<std::uint64_t>(nSeq++));
      if (row.bNew) {
        PutNull(strData);
        PutText(strData, m_rows.Key(row));
      } else {
        PutInt32(strData, 6);
        PutInt32(strData, static_cast<std::uint32_t>(static_cast<std::uint64_t>(row.nRowId) >> 16));
        PutInt16(strData, static_cast<std::uint16_t>(row.nRowId & 0xFFFF));
        PutNull(strData);
      }
      PutInt32(strData, 8);
      PutInt64(strData, static_cast<std::uint64_t>(row.nCount));
      PutText(strData, m_rows.Mru(row));
    }
    PutInt16(strData, 0xFFFF);
    m_conn.Exec("COPY zelbrun_hits FROM STDIN (FORMAT binary)", PGRES_COPY_IN);
    m_conn.CopyIn(strData);
    m_conn.Exec(
        "UPDATE Hitbook h SET Count = z.count, MRU = z.mru FROM zelbrun_hits z "
        "WHERE z.row_tid IS NOT NULL AND h.ctid = z.row_tid");
    m_conn.Exec(
        "INSERT INTO Hitbook (Regel, Count, MRU) SELECT regel, count, mru FROM zelbrun_hits "
        "WHERE row_tid IS NULL ORDER BY seq");
  }

  void Clear() noexcept {
    m_rows.Clear();
    std::vector<std::size_t>().swap(m_vecTouched);
  }

  CPgConnection& m_conn;
  CCodePage m_codePage;
  bool m_bActive = false;    // our transaction is open
  bool m_bPrepared = false;  // PrepareCommit has written the rows
  CRuleTable m_rows;
  std::vector<std::size_t> m_vecTouched;  // in order of first hit
};

class CPgEngine final : public CStatisticsDatabase::IEngine {
 public:
  explicit CPgEngine(const std::string& strUri) : m_conn(strUri) {
    m_conn.Exec("SET lock_timeout = '10s'");
  }

  std::unique_ptr<IHitCounter> BeginImport(const CCodePage& codePage) override {
    return std::make_unique<CPgHitCounter>(m_conn, codePage);
  }

  bool IsCommitted(std::uint64_t nNumber) override {
    const std::string strNumber = std::to_string(nNumber);
    CPgResult pResult = m_conn.Exec("SELECT txid_status($1::bigint) = 'committed'", PGRES_TUPLES_OK,
                                    {strNumber.c_str()});
    return !PQgetisnull(pResult.get(), 0, 0) && PQgetvalue(pResult.get(), 0, 0)[0] == 't';
  }

 private:
  CPgConnection m_conn;
};

}  // namespace

std::unique_ptr<CStatisticsDatabase::IEngine> OpenPgEngine(const std::string& strUri) {
  return std::make_unique<CPgEngine>(strUri);
}

std::vector<SRuleCount> ReadPgRuleCounts(const std::string& strUri) {
  CPgConnection conn(strUri);
  if (PQsetClientEncoding(conn.Get(), "UTF8") != 0) {
    throw CStoreFailure(Reason(PQerrorMessage(conn.Get())));
  }
  // One statement is one transaction; read-only, it takes no lock that an
  // import waits for. Count goes as text so that any numeric type reads.
  conn.Exec("SET SESSION CHARACTERISTICS AS TRANSACTION READ ONLY");
  CPgResult pResult = conn.Exec("SELECT Regel, Count::text, MRU FROM Hitbook", PGRES_TUPLES_OK);
  const int nRows = PQntuples(pResult.get());
  std::vector<SRuleCount> vecRows;
  vecRows.reserve(static_cast<std::size_t>(nRows));
  for (int i = 0; i < nRows; ++i) {
    SRuleCount row;
    row.rule.assign(PQgetvalue(pResult.get(), i, 0),
                    static_cast<std::size_t>(PQgetlength(pResult.get(), i, 0)));
    if (!PQgetisnull(pResult.get(), i, 1)) {
      // Only a whole number in the 64-bit range is a count.
      const char* pszCount = PQgetvalue(pResult.get(), i, 1);
      char* pEnd = nullptr;
      errno = 0;
      const long long nCount = std::strtoll(pszCount, &pEnd, 10);
      if (errno == 0 && pEnd != pszCount && *pEnd == '\0') row.count = nCount;
    }
    if (!PQgetisnull(pResult.get(), i, 2)) {
      row.mru.emplace(PQgetvalue(pResult.get(), i, 2),
                      static_cast<std::size_t>(PQgetlength(pResult.get(), i, 2)));
    }
    vecRows.push_back(std::move(row));
  }
  return vecRows;
}
