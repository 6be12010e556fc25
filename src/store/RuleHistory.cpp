/*
 * Passes the history query to ReadEngineHistory; an absent history comes back as nullopt.
 */
#include "store/RuleHistory.h"

#include "store/Engines.h"

std::optional<SRuleHistory> ReadRuleHistory(const std::string& strPathOrUri,
                                            const SHistoryQuery& query) {
  return ReadEngineHistory(strPathOrUri, query);
}
