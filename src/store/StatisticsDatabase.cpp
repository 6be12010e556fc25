/*
 * Forwards imports and commit queries to the single engine that Open obtains; a null engine
 * pointer is the closed state, in which BeginImport still hands out a counter.
 */
#include "store/StatisticsDatabase.h"

#include "store/Engines.h"

namespace {

// The counter of an import while nothing is open: an import without hits
// succeeds, the first hit fails.
class CClosedHitCounter final : public IHitCounter {
 public:
  void CountHit(std::string&, const std::string&, std::int32_t) override {
    throw CStoreFailure("the database is not open");
  }
  void CountHits(std::string&, std::int64_t, const std::string&, std::int32_t) override {
    throw CStoreFailure("the database is not open");
  }
  EGrouping Grouping() const override { return EGrouping::None; }
  // The callback is dropped uncalled; Grouping answers None from the start and never changes.
  void NoteGrouping(FGroupingKnown) override {}
  std::uint64_t PrepareCommit() override { return 0; }
  void Commit() override {}
  void RollBack() noexcept override {}
};

}  // namespace

CStatisticsDatabase::CStatisticsDatabase() = default;
CStatisticsDatabase::~CStatisticsDatabase() = default;

void CStatisticsDatabase::Open(const std::string& strPathOrUri) {
  // The old engine goes before the new one is opened, so if OpenEngine throws, the database is
  // left closed, not on the old engine.
  Close();
  m_pEngine = OpenEngine(strPathOrUri);
}

bool CStatisticsDatabase::IsOpen() const { return m_pEngine != nullptr; }

void CStatisticsDatabase::Close() noexcept { m_pEngine.reset(); }

std::unique_ptr<IHitCounter> CStatisticsDatabase::BeginImport(const CCodePage& codePage) {
  if (!m_pEngine) return std::make_unique<CClosedHitCounter>();
  return m_pEngine->BeginImport(codePage, m_strProfile);
}

bool CStatisticsDatabase::IsCommitted(std::uint64_t nNumber) {
  // Unlike BeginImport this throws at once when closed, as false would pass for a real answer
  // about nNumber.
  if (!m_pEngine) throw CStoreFailure("the database is not open");
  return m_pEngine->IsCommitted(m_strProfile, nNumber);
}
