#include "store/Hitbook.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string_view>
#include <vector>

#include "platform/AsciiCase.h"
#include "store/RuleTable.h"

namespace {

constexpr std::string_view kSelectRule =
    "SELECT rowid, Count, Regel, MRU FROM Hitbook WHERE Regel = ?";
constexpr std::string_view kSelectAll = "SELECT rowid, Regel, Count, MRU FROM Hitbook";
constexpr std::string_view kUpdateRow = "UPDATE Hitbook SET Count = ?, MRU = ? WHERE rowid = ?";
constexpr std::string_view kUpdateCount = "UPDATE Hitbook SET Count = ? WHERE rowid = ?";
constexpr std::string_view kInsertRow = "INSERT INTO Hitbook (Count, Regel, MRU) VALUES (?, ?, ?)";

// Whether anything besides the columns acts on the Hitbook table (a temp
// table or trigger of that name, a trigger, a unique index), and the
// table's definition as stored.
constexpr std::string_view kSelectSchema =
    "SELECT (SELECT count(*) FROM sqlite_temp_master WHERE tbl_name = 'Hitbook' COLLATE NOCASE) + "
    "(SELECT count(*) FROM main.sqlite_master WHERE type = 'trigger' AND tbl_name = 'Hitbook' "
    "COLLATE NOCASE) + (SELECT count(*) FROM pragma_index_list('Hitbook', 'main') WHERE "
    "\"unique\"), (SELECT sql FROM main.sqlite_master WHERE type = 'table' AND name = 'Hitbook' "
    "COLLATE NOCASE)";
constexpr std::string_view kSelectColumns =
    "SELECT name, type FROM pragma_table_info('Hitbook', 'main')";

// strSql in lower case with blanks only between words, so that neither its
// layout nor its letter case counts.
std::string CompactSql(std::string_view strSql) {
  auto isPunctuation = [](char c) { return c == '(' || c == ')' || c == ','; };
  std::string strCompact;
  bool bBlank = false;
  for (const char c : strSql) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f') {
      bBlank = true;
      continue;
    }
    if (bBlank && !strCompact.empty() && !isPunctuation(c) && !isPunctuation(strCompact.back())) {
      strCompact += ' ';
    }
    bBlank = false;
    strCompact += AsciiLower(c);
  }
  return strCompact;
}

// True when the table is as plain as res/hitbook.sql makes it: Regel is
// declared TEXT, so a bound text compares byte for byte; the definition holds
// nothing but column names and types (no constraint, default, collation or
// table option: it equals the one rebuilt from the engine's column list); and
// nothing else acts on the table. Then nothing can tell the cache's writes at
// the commit from hit-by-hit statements.
bool TableIsPlain(CDaoDatabase& db) {
  CDaoStatement schema(db, kSelectSchema);
  if (!schema.Step() || schema.GetInt64(0) != 0 ||
      schema.GetColumnType(1) != CDaoStatement::ColumnType::Text) {
    return false;
  }
  const std::string strStored = CompactSql(schema.GetText(1));
  std::string strPlain = "CREATE TABLE Hitbook (";
  bool bRegelText = false;
  CDaoStatement columns(db, kSelectColumns);
  for (bool bFirst = true; columns.Step(); bFirst = false) {
    const std::string_view strName = columns.GetText(0);
    const std::string_view strType = columns.GetText(1);
    if (!bFirst) strPlain += ", ";
    (strPlain += strName) += ' ';
    strPlain += strType;
    if (AsciiUpper(strName) == "REGEL") bRegelText = AsciiUpper(strType) == "TEXT";
  }
  return bRegelText && CompactSql(strPlain + ")") == strStored;
}

std::int64_t NextCount(std::int64_t nCount) {
  return nCount == std::numeric_limits<std::int64_t>::max() ? nCount : nCount + 1;
}

}  // namespace

void NormaliseRuleText(std::string& strRule, const CCodePage& codePage) {
  codePage.Replace(strRule, '"', codePage.DegreeSign());
  codePage.Replace(strRule, '\'', codePage.DegreeSign());
}

struct CHitbook::Impl {
  using Row = CRuleTable::SRow;

  Impl(CDaoDatabase& db, const CCodePage& codePage, Strategy strategy)
      : m_db(db), m_codePage(codePage), m_strategy(strategy) {}

  void Begin();
  bool DecideCache();
  void LoadCache();
  void CountCached(std::string_view strRule, const std::string& strDateText);
  void CountPerHit(std::string_view strRule, const std::string& strDateText);
  void WriteCache();
  void RollBack() noexcept;
  void Clear() noexcept;

  CDaoDatabase& m_db;
  CCodePage m_codePage;
  Strategy m_strategy;
  bool m_bActive = false;  // our transaction is open
  bool m_bPrepared = false;  // PrepareCommit has written the cache
  bool m_bCache = false;

  CRuleTable m_rows;
  std::vector<std::size_t> m_vecTouched;  // indices into m_rows, in order of first hit

  std::unique_ptr<CDaoStatement> m_pSelect;
  std::unique_ptr<CDaoStatement> m_pUpdate;
  std::unique_ptr<CDaoStatement> m_pUpdateCount;
  std::unique_ptr<CDaoStatement> m_pInsert;
};

void CHitbook::Impl::Begin() {
  // IMMEDIATE takes the write lock now (waiting through the busy timeout), so
  // the table cannot change under the cache.
  m_db.Execute("BEGIN IMMEDIATE");
  m_bActive = true;
  m_bCache = DecideCache();
  // Preparing every statement now makes a missing column fail at the first hit.
  m_pUpdate = std::make_unique<CDaoStatement>(m_db, kUpdateRow);
  m_pInsert = std::make_unique<CDaoStatement>(m_db, kInsertRow);
  if (m_bCache) {
    LoadCache();
  } else {
    m_pSelect = std::make_unique<CDaoStatement>(m_db, kSelectRule);
    m_pUpdateCount = std::make_unique<CDaoStatement>(m_db, kUpdateCount);
  }
}

bool CHitbook::Impl::DecideCache() {
  if (m_strategy == Strategy::PerHit) return false;
  // In a UTF-16 database texts are converted before they are compared, and
  // bytes that are not UTF-8 may then compare equal.
  if (m_db.GetTextEncoding() != "UTF-8") return false;
  return TableIsPlain(m_db);
}

void CHitbook::Impl::LoadCache() {
  CDaoStatement statement(m_db, kSelectAll);
  while (statement.Step()) {
    // Only a row whose Regel is stored as text can equal a text parameter.
    if (statement.GetColumnType(1) != CDaoStatement::ColumnType::Text) continue;
    const std::string_view strRegel = statement.GetText(1);
    const std::uint64_t nHash = CRuleTable::Hash(strRegel);
    if (m_rows.Find(strRegel, nHash) != CRuleTable::npos) continue;  // the first row wins
    m_rows.Add(strRegel, nHash, statement.GetInt64(0), statement.GetInt64(2), false);
  }
}

void CHitbook::Impl::CountCached(std::string_view strRule, const std::string& strDateText) {
  const std::uint64_t nHash = CRuleTable::Hash(strRule);
  std::size_t nIndex = m_rows.Find(strRule, nHash);
  if (nIndex == CRuleTable::npos) nIndex = m_rows.Add(strRule, nHash, 0, 0, true);
  Row& row = m_rows[nIndex];
  row.nCount = NextCount(row.nCount);
  m_rows.SetMru(row, strDateText);
  if (!row.bTouched) {
    row.bTouched = true;
    m_vecTouched.push_back(nIndex);
  }
}

void CHitbook::Impl::CountPerHit(std::string_view strRule, const std::string& strDateText) {
  CDaoStatement& select = *m_pSelect;
  select.BindText(1, strRule);
  if (!select.Step()) {
    select.Reset();
    m_pInsert->BindInt64(1, 1);
    m_pInsert->BindText(2, strRule);
    m_pInsert->BindText(3, strDateText);
    m_pInsert->Step();
    m_pInsert->Reset();
    return;
  }
  // The first row that the engine delivers is the one counted.
  const std::int64_t nRowId = select.GetInt64(0);
  const std::int64_t nCount = NextCount(select.GetInt64(1));
  // MRU is written only when its text changes, as a field-caching edit does.
  const bool bSameMru = select.GetColumnType(3) == CDaoStatement::ColumnType::Text &&
                        select.GetText(3) == strDateText;
  select.Reset();
  if (bSameMru) {
    m_pUpdateCount->BindInt64(1, nCount);
    m_pUpdateCount->BindInt64(2, nRowId);
    m_pUpdateCount->Step();
    m_pUpdateCount->Reset();
  } else {
    m_pUpdate->BindInt64(1, nCount);
    m_pUpdate->BindText(2, strDateText);
    m_pUpdate->BindInt64(3, nRowId);
    m_pUpdate->Step();
    m_pUpdate->Reset();
  }
}

void CHitbook::Impl::WriteCache() {
  // Updates in rowid order walk the table's pages once. New rows follow in
  // the order first seen, which gives them the rowids that hit-by-hit inserts
  // would have given.
  std::vector<std::size_t> vecUpdates;
  for (const std::size_t nIndex : m_vecTouched) {
    if (!m_rows[nIndex].bNew) vecUpdates.push_back(nIndex);
  }
  std::sort(vecUpdates.begin(), vecUpdates.end(), [this](std::size_t nLeft, std::size_t nRight) {
    return m_rows[nLeft].nRowId < m_rows[nRight].nRowId;
  });
  for (const std::size_t nIndex : vecUpdates) {
    const Row& row = m_rows[nIndex];
    m_pUpdate->BindInt64(1, row.nCount);
    m_pUpdate->BindText(2, m_rows.Mru(row));
    m_pUpdate->BindInt64(3, row.nRowId);
    m_pUpdate->Step();
    m_pUpdate->Reset();
  }
  for (const std::size_t nIndex : m_vecTouched) {
    const Row& row = m_rows[nIndex];
    if (!row.bNew) continue;
    m_pInsert->BindInt64(1, row.nCount);
    m_pInsert->BindText(2, m_rows.Key(row));
    m_pInsert->BindText(3, m_rows.Mru(row));
    m_pInsert->Step();
    m_pInsert->Reset();
  }
}

void CHitbook::Impl::RollBack() noexcept {
  if (m_bActive && m_db.InTransaction()) {
    try {
      m_db.Execute("ROLLBACK");
    } catch (...) {
      // Nothing more to do: closing the connection rolls back too.
    }
  }
  Clear();
}

void CHitbook::Impl::Clear() noexcept {
  m_bActive = false;
  m_bPrepared = false;
  m_bCache = false;
  m_pSelect.reset();
  m_pUpdate.reset();
  m_pUpdateCount.reset();
  m_pInsert.reset();
  // Give the memory back: the next import loads the table afresh.
  m_rows.Clear();
  std::vector<std::size_t>().swap(m_vecTouched);
}

CHitbook::CHitbook(CDaoDatabase& db, const CCodePage& codePage, Strategy strategy)
    : m_pImpl(std::make_unique<Impl>(db, codePage, strategy)) {}

CHitbook::~CHitbook() { m_pImpl->RollBack(); }

void CHitbook::CountHit(std::string& strRule, const std::string& strDateText) {
  NormaliseRuleText(strRule, m_pImpl->m_codePage);
  try {
    if (!m_pImpl->m_bActive) m_pImpl->Begin();
    if (m_pImpl->m_bCache) {
      m_pImpl->CountCached(strRule, strDateText);
    } else {
      m_pImpl->CountPerHit(strRule, strDateText);
    }
  } catch (...) {
    m_pImpl->RollBack();
    throw;
  }
}

std::int32_t LastCommitNumber(CDaoDatabase& db) {
  CDaoStatement version(db, "PRAGMA user_version");
  return version.Step() ? static_cast<std::int32_t>(version.GetInt64(0)) : 0;
}

std::int32_t CHitbook::PrepareCommit() {
  if (!m_pImpl->m_bActive) return 0;
  std::int32_t nNumber = 0;
  try {
    if (m_pImpl->m_bCache && !m_pImpl->m_bPrepared) m_pImpl->WriteCache();
    m_pImpl->m_bPrepared = true;
    const std::int32_t nLast = LastCommitNumber(m_pImpl->m_db);
    nNumber = nLast <= 0 || nLast == std::numeric_limits<std::int32_t>::max() ? 1 : nLast + 1;
    // The header's user version belongs to the transaction: a rollback undoes it.
    m_pImpl->m_db.Execute("PRAGMA user_version = " + std::to_string(nNumber));
  } catch (...) {
    m_pImpl->RollBack();
    throw;
  }
  return nNumber;
}

void CHitbook::RollBack() noexcept { m_pImpl->RollBack(); }

void CHitbook::Commit() {
  if (!m_pImpl->m_bActive) return;
  try {
    if (m_pImpl->m_bCache && !m_pImpl->m_bPrepared) m_pImpl->WriteCache();
    m_pImpl->m_db.Execute("COMMIT");
  } catch (...) {
    m_pImpl->RollBack();
    throw;
  }
  m_pImpl->Clear();
}

bool CHitbook::UsesCache() const { return m_pImpl->m_bCache; }
