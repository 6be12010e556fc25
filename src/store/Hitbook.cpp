#include "store/Hitbook.h"

#include <cstdint>
#include <functional>
#include <limits>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace {

constexpr std::string_view kSelectRule =
    "SELECT rowid, Count, Regel, MRU FROM Hitbook WHERE Regel = ?";
constexpr std::string_view kSelectAll = "SELECT rowid, Regel, Count, MRU FROM Hitbook";
constexpr std::string_view kUpdateRow = "UPDATE Hitbook SET Count = ?, MRU = ? WHERE rowid = ?";
constexpr std::string_view kUpdateCount = "UPDATE Hitbook SET Count = ? WHERE rowid = ?";
constexpr std::string_view kInsertRow = "INSERT INTO Hitbook (Count, Regel, MRU) VALUES (?, ?, ?)";

// How the Regel column's collating sequence compares texts, mirrored in the
// cache's keys.
enum class KeyFold { Binary, NoCase, RTrim };

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string AsciiUpper(std::string_view str) {
  std::string strUpper(str);
  for (char& c : strUpper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return strUpper;
}

// True when a column declared with strType compares a bound text parameter
// without converting it: TEXT affinity, or BLOB affinity (also no type at
// all). The rules are the engine's, in its order.
bool HasTextOrBlobAffinity(std::string_view strType) {
  const std::string strUpper = AsciiUpper(strType);
  auto contains = [&strUpper](std::string_view str) {
    return strUpper.find(str) != std::string::npos;
  };
  if (contains("INT")) return false;
  if (contains("CHAR") || contains("CLOB") || contains("TEXT")) return true;
  if (strUpper.empty() || contains("BLOB")) return true;
  return false;  // REAL or NUMERIC affinity: '1' would match the number 1
}

bool CollationToFold(std::string_view strCollation, KeyFold& fold) {
  const std::string strUpper = AsciiUpper(strCollation);
  if (strUpper == "BINARY") {
    fold = KeyFold::Binary;
  } else if (strUpper == "NOCASE") {
    fold = KeyFold::NoCase;
  } else if (strUpper == "RTRIM") {
    fold = KeyFold::RTrim;
  } else {
    return false;
  }
  return true;
}

// True when nothing in the table's definition could see the order or the
// in-between states of the writes: no trigger, no unique index, no CHECK, no
// key, not virtual. (A word in a column name may also say no; that only
// costs speed.)
bool TableIsPlain(CDaoDatabase& db) {
  CDaoStatement statement(db,
                          "SELECT type, sql FROM sqlite_temp_master WHERE tbl_name = 'Hitbook' "
                          "COLLATE NOCASE UNION ALL SELECT type, sql FROM main.sqlite_master "
                          "WHERE tbl_name = 'Hitbook' COLLATE NOCASE");
  bool bTable = false;
  while (statement.Step()) {
    const std::string strType(statement.GetText(0));
    const bool bNoSql = statement.GetColumnType(1) == CDaoStatement::ColumnType::Null;
    const std::string strSql = AsciiUpper(statement.GetText(1));
    auto contains = [&strSql](std::string_view str) {
      return strSql.find(str) != std::string::npos;
    };
    if (strType == "trigger") return false;
    if (strType == "index" && (bNoSql || contains("UNIQUE"))) return false;
    if (strType == "table") {
      if (bTable) return false;  // one in temp and one in main: leave it to the engine
      bTable = true;
      if (contains("CHECK") || contains("PRIMARY") || contains("UNIQUE") || contains("WITHOUT") ||
          contains("VIRTUAL")) {
        return false;
      }
    }
  }
  return bTable;
}

struct StringHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view str) const { return std::hash<std::string_view>{}(str); }
};

std::int64_t NextCount(std::int64_t nCount) {
  return nCount == std::numeric_limits<std::int64_t>::max() ? nCount : nCount + 1;
}

}  // namespace

void NormaliseRuleText(std::string& strRule, const CCodePage& codePage) {
  codePage.Replace(strRule, '"', codePage.DegreeSign());
  codePage.Replace(strRule, '\'', codePage.DegreeSign());
}

struct CHitbook::Impl {
  // One row of the table as the cache holds it.
  struct Row {
    std::int64_t nRowId = 0;  // unused for new rows
    std::int64_t nCount = 0;  // an empty Count loads as 0
    bool bNew = false;        // inserted at the commit
    bool bTouched = false;    // counted in this import
    std::string strRegel;     // only for new rows
    std::string strMru;       // only for touched rows
  };

  Impl(CDaoDatabase& db, const CCodePage& codePage, Strategy strategy)
      : m_db(db), m_codePage(codePage), m_strategy(strategy) {}

  void Begin();
  bool DecideCache();
  void LoadCache();
  std::string_view MakeKey(std::string_view strRegel);
  void CountCached(std::string_view strRule, const std::string& strDateText);
  void CountPerHit(std::string_view strRule, const std::string& strDateText);
  void WriteCache();
  void RollBack() noexcept;
  void Clear() noexcept;

  CDaoDatabase& m_db;
  CCodePage m_codePage;
  Strategy m_strategy;
  bool m_bActive = false;  // our transaction is open
  bool m_bCache = false;
  KeyFold m_fold = KeyFold::Binary;

  std::vector<Row> m_vecRows;
  std::unordered_map<std::string, std::size_t, StringHash, std::equal_to<>> m_mapRows;
  std::vector<std::size_t> m_vecTouched;  // indices into m_vecRows, in order of first hit
  std::string m_strKey;                   // buffer for folded keys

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
  DaoColumnInfo info;
  if (!m_db.GetColumnInfo("Hitbook", "Regel", info)) return false;
  if (!HasTextOrBlobAffinity(info.declaredType)) return false;
  if (!CollationToFold(info.collation, m_fold)) return false;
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
    const std::string_view strKey = MakeKey(statement.GetText(1));
    if (m_mapRows.find(strKey) != m_mapRows.end()) continue;  // the first row wins
    Row row;
    row.nRowId = statement.GetInt64(0);
    row.nCount = statement.GetInt64(2);
    m_mapRows.emplace(std::string(strKey), m_vecRows.size());
    m_vecRows.push_back(std::move(row));
  }
}

std::string_view CHitbook::Impl::MakeKey(std::string_view strRegel) {
  switch (m_fold) {
    case KeyFold::Binary:
      return strRegel;
    case KeyFold::RTrim: {
      // Trailing blanks (0x20 only) do not count.
      std::size_t nLength = strRegel.size();
      while (nLength > 0 && strRegel[nLength - 1] == ' ') --nLength;
      return strRegel.substr(0, nLength);
    }
    case KeyFold::NoCase:
      break;
  }
  // NOCASE folds ASCII letters only and stops comparing at the first NUL byte
  // of equal-length texts; a text holding a NUL keys by what the engine still
  // looks at (up to that NUL) plus its length.
  const std::size_t nNul = strRegel.find('\0');
  m_strKey.assign(strRegel.substr(0, nNul == std::string_view::npos ? nNul : nNul + 1));
  for (char& c : m_strKey) c = AsciiLower(c);
  if (nNul != std::string_view::npos) {
    const std::uint64_t nLength = strRegel.size();
    m_strKey.append(reinterpret_cast<const char*>(&nLength), sizeof nLength);
  }
  return m_strKey;
}

void CHitbook::Impl::CountCached(std::string_view strRule, const std::string& strDateText) {
  const std::string_view strKey = MakeKey(strRule);
  std::size_t nIndex;
  const auto it = m_mapRows.find(strKey);
  if (it != m_mapRows.end()) {
    nIndex = it->second;
  } else {
    nIndex = m_vecRows.size();
    Row row;
    row.bNew = true;
    row.strRegel.assign(strRule);
    m_vecRows.push_back(std::move(row));
    m_mapRows.emplace(std::string(strKey), nIndex);
  }
  Row& row = m_vecRows[nIndex];
  row.nCount = NextCount(row.nCount);
  row.strMru.assign(strDateText);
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
  for (const std::size_t nIndex : m_vecTouched) {
    const Row& row = m_vecRows[nIndex];
    if (row.bNew) {
      m_pInsert->BindInt64(1, row.nCount);
      m_pInsert->BindText(2, row.strRegel);
      m_pInsert->BindText(3, row.strMru);
      m_pInsert->Step();
      m_pInsert->Reset();
    } else {
      m_pUpdate->BindInt64(1, row.nCount);
      m_pUpdate->BindText(2, row.strMru);
      m_pUpdate->BindInt64(3, row.nRowId);
      m_pUpdate->Step();
      m_pUpdate->Reset();
    }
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
  m_bCache = false;
  m_pSelect.reset();
  m_pUpdate.reset();
  m_pUpdateCount.reset();
  m_pInsert.reset();
  // Give the memory back: the next import loads the table afresh.
  std::vector<Row>().swap(m_vecRows);
  decltype(m_mapRows)().swap(m_mapRows);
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

void CHitbook::Commit() {
  if (!m_pImpl->m_bActive) return;
  try {
    if (m_pImpl->m_bCache) m_pImpl->WriteCache();
    m_pImpl->m_db.Execute("COMMIT");
  } catch (...) {
    m_pImpl->RollBack();
    throw;
  }
  m_pImpl->Clear();
}

bool CHitbook::UsesCache() const { return m_pImpl->m_bCache; }
