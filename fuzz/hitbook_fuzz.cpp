// Fuzzes the hit cache against hit-by-hit statements: the same rows and hits
// go through CHitbook once with the cache and once statement by statement,
// on tables that the cache is taken for: as plain as res/hitbook.sql makes
// them, and ones whose texts the engine compares otherwise (collations,
// numeric or no affinity, UTF-16). Any difference in the resulting table is a
// finding.
//
// Input: byte 0 picks the table, byte 1 the number of rows present before
// (low 3 bits), whether they are stored as blobs (bit 3) and the code page
// (bit 4); the rest, split at '\n', gives those rows' Regel texts and then the
// rule texts of two imports (the second half in the second import).
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "store/sqlite/Hitbook.h"

namespace {

const char* const kSchemas[] = {
    "CREATE TABLE Hitbook (Regel TEXT, Count INTEGER, MRU TEXT)",
    "CREATE TABLE Hitbook (Regel Text, Count Long, MRU Text)",
    "CREATE TABLE Hitbook (MRU TEXT, Count TEXT, Extra BLOB, Regel TEXT)",
    "CREATE TABLE Hitbook (Regel TEXT COLLATE NOCASE, Count INTEGER, MRU TEXT)",
    "CREATE TABLE Hitbook (Regel VARCHAR(255) COLLATE RTRIM, Count LONG NOT NULL DEFAULT 0, MRU "
    "TEXT); CREATE INDEX ByRegel ON Hitbook (Regel)",
    "CREATE TABLE Hitbook (Regel NUMERIC, [Count] REAL, MRU TEXT)",
    "CREATE TABLE Hitbook (Regel, Count, MRU, Extra DEFAULT 1)",
    "PRAGMA encoding = 'UTF-16le'; CREATE TABLE Hitbook (Regel TEXT COLLATE NOCASE, Count "
    "INTEGER, MRU TEXT)",
};

std::vector<std::string> Dump(CSqliteDatabase& db) {
  std::vector<std::string> vecRows;
  CSqliteStatement select(db,
                          "SELECT rowid, typeof(Regel), quote(Regel), quote(Count), quote(MRU) "
                          "FROM Hitbook ORDER BY rowid");
  while (select.Step()) {
    std::string strRow;
    for (int i = 0; i < 5; ++i) {
      strRow.append(select.GetText(i));
      strRow += '|';
    }
    vecRows.push_back(strRow);
  }
  // The per-day history, which both ways must fill alike.
  CSqliteStatement days(db, "SELECT quote(Regel), Day, Hits FROM HitbookDay ORDER BY Regel, Day");
  while (days.Step()) {
    vecRows.push_back(std::string(days.GetText(0)) + "|" + std::string(days.GetText(1)) + "|" +
                      std::string(days.GetText(2)));
  }
  return vecRows;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
  if (nSize < 2) return 0;
  const char* pSchema = kSchemas[pData[0] % (sizeof kSchemas / sizeof kSchemas[0])];
  const std::size_t nOldRows = pData[1] & 7;
  const bool bBlobRows = (pData[1] & 8) != 0;
  const CCodePage codePage(pData[1] & 16 ? CCodePage::Kind::ShiftJis : CCodePage::Kind::Utf8);

  std::vector<std::string> vecPieces;
  const std::string_view strRest(reinterpret_cast<const char*>(pData) + 2, nSize - 2);
  for (std::size_t nStart = 0; nStart <= strRest.size();) {
    std::size_t nEnd = strRest.find('\n', nStart);
    if (nEnd == std::string_view::npos) nEnd = strRest.size();
    vecPieces.emplace_back(strRest.substr(nStart, nEnd - nStart));
    nStart = nEnd + 1;
  }
  const std::size_t nRows = std::min(nOldRows, vecPieces.size());
  const std::size_t nHits = vecPieces.size() - nRows;

  std::vector<std::string> vecResults[2];
  for (const CHitbook::Strategy strategy : {CHitbook::Strategy::Auto, CHitbook::Strategy::PerHit}) {
    CSqliteDatabase db;
    db.Open(":memory:");
    db.Execute(pSchema);
    db.Execute(
        "CREATE TABLE HitbookDay (Regel TEXT NOT NULL, Day TEXT NOT NULL, Hits INTEGER NOT NULL, "
        "PRIMARY KEY (Regel, Day)) WITHOUT ROWID");
    {
      CSqliteStatement insert(
          db, bBlobRows
                  ? "INSERT INTO Hitbook (Regel, Count, MRU) VALUES (CAST(? AS BLOB), 1, 'd0')"
                  : "INSERT INTO Hitbook (Regel, Count, MRU) VALUES (?, 1, 'd0')");
      for (std::size_t i = 0; i < nRows; ++i) {
        insert.BindText(1, vecPieces[i]);
        insert.Step();
        insert.Reset();
      }
    }
    std::size_t nPiece = nRows;
    for (const std::size_t nEnd : {nRows + nHits / 2, vecPieces.size()}) {
      CHitbook hitbook(db, codePage, strategy);
      const bool bAnyHit = nPiece < nEnd;
      for (; nPiece < nEnd; ++nPiece) {
        std::string strRule = vecPieces[nPiece];
        hitbook.CountHit(strRule, "d" + std::to_string(nPiece),
                         45000 + static_cast<std::int32_t>(nPiece % 3));
      }
      if (bAnyHit && hitbook.UsesCache() != (strategy == CHitbook::Strategy::Auto)) std::abort();
      hitbook.Commit();
    }
    vecResults[strategy == CHitbook::Strategy::Auto ? 0 : 1] = Dump(db);
  }
  if (vecResults[0] != vecResults[1]) std::abort();
  return 0;
}
