// The per-day history HitbookDay on a PostgreSQL server as a report reads it
// (see store/RuleHistory.h): one read-only, repeatable-read transaction,
// texts in UTF-8, the day ranges and rule texts sent as parameters.
#pragma once

#include <optional>
#include <string>

#include "store/Engine.h"

std::optional<SRuleHistory> ReadPgRuleHistory(const std::string& strUri,
                                              const SHistoryQuery& query);
