// The per-day history HitbookDay of an SQLite file as a report reads it (see
// store/RuleHistory.h): the file opened read-only, every statement inside one
// read transaction, the day ranges bound as parameters.
#pragma once

#include <optional>
#include <string>

#include "store/Engine.h"

std::optional<SRuleHistory> ReadSqliteRuleHistory(const std::string& strPath,
                                                  const SHistoryQuery& query);
