/*
 * Passes the request for all rule counts to ReadEngineCounts and adds nothing.
 */
#include "store/RuleCounts.h"

#include "store/Engines.h"

std::vector<SRuleCount> ReadRuleCounts(const std::string& strPathOrUri) {
  return ReadEngineCounts(strPathOrUri);
}
