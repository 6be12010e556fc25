#include "store/sqlite/HitbookShape.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "platform/AsciiCase.h"

namespace {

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

std::string Lower(std::string_view str) {
  std::string strLower(str);
  for (char& c : strLower) c = AsciiLower(c);
  return strLower;
}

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

}  // namespace

std::string QuotedSqlName(std::string_view strName) {
  std::string strQuoted = "\"";
  for (const char c : strName) {
    strQuoted += c;
    if (c == '"') strQuoted += '"';
  }
  return strQuoted + '"';
}

// True when the table is as plain as res/hitbook.sql makes it: Regel is
// declared TEXT, so a bound text compares byte for byte; the definition holds
// nothing but column names and types (no constraint, default, collation or
// table option: it equals the one rebuilt from the engine's column list); and
// nothing else acts on the table. Then the table can be loaded whole and its
// rows found by their bytes.
bool TableIsPlain(CSqliteDatabase& db) {
  CSqliteStatement schema(db, kSelectSchema);
  if (!schema.Step() || schema.GetInt64(0) != 0 ||
      schema.GetColumnType(1) != CSqliteStatement::ColumnType::Text) {
    return false;
  }
  const std::string strStored = CompactSql(schema.GetText(1));
  std::string strPlain = "CREATE TABLE Hitbook (";
  bool bRegelText = false;
  bool bRowidFree = true;
  CSqliteStatement columns(db, kSelectColumns);
  for (bool bFirst = true; columns.Step(); bFirst = false) {
    const std::string_view strName = columns.GetText(0);
    const std::string_view strType = columns.GetText(1);
    if (!bFirst) strPlain += ", ";
    (strPlain += strName) += ' ';
    strPlain += strType;
    if (AsciiUpper(strName) == "REGEL") bRegelText = AsciiUpper(strType) == "TEXT";
    if (AsciiUpper(strName) == "ROWID") bRowidFree = false;
  }
  return bRegelText && bRowidFree && CompactSql(strPlain + ")") == strStored;
}

// Fills table from the engine's own description of Hitbook and from its plan
// for the lookup, which decides the order of matching rows.
void InspectTable(CSqliteDatabase& db, SHitbookShape& table) {
  {
    CSqliteStatement temp(
        db, "SELECT count(*) FROM sqlite_temp_master WHERE tbl_name = 'Hitbook' COLLATE NOCASE");
    // A temp object of that name (only this connection could have made one)
    // shadows or watches the table: leave everything to the engine.
    if (temp.Step() && temp.GetInt64(0) != 0) table.bPerWrite = table.bTempObjects = true;
  }
  {
    CSqliteStatement list(db,
                          "SELECT type, wr FROM pragma_table_list WHERE schema = 'main' AND name = "
                          "'Hitbook' COLLATE NOCASE");
    if (!list.Step() || list.GetText(0) != "table") return;
    table.bTable = true;
    table.bWithoutRowid = list.GetInt64(1) != 0;
  }
  // Columns: generated ones, and Count or MRU in the primary key, change with
  // what a hit writes.
  std::vector<std::string> vecNames;
  std::vector<std::string> vecMoving;  // lower-case names of columns a write changes
  std::vector<std::pair<std::int64_t, std::string>> vecPk;
  {
    CSqliteStatement columns(db,
                             "SELECT name, hidden, pk FROM pragma_table_xinfo('Hitbook', 'main')");
    while (columns.Step()) {
      const std::string strName(columns.GetText(0));
      const std::string strLower = Lower(strName);
      vecNames.push_back(strLower);
      const std::int64_t nHidden = columns.GetInt64(1);
      const std::int64_t nPk = columns.GetInt64(2);
      const bool bWritten = strLower == "count" || strLower == "mru";
      if (strLower == "regel") table.strRegel = strName;
      if (bWritten || nHidden == 2 || nHidden == 3) vecMoving.push_back(strLower);
      if (nHidden == 2 || nHidden == 3 || (bWritten && nPk > 0)) table.bPerWrite = true;
      if (nPk > 0) vecPk.emplace_back(nPk, strName);
    }
  }
  table.vecKey.clear();
  if (table.bWithoutRowid) {
    std::sort(vecPk.begin(), vecPk.end());
    for (const auto& pk : vecPk) table.vecKey.push_back(QuotedSqlName(pk.second));
  } else {
    // The rowid under a name that no column takes.
    table.vecKey.push_back("rowid");
    for (const char* pszAlias : {"rowid", "_rowid_", "oid"}) {
      if (std::find(vecNames.begin(), vecNames.end(), pszAlias) == vecNames.end()) {
        table.vecKey.back() = pszAlias;
        break;
      }
    }
  }
  {
    // CHECK constraints see every intermediate value; ON CONFLICT clauses
    // decide per statement. The words are looked for anywhere in the
    // definition, which at worst counts a table row by row that need not be.
    CSqliteStatement sql(db,
                         "SELECT sql FROM main.sqlite_master WHERE type = 'table' AND name = "
                         "'Hitbook' COLLATE NOCASE");
    if (sql.Step()) {
      const std::string strSql = Lower(sql.GetText(0));
      if (strSql.find("check") != std::string::npos ||
          strSql.find("conflict") != std::string::npos) {
        table.bPerWrite = true;
      }
    }
  }
  {
    CSqliteStatement triggers(db,
                              "SELECT count(*) FROM main.sqlite_master WHERE type = 'trigger' AND "
                              "tbl_name = 'Hitbook' COLLATE NOCASE");
    if (triggers.Step() && triggers.GetInt64(0) != 0) table.bPerWrite = true;
    CSqliteStatement foreignKeys(db, "PRAGMA foreign_keys");
    if (foreignKeys.Step() && foreignKeys.GetInt64(0) != 0) table.bPerWrite = true;
  }
  // Indexes: whether their order moves with a write (a key part that is Count,
  // MRU, a generated column or an expression). A unique one that moves, or a
  // partial one, can refuse an intermediate value that the final one passes.
  struct SIndex {
    std::string strName;
    bool bMoves = false;
    bool bPk = false;
    bool bUnique = false;
    int nParts = 0;
  };
  std::vector<SIndex> vecIndexes;
  {
    CSqliteStatement list(db,
                          "SELECT name, \"unique\", partial, origin FROM "
                          "pragma_index_list('Hitbook', 'main')");
    while (list.Step()) {
      SIndex index;
      index.strName = list.GetText(0);
      const bool bUnique = list.GetInt64(1) != 0;
      const bool bPartial = list.GetInt64(2) != 0;
      index.bPk = list.GetText(3) == "pk";
      index.bUnique = bUnique;
      CSqliteStatement parts(db, "SELECT cid, name FROM pragma_index_xinfo(?, 'main') WHERE key");
      parts.BindText(1, index.strName);
      while (parts.Step()) {
        ++index.nParts;
        const std::string strPart = Lower(parts.GetText(1));
        if (parts.GetInt64(0) == -2 ||
            std::find(vecMoving.begin(), vecMoving.end(), strPart) != vecMoving.end()) {
          index.bMoves = true;
        }
      }
      if (bUnique && (index.bMoves || bPartial)) table.bPerWrite = true;
      vecIndexes.push_back(index);
    }
  }
  auto findIndex = [&vecIndexes](auto predicate) -> const SIndex* {
    const auto it = std::find_if(vecIndexes.begin(), vecIndexes.end(), predicate);
    return it == vecIndexes.end() ? nullptr : &*it;
  };
  // The lookup's plan: a single step that scans or searches Hitbook.
  std::string strKeys;
  for (const std::string& strKey : table.vecKey) strKeys += strKey + ", ";
  CSqliteStatement plan(db, "EXPLAIN QUERY PLAN SELECT " + strKeys +
                                "Count, Regel, MRU FROM Hitbook WHERE Regel = ?");
  std::vector<std::string> vecSteps;
  while (plan.Step()) vecSteps.emplace_back(plan.GetText(3));
  if (vecSteps.size() != 1) return;
  const std::string& strStep = vecSteps[0];
  const bool bScan = strStep.rfind("SCAN ", 0) == 0;
  if (!bScan && strStep.rfind("SEARCH ", 0) != 0) return;
  const std::size_t nUsing = strStep.find(" USING ");
  const SIndex* pOrder = nullptr;  // the index whose order the lookup follows
  if (nUsing == std::string::npos) {
    if (!bScan) return;
    table.access = EHitbookAccess::TableScan;
    if (table.bWithoutRowid) {
      pOrder = findIndex([](const SIndex& index) { return index.bPk; });
      if (!pOrder) table.access = EHitbookAccess::Other;
    }
  } else {
    const std::string_view strUsing = std::string_view(strStep).substr(nUsing + 7);
    table.access = bScan ? EHitbookAccess::IndexScan : EHitbookAccess::Search;
    for (const std::string_view strKind : {"COVERING INDEX ", "INDEX "}) {
      if (strUsing.rfind(strKind, 0) != 0) continue;
      std::string_view strName = strUsing.substr(strKind.size());
      strName = strName.substr(0, strName.find(" ("));
      pOrder = findIndex([strName](const SIndex& index) { return index.strName == strName; });
      break;
    }
    if (strUsing.rfind("PRIMARY KEY", 0) == 0) {
      pOrder = findIndex([](const SIndex& index) { return index.bPk; });
    }
    // A rowid seek ("INTEGER PRIMARY KEY") finds at most one row.
    const bool bRowidSeek = strUsing.rfind("INTEGER PRIMARY KEY", 0) == 0 && !bScan;
    if (!pOrder && !bRowidSeek) table.access = EHitbookAccess::Other;
  }
  if (pOrder && pOrder->bMoves) table.bOrderMoves = true;
  if (pOrder && table.access == EHitbookAccess::IndexScan) table.strScanned = pOrder->strName;
  // A seek on a unique key of Regel alone (with the lookup's collation, or it
  // could not seek) finds one row at most, whatever the order.
  table.bOneMatch =
      table.access == EHitbookAccess::Search && pOrder && pOrder->bUnique && pOrder->nParts == 1;
  SSqliteColumnInfo info;
  if (db.GetColumnInfo("Hitbook", table.strRegel, info) && !info.collation.empty()) {
    table.strCollation = info.collation;
  }
}
