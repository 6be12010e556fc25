#include "store/Hitbook.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <new>
#include <string_view>
#include <vector>

#include "platform/AsciiCase.h"
#include "platform/LargePageAllocator.h"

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

// The rows of the table as the cache holds them, found by key through open
// addressing. A lookup touches one 8-byte slot and one 128-byte row: the row's
// first cache line holds the key (inline up to kInlineKey bytes), the second
// what a hit changes, so both lines load at once instead of one after another.
class CRuleTable {
 public:
  static constexpr std::size_t kInlineKey = 48;
  static constexpr std::size_t kInlineMru = 40;

  struct alignas(64) Row {
    // What a lookup compares.
    std::uint32_t nKeyLength = 0;
    std::uint32_t nRegelLength = 0;  // a new row's Regel, kept in the text store
    std::uint64_t nTextOffset = 0;   // a long key, then a new row's Regel
    char szKey[kInlineKey] = {};
    // What a hit changes.
    std::int64_t nCount = 0;     // an empty Count loads as 0
    std::int64_t nRowId = 0;     // unused for new rows
    std::uint32_t nLongMru = 0;  // 1 + index into the long MRU texts; 0: inline
    std::uint8_t nMruLength = 0;
    bool bNew = false;      // inserted at the commit
    bool bTouched = false;  // counted in this import
    char szMru[kInlineMru] = {};
  };
  static_assert(sizeof(Row) == 128);
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);

  static std::uint64_t Hash(std::string_view strKey) {
    return std::hash<std::string_view>{}(strKey);
  }

  // The row of strKey, or npos.
  std::size_t Find(std::string_view strKey, std::uint64_t nHash) const {
    if (m_vecSlots.empty()) return npos;
    const std::size_t nMask = m_vecSlots.size() - 1;
    const std::uint32_t nTag = Tag(nHash);
    for (std::size_t i = nHash & nMask;; i = (i + 1) & nMask) {
      const Slot& slot = m_vecSlots[i];
      if (slot.nRowPlusOne == 0) return npos;
      if (slot.nTag == nTag && Key(m_vecRows[slot.nRowPlusOne - 1]) == strKey) {
        return slot.nRowPlusOne - 1;
      }
    }
  }

  // Adds a row for strKey, which is not in the table yet, with Count nCount
  // and the table's nRowId, or as a new row whose Regel is strRegel. Returns
  // the row's index.
  std::size_t Add(std::string_view strKey, std::uint64_t nHash, std::int64_t nRowId,
                  std::int64_t nCount, bool bNew, std::string_view strRegel) {
    if (strKey.size() > UINT32_MAX || strRegel.size() > UINT32_MAX ||
        m_vecRows.size() >= UINT32_MAX - 1) {
      throw std::bad_alloc();
    }
    if ((m_vecRows.size() + 1) * 2 > m_vecSlots.size()) Grow();
    Row& row = m_vecRows.emplace_back();
    row.nRowId = nRowId;
    row.nCount = nCount;
    row.bNew = bNew;
    row.nKeyLength = static_cast<std::uint32_t>(strKey.size());
    row.nTextOffset = m_strTexts.size();
    if (strKey.size() <= kInlineKey) {
      std::memcpy(row.szKey, strKey.data(), strKey.size());
    } else {
      m_strTexts.append(strKey);
    }
    if (bNew) {
      row.nRegelLength = static_cast<std::uint32_t>(strRegel.size());
      m_strTexts.append(strRegel);
    }
    Place(nHash, static_cast<std::uint32_t>(m_vecRows.size()));
    return m_vecRows.size() - 1;
  }

  Row& operator[](std::size_t nIndex) { return m_vecRows[nIndex]; }

  std::string_view Regel(const Row& row) const {
    const std::size_t nLongKey = row.nKeyLength > kInlineKey ? row.nKeyLength : 0;
    return std::string_view(m_strTexts).substr(row.nTextOffset + nLongKey, row.nRegelLength);
  }

  void SetMru(Row& row, std::string_view strMru) {
    if (row.nLongMru == 0 && strMru.size() <= kInlineMru) {
      std::memcpy(row.szMru, strMru.data(), strMru.size());
      row.nMruLength = static_cast<std::uint8_t>(strMru.size());
      return;
    }
    // A date text too long for the row goes to the long MRU texts; a row
    // whose MRU went there once keeps using its place there.
    if (row.nLongMru == 0) {
      m_vecLongMru.emplace_back();
      row.nLongMru = static_cast<std::uint32_t>(m_vecLongMru.size());
    }
    m_vecLongMru[row.nLongMru - 1].assign(strMru);
  }

  std::string_view Mru(const Row& row) const {
    return row.nLongMru != 0 ? std::string_view(m_vecLongMru[row.nLongMru - 1])
                             : std::string_view(row.szMru, row.nMruLength);
  }

  void Clear() noexcept {
    LargeVector<Slot>().swap(m_vecSlots);
    LargeVector<Row>().swap(m_vecRows);
    std::string().swap(m_strTexts);
    std::vector<std::string>().swap(m_vecLongMru);
  }

 private:
  struct Slot {
    std::uint32_t nTag = 0;         // the hash's upper half, so most misses skip the row
    std::uint32_t nRowPlusOne = 0;  // 0: empty
  };

  static std::uint32_t Tag(std::uint64_t nHash) { return static_cast<std::uint32_t>(nHash >> 32); }

  std::string_view Key(const Row& row) const {
    if (row.nKeyLength <= kInlineKey) return std::string_view(row.szKey, row.nKeyLength);
    return std::string_view(m_strTexts).substr(row.nTextOffset, row.nKeyLength);
  }

  void Place(std::uint64_t nHash, std::uint32_t nRowPlusOne) {
    const std::size_t nMask = m_vecSlots.size() - 1;
    std::size_t i = nHash & nMask;
    while (m_vecSlots[i].nRowPlusOne != 0) i = (i + 1) & nMask;
    m_vecSlots[i] = Slot{Tag(nHash), nRowPlusOne};
  }

  void Grow() {
    LargeVector<Slot> vecOld(m_vecSlots.empty() ? 64 : m_vecSlots.size() * 2);
    vecOld.swap(m_vecSlots);
    for (const Slot& slot : vecOld) {
      if (slot.nRowPlusOne != 0) {
        Place(Hash(Key(m_vecRows[slot.nRowPlusOne - 1])), slot.nRowPlusOne);
      }
    }
  }

  template <typename T>
  using LargeVector = std::vector<T, CLargePageAllocator<T>>;

  LargeVector<Slot> m_vecSlots;  // a power of two, at most half full
  LargeVector<Row> m_vecRows;
  std::string m_strTexts;                 // long keys and new rows' Regel texts
  std::vector<std::string> m_vecLongMru;  // MRU texts longer than kInlineMru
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
  using Row = CRuleTable::Row;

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
  bool m_bPrepared = false;  // PrepareCommit has written the cache
  bool m_bCache = false;
  KeyFold m_fold = KeyFold::Binary;

  CRuleTable m_rows;
  std::vector<std::size_t> m_vecTouched;  // indices into m_rows, in order of first hit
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
  SDaoColumnInfo info;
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
    const std::uint64_t nHash = CRuleTable::Hash(strKey);
    if (m_rows.Find(strKey, nHash) != CRuleTable::npos) continue;  // the first row wins
    m_rows.Add(strKey, nHash, statement.GetInt64(0), statement.GetInt64(2), false, {});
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
  const std::uint64_t nHash = CRuleTable::Hash(strKey);
  std::size_t nIndex = m_rows.Find(strKey, nHash);
  if (nIndex == CRuleTable::npos) nIndex = m_rows.Add(strKey, nHash, 0, 0, true, strRule);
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
    m_pInsert->BindText(2, m_rows.Regel(row));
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
