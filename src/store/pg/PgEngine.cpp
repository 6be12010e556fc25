#include "store/pg/PgEngine.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <new>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/Utf8Converter.h"
#include "store/RuleTable.h"
#include "store/pg/PgConnection.h"

namespace {

// A row's ctid in its binary form (block, then offset, big-endian) as one
// number.
std::int64_t TidNumber(const char* pTid, int nLength) {
  if (nLength != 6) throw CStoreFailure("the server sent a row id of an unknown form");
  const auto* p = reinterpret_cast<const unsigned char*>(pTid);
  const std::uint64_t nBlock =
      (std::uint64_t{p[0]} << 24) | (std::uint64_t{p[1]} << 16) | (std::uint64_t{p[2]} << 8) | p[3];
  const std::uint64_t nOffset = (std::uint64_t{p[4]} << 8) | p[5];
  return static_cast<std::int64_t>((nBlock << 16) | nOffset);
}

// Big-endian integers, as the binary COPY takes them.
void PutInt16(std::string& strOut, std::uint16_t n) {
  const char bytes[2] = {static_cast<char>(n >> 8), static_cast<char>(n & 0xFF)};
  strOut.append(bytes, sizeof bytes);
}
void PutInt32(std::string& strOut, std::uint32_t n) {
  const char bytes[4] = {static_cast<char>(n >> 24), static_cast<char>((n >> 16) & 0xFF),
                         static_cast<char>((n >> 8) & 0xFF), static_cast<char>(n & 0xFF)};
  strOut.append(bytes, sizeof bytes);
}
void PutInt64(std::string& strOut, std::uint64_t n) {
  PutInt32(strOut, static_cast<std::uint32_t>(n >> 32));
  PutInt32(strOut, static_cast<std::uint32_t>(n & 0xFFFFFFFF));
}
// The header of a binary COPY: signature, no flags, no extension.
std::string CopyHeader() {
  std::string strHeader("PGCOPY\n\377\r\n", 11);
  PutInt32(strHeader, 0);
  PutInt32(strHeader, 0);
  return strHeader;
}
// Fields of a binary COPY row: a bigint, a row's ctid as TidNumber gives it.
void PutBigint(std::string& strOut, std::int64_t n) {
  PutInt32(strOut, 8);
  PutInt64(strOut, static_cast<std::uint64_t>(n));
}
void PutTid(std::string& strOut, std::int64_t nTid) {
  PutInt32(strOut, 6);
  PutInt32(strOut, static_cast<std::uint32_t>(static_cast<std::uint64_t>(nTid) >> 16));
  PutInt16(strOut, static_cast<std::uint16_t>(nTid & 0xFFFF));
}
void PutText(std::string& strOut, std::string_view strText) {
  if (strText.size() > 0x7FFFFFFF) throw std::bad_alloc();
  PutInt32(strOut, static_cast<std::uint32_t>(strText.size()));
  strOut.append(strText);
}

class CPgHitCounter final : public IHitCounter {
 public:
  CPgHitCounter(CPgConnection& conn, const CCodePage& codePage)
      : m_conn(conn), m_codePageKind(codePage.GetKind()) {}
  ~CPgHitCounter() override { RollBack(); }

  void CountHit(std::string& strRule, const std::string& strDateText, std::int32_t nDay) override {
    try {
      PrepareHit(strRule, strDateText);
      m_rows.QueueHit(strRule, m_strMru, nDay, SCountedHits{this});
    } catch (...) {
      RollBack();
      throw;
    }
  }

  void CountHits(std::string& strRule, std::int64_t nHits, const std::string& strDateText,
                 std::int32_t nDay) override {
    try {
      PrepareHit(strRule, strDateText);
      // Through the queue, so that the rows' first hits keep their order.
      m_rows.QueueHit(strRule, m_strMru, nDay, SCountedHits{this}, nHits);
    } catch (...) {
      RollBack();
      throw;
    }
  }

  // Rows are found by the bytes of their Regel, and the writes come at the
  // commit.
  EGrouping Grouping() const override {
    if (!m_bActive) return EGrouping::None;
    return m_bHistory ? EGrouping::ByDay : EGrouping::ByRule;
  }
  void NoteGrouping(FGroupingKnown fnKnown) override { m_fnGroupingKnown = std::move(fnKnown); }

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
    m_conn.UseUtf8();
    m_conn.Exec("BEGIN");
    m_bActive = true;
    m_bPrepared = false;
    // Other imports wait here for this one to end; readers do not.
    m_conn.Exec("LOCK TABLE Hitbook IN SHARE ROW EXCLUSIVE MODE");
    // The history is on where HitbookDay exists (found as an unquoted name
    // is, through the search path). The grouping is told with the server's
    // estimate of the rows (-1 before the table's first ANALYZE), so that
    // the import can go on while the server reads them; a row read over the
    // connection costs the import's thread about 2.5 times a SQLite row.
    {
      CPgResult pShape = m_conn.Exec(
          "SELECT to_regclass('hitbookday') IS NOT NULL, "
          "(SELECT reltuples::bigint FROM pg_class WHERE oid = to_regclass('hitbook'))",
          PGRES_TUPLES_OK);
      m_bHistory = std::string_view(PQgetvalue(pShape.get(), 0, 0)) == "t";
      const long long nEstimate = std::strtoll(PQgetvalue(pShape.get(), 0, 1), nullptr, 10);
      if (m_fnGroupingKnown) {
        m_fnGroupingKnown(Grouping(), static_cast<std::uint64_t>(std::max(nEstimate, 0LL)) * 5 / 2);
      }
    }
    // In binary form, which spares both sides the ctid as text; Count comes
    // as its text, whatever its type.
    CPgResult pResult = m_conn.ExecForBinary(
        "SELECT ctid, Regel, Count::text FROM Hitbook WHERE Regel IS NOT NULL");
    const int nRows = PQntuples(pResult.get());
    for (int i = 0; i < nRows; ++i) {
      const std::string_view strKey(PQgetvalue(pResult.get(), i, 1),
                                    static_cast<std::size_t>(PQgetlength(pResult.get(), i, 1)));
      const std::int64_t nCount = PQgetisnull(pResult.get(), i, 2)
                                      ? 0
                                      : std::strtoll(PQgetvalue(pResult.get(), i, 2), nullptr, 10);
      m_rows.AddStored(strKey,
                       TidNumber(PQgetvalue(pResult.get(), i, 0), PQgetlength(pResult.get(), i, 0)),
                       nCount, CRuleTable::ERowChoice::HighestCount);
    }
  }

  // Converts a hit's texts into the server's (m_strMru for the date text)
  // and begins the transaction at the first hit.
  void PrepareHit(std::string& strRule, const std::string& strDateText) {
    if (!m_converter) {
      try {
        m_converter.emplace(m_codePageKind);
      } catch (const CTextConversionFailure& e) {
        throw CStoreFailure(e.what());
      }
    }
    // Converted first, so that a quote becomes the degree sign U+00B0 in
    // every code page.
    m_converter->Convert(strRule);
    NormaliseRuleText(strRule, CCodePage(CCodePage::Kind::Utf8));
    m_strMru.assign(strDateText);
    m_converter->Convert(m_strMru);
    if (!m_bActive) Begin();
  }

  // What follows the count of nHits hits on row nIndex: their day.
  void NoteDay(std::size_t nIndex, std::int32_t nDay, std::int64_t nHits = 1) {
    if (m_bHistory) m_days.Count(nIndex, nDay, nHits);
  }
  // NoteDay as what follows each count of the rule table's queue.
  struct SCountedHits {
    CPgHitCounter* pCounter;
    void operator()(std::size_t nIndex, std::int32_t nDay, std::int64_t nHits) const {
      pCounter->NoteDay(nIndex, nDay, nHits);
    }
  };

  // The counted rows that were stored go into a temporary table by one
  // binary COPY, in the order of their ctid so that the UPDATE then meets
  // the table's pages in turn. The new rows go into another by one COPY, and
  // from there into Hitbook by one INSERT in the order of their first hit.
  void Write() {
    m_rows.CountQueued(SCountedHits{this});
    std::vector<std::pair<std::int64_t, std::size_t>> vecStored;  // ctid number, row
    std::vector<std::size_t> vecNew;
    for (const std::size_t nIndex : m_rows.Touched()) {
      const CRuleTable::SRow& row = m_rows[nIndex];
      if (row.bNew) {
        vecNew.push_back(nIndex);
      } else {
        vecStored.emplace_back(row.nRowId, nIndex);
      }
    }
    if (!vecStored.empty()) {
      std::sort(vecStored.begin(), vecStored.end());
      std::string strData = CopyHeader();
      strData.reserve(vecStored.size() * (28 + CRuleTable::kInlineMru));
      for (const auto& [nRowId, nIndex] : vecStored) {
        const CRuleTable::SRow& row = m_rows[nIndex];
        PutInt16(strData, 3);
        PutTid(strData, nRowId);
        PutBigint(strData, row.nCount);
        PutText(strData, m_rows.Mru(row));
      }
      m_conn.Exec(
          "CREATE TEMP TABLE zelbrun_counted (row_tid tid, count bigint, mru text) "
          "ON COMMIT DROP");
      CopyRows("zelbrun_counted", strData);
      m_conn.Exec(
          "UPDATE Hitbook h SET Count = z.count, MRU = z.mru FROM zelbrun_counted z "
          "WHERE h.ctid = z.row_tid");
    }
    if (!vecNew.empty()) {
      std::string strData = CopyHeader();
      std::int64_t nSeq = 0;
      for (const std::size_t nIndex : vecNew) {
        const CRuleTable::SRow& row = m_rows[nIndex];
        PutInt16(strData, 4);
        PutBigint(strData, nSeq++);
        PutText(strData, m_rows.Key(row));
        PutBigint(strData, row.nCount);
        PutText(strData, m_rows.Mru(row));
      }
      m_conn.Exec(
          "CREATE TEMP TABLE zelbrun_new (seq bigint, regel text, count bigint, mru text) "
          "ON COMMIT DROP");
      CopyRows("zelbrun_new", strData);
      m_conn.Exec(
          "INSERT INTO Hitbook (Regel, Count, MRU) SELECT regel, count, mru FROM zelbrun_new "
          "ORDER BY seq");
    }
    if (m_bHistory) WriteDays();
  }

  // One binary COPY into pszTarget ("table (columns)" or a table) of
  // strRows: CopyHeader and the rows, to which it adds the end.
  void CopyRows(const char* pszTarget, std::string& strRows) {
    PutInt16(strRows, 0xFFFF);
    m_conn.Exec(("COPY " + std::string(pszTarget) + " FROM STDIN (FORMAT binary)").c_str(),
                PGRES_COPY_IN);
    m_conn.CopyIn(strRows);
  }

  // The hits per Regel and day. A rule with no stored row on or after its
  // first day of this import cannot meet a stored (Regel, Day): its rows go
  // straight into HitbookDay by one binary COPY. The rows of the other rules
  // go into a temporary table by one binary COPY, then are added to
  // HitbookDay by one INSERT; a (Regel, Day) that is there gets the hits
  // added, stopping at the largest integer. Other imports wait at the lock on
  // Hitbook, so no row comes between the check and the writes. A row's Regel
  // is its text: rows are found by their bytes.
  void WriteDays() {
    std::vector<std::string_view> vecRegelOfRow(m_rows.Size());
    for (std::size_t i = 0; i < m_rows.Size(); ++i) vecRegelOfRow[i] = m_rows.Key(m_rows[i]);
    const std::vector<SDayTotal> vecTotals = SumDayHits(m_days, vecRegelOfRow);
    if (vecTotals.empty()) return;
    CDayTexts dayTexts;
    // Each rule's first day (the totals come by Regel, then by day).
    std::vector<std::size_t> vecFirst;  // where each rule's rows begin in vecTotals
    for (std::size_t i = 0; i < vecTotals.size(); ++i) {
      if (i == 0 || vecTotals[i].strRegel != vecTotals[i - 1].strRegel) vecFirst.push_back(i);
    }
    const std::vector<bool> vecStored = RulesMeetingStoredDays(vecTotals, vecFirst, dayTexts);
    std::string strNew = CopyHeader();
    std::string strMerge = CopyHeader();
    bool bNew = false;
    bool bMerge = false;
    for (std::size_t nRule = 0; nRule < vecFirst.size(); ++nRule) {
      const std::size_t nEnd = nRule + 1 < vecFirst.size() ? vecFirst[nRule + 1] : vecTotals.size();
      std::string& strOut = vecStored[nRule] ? strMerge : strNew;
      (vecStored[nRule] ? bMerge : bNew) = true;
      for (std::size_t i = vecFirst[nRule]; i < nEnd; ++i) {
        PutInt16(strOut, 3);
        PutText(strOut, vecTotals[i].strRegel);
        PutText(strOut, dayTexts(vecTotals[i].nDay));
        PutBigint(strOut, vecTotals[i].nHits);
      }
    }
    if (bNew) CopyRows("HitbookDay (Regel, Day, Hits)", strNew);
    if (!bMerge) return;
    m_conn.Exec(
        "CREATE TEMP TABLE zelbrun_days (regel text, day text, hits bigint) ON COMMIT DROP");
    CopyRows("zelbrun_days", strMerge);
    m_conn.Exec(
        "INSERT INTO HitbookDay (Regel, Day, Hits) SELECT regel, day, hits FROM zelbrun_days "
        "ON CONFLICT (Regel, Day) DO UPDATE SET Hits = CASE WHEN HitbookDay.Hits > "
        "9223372036854775807 - excluded.Hits THEN 9223372036854775807 "
        "ELSE HitbookDay.Hits + excluded.Hits END");
  }

  // For each rule (its rows begin at vecFirst in vecTotals): whether
  // HitbookDay holds a row of its Regel on or after its first day here, so
  // that one of its rows may be there already. The check compares days as
  // texts, which holds for days of four-digit years only: a day outside them
  // sends every rule to the merge.
  std::vector<bool> RulesMeetingStoredDays(const std::vector<SDayTotal>& vecTotals,
                                           const std::vector<std::size_t>& vecFirst,
                                           CDayTexts& dayTexts) {
    const bool bPlainDays =
        std::all_of(vecTotals.begin(), vecTotals.end(), [&](const SDayTotal& total) {
          const std::string_view strDay = dayTexts(total.nDay);
          return strDay.size() == 10 && strDay[0] != '-';
        });
    if (!bPlainDays) return std::vector<bool>(vecFirst.size(), true);
    m_conn.Exec(
        "CREATE TEMP TABLE zelbrun_first (seq integer, regel text, day text) ON COMMIT DROP");
    std::string strData = CopyHeader();
    for (std::size_t nRule = 0; nRule < vecFirst.size(); ++nRule) {
      const SDayTotal& total = vecTotals[vecFirst[nRule]];
      PutInt16(strData, 3);
      PutInt32(strData, 4);
      PutInt32(strData, static_cast<std::uint32_t>(nRule));
      PutText(strData, total.strRegel);
      PutText(strData, dayTexts(total.nDay));
    }
    CopyRows("zelbrun_first", strData);
    CPgResult pResult = m_conn.Exec(
        "SELECT f.seq FROM zelbrun_first f WHERE EXISTS (SELECT 1 FROM HitbookDay h "
        "WHERE h.Regel = f.regel AND h.Day >= f.day)",
        PGRES_TUPLES_OK);
    std::vector<bool> vecMeets(vecFirst.size());
    const int nRows = PQntuples(pResult.get());
    for (int i = 0; i < nRows; ++i) {
      const std::size_t nRule = std::strtoull(PQgetvalue(pResult.get(), i, 0), nullptr, 10);
      if (nRule < vecMeets.size()) vecMeets[nRule] = true;
    }
    return vecMeets;
  }

  void Clear() noexcept {
    m_rows.Clear();
    m_days.Clear();
    m_bHistory = false;
  }

  CPgConnection& m_conn;
  CCodePage::Kind m_codePageKind;
  std::optional<CUtf8Converter> m_converter;  // made at the first hit
  std::string m_strMru;                       // the hit's date text in UTF-8
  bool m_bActive = false;                     // our transaction is open
  bool m_bPrepared = false;                   // PrepareCommit has written the rows
  CRuleTable m_rows;
  bool m_bHistory = false;  // HitbookDay exists: m_days holds the hits per row and day
  FGroupingKnown m_fnGroupingKnown;
  CDayHits m_days;
};

class CPgEngine final : public IEngine {
 public:
  explicit CPgEngine(const std::string& strUri) : m_conn(strUri) {
    m_conn.Exec("SET lock_timeout = '10s'");
  }

  // The transaction's own id tells its fate, whichever profile asks.
  std::unique_ptr<IHitCounter> BeginImport(const CCodePage& codePage, const std::string&) override {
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

std::unique_ptr<IEngine> OpenPgEngine(const std::string& strUri) {
  return std::make_unique<CPgEngine>(strUri);
}

std::vector<SRuleCount> ReadPgRuleCounts(const std::string& strUri) {
  CPgConnection conn(strUri);
  conn.UseUtf8();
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
