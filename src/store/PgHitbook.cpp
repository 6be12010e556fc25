#include "store/PgHitbook.h"

#include <iconv.h>
#include <libpq-fe.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <new>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/Utf8Text.h"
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

// Text whose every byte that begins no valid UTF-8 character (a NUL too, which
// the server's text cannot hold) is replaced by U+FFFD.
void MakeValidUtf8(std::string& strText) {
  std::size_t nPos = 0;
  while (nPos < strText.size()) {
    // The server's text cannot hold a NUL.
    const std::size_t nLength = strText[nPos] == '\0' ? 0 : Utf8CharLength(strText, nPos);
    if (nLength > 0) {
      nPos += nLength;
      continue;
    }
    strText.replace(nPos, 1, "\xEF\xBF\xBD");
    nPos += 3;
  }
}

bool IsAscii(std::string_view strText) {
  unsigned char nAll = 0;
  for (const char ch : strText) nAll |= static_cast<unsigned char>(ch);
  return nAll < 0x80;
}

// ASCII without NUL is the same text in every code page here and valid UTF-8:
// the common case, checked first.
bool IsPlainAscii(std::string_view strText) {
  return IsAscii(strText) && strText.find('\0') == std::string_view::npos;
}

// Turns the log's text into the UTF-8 that the server stores, whatever the
// log's code page, so that hosts with different code pages share one table
// and every stored text can be read back by each of them. A single-byte log
// is read as Latin-1 (CCodePage does not tell single-byte sets apart, and
// Latin-1 maps every byte); a double-byte log goes through iconv with the
// Windows form of its code set. Whatever cannot be converted becomes U+FFFD,
// one for each byte: such a rule is counted, and always on the same row.
class CUtf8Converter {
 public:
  explicit CUtf8Converter(CCodePage::Kind kind) : m_kind(kind) {
    const char* pszCodeSet = IconvName(kind);
    if (pszCodeSet == nullptr) return;
    m_hIconv = ::iconv_open("UTF-8", pszCodeSet);
    if (m_hIconv == kNoIconv) {
      throw CStoreFailure(std::string("cannot convert the log's code page ") + pszCodeSet +
                          " to UTF-8");
    }
  }
  ~CUtf8Converter() {
    if (m_hIconv != kNoIconv) ::iconv_close(m_hIconv);
  }
  CUtf8Converter(const CUtf8Converter&) = delete;
  CUtf8Converter& operator=(const CUtf8Converter&) = delete;

  void Convert(std::string& strText) {
    if (IsPlainAscii(strText)) return;
    if (m_kind == CCodePage::Kind::SingleByte && !IsAscii(strText)) {
      m_strOut.clear();
      for (const char ch : strText) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x80) {
          m_strOut += ch;
        } else {
          m_strOut += static_cast<char>(0xC0 | (c >> 6));
          m_strOut += static_cast<char>(0x80 | (c & 0x3F));
        }
      }
      strText.swap(m_strOut);
    } else if (m_hIconv != kNoIconv && !IsAscii(strText)) {
      ConvertByIconv(strText);
    }
    MakeValidUtf8(strText);
  }

 private:
  static inline const iconv_t kNoIconv = reinterpret_cast<iconv_t>(-1);

  static const char* IconvName(CCodePage::Kind kind) {
    switch (kind) {
      case CCodePage::Kind::ShiftJis:
        return "CP932";
      case CCodePage::Kind::Gbk:
        return "CP936";
      case CCodePage::Kind::Gb18030:
        return "GB18030";
      case CCodePage::Kind::Big5:
        return "CP950";
      case CCodePage::Kind::Uhc:
        return "CP949";
      case CCodePage::Kind::SingleByte:
      case CCodePage::Kind::Utf8:
        break;
    }
    return nullptr;
  }

  void ConvertByIconv(std::string& strText) {
    ::iconv(m_hIconv, nullptr, nullptr, nullptr, nullptr);
    m_strOut.assign(strText.size() * 4 + 16, '\0');  // at most 4 bytes per input byte
    char* pIn = strText.data();
    std::size_t nIn = strText.size();
    char* pOut = m_strOut.data();
    std::size_t nOut = m_strOut.size();
    while (nIn > 0) {
      if (::iconv(m_hIconv, &pIn, &nIn, &pOut, &nOut) != static_cast<std::size_t>(-1)) break;
      // An invalid or cut sequence: its first byte becomes U+FFFD, then on.
      if (nOut < 3) throw std::bad_alloc();  // cannot happen with the room above
      std::memcpy(pOut, "\xEF\xBF\xBD", 3);
      pOut += 3;
      nOut -= 3;
      ++pIn;
      --nIn;
      ::iconv(m_hIconv, nullptr, nullptr, nullptr, nullptr);
    }
    m_strOut.resize(m_strOut.size() - nOut);
    strText.swap(m_strOut);
  }

  CCodePage::Kind m_kind;
  iconv_t m_hIconv = kNoIconv;
  std::string m_strOut;
};

std::int64_t NextCount(std::int64_t nCount) {
  return nCount == std::numeric_limits<std::int64_t>::max() ? nCount : nCount + 1;
}

class CPgHitCounter final : public IHitCounter {
 public:
  CPgHitCounter(CPgConnection& conn, const CCodePage& codePage)
      : m_conn(conn), m_codePageKind(codePage.GetKind()) {}
  ~CPgHitCounter() override { RollBack(); }

  void CountHit(std::string& strRule, const std::string& strDateText) override {
    try {
      if (!m_converter) m_converter.emplace(m_codePageKind);
      // Converted first, so that a quote becomes the degree sign U+00B0 in
      // every code page.
      m_converter->Convert(strRule);
      NormaliseRuleText(strRule, CCodePage(CCodePage::Kind::Utf8));
      m_strMru.assign(strDateText);
      m_converter->Convert(m_strMru);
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
      m_rows.SetMru(row, m_strMru);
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
    if (PQsetClientEncoding(m_conn.Get(), "UTF8") != 0) {
      throw CStoreFailure(Reason(PQerrorMessage(m_conn.Get())));
    }
    m_conn.Exec("BEGIN");
    m_bActive = true;
    m_bPrepared = false;
    // Other imports wait here for this one to end; readers do not.
    m_conn.Exec("LOCK TABLE Hitbook IN SHARE ROW EXCLUSIVE MODE");
    CPgResult pResult = m_conn.Exec(
        "SELECT ctid::text, Regel, Count FROM Hitbook WHERE Regel IS NOT NULL", PGRES_TUPLES_OK);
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
      } else if (nCount > m_rows[nRow].nCount ||
                 (nCount == m_rows[nRow].nCount && nTid < m_rows[nRow].nRowId)) {
        // Of several rows with one rule, the one with the highest Count, the
        // first in storage of equals (the scan need not go in that order).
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
  CCodePage::Kind m_codePageKind;
  std::optional<CUtf8Converter> m_converter;  // made at the first hit
  std::string m_strMru;                       // the hit's date text in UTF-8
  bool m_bActive = false;                     // our transaction is open
  bool m_bPrepared = false;                   // PrepareCommit has written the rows
  CRuleTable m_rows;
  std::vector<std::size_t> m_vecTouched;  // in order of first hit
};

class CPgEngine final : public CStatisticsDatabase::IEngine {
 public:
  explicit CPgEngine(const std::string& strUri) : m_conn(strUri) {
    m_conn.Exec("SET lock_timeout = '10s'");
  }

  // The transaction's own id tells its fate, whichever profile asks.
  std::unique_ptr<IHitCounter> BeginImport(const CCodePage& codePage,
                                           const std::string&) override {
    return std::make_unique<CPgHitCounter>(m_conn, codePage);
  }

  bool IsCommitted(const std::string&, std::uint64_t nNumber) override {
    const std::string strNumber = std::to_string(nNumber);
    CPgResult pResult =
        m_conn.Exec("SELECT txid_status($1::bigint)", PGRES_TUPLES_OK, {strNumber.c_str()});
    const std::string_view strStatus =
        PQgetisnull(pResult.get(), 0, 0) ? "" : PQgetvalue(pResult.get(), 0, 0);
    // A commit whose connection was lost may still be running on the server:
    // only once it has ended can the run know whether its mark belongs.
    if (strStatus == "in progress") {
      throw CStoreFailure("the commit of an earlier import (transaction " + strNumber +
                          ") has not ended on the server yet");
    }
    return strStatus == "committed";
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
