#include "store/StatisticsDatabase.h"

#include <string_view>
#include <utility>

#include "store/DaoDatabase.h"
#include "store/DatabaseName.h"
#include "store/Hitbook.h"
#if ZELBRUN_POSTGRESQL
#include "store/PgHitbook.h"
#endif

namespace {

// Runs fn and turns an SQLite failure into the engine-neutral one.
template <typename F>
auto Sqlite(F&& fn) -> decltype(fn()) {
  try {
    return fn();
  } catch (const CDaoException& e) {
    throw CStoreFailure(e.m_strEngineMessage);
  }
}

// Each profile's last commit number, beside the tables that users read.
constexpr const char* kCreateCommitTable =
    "CREATE TABLE IF NOT EXISTS ZelbrunCommit (Profile TEXT PRIMARY KEY, "
    "CommitNumber INTEGER NOT NULL)";
constexpr std::string_view kStoreCommitNumber =
    "INSERT OR REPLACE INTO ZelbrunCommit (Profile, CommitNumber) VALUES (?, ?)";
constexpr std::string_view kSelectCommitNumber =
    "SELECT CommitNumber FROM ZelbrunCommit WHERE Profile = ?";

class CSqliteHitCounter final : public IHitCounter {
 public:
  CSqliteHitCounter(CDaoDatabase& db, const CCodePage& codePage, const std::string& strProfile)
      : m_db(db), m_hitbook(db, codePage), m_strProfile(strProfile) {}

  void CountHit(std::string& strRule, const std::string& strDateText) override {
    Sqlite([&] { m_hitbook.CountHit(strRule, strDateText); });
  }
  std::uint64_t PrepareCommit() override {
    return Sqlite([&]() -> std::uint64_t {
      // CHitbook's numbers lie in 1 .. 2^31 - 1.
      const std::int32_t nNumber = m_hitbook.PrepareCommit();
      if (nNumber == 0 || m_strProfile.empty()) return static_cast<std::uint64_t>(nNumber);
      // The header's number is the last commit of any profile; the table
      // keeps this profile's, so that another profile's import in between
      // does not hide it.
      try {
        m_db.Execute(kCreateCommitTable);
        CDaoStatement store(m_db, kStoreCommitNumber);
        store.BindText(1, m_strProfile);
        store.BindInt64(2, nNumber);
        store.Step();
      } catch (...) {
        m_hitbook.RollBack();
        throw;
      }
      return static_cast<std::uint64_t>(nNumber);
    });
  }
  void Commit() override {
    Sqlite([&] { m_hitbook.Commit(); });
  }
  void RollBack() noexcept override { m_hitbook.RollBack(); }

 private:
  CDaoDatabase& m_db;
  CHitbook m_hitbook;
  std::string m_strProfile;
};

// An SQLite file: the commit number lives in the header's user version and,
// per profile, in ZelbrunCommit; a profile's import was committed exactly
// when its number is the last one stored for the profile. Without a row for
// the profile (a mark prepared before the table existed) the header decides.
class CSqliteEngine final : public CStatisticsDatabase::IEngine {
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
      if (!strProfile.empty() && HasCommitTable()) {
        CDaoStatement select(m_db, kSelectCommitNumber);
        select.BindText(1, strProfile);
        if (select.Step()) return static_cast<std::uint64_t>(select.GetInt64(0)) == nNumber;
      }
      const std::int32_t nLast = LastCommitNumber(m_db);
      return nLast > 0 && nNumber == static_cast<std::uint64_t>(nLast);
    });
  }

 private:
  bool HasCommitTable() {
    CDaoStatement select(m_db,
                         "SELECT 1 FROM main.sqlite_master WHERE type = 'table' AND "
                         "name = 'ZelbrunCommit'");
    return select.Step();
  }

  CDaoDatabase m_db;
};

// The counter of an import while nothing is open: an import without hits
// succeeds, the first hit fails.
class CClosedHitCounter final : public IHitCounter {
 public:
  void CountHit(std::string&, const std::string&) override {
    throw CStoreFailure("the database is not open");
  }
  std::uint64_t PrepareCommit() override { return 0; }
  void Commit() override {}
  void RollBack() noexcept override {}
};

}  // namespace

CStoreFailure::CStoreFailure(std::string strReason)
    : std::runtime_error(strReason), m_strReason(std::move(strReason)) {}

CStatisticsDatabase::CStatisticsDatabase() = default;
CStatisticsDatabase::~CStatisticsDatabase() = default;

void CStatisticsDatabase::Open(const std::string& strPathOrUri) {
  Close();
  if (IsServerUri(strPathOrUri)) {
#if ZELBRUN_POSTGRESQL
    try {
      m_pEngine = OpenPgEngine(strPathOrUri);
    } catch (const CStoreFailure& e) {
      throw CStoreFailure(WithoutPasswords(e.m_strReason, strPathOrUri));
    }
#else
    throw CStoreFailure(kNoServerEngineReason);
#endif
  } else {
    m_pEngine = std::make_unique<CSqliteEngine>(strPathOrUri);
  }
}

bool CStatisticsDatabase::IsOpen() const { return m_pEngine != nullptr; }

void CStatisticsDatabase::Close() noexcept { m_pEngine.reset(); }

std::unique_ptr<IHitCounter> CStatisticsDatabase::BeginImport(const CCodePage& codePage) {
  if (!m_pEngine) return std::make_unique<CClosedHitCounter>();
  return m_pEngine->BeginImport(codePage, m_strProfile);
}

bool CStatisticsDatabase::IsCommitted(std::uint64_t nNumber) {
  if (!m_pEngine) throw CStoreFailure("the database is not open");
  return m_pEngine->IsCommitted(m_strProfile, nNumber);
}
