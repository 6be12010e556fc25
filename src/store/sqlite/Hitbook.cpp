#include "store/sqlite/Hitbook.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/AsciiCase.h"
#include "store/RuleTable.h"
#include "store/sqlite/HitbookShape.h"

namespace {

constexpr std::string_view kSelectAll = "SELECT rowid, Regel, Count, MRU FROM Hitbook";

// The temporary objects of one import. They live in the connection's temp
// database inside the import's transaction and are dropped before it ends.
constexpr std::string_view kDropTemp =
    "DROP TRIGGER IF EXISTS temp.zelbrun_mirror_insert; "
    "DROP TRIGGER IF EXISTS temp.zelbrun_mirror_update; "
    "DROP TRIGGER IF EXISTS temp.zelbrun_mirror_delete; "
    "DROP TABLE IF EXISTS temp.zelbrun_mirror; DROP TABLE IF EXISTS temp.zelbrun_rules; "
    "DROP TABLE IF EXISTS temp.zelbrun_shape";

// Beyond this a 64-bit integer may not survive a trip through a double.
constexpr std::int64_t kExactInDouble = std::int64_t{1} << 52;

// The primary keys of rows of a table without rowid, their texts in one
// buffer, so that reading 50,000 keys does not allocate per row.
class CKeyStore {
 public:
  // Keeps the values of statement's first nKeys columns; returns where.
  std::size_t Read(const CSqliteStatement& statement, int nKeys) {
    const std::size_t nIndex = m_vecParts.size();
    for (int k = 0; k < nKeys; ++k) {
      SPart part;
      part.type = statement.GetColumnType(k);
      if (part.type == SqliteColumnType::Integer) {
        part.nInteger = statement.GetInt64(k);
      } else if (part.type == SqliteColumnType::Text) {
        const std::string_view strText = statement.GetText(k);
        part.nOffset = m_strBytes.size();
        part.nLength = strText.size();
        m_strBytes += strText;
      } else if (part.type != SqliteColumnType::Null) {
        const SSqliteValue value = statement.GetValue(k);
        part.dFloat = value.dFloat;
        part.nOffset = m_strBytes.size();
        part.nLength = value.strBytes.size();
        m_strBytes += value.strBytes;
      }
      m_vecParts.push_back(part);
    }
    return nIndex;
  }

  // True when statement's first nKeys columns hold the key kept at nIndex.
  bool Same(const CSqliteStatement& statement, std::size_t nIndex, int nKeys) const {
    for (int k = 0; k < nKeys; ++k) {
      const SPart& part = m_vecParts[nIndex + static_cast<std::size_t>(k)];
      if (statement.GetColumnType(k) != part.type) return false;
      if (part.type == SqliteColumnType::Integer) {
        if (statement.GetInt64(k) != part.nInteger) return false;
      } else if (part.type == SqliteColumnType::Text) {
        if (statement.GetText(k) != Bytes(part)) return false;
      } else if (part.type != SqliteColumnType::Null) {
        const SSqliteValue value = statement.GetValue(k);
        if (value.dFloat != part.dFloat || value.strBytes != Bytes(part)) return false;
      }
    }
    return true;
  }

  // The key kept at nIndex as one string that tells types and values apart.
  std::string Identity(std::size_t nIndex, int nKeys) const {
    std::string strIdentity;
    for (int k = 0; k < nKeys; ++k) {
      const SPart& part = m_vecParts[nIndex + static_cast<std::size_t>(k)];
      strIdentity += static_cast<char>(part.type);
      strIdentity += std::to_string(part.nInteger) + ':' + std::to_string(part.dFloat) + ':' +
                     std::to_string(part.nLength) + ':';
      strIdentity += Bytes(part);
    }
    return strIdentity;
  }

  void Bind(CSqliteStatement& statement, int nFirstParameter, std::size_t nIndex, int nKeys) const {
    for (int k = 0; k < nKeys; ++k) {
      const SPart& part = m_vecParts[nIndex + static_cast<std::size_t>(k)];
      const int nParameter = nFirstParameter + k;
      if (part.type == SqliteColumnType::Integer) {
        statement.BindInt64(nParameter, part.nInteger);
      } else if (part.type == SqliteColumnType::Text) {
        statement.BindText(nParameter, Bytes(part));
      } else {
        statement.BindValue(nParameter,
                            SSqliteValue{part.type, 0, part.dFloat, std::string(Bytes(part))});
      }
    }
  }

 private:
  struct SPart {
    SqliteColumnType type = SqliteColumnType::Null;
    std::int64_t nInteger = 0;
    double dFloat = 0;
    std::size_t nOffset = 0;  // text or blob bytes in m_strBytes
    std::size_t nLength = 0;
  };

  std::string_view Bytes(const SPart& part) const {
    return std::string_view(m_strBytes).substr(part.nOffset, part.nLength);
  }

  std::vector<SPart> m_vecParts;
  std::string m_strBytes;
};

// Byte strings found by their bytes, each under the id given when it was
// first added. The bytes lie in one buffer, so that 50,000 texts take a few
// allocations, and a slot holds where they lie, so that a lookup reads one
// slot and one text.
class CTextIndex {
 public:
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);

  explicit CTextIndex(std::size_t nExpected) {
    std::size_t nSlots = 16;
    while (nSlots < 2 * nExpected) nSlots *= 2;
    m_vecSlots.resize(nSlots);
    m_strBytes.reserve(nExpected * 64);  // a guess; the buffer grows as needed
  }

  // Keeps strBytes under nId unless they are kept already; returns the id
  // they are kept under. Throws std::bad_alloc beyond 4 GiB of bytes.
  std::size_t Add(std::size_t nId, std::string_view strBytes) {
    const std::uint64_t nHash = std::hash<std::string_view>{}(strBytes);
    std::size_t nSlot = 0;
    const std::size_t nFound = Probe(strBytes, nHash, nSlot);
    if (nFound != npos) return nFound;
    constexpr std::size_t nLimit = std::numeric_limits<std::uint32_t>::max();
    if (m_strBytes.size() + strBytes.size() >= nLimit || nId >= nLimit) throw std::bad_alloc();
    const SSlot slot = {
        static_cast<std::uint32_t>(nHash >> 32), static_cast<std::uint32_t>(nId + 1),
        static_cast<std::uint32_t>(m_strBytes.size()), static_cast<std::uint32_t>(strBytes.size())};
    m_strBytes += strBytes;
    m_vecSlots[nSlot] = slot;
    if (nId >= m_vecById.size()) m_vecById.resize(nId + 1);
    m_vecById[nId] = slot;
    if (2 * ++m_nUsed > m_vecSlots.size()) Grow();
    return nId;
  }

  // The id that strBytes are kept under, or npos.
  std::size_t Find(std::string_view strBytes) const {
    std::size_t nSlot = 0;
    return Probe(strBytes, std::hash<std::string_view>{}(strBytes), nSlot);
  }

  // The bytes kept under nId.
  std::string_view Bytes(std::size_t nId) const { return Bytes(m_vecById[nId]); }

 private:
  struct SSlot {
    std::uint32_t nTag = 0;        // the hash's upper half
    std::uint32_t nIdPlusOne = 0;  // 0: empty
    std::uint32_t nOffset = 0;     // the bytes in m_strBytes
    std::uint32_t nLength = 0;
  };

  std::string_view Bytes(const SSlot& slot) const {
    return std::string_view(m_strBytes).substr(slot.nOffset, slot.nLength);
  }

  // The id of strBytes, or npos and in nSlot the empty slot for them.
  std::size_t Probe(std::string_view strBytes, std::uint64_t nHash, std::size_t& nSlot) const {
    const std::size_t nMask = m_vecSlots.size() - 1;
    const auto nTag = static_cast<std::uint32_t>(nHash >> 32);
    for (nSlot = nHash & nMask;; nSlot = (nSlot + 1) & nMask) {
      const SSlot& slot = m_vecSlots[nSlot];
      if (slot.nIdPlusOne == 0) return npos;
      if (slot.nTag == nTag && slot.nLength == strBytes.size() && Bytes(slot) == strBytes) {
        return slot.nIdPlusOne - 1;
      }
    }
  }

  void Grow() {
    std::vector<SSlot> vecOld(m_vecSlots.size() * 2);
    vecOld.swap(m_vecSlots);
    const std::size_t nMask = m_vecSlots.size() - 1;
    for (const SSlot& slot : vecOld) {
      if (slot.nIdPlusOne == 0) continue;
      std::size_t i = std::hash<std::string_view>{}(Bytes(slot)) & nMask;
      while (m_vecSlots[i].nIdPlusOne != 0) i = (i + 1) & nMask;
      m_vecSlots[i] = slot;
    }
  }

  std::vector<SSlot> m_vecSlots;  // a power of two, at most half full
  std::vector<SSlot> m_vecById;   // where the bytes of each id lie
  std::size_t m_nUsed = 0;
  std::string m_strBytes;
};

}  // namespace

struct CHitbook::Impl {
  using Row = CRuleTable::SRow;
  using Key = std::vector<SSqliteValue>;

  // How this import's hits reach the table.
  enum class Mode {
    Plain,     // the table loaded whole; rows found by their bytes
    Resolved,  // hits counted by their bytes; the engine finds each text's row at the commit
    RowByRow,  // each hit looked up and stored by its own statements
  };

  Impl(CSqliteDatabase& db, const CCodePage& codePage, Strategy strategy)
      : m_db(db), m_codePage(codePage), m_strategy(strategy) {}

  void Begin();
  CHitbook::EGrouping Grouping() const;
  void PrepareStatements();
  void ReadShape();
  void CreateMirror();
  // nRowsAbout: how many rows the table holds, roughly.
  void LoadCache(std::uint64_t nRowsAbout);
  void CountCached(std::string_view strRule, const std::string& strDateText, std::int32_t nDay);
  // Counts the hits that CountCached left queued in m_rows.
  void CountQueued();
  // nHits (1 or more) hits of one text at once, counted in place.
  void CountCachedHits(std::string_view strRule, std::int64_t nHits, const std::string& strDateText,
                       std::int32_t nDay);
  // What follows the count of nHits hits on row nIndex: their day and their order.
  void NoteCounted(std::size_t nIndex, std::int32_t nDay, std::int64_t nHits = 1);
  void CountPerHit(std::string_view strRule, const std::string& strDateText, std::int32_t nDay);
  bool LookUp(std::string_view strRule, Key& key, std::int64_t& nCount, bool& bSameMru,
              std::string& strRegel, const std::string& strDateText);
  // The history: the Regel of the row that strRule's lookup delivers, as the
  // engine stored it, right after that row was inserted for strRule.
  std::string InsertedRegel(std::string_view strRule);
  void WriteDays();
  void WriteCache();
  // The updates of rows (rowid, row index) in rowid order, by one statement
  // that walks the table.
  void UpdateInOnePass(const std::vector<std::pair<std::int64_t, std::size_t>>& vecUpdates);
  // Resolved mode: the rule of each counted text and the row it counts on.
  struct SRule {
    bool bFound = false;
    std::int64_t nRowId = 0;  // a table with rowid: the row's rowid
    std::size_t nKey = 0;     // a table without rowid: where m_keys holds the row's primary key
    std::size_t nOrder = 0;   // where the row lies in the table's own order, if known
    std::int64_t nOldCount = 0;
    std::int64_t nHits = 0;
    std::uint64_t nLastHit = 0;
    std::size_t nLastText = 0;  // the text whose hit came last: its date is MRU
    std::string strRegel;       // with the history: the Regel of its row
  };
  // What one row's update writes.
  struct SUpdate {
    std::int64_t nRowId;  // a table with rowid: the row's rowid
    std::size_t nOrder;   // where the row lies in the table's own order, if known
    std::size_t nKey;     // a table without rowid: where m_keys holds its primary key
    std::int64_t nCount;
    std::string_view strMru;  // in m_rows
  };
  bool TextsCompareAsStored() const;
  void WriteByText();
  void WriteUpdate(const SUpdate& update);
  void ResolveByEngine(std::vector<std::size_t>& vecRule, std::vector<SRule>& vecRules);
  void ReadKey(const CSqliteStatement& statement, SRule& rule);
  void WriteResolved();
  std::int64_t FinalCount(std::int64_t nOld, std::int64_t nHits);
  std::int64_t StoredCount(std::int64_t nCount);
  void Finish();
  void RollBack() noexcept;
  void Clear() noexcept;

  std::string KeyList(std::string_view strPrefix) const;
  std::string KeyCondition(int nFirstParameter) const;
  void BindKey(CSqliteStatement& statement, int nFirstParameter, const Key& key);

  CSqliteDatabase& m_db;
  CCodePage m_codePage;
  Strategy m_strategy;
  bool m_bActive = false;    // our transaction is open
  bool m_bPrepared = false;  // PrepareCommit has written the cache
  Mode m_mode = Mode::RowByRow;
  std::function<void(EGrouping, std::uint64_t)> m_fnGroupingKnown;
  bool m_bMirror = false;  // RowByRow finds rows through temp.zelbrun_mirror
  SHitbookShape m_table;
  CKeyStore m_keys;            // Resolved mode, a table without rowid: the keys of the rows found
  std::string m_strEncoding;   // the database's text encoding
  std::string m_strRegelType;  // the affinity names of Regel and Count, as the engine gives them
  std::string m_strCountType;
  bool m_bCountExact = true;  // Count stores every 64-bit integer unchanged

  CRuleTable m_rows;
  std::size_t m_nTableRows = 0;  // the rows that LoadCache read
  // The history (HitbookDay exists): the hits per row and day. Row by row,
  // the rows are the texts of the Regel that took each hit, in m_regels;
  // otherwise those of m_rows, whose Regel m_vecRegelOfRow gets at the commit.
  bool m_bHistory = false;
  CDayHits m_days;
  CRuleTable m_regels;
  std::vector<std::string> m_vecRegelOfRow;
  std::vector<std::uint64_t> m_vecLastHit;  // Resolved: per row, the number of its last hit
  std::uint64_t m_nHits = 0;

  std::unique_ptr<CSqliteStatement> m_pSelect;
  std::unique_ptr<CSqliteStatement> m_pUpdate;
  std::unique_ptr<CSqliteStatement> m_pUpdateCount;
  std::unique_ptr<CSqliteStatement> m_pInsert;
  std::unique_ptr<CSqliteStatement> m_pMirrorSelect;
  std::unique_ptr<CSqliteStatement> m_pMirrorRow;
  std::unique_ptr<CSqliteStatement> m_pMirrorDrop;
};

std::string CHitbook::Impl::KeyList(std::string_view strPrefix) const {
  std::string strList;
  for (const std::string& strKey : m_table.vecKey) {
    if (!strList.empty()) strList += ", ";
    (strList += strPrefix) += strKey;
  }
  return strList;
}

std::string CHitbook::Impl::KeyCondition(int nFirstParameter) const {
  std::string strCondition;
  for (const std::string& strKey : m_table.vecKey) {
    if (!strCondition.empty()) strCondition += " AND ";
    strCondition += strKey + " = ?" + std::to_string(nFirstParameter++);
  }
  return strCondition;
}

void CHitbook::Impl::BindKey(CSqliteStatement& statement, int nFirstParameter, const Key& key) {
  for (const SSqliteValue& value : key) statement.BindValue(nFirstParameter++, value);
}

void CHitbook::Impl::Begin() {
  // IMMEDIATE takes the write lock now (waiting through the busy timeout), so
  // the table cannot change under the cache.
  // The import's own temp tables stay in memory (set outside a transaction).
  if (m_strategy != Strategy::PerHit) m_db.Execute("PRAGMA temp_store = MEMORY");
  m_db.Execute("BEGIN IMMEDIATE");
  m_bActive = true;
  {
    CSqliteStatement history(m_db,
                             "SELECT 1 FROM main.sqlite_master WHERE type = 'table' AND "
                             "name = 'HitbookDay' COLLATE NOCASE");
    m_bHistory = history.Step();
  }
  m_table = SHitbookShape();
  m_mode = Mode::RowByRow;
  m_bMirror = false;
  if (m_strategy != Strategy::PerHit) ReadShape();
  m_strEncoding = m_db.GetTextEncoding();
  if (m_strategy != Strategy::PerHit && m_bCountExact && m_strEncoding == "UTF-8" &&
      TableIsPlain(m_db)) {
    // In a UTF-16 database texts are converted before they are compared, and
    // bytes that are not UTF-8 may then compare equal; a Count that does not
    // keep every integer (REAL) needs each hit's value stored and read back.
    // Such tables are resolved by the engine like any other.
    m_mode = Mode::Plain;
  } else {
    // Statement by statement needs the inspection too, for the key of a table
    // without rowid.
    InspectTable(m_db, m_table);
    // An index that the lookup scans whole covers Count and MRU, so its order
    // moves with the writes: only table scans and searches are resolved.
    if (m_strategy != Strategy::PerHit && m_table.bTable && !m_table.bPerWrite &&
        !m_table.bOrderMoves &&
        (m_table.access == EHitbookAccess::TableScan || m_table.access == EHitbookAccess::Search)) {
      m_mode = Mode::Resolved;
    }
    // Row by row, a lookup that would scan the whole table or an index goes
    // to an indexed copy of (rowid or primary key, Regel) instead.
    m_bMirror = m_strategy != Strategy::PerHit && m_mode == Mode::RowByRow && m_table.bTable &&
                !m_table.bTempObjects &&
                (m_table.access == EHitbookAccess::TableScan ||
                 m_table.access == EHitbookAccess::IndexScan);
  }
  if (m_table.vecKey.empty()) m_table.vecKey = {"rowid"};
  // Preparing every statement now makes a missing column fail at the first hit.
  PrepareStatements();
  // Plain loads every row here; the largest rowid tells how many there are,
  // roughly, without reading them.
  std::uint64_t nRows = 0;
  if (m_mode == Mode::Plain) {
    CSqliteStatement last(m_db, "SELECT max(rowid) FROM main.Hitbook");
    if (last.Step())
      nRows = static_cast<std::uint64_t>(std::max<std::int64_t>(last.GetInt64(0), 0));
  }
  if (m_fnGroupingKnown) m_fnGroupingKnown(Grouping(), nRows);
  if (m_mode == Mode::Plain) LoadCache(nRows);
  if (m_bMirror) CreateMirror();
}

void CHitbook::Impl::PrepareStatements() {
  m_pSelect = std::make_unique<CSqliteStatement>(
      m_db, "SELECT " + KeyList("") + ", Count, Regel, MRU FROM Hitbook WHERE Regel = ?");
  m_pUpdate = std::make_unique<CSqliteStatement>(
      m_db, "UPDATE Hitbook SET Count = ?1, MRU = ?2 WHERE " + KeyCondition(3));
  m_pUpdateCount = std::make_unique<CSqliteStatement>(
      m_db, "UPDATE Hitbook SET Count = ?1 WHERE " + KeyCondition(2));
  m_pInsert = std::make_unique<CSqliteStatement>(
      m_db, "INSERT INTO Hitbook (Count, Regel, MRU) VALUES (?, ?, ?)");
}

// The affinities of Regel and Count as the engine derives them from the
// declared types (a table made from a query takes them over as a type name
// of its own), and whether Count gives back every 64-bit integer stored in it.
void CHitbook::Impl::ReadShape() {
  m_db.Execute(std::string(kDropTemp));
  m_db.Execute("CREATE TEMP TABLE zelbrun_shape AS SELECT " + QuotedSqlName(m_table.strRegel) +
               " AS Regel, Count FROM Hitbook WHERE 0");
  CSqliteStatement types(m_db, "SELECT name, type FROM pragma_table_info('zelbrun_shape', 'temp')");
  while (types.Step()) {
    (types.GetText(0) == "Regel" ? m_strRegelType : m_strCountType) = types.GetText(1);
  }
  m_db.Execute("INSERT INTO temp.zelbrun_shape (Count) VALUES (NULL)");
  m_bCountExact = true;
  for (const std::int64_t nProbe :
       {kExactInDouble * 2 + 1, std::numeric_limits<std::int64_t>::max(),
        std::numeric_limits<std::int64_t>::min() + 1}) {
    if (StoredCount(nProbe) != nProbe) m_bCountExact = false;
  }
}

// What Count holds after nCount is stored into it and read back as an integer.
std::int64_t CHitbook::Impl::StoredCount(std::int64_t nCount) {
  CSqliteStatement store(m_db, "UPDATE temp.zelbrun_shape SET Count = ?");
  store.BindInt64(1, nCount);
  store.Step();
  CSqliteStatement read(m_db, "SELECT Count FROM temp.zelbrun_shape");
  return read.Step() ? read.GetInt64(0) : 0;
}

// A copy of (key, Regel) with Regel's affinity and collation and an index on
// Regel, kept up to date by temp triggers through every write to Hitbook,
// also those of the table's own triggers. The key is the rowid, or a table
// without rowid's primary key: copied without conversion, with the key's
// collations and unique as there, and ordered as the table is.
void CHitbook::Impl::CreateMirror() {
  const std::string strRegel = QuotedSqlName(m_table.strRegel);
  const std::string strRule =
      "rule " + m_strRegelType + " COLLATE " + QuotedSqlName(m_table.strCollation);
  std::vector<std::string> vecCopies;  // the key's columns in the copy
  std::string strColumns;              // the copy's definition
  std::string strOrder;                // the table's order
  // An index that the lookup scans orders rows by its columns, then rowid:
  // they are copied too, with its collations, and kept as each write leaves
  // them.
  std::vector<std::pair<std::string, std::string>> vecOrdered;  // (copy, column)
  if (m_table.access == EHitbookAccess::IndexScan) {
    CSqliteStatement parts(
        m_db,
        "SELECT cid, name, desc, coll FROM pragma_index_xinfo(?, 'main') WHERE key "
        "ORDER BY seqno");
    parts.BindText(1, m_table.strScanned);
    while (parts.Step()) {
      if (parts.GetInt64(0) < 0 || m_table.bWithoutRowid) {
        m_bMirror = false;  // an expression or the rowid: the lookup's own statement
        return;
      }
      const std::string strCopy = "p" + std::to_string(vecOrdered.size() + 1);
      vecOrdered.emplace_back(strCopy, QuotedSqlName(parts.GetText(1)));
      strColumns += strCopy + " COLLATE " + QuotedSqlName(parts.GetText(3)) + ", ";
      strOrder += strCopy + (parts.GetInt64(2) != 0 ? " DESC" : "") + ", ";
    }
    if (vecOrdered.empty()) {
      m_bMirror = false;
      return;
    }
  }
  if (!m_table.bWithoutRowid) {
    vecCopies = {"id"};
    strColumns += "id INTEGER PRIMARY KEY, " + strRule;
    strOrder += "id";
  } else {
    CSqliteStatement parts(
        m_db,
        "SELECT x.desc, x.coll FROM pragma_index_list('Hitbook', 'main') AS l, "
        "pragma_index_xinfo(l.name, 'main') AS x WHERE l.origin = 'pk' AND x.key "
        "ORDER BY x.seqno");
    std::string strUnique;
    while (parts.Step()) {
      const std::string strCopy = "k" + std::to_string(vecCopies.size() + 1);
      vecCopies.push_back(strCopy);
      strColumns += strCopy + " COLLATE " + QuotedSqlName(parts.GetText(1)) + ", ";
      strOrder +=
          (strOrder.empty() ? "" : ", ") + strCopy + (parts.GetInt64(0) != 0 ? " DESC" : "");
      strUnique += (strUnique.empty() ? "" : ", ") + strCopy;
    }
    if (vecCopies.empty() || vecCopies.size() != m_table.vecKey.size()) {
      m_bMirror = false;  // a key not known here: the lookup's own statement
      return;
    }
    strColumns += strRule + ", UNIQUE (" + strUnique + ")";
  }
  std::string strCopies;    // k1, ..., rule
  std::string strNew;       // new.K1, ..., new.Regel
  std::string strMain;      // K1, ..., Regel
  std::string strOldKey;    // k1 = old.K1 AND ...
  std::string strKeyMatch;  // k1 = ?1 AND ...
  for (std::size_t i = 0; i < vecCopies.size(); ++i) {
    const std::string& strKey = m_table.vecKey[i];
    strCopies += vecCopies[i] + ", ";
    strNew += "new." + strKey + ", ";
    strMain += strKey + ", ";
    if (i != 0) {
      strOldKey += " AND ";
      strKeyMatch += " AND ";
    }
    strOldKey += vecCopies[i] + " = old." + strKey;
    strKeyMatch += vecCopies[i] + " = ?" + std::to_string(i + 1);
  }
  for (const auto& ordered : vecOrdered) {
    strCopies += ordered.first + ", ";
    strNew += "new." + ordered.second + ", ";
    strMain += ordered.second + ", ";
  }
  strCopies += "rule";
  strNew += "new." + strRegel;
  strMain += strRegel;
  m_db.Execute("CREATE TEMP TABLE zelbrun_mirror (" + strColumns + ")");
  m_db.Execute("INSERT INTO temp.zelbrun_mirror (" + strCopies + ") SELECT " + strMain +
               " FROM main.Hitbook");
  m_db.Execute("CREATE INDEX temp.zelbrun_mirror_rule ON zelbrun_mirror (rule)");
  m_db.Execute(
      "CREATE TEMP TRIGGER zelbrun_mirror_insert AFTER INSERT ON main.Hitbook BEGIN "
      "INSERT OR REPLACE INTO zelbrun_mirror (" +
      strCopies + ") VALUES (" + strNew + "); END");
  m_db.Execute(
      "CREATE TEMP TRIGGER zelbrun_mirror_update AFTER UPDATE ON main.Hitbook BEGIN "
      "DELETE FROM zelbrun_mirror WHERE " +
      strOldKey + "; INSERT OR REPLACE INTO zelbrun_mirror (" + strCopies + ") VALUES (" + strNew +
      "); END");
  m_db.Execute(
      "CREATE TEMP TRIGGER zelbrun_mirror_delete AFTER DELETE ON main.Hitbook BEGIN "
      "DELETE FROM zelbrun_mirror WHERE " +
      strOldKey + "; END");
  std::string strKeys;
  for (std::size_t i = 0; i < vecCopies.size(); ++i) strKeys += (i ? ", " : "") + vecCopies[i];
  m_pMirrorSelect = std::make_unique<CSqliteStatement>(
      m_db, "SELECT " + strKeys + " FROM temp.zelbrun_mirror WHERE rule = ? ORDER BY " + strOrder +
                " LIMIT 1");
  m_pMirrorRow = std::make_unique<CSqliteStatement>(
      m_db, "SELECT Count, MRU, " + QuotedSqlName(m_table.strRegel) + " FROM main.Hitbook WHERE " +
                KeyCondition(1));
  m_pMirrorDrop = std::make_unique<CSqliteStatement>(
      m_db, "DELETE FROM temp.zelbrun_mirror WHERE " + strKeyMatch);
}

void CHitbook::Impl::LoadCache(std::uint64_t nRowsAbout) {
  // Room for the rows up front spares the table its growing; a rowid far
  // beyond the rows (gaps) reserves no more than some MiB.
  m_rows.Reserve(static_cast<std::size_t>(std::min<std::uint64_t>(nRowsAbout, 1 << 18)));
  CSqliteStatement statement(m_db, kSelectAll);
  m_nTableRows = 0;
  while (statement.Step()) {
    ++m_nTableRows;
    // Only a row whose Regel is stored as text can equal a text parameter.
    if (statement.GetColumnType(1) != CSqliteStatement::ColumnType::Text) continue;
    m_rows.AddStored(statement.GetText(1), statement.GetInt64(0), statement.GetInt64(2),
                     CRuleTable::ERowChoice::First);
  }
}

void CHitbook::Impl::CountCached(std::string_view strRule, const std::string& strDateText,
                                 std::int32_t nDay) {
  m_rows.QueueHit(strRule, strDateText, nDay,
                  [this](std::size_t nIndex, std::int32_t nHitDay, std::int64_t nHits) {
                    NoteCounted(nIndex, nHitDay, nHits);
                  });
}

void CHitbook::Impl::CountCachedHits(std::string_view strRule, std::int64_t nHits,
                                     const std::string& strDateText, std::int32_t nDay) {
  // Through the queue, so that the rows' first hits keep their order.
  m_rows.QueueHit(
      strRule, strDateText, nDay,
      [this](std::size_t nIndex, std::int32_t nHitDay, std::int64_t nQueuedHits) {
        NoteCounted(nIndex, nHitDay, nQueuedHits);
      },
      nHits);
}

void CHitbook::Impl::CountQueued() {
  m_rows.CountQueued([this](std::size_t nIndex, std::int32_t nHitDay, std::int64_t nHits) {
    NoteCounted(nIndex, nHitDay, nHits);
  });
}

void CHitbook::Impl::NoteCounted(std::size_t nIndex, std::int32_t nDay, std::int64_t nHits) {
  if (m_bHistory) m_days.Count(nIndex, nDay, nHits);
  if (m_mode == Mode::Resolved) {
    if (nIndex >= m_vecLastHit.size()) m_vecLastHit.resize(nIndex + 1);
    m_nHits += static_cast<std::uint64_t>(nHits);
    m_vecLastHit[nIndex] = m_nHits;
  }
}

// Finds the row that the lookup statement delivers first: its key, its Count
// as an integer and whether its MRU already holds strDateText.
bool CHitbook::Impl::LookUp(std::string_view strRule, Key& key, std::int64_t& nCount,
                            bool& bSameMru, std::string& strRegel, const std::string& strDateText) {
  key.clear();
  if (m_bMirror) {
    const int nKeys = static_cast<int>(m_table.vecKey.size());
    for (;;) {
      CSqliteStatement& select = *m_pMirrorSelect;
      select.BindText(1, strRule);
      if (!select.Step()) {
        select.Reset();
        return false;
      }
      key.clear();
      for (int i = 0; i < nKeys; ++i) key.push_back(select.GetValue(i));
      select.Reset();
      CSqliteStatement& row = *m_pMirrorRow;
      BindKey(row, 1, key);
      if (row.Step()) {
        nCount = row.GetInt64(0);
        bSameMru = row.GetColumnType(1) == CSqliteStatement::ColumnType::Text &&
                   row.GetText(1) == strDateText;
        if (m_bHistory) strRegel.assign(row.GetText(2));
        row.Reset();
        return true;
      }
      row.Reset();
      // A row deleted without a trigger firing (a REPLACE conflict): forget it.
      BindKey(*m_pMirrorDrop, 1, key);
      m_pMirrorDrop->Step();
      m_pMirrorDrop->Reset();
    }
  }
  CSqliteStatement& select = *m_pSelect;
  select.BindText(1, strRule);
  if (!select.Step()) {
    select.Reset();
    return false;
  }
  const int nKeys = static_cast<int>(m_table.vecKey.size());
  for (int i = 0; i < nKeys; ++i) key.push_back(select.GetValue(i));
  nCount = select.GetInt64(nKeys);
  bSameMru = select.GetColumnType(nKeys + 2) == CSqliteStatement::ColumnType::Text &&
             select.GetText(nKeys + 2) == strDateText;
  if (m_bHistory) strRegel.assign(select.GetText(nKeys + 1));
  select.Reset();
  return true;
}

std::string CHitbook::Impl::InsertedRegel(std::string_view strRule) {
  Key key;
  std::int64_t nCount = 0;
  bool bSameMru = false;
  std::string strRegel;
  if (!LookUp(strRule, key, nCount, bSameMru, strRegel, std::string())) strRegel.assign(strRule);
  return strRegel;
}

void CHitbook::Impl::CountPerHit(std::string_view strRule, const std::string& strDateText,
                                 std::int32_t nDay) {
  Key key;
  std::int64_t nCount = 0;
  bool bSameMru = false;
  std::string strRegel;
  if (!LookUp(strRule, key, nCount, bSameMru, strRegel, strDateText)) {
    m_pInsert->BindInt64(1, 1);
    m_pInsert->BindText(2, strRule);
    m_pInsert->BindText(3, strDateText);
    m_pInsert->Step();
    m_pInsert->Reset();
    // The row's Regel is what the engine made of the text (a number in a
    // NUMERIC column), as later hits will read it.
    if (m_bHistory) m_days.Count(m_regels.CountHit(InsertedRegel(strRule), {}), nDay);
    return;
  }
  if (m_bHistory) m_days.Count(m_regels.CountHit(strRegel, {}), nDay);
  // The first row that the engine delivers is the one counted. MRU is
  // written only when its text changes, as a field-caching edit does.
  if (bSameMru) {
    m_pUpdateCount->BindInt64(1, NextCount(nCount));
    BindKey(*m_pUpdateCount, 2, key);
    m_pUpdateCount->Step();
    m_pUpdateCount->Reset();
  } else {
    m_pUpdate->BindInt64(1, NextCount(nCount));
    m_pUpdate->BindText(2, strDateText);
    BindKey(*m_pUpdate, 3, key);
    m_pUpdate->Step();
    m_pUpdate->Reset();
  }
}

void CHitbook::Impl::WriteCache() {
  // Updates in rowid order walk the table's pages once. New rows follow in
  // the order first seen, which gives them the rowids that hit-by-hit inserts
  // would have given.
  // The rows were loaded in the table's order, which is rowid order: taken
  // in load order they need a sort only where the engine gave another. The
  // texts are bound where the rows hold them: the rows stay unchanged until
  // the statements are destroyed (Clear).
  std::vector<std::pair<std::int64_t, std::size_t>> vecUpdates;
  vecUpdates.reserve(m_rows.Touched().size());
  for (std::size_t nIndex = 0; nIndex < m_rows.Size(); ++nIndex) {
    const Row& row = m_rows[nIndex];
    if (row.bTouched && !row.bNew) vecUpdates.emplace_back(row.nRowId, nIndex);
  }
  if (!std::is_sorted(vecUpdates.begin(), vecUpdates.end())) {
    std::sort(vecUpdates.begin(), vecUpdates.end());
  }
  // Where a good part of the table was counted, one statement that walks it
  // costs less than a statement a row.
  if (vecUpdates.size() >= 1024 && vecUpdates.size() * 8 >= m_nTableRows) {
    UpdateInOnePass(vecUpdates);
  } else {
    for (const auto& [nRowId, nIndex] : vecUpdates) {
      const Row& row = m_rows[nIndex];
      m_pUpdate->BindInt64(1, row.nCount);
      m_pUpdate->BindTextInPlace(2, m_rows.Mru(row));
      m_pUpdate->BindInt64(3, nRowId);
      m_pUpdate->Step();
      m_pUpdate->Reset();
    }
  }
  for (const std::size_t nIndex : m_rows.Touched()) {
    const Row& row = m_rows[nIndex];
    if (!row.bNew) continue;
    m_pInsert->BindInt64(1, row.nCount);
    m_pInsert->BindTextInPlace(2, m_rows.Key(row));
    m_pInsert->BindTextInPlace(3, m_rows.Mru(row));
    m_pInsert->Step();
    m_pInsert->Reset();
  }
}

void CHitbook::Impl::UpdateInOnePass(
    const std::vector<std::pair<std::int64_t, std::size_t>>& vecUpdates) {
  // zelbrun_counted(rowid, 0) is the counted row's Count, (rowid, 1) its MRU,
  // NULL for a row not counted. The walk asks in rowid order, so the next
  // row's place is tried first.
  std::size_t nAt = 0;
  const auto find = [&](std::int64_t nRowId) -> const Row* {
    if (nAt < vecUpdates.size() && vecUpdates[nAt].first == nRowId)
      return &m_rows[vecUpdates[nAt].second];
    if (nAt + 1 < vecUpdates.size() && vecUpdates[nAt + 1].first == nRowId) {
      ++nAt;
    } else {
      nAt = static_cast<std::size_t>(
          std::lower_bound(vecUpdates.begin(), vecUpdates.end(),
                           std::pair<std::int64_t, std::size_t>(nRowId, 0)) -
          vecUpdates.begin());
      if (nAt == vecUpdates.size() || vecUpdates[nAt].first != nRowId) return nullptr;
    }
    return &m_rows[vecUpdates[nAt].second];
  };
  const CSqliteFunction counted(m_db, "zelbrun_counted",
                                [&](std::int64_t nRowId, std::int64_t nColumn) {
                                  SSqliteFunctionValue value;
                                  if (const Row* pRow = find(nRowId)) {
                                    if (nColumn == 0) {
                                      value.type = SqliteColumnType::Integer;
                                      value.nInteger = pRow->nCount;
                                    } else {
                                      value.type = SqliteColumnType::Text;
                                      value.strText = m_rows.Mru(*pRow);
                                    }
                                  }
                                  return value;
                                });
  m_db.Execute(
      "UPDATE Hitbook SET Count = zelbrun_counted(rowid, 0), MRU = zelbrun_counted(rowid, 1) "
      "WHERE zelbrun_counted(rowid, 0) IS NOT NULL");
}

// The Count that nHits hits leave on a row whose Count read nOld: one more per
// hit, stopping at the largest integer. Where Count does not keep every
// integer (REAL affinity), each hit's value goes through the column as the
// hit's own statement would have stored it.
std::int64_t CHitbook::Impl::FinalCount(std::int64_t nOld, std::int64_t nHits) {
  constexpr std::int64_t nMax = std::numeric_limits<std::int64_t>::max();
  const std::int64_t nSum = nOld > nMax - nHits ? nMax : nOld + nHits;
  if (m_bCountExact || (nOld > -kExactInDouble && nSum < kExactInDouble)) return nSum;
  std::int64_t nCount = nOld;
  for (std::int64_t i = 0; i < nHits; ++i) {
    const std::int64_t nNext = StoredCount(NextCount(nCount));
    if (nNext == nCount) break;  // stuck: every further hit stores the same
    nCount = nNext;
  }
  return nCount;
}

// True when Regel converts no text (TEXT or no affinity) and WriteByText can
// find the rows of texts by their bytes: in a UTF-8 database, or with BINARY,
// which compares the bytes of the database's encoding.
bool CHitbook::Impl::TextsCompareAsStored() const {
  return (m_strRegelType == "TEXT" || m_strRegelType.empty()) &&
         (m_strEncoding == "UTF-8" || AsciiUpper(m_table.strCollation) == "BINARY");
}

// Reads the key of the row that statement stands on (its first columns) into rule.
void CHitbook::Impl::ReadKey(const CSqliteStatement& statement, SRule& rule) {
  if (!m_table.bWithoutRowid) {
    rule.nRowId = statement.GetInt64(0);
    return;
  }
  rule.nKey = m_keys.Read(statement, static_cast<int>(m_table.vecKey.size()));
}

// Where Regel converts no text (TEXT or no affinity), a text equals only
// rows whose Regel is a text, and it equals every row whose Regel has the
// same bytes in the database's encoding (a collation finds equal what is
// the same). So one pass over the table in its own order finds, for each
// distinct text of a row, the first row that holds it; the engine is asked
// only which of those texts and the counted ones are equal. With BINARY none
// but the same bytes are: then it is not asked at all. Equal texts are one
// rule, named and counted by its first text, on the first row of any of
// them. In a UTF-8 database a text is stored as it is; otherwise (BINARY
// only) the engine converts each counted text, as it converts the lookup's
// parameter, and the rows are read unconverted.
void CHitbook::Impl::WriteByText() {
  const std::size_t nTexts = m_rows.Size();
  const bool bUtf8 = m_strEncoding == "UTF-8";
  const bool bBinary = AsciiUpper(m_table.strCollation) == "BINARY";
  std::vector<std::size_t> vecFirst(nTexts);  // the first text of each text's rule
  for (std::size_t i = 0; i < nTexts; ++i) vecFirst[i] = i;
  std::vector<bool> vecMerged(nTexts);  // a first text that took another's hits
  // Counts the hits of text nText on text nFirst (of the same rule, seen
  // earlier), with the later hit's date as MRU.
  auto merge = [&](std::size_t nFirst, std::size_t nText) {
    vecFirst[nText] = nFirst;
    vecMerged[nFirst] = true;
    Row& first = m_rows[nFirst];
    const Row& text = m_rows[nText];
    first.nCount += std::min(text.nCount, std::numeric_limits<std::int64_t>::max() - first.nCount);
    if (m_vecLastHit[nText] > m_vecLastHit[nFirst]) {
      m_vecLastHit[nFirst] = m_vecLastHit[nText];
      const std::string strMru(m_rows.Mru(text));
      m_rows.SetMru(first, strMru);
    }
  };
  std::unique_ptr<CTextIndex> pConverted;  // not UTF-8: counted texts by their bytes there
  if (!bUtf8) {
    pConverted = std::make_unique<CTextIndex>(nTexts);
    // Many texts per statement: a statement's run costs more than a conversion.
    constexpr std::size_t nBatch = 64;
    std::string strSql = "SELECT CAST(?1 AS BLOB)";
    for (std::size_t k = 2; k <= nBatch; ++k) {
      strSql += ", CAST(?" + std::to_string(k) + " AS BLOB)";
    }
    CSqliteStatement convert(m_db, strSql);
    for (std::size_t nStart = 0; nStart < nTexts; nStart += nBatch) {
      const std::size_t nCount = std::min(nBatch, nTexts - nStart);
      for (std::size_t k = 0; k < nBatch; ++k) {
        // A short last batch repeats its first text.
        convert.BindText(static_cast<int>(k) + 1,
                         m_rows.Key(m_rows[nStart + (k < nCount ? k : 0)]));
      }
      if (!convert.Step()) throw CSqliteException(1, "the engine converted no text");
      for (std::size_t k = 0; k < nCount; ++k) {
        const std::size_t i = nStart + k;
        const std::size_t nFirst =
            pConverted->Add(i, convert.GetValue(static_cast<int>(k)).strBytes);
        if (nFirst != i) merge(nFirst, i);
      }
      convert.Reset();
    }
  }
  // The first row of each distinct text, in table order. Texts that no hit
  // counted are kept too where the engine compares: such a row may be the
  // first of texts equal to a counted one.
  struct SRowText {
    SUpdate update;
    std::size_t nText;  // below nTexts: a counted text; above: an other text
    std::int64_t nOldCount;
  };
  std::vector<SRowText> vecRowTexts;
  vecRowTexts.reserve(nTexts);
  std::vector<bool> vecSeen(nTexts);
  std::unique_ptr<CTextIndex> pOthers;
  if (!bBinary) pOthers = std::make_unique<CTextIndex>(1024);
  std::size_t nOthers = 0;
  const std::string strRegel = QuotedSqlName(m_table.strRegel);
  const int nKeys = static_cast<int>(m_table.vecKey.size());
  CSqliteStatement scan(m_db, "SELECT " + KeyList("") + ", Count, " +
                                  (bUtf8 ? strRegel : "CAST(" + strRegel + " AS BLOB)") +
                                  " FROM main.Hitbook NOT INDEXED WHERE typeof(" + strRegel +
                                  ") = 'text'");
  while (scan.Step()) {
    std::size_t nText = CRuleTable::npos;
    if (bUtf8) {
      const std::string_view strBytes = scan.GetText(nKeys + 1);
      nText = m_rows.Find(strBytes, CRuleTable::Hash(strBytes));
      if (nText == CRuleTable::npos && pOthers) {
        if (pOthers->Add(nOthers, strBytes) != nOthers) continue;  // not the first row of it
        nText = nTexts + nOthers++;
      }
    } else {
      nText = pConverted->Find(scan.GetValue(nKeys + 1).strBytes);
    }
    if (nText == CRuleTable::npos) continue;
    if (nText < nTexts) {
      if (vecSeen[nText]) continue;
      vecSeen[nText] = true;
    }
    // A counted text's row is hot now: what its update writes is read here,
    // and read again below only where the engine merges texts.
    SRowText rowText{{0, 0, 0, 0, {}}, nText, scan.GetInt64(nKeys)};
    if (nText < nTexts) {
      const Row& row = m_rows[nText];
      rowText.update.nCount = FinalCount(rowText.nOldCount, row.nCount);
      rowText.update.strMru = m_rows.Mru(row);
    }
    if (m_table.bWithoutRowid) {
      rowText.update.nKey = m_keys.Read(scan, nKeys);
    } else {
      rowText.update.nRowId = scan.GetInt64(0);
    }
    vecRowTexts.push_back(rowText);
  }
  std::vector<std::size_t> vecOtherFirst(nOthers, CRuleTable::npos);
  if (!bBinary && nTexts + nOthers > 1) {
    // The engine groups the texts, counted and of rows, that its collation
    // finds equal; only groups of more than one are read. The temp table is
    // keyed in the collation's order, so that grouping reads the key in
    // order, and filled in byte order, which for most texts is that order
    // too, so that most inserts append.
    m_db.Execute("CREATE TEMP TABLE zelbrun_rules (rule " + m_strRegelType + " COLLATE " +
                 QuotedSqlName(m_table.strCollation) +
                 ", id INTEGER, PRIMARY KEY (rule, id)) WITHOUT ROWID");
    auto textOf = [&](std::size_t nId) {
      return nId < nTexts ? m_rows.Key(m_rows[nId]) : pOthers->Bytes(nId - nTexts);
    };
    const std::size_t nAll = nTexts + nOthers;
    std::vector<std::pair<std::string_view, std::size_t>> vecOrder(nAll);
    for (std::size_t nId = 0; nId < nAll; ++nId) vecOrder[nId] = {textOf(nId), nId};
    std::sort(vecOrder.begin(), vecOrder.end());
    constexpr std::size_t nBatch = 100;
    std::string strSql = "INSERT INTO temp.zelbrun_rules (rule, id) VALUES (?, ?)";
    for (std::size_t k = 1; k < nBatch; ++k) strSql += ", (?, ?)";
    CSqliteStatement insertBatch(m_db, strSql);
    CSqliteStatement insertOne(m_db, "INSERT INTO temp.zelbrun_rules (rule, id) VALUES (?, ?)");
    std::size_t nAt = 0;
    for (; nAt + nBatch <= nAll; nAt += nBatch) {
      for (std::size_t k = 0; k < nBatch; ++k) {
        insertBatch.BindText(static_cast<int>(2 * k + 1), vecOrder[nAt + k].first);
        insertBatch.BindInt64(static_cast<int>(2 * k + 2),
                              static_cast<std::int64_t>(vecOrder[nAt + k].second));
      }
      insertBatch.Step();
      insertBatch.Reset();
    }
    for (; nAt < nAll; ++nAt) {
      insertOne.BindText(1, vecOrder[nAt].first);
      insertOne.BindInt64(2, static_cast<std::int64_t>(vecOrder[nAt].second));
      insertOne.Step();
      insertOne.Reset();
    }
    CSqliteStatement groups(m_db,
                            "SELECT group_concat(id) FROM temp.zelbrun_rules GROUP BY rule "
                            "HAVING count(*) > 1");
    std::vector<std::size_t> vecIds;
    while (groups.Step()) {
      vecIds.clear();
      const std::string_view strIds = groups.GetText(0);
      std::size_t nValue = 0;
      for (const char c : strIds) {
        if (c == ',') {
          vecIds.push_back(nValue);
          nValue = 0;
        } else {
          nValue = nValue * 10 + static_cast<std::size_t>(c - '0');
        }
      }
      vecIds.push_back(nValue);
      const std::size_t nFirst = *std::min_element(vecIds.begin(), vecIds.end());
      if (nFirst >= nTexts) continue;  // no counted text among them
      for (const std::size_t nMember : vecIds) {
        if (nMember >= nTexts) {
          vecOtherFirst[nMember - nTexts] = nFirst;
        } else if (nMember != nFirst) {
          merge(nFirst, nMember);
        }
      }
    }
  }
  // Each rule counts on the first row of any of its texts.
  std::vector<bool> vecHasRow(nTexts);
  std::vector<std::string_view> vecRuleRegel(m_bHistory ? nTexts : 0);  // the Regel of each rule
  for (SRowText& rowText : vecRowTexts) {
    const std::size_t nText = rowText.nText;
    const std::size_t nFirst = nText < nTexts ? vecFirst[nText] : vecOtherFirst[nText - nTexts];
    if (nFirst == CRuleTable::npos || vecHasRow[nFirst]) continue;
    vecHasRow[nFirst] = true;
    if (m_bHistory) {
      vecRuleRegel[nFirst] =
          nText < nTexts ? m_rows.Key(m_rows[nText]) : pOthers->Bytes(nText - nTexts);
    }
    SUpdate& update = rowText.update;
    if (nFirst != nText || vecMerged[nFirst]) {
      const Row& row = m_rows[nFirst];
      update.nCount = FinalCount(rowText.nOldCount, row.nCount);
      update.strMru = m_rows.Mru(row);
    }
    WriteUpdate(update);
  }
  for (std::size_t i = 0; i < nTexts; ++i) {
    if (vecHasRow[i] || vecFirst[i] != i) continue;
    const Row& row = m_rows[i];
    m_pInsert->BindInt64(1, FinalCount(0, row.nCount));
    m_pInsert->BindText(2, m_rows.Key(row));
    m_pInsert->BindText(3, m_rows.Mru(row));
    m_pInsert->Step();
    m_pInsert->Reset();
    if (m_bHistory) vecRuleRegel[i] = m_rows.Key(row);
  }
  if (m_bHistory) {
    m_vecRegelOfRow.resize(nTexts);
    for (std::size_t i = 0; i < nTexts; ++i) m_vecRegelOfRow[i] = vecRuleRegel[vecFirst[i]];
  }
}

// Elsewhere the engine decides, with Regel's own affinity and collation, which
// texts are one rule and which row each rule counts on, the row its lookup
// would deliver first.
void CHitbook::Impl::ResolveByEngine(std::vector<std::size_t>& vecRule,
                                     std::vector<SRule>& vecRules) {
  const std::size_t nTexts = m_rows.Size();
  m_db.Execute("CREATE TEMP TABLE zelbrun_rules (rule " + m_strRegelType + " COLLATE " +
               QuotedSqlName(m_table.strCollation) + ")");
  {
    CSqliteStatement insert(m_db, "INSERT INTO temp.zelbrun_rules (rowid, rule) VALUES (?, ?)");
    for (std::size_t i = 0; i < nTexts; ++i) {
      insert.BindInt64(1, static_cast<std::int64_t>(i) + 1);
      insert.BindText(2, m_rows.Key(m_rows[i]));
      insert.Step();
      insert.Reset();
    }
  }
  m_db.Execute("CREATE INDEX temp.zelbrun_rules_rule ON zelbrun_rules (rule)");
  constexpr std::size_t npos = CRuleTable::npos;
  const int nKeys = static_cast<int>(m_table.vecKey.size());
  const bool bRowId = !m_table.bWithoutRowid;
  // True when statement stands on the row of rule.
  auto sameRow = [this, nKeys, bRowId](const CSqliteStatement& statement, const SRule& rule) {
    return bRowId ? statement.GetInt64(0) == rule.nRowId : m_keys.Same(statement, rule.nKey, nKeys);
  };
  if (m_table.access == EHitbookAccess::Search && !m_table.bOneMatch) {
    // The lookup seeks an index whose order is its own: ask it once per text.
    // Texts whose first row is the same are one rule.
    std::unordered_map<std::string, std::size_t> mapByRow;
    for (std::size_t i = 0; i < nTexts; ++i) {
      CSqliteStatement& select = *m_pSelect;
      select.BindText(1, m_rows.Key(m_rows[i]));
      if (select.Step()) {
        SRule found;
        ReadKey(select, found);
        const std::string strRow =
            bRowId ? std::to_string(found.nRowId) : m_keys.Identity(found.nKey, nKeys);
        const auto inserted = mapByRow.emplace(strRow, i);
        vecRule[i] = inserted.first->second;
        if (inserted.second) {
          found.bFound = true;
          found.nOldCount = select.GetInt64(nKeys);
          if (m_bHistory) found.strRegel = select.GetText(nKeys + 1);
          vecRules[i] = found;
        }
      }
      select.Reset();
    }
  } else {
    // The lookup scans the table in its own order (rowid or primary key), or
    // finds one row at most: one pass in that order over all rows, each
    // joined to the texts equal to its Regel, gives every text its first row.
    // The texts that first meet the same row are one rule.
    CSqliteStatement join(m_db, "SELECT " + KeyList("h.") + ", h.Count, r.rowid, h." +
                                    QuotedSqlName(m_table.strRegel) +
                                    " FROM main.Hitbook AS h NOT INDEXED"
                                    " CROSS JOIN temp.zelbrun_rules AS r ON h." +
                                    QuotedSqlName(m_table.strRegel) + " = r.rule");
    std::size_t nOwner = npos;  // the first text that met the row the join stands on
    std::size_t nRows = 0;      // rows met so far
    while (join.Step()) {
      const std::size_t nText = static_cast<std::size_t>(join.GetInt64(nKeys + 1) - 1);
      if (nOwner != npos && !sameRow(join, vecRules[nOwner])) nOwner = npos;
      if (vecRule[nText] != npos) continue;  // an earlier row was its first
      if (nOwner == npos) {
        nOwner = nText;
        SRule& rule = vecRules[nText];
        rule.bFound = true;
        rule.nOrder = ++nRows;
        ReadKey(join, rule);
        rule.nOldCount = join.GetInt64(nKeys);
        if (m_bHistory) rule.strRegel = join.GetText(nKeys + 2);
      }
      vecRule[nText] = nOwner;
    }
  }
  // A text that meets no row is a new rule, unless it equals a new text
  // seen before: then the hit-by-hit insert of that one would have met it.
  CSqliteStatement first(m_db, "SELECT min(rowid) FROM temp.zelbrun_rules WHERE rule = ?");
  for (std::size_t i = 0; i < nTexts; ++i) {
    if (vecRule[i] != npos) continue;
    first.BindText(1, m_rows.Key(m_rows[i]));
    vecRule[i] = i;
    if (first.Step() && first.GetColumnType(0) != CSqliteStatement::ColumnType::Null) {
      vecRule[i] = static_cast<std::size_t>(first.GetInt64(0) - 1);
    }
    first.Reset();
  }
}

// Writes one row's update, by rowid or primary key.
void CHitbook::Impl::WriteUpdate(const SUpdate& update) {
  m_pUpdate->BindInt64(1, update.nCount);
  m_pUpdate->BindText(2, update.strMru);
  if (m_table.bWithoutRowid) {
    m_keys.Bind(*m_pUpdate, 3, update.nKey, static_cast<int>(m_table.vecKey.size()));
  } else {
    m_pUpdate->BindInt64(3, update.nRowId);
  }
  m_pUpdate->Step();
  m_pUpdate->Reset();
}

// Resolved mode: the hits were counted by their exact bytes. Now each text
// is given its rule and the row the rule counts on, and the rows are written:
// updates first, in the table's order where known (which walks the pages
// once), then the new rules in the order first seen, as hit-by-hit inserts
// would have added them.
void CHitbook::Impl::WriteResolved() {
  const std::size_t nTexts = m_rows.Size();
  if (nTexts == 0) return;
  // A lookup that seeks an index of its own order needs the engine's answer
  // per text; a table scan or a unique key gives the first row in table order.
  const bool bTableOrder = m_table.access != EHitbookAccess::Search || m_table.bOneMatch;
  if (bTableOrder && TextsCompareAsStored()) {
    WriteByText();
    return;
  }
  // Each text's rule, named by the first text seen of it; npos: not known yet.
  std::vector<std::size_t> vecRule(nTexts, CRuleTable::npos);
  std::vector<SRule> vecRules(nTexts);
  ResolveByEngine(vecRule, vecRules);
  for (std::size_t i = 0; i < nTexts; ++i) {
    SRule& rule = vecRules[vecRule[i]];
    rule.nHits += m_rows[i].nCount;
    if (m_vecLastHit[i] > rule.nLastHit) {
      rule.nLastHit = m_vecLastHit[i];
      rule.nLastText = i;
    }
  }
  // What an update writes is gathered in text order and sorted into the
  // table's, so that memory is read in order.
  std::vector<SUpdate> vecUpdates;
  for (std::size_t i = 0; i < nTexts; ++i) {
    const SRule& rule = vecRules[i];
    if (vecRule[i] != i || !rule.bFound) continue;
    vecUpdates.push_back({rule.nRowId, rule.nOrder, rule.nKey,
                          FinalCount(rule.nOldCount, rule.nHits),
                          m_rows.Mru(m_rows[rule.nLastText])});
  }
  std::sort(vecUpdates.begin(), vecUpdates.end(), [](const SUpdate& a, const SUpdate& b) {
    return a.nRowId != b.nRowId ? a.nRowId < b.nRowId : a.nOrder < b.nOrder;
  });
  for (const SUpdate& update : vecUpdates) WriteUpdate(update);
  for (std::size_t i = 0; i < nTexts; ++i) {
    const SRule& rule = vecRules[i];
    if (vecRule[i] != i || rule.bFound) continue;
    m_pInsert->BindInt64(1, FinalCount(0, rule.nHits));
    m_pInsert->BindText(2, m_rows.Key(m_rows[i]));
    m_pInsert->BindText(3, m_rows.Mru(m_rows[rule.nLastText]));
    m_pInsert->Step();
    m_pInsert->Reset();
  }
  // The Regel of each text's row; a new rule's is what the engine made of
  // its first text (a number in a NUMERIC column).
  if (m_bHistory) {
    for (std::size_t i = 0; i < nTexts; ++i) {
      if (vecRule[i] == i && !vecRules[i].bFound) {
        vecRules[i].strRegel = InsertedRegel(m_rows.Key(m_rows[i]));
      }
    }
    m_vecRegelOfRow.resize(nTexts);
    for (std::size_t i = 0; i < nTexts; ++i) m_vecRegelOfRow[i] = vecRules[vecRule[i]].strRegel;
  }
}

// Adds the hits per Regel and day to HitbookDay, in the order of its key,
// many rows per statement; a (Regel, Day) that is there gets the hits added,
// stopping at the largest integer.
void CHitbook::Impl::WriteDays() {
  std::vector<std::string_view> vecRegelOfRow;
  if (m_mode == Mode::RowByRow) {
    vecRegelOfRow.resize(m_regels.Size());
    for (std::size_t i = 0; i < m_regels.Size(); ++i) vecRegelOfRow[i] = m_regels.Key(m_regels[i]);
  } else if (m_mode == Mode::Plain) {
    vecRegelOfRow.resize(m_rows.Size());
    for (std::size_t i = 0; i < m_rows.Size(); ++i) vecRegelOfRow[i] = m_rows.Key(m_rows[i]);
  } else {
    vecRegelOfRow.assign(m_vecRegelOfRow.begin(), m_vecRegelOfRow.end());
  }
  const std::vector<SDayTotal> vecTotals = SumDayHits(m_days, vecRegelOfRow);
  constexpr std::string_view kUpsert =
      " ON CONFLICT (Regel, Day) DO UPDATE SET Hits = CASE WHEN Hits > "
      "9223372036854775807 - excluded.Hits THEN 9223372036854775807 "
      "ELSE Hits + excluded.Hits END";
  // The texts are bound in place: the Regel texts and day texts outlive the
  // statements.
  CDayTexts dayTexts;
  constexpr std::size_t nBatch = 100;
  std::string strSql = "INSERT INTO main.HitbookDay (Regel, Day, Hits) VALUES (?, ?, ?)";
  std::string strBatchSql = strSql;
  for (std::size_t k = 1; k < nBatch; ++k) strBatchSql += ", (?, ?, ?)";
  CSqliteStatement insertBatch(m_db, strBatchSql + std::string(kUpsert));
  CSqliteStatement insertOne(m_db, strSql + std::string(kUpsert));
  auto bind = [&dayTexts](CSqliteStatement& statement, int nFirst, const SDayTotal& total) {
    statement.BindTextInPlace(nFirst, total.strRegel);
    statement.BindTextInPlace(nFirst + 1, dayTexts(total.nDay));
    statement.BindInt64(nFirst + 2, total.nHits);
  };
  std::size_t nAt = 0;
  for (; nAt + nBatch <= vecTotals.size(); nAt += nBatch) {
    for (std::size_t k = 0; k < nBatch; ++k) {
      bind(insertBatch, static_cast<int>(3 * k + 1), vecTotals[nAt + k]);
    }
    insertBatch.Step();
    insertBatch.Reset();
  }
  for (; nAt < vecTotals.size(); ++nAt) {
    bind(insertOne, 1, vecTotals[nAt]);
    insertOne.Step();
    insertOne.Reset();
  }
}

// Writes what the cache holds and drops the import's temp objects.
void CHitbook::Impl::Finish() {
  if (m_mode != Mode::RowByRow) CountQueued();
  if (m_mode == Mode::Plain) WriteCache();
  if (m_mode == Mode::Resolved) WriteResolved();
  if (m_bHistory) WriteDays();
  if (m_strategy != Strategy::PerHit) {
    m_pMirrorSelect.reset();
    m_pMirrorRow.reset();
    m_pMirrorDrop.reset();
    m_db.Execute(std::string(kDropTemp));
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
  m_mode = Mode::RowByRow;
  m_bMirror = false;
  m_pSelect.reset();
  m_pUpdate.reset();
  m_pUpdateCount.reset();
  m_pInsert.reset();
  m_pMirrorSelect.reset();
  m_pMirrorRow.reset();
  m_pMirrorDrop.reset();
  // Give the memory back: the next import loads the table afresh.
  m_rows.Clear();
  m_bHistory = false;
  m_days.Clear();
  m_regels.Clear();
  std::vector<std::string>().swap(m_vecRegelOfRow);
  m_keys = CKeyStore();
  std::vector<std::uint64_t>().swap(m_vecLastHit);
  m_nHits = 0;
}

CHitbook::CHitbook(CSqliteDatabase& db, const CCodePage& codePage, Strategy strategy)
    : m_pImpl(std::make_unique<Impl>(db, codePage, strategy)) {}

CHitbook::~CHitbook() { m_pImpl->RollBack(); }

void CHitbook::CountHit(std::string& strRule, const std::string& strDateText, std::int32_t nDay) {
  NormaliseRuleText(strRule, m_pImpl->m_codePage);
  try {
    if (!m_pImpl->m_bActive) m_pImpl->Begin();
    if (m_pImpl->m_mode == Impl::Mode::RowByRow) {
      m_pImpl->CountPerHit(strRule, strDateText, nDay);
    } else {
      m_pImpl->CountCached(strRule, strDateText, nDay);
    }
  } catch (...) {
    m_pImpl->RollBack();
    throw;
  }
}

void CHitbook::CountHits(std::string& strRule, std::int64_t nHits, const std::string& strDateText,
                         std::int32_t nDay) {
  NormaliseRuleText(strRule, m_pImpl->m_codePage);
  try {
    if (!m_pImpl->m_bActive) m_pImpl->Begin();
    if (m_pImpl->m_mode == Impl::Mode::RowByRow) {
      for (std::int64_t i = 0; i < nHits; ++i) m_pImpl->CountPerHit(strRule, strDateText, nDay);
    } else {
      m_pImpl->CountCachedHits(strRule, nHits, strDateText, nDay);
    }
  } catch (...) {
    m_pImpl->RollBack();
    throw;
  }
}

void CHitbook::NoteGrouping(std::function<void(EGrouping, std::uint64_t)> fnKnown) {
  m_pImpl->m_fnGroupingKnown = std::move(fnKnown);
}

CHitbook::EGrouping CHitbook::Grouping() const { return m_pImpl->Grouping(); }

CHitbook::EGrouping CHitbook::Impl::Grouping() const {
  if (!m_bActive || m_mode != Mode::Plain) return EGrouping::None;
  return m_bHistory ? EGrouping::ByDay : EGrouping::ByRule;
}

std::int32_t LastCommitNumber(CSqliteDatabase& db) {
  CSqliteStatement version(db, "PRAGMA user_version");
  return version.Step() ? static_cast<std::int32_t>(version.GetInt64(0)) : 0;
}

std::int32_t CHitbook::PrepareCommit() {
  if (!m_pImpl->m_bActive) return 0;
  std::int32_t nNumber = 0;
  try {
    if (!m_pImpl->m_bPrepared) m_pImpl->Finish();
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
    if (!m_pImpl->m_bPrepared) m_pImpl->Finish();
    m_pImpl->m_db.Execute("COMMIT");
  } catch (...) {
    m_pImpl->RollBack();
    throw;
  }
  m_pImpl->Clear();
}

bool CHitbook::UsesCache() const { return m_pImpl->m_mode != Impl::Mode::RowByRow; }
