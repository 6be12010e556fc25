// What SQLite tells about the table Hitbook before an import counts into
// it: whether it is as plain as res/hitbook.sql makes it, and otherwise how a
// row is addressed, how the lookup "WHERE Regel = ?" reaches its rows and
// what acts on each single write. CHitbook picks its way of counting from
// this. Reads only; may throw CSqliteException.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "store/sqlite/SqliteDatabase.h"

// strName as an SQL identifier in double quotes.
std::string QuotedSqlName(std::string_view strName);

// How the lookup "SELECT ... FROM Hitbook WHERE Regel = ?" reaches its rows,
// as the engine plans it. The first row it delivers is the one counted.
enum class EHitbookAccess {
  TableScan,  // every row in the table's own order (rowid or primary key)
  IndexScan,  // every entry of one index, in that index's order
  Search,     // an index or key seek on Regel
  Other,      // anything else (a view, a virtual table, a plan not known here)
};

// What the first hit of an import learns about the table.
struct SHitbookShape {
  bool bTable = false;  // an ordinary table of the main database
  bool bWithoutRowid = false;
  bool bPerWrite = false;     // something acts on each single write
  bool bTempObjects = false;  // a temp object named Hitbook (the name may then mean it)
  bool bOrderMoves = false;   // the lookup's row order depends on Count or MRU
  bool bOneMatch = false;     // the lookup seeks a unique key on Regel alone: one row at most
  std::string strScanned;     // IndexScan: the index that the lookup scans
  EHitbookAccess access = EHitbookAccess::Other;
  std::vector<std::string> vecKey;      // what addresses one row: a rowid name or the primary key
  std::string strRegel = "Regel";       // column names as declared
  std::string strCollation = "BINARY";  // Regel's collating sequence
};

// True when the table is as plain as res/hitbook.sql makes it (see the .cpp):
// it can be loaded whole and its rows found by their bytes.
bool TableIsPlain(CSqliteDatabase& db);

// Fills table from the engine's own description of Hitbook and from its plan
// for the lookup, which decides the order of matching rows.
void InspectTable(CSqliteDatabase& db, SHitbookShape& table);
