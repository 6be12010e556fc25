#include "store/StatisticsDatabase.h"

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

class CSqliteHitCounter final : public IHitCounter {
 public:
  CSqliteHitCounter(CDaoDatabase& db, const CCodePage& codePage) : m_hitbook(db, codePage) {}

  void CountHit(std::string& strRule, const std::string& strDateText) override {
    Sqlite([&] { m_hitbook.CountHit(strRule, strDateText); });
  }
  std::uint64_t PrepareCommit() override {
    // CHitbook's numbers lie in 1 .. 2^31 - 1.
    return static_cast<std::uint64_t>(Sqlite([&] { return m_hitbook.PrepareCommit(); }));
  }
  void Commit() override {
    Sqlite([&] { m_hitbook.Commit(); });
  }
  void RollBack() noexcept override { m_hitbook.RollBack(); }

 private:
  CHitbook m_hitbook;
};

// An SQLite file: the commit number lives in the header's user version, so a
// committed import is the last one exactly when the numbers match.
class CSqliteEngine final : public CStatisticsDatabase::IEngine {
 public:
  explicit CSqliteEngine(const std::string& strPath) {
    Sqlite([&] { m_db.Open(strPath); });
  }

  std::unique_ptr<IHitCounter> BeginImport(const CCodePage& codePage) override {
    return std::make_unique<CSqliteHitCounter>(m_db, codePage);
  }
  bool IsCommitted(std::uint64_t nNumber) override {
    const std::int32_t nLast = Sqlite([&] { return LastCommitNumber(m_db); });
    return nLast > 0 && nNumber == static_cast<std::uint64_t>(nLast);
  }

 private:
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
  return m_pEngine->BeginImport(codePage);
}

bool CStatisticsDatabase::IsCommitted(std::uint64_t nNumber) {
  if (!m_pEngine) throw CStoreFailure("the database is not open");
  return m_pEngine->IsCommitted(nNumber);
}
