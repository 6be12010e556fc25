/*
 * Fits the SQLite layer to the store's engine-neutral interfaces, letting its failures out as
 * CStoreFailure. CSqliteEngine owns the connection, and the counters from BeginImport refer to it,
 * so they must be gone before the engine is. An import counts its hits, then calls PrepareCommit
 * and finally Commit or RollBack; the number that PrepareCommit returns is what IsCommitted can be
 * asked about later. ReadSqliteRuleCounts stands apart and reads through a read-only connection of
 * its own.
 */
#include "store/sqlite/SqliteEngine.h"

#include <cmath>
#include <cstdlib>
#include <string_view>

#include "store/sqlite/Hitbook.h"
#include "store/sqlite/SqliteDatabase.h"

namespace {

// Runs fn and turns an SQLite failure into the engine-neutral one.
template <typename F>
auto Sqlite(F&& fn) -> decltype(fn()) {
  // Only CSqliteException is translated; std::bad_alloc and other exceptions pass through
  // unchanged.
  try {
    return fn();
  } catch (const CSqliteException& e) {
    throw CStoreFailure(e.m_strEngineMessage);
  }
}

// Each profile's last commit number, beside the tables that users read.
constexpr const char* kCreateCommitTable =
    "CREATE TABLE IF NOT EXISTS ZelbrunCommit (Profile TEXT PRIMARY KEY, "
    "CommitNumber INTEGER NOT NULL)";
// Profile is the primary key, so REPLACE removes the profile's earlier row and at most one number
// per profile remains.
constexpr std::string_view kStoreCommitNumber =
    "INSERT OR REPLACE INTO ZelbrunCommit (Profile, CommitNumber) VALUES (?, ?)";
constexpr std::string_view kSelectCommitNumber =
    "SELECT CommitNumber FROM ZelbrunCommit WHERE Profile = ?";

class CSqliteHitCounter final : public IHitCounter {
 public:
  CSqliteHitCounter(CSqliteDatabase& db, const CCodePage& codePage, const std::string& strProfile)
      : m_db(db), m_hitbook(db, codePage), m_strProfile(strProfile) {}

  void CountHit(std::string& strRule, const std::string& strDateText, std::int32_t nDay) override {
    Sqlite([&] { m_hitbook.CountHit(strRule, strDateText, nDay); });
  }
  void CountHits(std::string& strRule, std::int64_t nHits, const std::string& strDateText,
                 std::int32_t nDay) override {
    Sqlite([&] { m_hitbook.CountHits(strRule, nHits, strDateText, nDay); });
  }
  EGrouping Grouping() const override { return EngineGrouping(m_hitbook.Grouping()); }
  void NoteGrouping(FGroupingKnown fnKnown) override {
    // An empty function has to be passed on as empty: wrapped in the lambda below it would look
    // callable, and calling it would throw.
    if (!fnKnown) {
      m_hitbook.NoteGrouping(nullptr);
      return;
    }
    // Captured by copy, so that the callback does not depend on the parameter, which ends with
    // this call.
    m_hitbook.NoteGrouping([fnKnown](CHitbook::EGrouping grouping, std::uint64_t nRows) {
      fnKnown(EngineGrouping(grouping), nRows);
    });
  }

 private:
  static EGrouping EngineGrouping(CHitbook::EGrouping grouping) {
    switch (grouping) {
      case CHitbook::EGrouping::ByDay:
        return EGrouping::ByDay;
      case CHitbook::EGrouping::ByRule:
        return EGrouping::ByRule;
      case CHitbook::EGrouping::None:
        break;
    }
    return EGrouping::None;
  }

 public:
  std::uint64_t PrepareCommit() override {
    return Sqlite([&]() -> std::uint64_t {
      // CHitbook's numbers lie in 1 .. 2^31 - 1.
      const std::int32_t nNumber = m_hitbook.PrepareCommit();
      // For number 0 or an unnamed profile no row is written, and the caller gets the number as it
      // is.
      if (nNumber == 0 || m_strProfile.empty()) return static_cast<std::uint64_t>(nNumber);
      // The header's number is the last commit of any profile; the table
      // keeps this profile's, so that another profile's import in between
      // does not hide it.
      try {
        m_db.Execute(kCreateCommitTable);
        CSqliteStatement store(m_db, kStoreCommitNumber);
        store.BindText(1, m_strProfile);
        store.BindInt64(2, nNumber);
        store.Step();
      } catch (...) {
        // The number must not be lost while the counts stay ready to commit, so the import is
        // rolled back before the failure goes on to the caller.
        m_hitbook.RollBack();
        throw;
      }
      return static_cast<std::uint64_t>(nNumber);
    });
  }
  void Commit() override {
    Sqlite([&] { m_hitbook.Commit(); });
  }
  // Not wrapped in Sqlite: a CStoreFailure could not leave a noexcept function.
  void RollBack() noexcept override { m_hitbook.RollBack(); }

 private:
  CSqliteDatabase& m_db;
  CHitbook m_hitbook;
  std::string m_strProfile;
};

// A profile's import was committed exactly when its number is the last one
// stored for the profile. Without a row for the profile (a mark prepared
// before the table existed) the header decides.
class CSqliteEngine final : public IEngine {
 public:
  explicit CSqliteEngine(const std::string& strPath) {
    Sqlite([&] { m_db.Open(strPath); });
  }

  std::unique_ptr<IHitCounter> BeginImport(const CCodePage& codePage,
                                           const std::string& strProfile) override {
    return std::make_unique<CSqliteHitCounter>(m_db, codePage, strProfile);
  }
  bool IsCommitted(const std::string& strProfile, std::uint64_t nNumber) override {
    return Sqlite([&] {
      // The table is looked for first because preparing the select without it would throw.
      if (!strProfile.empty() && HasCommitTable()) {
        CSqliteStatement select(m_db, kSelectCommitNumber);
        select.BindText(1, strProfile);
        // A row decides alone: with 7 stored, asking for 6 gives false and the header is not
        // consulted.
        if (select.Step()) return static_cast<std::uint64_t>(select.GetInt64(0)) == nNumber;
      }
      const std::int32_t nLast = LastCommitNumber(m_db);
      // A last number of 0 or less matches nothing, not even nNumber 0.
      return nLast > 0 && nNumber == static_cast<std::uint64_t>(nLast);
    });
  }

 private:
  bool HasCommitTable() {
    CSqliteStatement select(m_db,
                            "SELECT 1 FROM main.sqlite_master WHERE type = 'table' AND "
                            "name = 'ZelbrunCommit'");
    return select.Step();
  }

  CSqliteDatabase m_db;
};

// Expects the count in result column 1, as the select in ReadSqliteRuleCounts places it. A text,
// blob or NULL gives no count.
std::optional<std::int64_t> SqliteCount(const CSqliteStatement& statement) {
  switch (statement.GetColumnType(1)) {
    case CSqliteStatement::ColumnType::Integer:
      return statement.GetInt64(1);
    case CSqliteStatement::ColumnType::Float: {
      // A real that is a whole number within the 64-bit range counts as one.
      const std::string_view strText = statement.GetText(1);
      const double d = std::strtod(std::string(strText).c_str(), nullptr);
      // 3.0 counts as 3, while 2.5 gives no count. The bound lies just below 2^63, about 9.223e18,
      // so the cast cannot overflow.
      if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 9.2e18) {
        return static_cast<std::int64_t>(d);
      }
      return std::nullopt;
    }
    default:
      return std::nullopt;
  }
}

}  // namespace

std::unique_ptr<IEngine> OpenSqliteEngine(const std::string& strPath) {
  return std::make_unique<CSqliteEngine>(strPath);
}

std::vector<SRuleCount> ReadSqliteRuleCounts(const std::string& strPath) {
  std::vector<SRuleCount> vecRows;
  try {
    CSqliteDatabase db;
    db.OpenReadOnly(strPath);
    // Rows come back as stored, without grouping or a fixed order, so a rule with several rows
    // appears several times.
    CSqliteStatement statement(db, "SELECT Regel, Count, MRU FROM Hitbook");
    while (statement.Step()) {
      SRuleCount row;
      row.count = SqliteCount(statement);
      // A NULL leaves row.mru at its default, whereas an empty text is assigned.
      if (statement.GetColumnType(2) != CSqliteStatement::ColumnType::Null) {
        row.mru = std::string(statement.GetText(2));
      }
      row.rule = std::string(statement.GetText(0));
      vecRows.push_back(std::move(row));
    }
  } catch (const CSqliteException& e) {
    // The open fails this way when an interrupted write left its journal; the caller then gets a
    // reason of its own in place of the engine's text.
    if (e.IsJournalLeftBehind()) throw CStoreFailure(kJournalLeftReason);
    throw CStoreFailure(e.m_strEngineMessage);
  }
  return vecRows;
}
