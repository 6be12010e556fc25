#include "store/RuleTable.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <tuple>
#include <vector>

namespace {

std::size_t Add(CRuleTable& table, const std::string& strKey, std::int64_t nRowId) {
  return table.Add(strKey, CRuleTable::Hash(strKey), nRowId, nRowId * 10, nRowId < 0);
}

std::size_t Find(const CRuleTable& table, const std::string& strKey) {
  return table.Find(strKey, CRuleTable::Hash(strKey));
}

// Keys that differ in one byte, in length only, around the inline length and
// with NUL bytes are all different rows, kept whole.
TEST(RuleTable, FindsEachKeyByExactBytes) {
  const std::string strInline(CRuleTable::kInlineKey, 'k');
  const std::vector<std::string> vecKeys = {
      "",
      "a",
      "A",
      "a ",
      "ab",
      std::string("a\0b", 3),
      std::string("a\0c", 3),
      std::string(1, '\0'),
      "\xC3\xA4",
      strInline,
      strInline + "k",
      strInline.substr(1) + "j",
      std::string(1000, 'k'),
      std::string(999, 'k') + "j",
  };
  CRuleTable table;
  for (std::size_t i = 0; i < vecKeys.size(); ++i) {
    ASSERT_EQ(Find(table, vecKeys[i]), CRuleTable::npos) << i;
    EXPECT_EQ(Add(table, vecKeys[i], static_cast<std::int64_t>(i) - 3), i);
  }
  EXPECT_EQ(table.Size(), vecKeys.size());
  for (std::size_t i = 0; i < vecKeys.size(); ++i) {
    const std::size_t nIndex = Find(table, vecKeys[i]);
    ASSERT_EQ(nIndex, i) << i;
    const CRuleTable::SRow& row = table[nIndex];
    EXPECT_EQ(table.Key(row), vecKeys[i]);
    EXPECT_EQ(row.nRowId, static_cast<std::int64_t>(i) - 3);
    EXPECT_EQ(row.nCount, (static_cast<std::int64_t>(i) - 3) * 10);
    EXPECT_EQ(row.bNew, i < 3);
    EXPECT_FALSE(row.bTouched);
    EXPECT_EQ(table.Mru(row), "");
  }
  for (const std::string& strAbsent :
       {std::string("b"), std::string("a\0", 2), strInline + "kk", std::string(1001, 'k')}) {
    EXPECT_EQ(Find(table, strAbsent), CRuleTable::npos) << strAbsent.size();
  }
}

// Far past its first capacity every row keeps its place and its fields, and
// rows changed before a growth keep the change.
TEST(RuleTable, KeepsEveryRowWhileGrowing) {
  CRuleTable table;
  constexpr int kRows = 100000;
  for (int i = 0; i < kRows; ++i) {
    const std::string strKey =
        "Rule number " + std::to_string(i) + (i % 7 == 0 ? std::string(60, 'x') : "");
    ASSERT_EQ(Add(table, strKey, i), static_cast<std::size_t>(i));
    if (i % 1000 == 0) table.SetMru(table[static_cast<std::size_t>(i)], "day " + std::to_string(i));
    // Room made among rows, for fewer rows than come.
    if (i == 500) table.Reserve(kRows / 2);
  }
  for (int i = 0; i < kRows; ++i) {
    const std::string strKey =
        "Rule number " + std::to_string(i) + (i % 7 == 0 ? std::string(60, 'x') : "");
    const std::size_t nIndex = Find(table, strKey);
    ASSERT_EQ(nIndex, static_cast<std::size_t>(i));
    EXPECT_EQ(table[nIndex].nRowId, i);
    EXPECT_EQ(table.Mru(table[nIndex]), i % 1000 == 0 ? "day " + std::to_string(i) : "");
  }
  EXPECT_EQ(Find(table, "Rule number " + std::to_string(kRows)), CRuleTable::npos);

  table.Clear();
  EXPECT_EQ(table.Size(), 0u);
  EXPECT_EQ(Find(table, "Rule number 1"), CRuleTable::npos);
  EXPECT_EQ(Add(table, "Rule number 1", 5), 0u);
  EXPECT_EQ(Find(table, "Rule number 1"), 0u);
}

// Keys whose hashes share their low 16 bits (all ones, so their probes wrap
// around the end of the slots) land on one slot until the table has 65,536
// slots; each is still found, and a colliding key never added is not.
TEST(RuleTable, TellsCollidingKeysApart) {
  std::vector<std::string> vecColliding;
  for (int i = 0; vecColliding.size() < 41; ++i) {
    const std::string strKey = "collide " + std::to_string(i);
    if ((CRuleTable::Hash(strKey) & 0xFFFF) == 0xFFFF) vecColliding.push_back(strKey);
  }
  CRuleTable table;
  std::vector<std::size_t> vecIndex;
  for (std::size_t i = 0; i + 1 < vecColliding.size(); ++i) {
    vecIndex.push_back(Add(table, vecColliding[i], static_cast<std::int64_t>(i)));
    Add(table, "other " + std::to_string(i), -1);  // fills the slots the probes pass
  }
  for (std::size_t i = 0; i + 1 < vecColliding.size(); ++i) {
    ASSERT_EQ(Find(table, vecColliding[i]), vecIndex[i]) << vecColliding[i];
    EXPECT_EQ(table[vecIndex[i]].nRowId, static_cast<std::int64_t>(i));
  }
  EXPECT_EQ(Find(table, vecColliding.back()), CRuleTable::npos);
}

// MRU texts of any length read back as last set, also when a row switches
// between short and long texts, without touching other rows.
TEST(RuleTable, KeepsMruTextsOfAnyLength) {
  CRuleTable table;
  const std::size_t nFirst = Add(table, "first", 1);
  const std::size_t nSecond = Add(table, "second", 2);
  const std::string strFull(CRuleTable::kInlineMru, 'm');
  const std::vector<std::string> vecTexts = {
      "15 Dec 2026  10:00:00", strFull,       strFull + "+", "",
      std::string(300, 'L'),   "short again", strFull,
  };
  table.SetMru(table[nSecond], "untouched");
  for (const std::string& strMru : vecTexts) {
    table.SetMru(table[nFirst], strMru);
    EXPECT_EQ(table.Mru(table[nFirst]), strMru);
    EXPECT_EQ(table.Mru(table[nSecond]), "untouched");
  }
  table.SetMru(table[nSecond], std::string(100, 'S'));
  EXPECT_EQ(table.Mru(table[nSecond]), std::string(100, 'S'));
  EXPECT_EQ(table.Mru(table[nFirst]), strFull);
  // Views without a pointer (a history's hit carries no date text): empty,
  // and no copy from a null pointer (the sanitizer build checks that).
  table.SetMru(table[nSecond], "short");
  table.SetMru(table[nSecond], std::string_view());
  EXPECT_EQ(table.Mru(table[nSecond]), "");
  const std::size_t nEmpty = table.CountHit(std::string_view(), std::string_view());
  EXPECT_EQ(table.Key(table[nEmpty]), "");
  EXPECT_EQ(table.Mru(table[nEmpty]), "");
  EXPECT_EQ(table[nEmpty].nCount, 1);
}

TEST(NormaliseRuleText, QuotesBecomeTheDegreeSignCharacterByCharacter) {
  using Kind = CCodePage::Kind;
  struct Case {
    Kind kind;
    std::string strIn;
    std::string strOut;
  };
  const Case cases[] = {
      {Kind::Utf8, "a\"b'c",
       "a\xC2\xB0"
       "b\xC2\xB0"
       "c"},
      {Kind::Utf8, "\"'", "\xC2\xB0\xC2\xB0"},
      {Kind::Utf8, "plain", "plain"},
      {Kind::Utf8, "", ""},
      {Kind::SingleByte, "a\"b'c",
       "a\xB0"
       "b\xB0"
       "c"},
      {Kind::SingleByte, "\xB0'", "\xB0\xB0"},
      // A quote byte that trails a lead byte belongs to that character.
      {Kind::ShiftJis, "\x81\x22", "\x81\x22"},
      {Kind::ShiftJis, "\x81\x27'", "\x81\x27\xB0"},
      {Kind::ShiftJis, "\x81\x40\"", "\x81\x40\xB0"},
      {Kind::Gbk, "'\x81'", "\xB0\x81'"},
      {Kind::Big5, "\xA4\x22\"", "\xA4\x22\xB0"},
      // A single-byte katakana (0xA1-0xDF) is no lead byte in Shift_JIS.
      {Kind::ShiftJis, "\xB1'", "\xB1\xB0"},
  };
  for (const Case& c : cases) {
    std::string strRule = c.strIn;
    NormaliseRuleText(strRule, CCodePage(c.kind));
    EXPECT_EQ(strRule, c.strOut) << "kind " << static_cast<int>(c.kind) << " input " << c.strIn;
  }
}

// Several stored rows of one text: the engine's choice decides which one
// takes the hits.
TEST(RuleTable, StoredRowOfARuleIsTheEnginesChoice) {
  using Choice = CRuleTable::ERowChoice;
  struct SStored {
    std::int64_t nRowId;
    std::int64_t nCount;
  };
  struct SCase {
    Choice choice;
    std::vector<SStored> vecRows;  // in the order loaded
    std::int64_t nRowId;           // the row that is kept
    std::int64_t nCount;
  };
  const SCase cases[] = {
      {Choice::First, {{7, 1}, {3, 9}, {5, 9}}, 7, 1},
      {Choice::HighestCount, {{7, 1}, {5, 9}, {3, 9}}, 3, 9},  // equal Counts: lowest row id
      {Choice::HighestCount, {{2, 0}, {1, -4}}, 2, 0},
      {Choice::HighestCount, {{9, 5}}, 9, 5},
  };
  for (const SCase& c : cases) {
    CRuleTable table;
    for (const SStored& stored : c.vecRows)
      table.AddStored("rule", stored.nRowId, stored.nCount, c.choice);
    table.AddStored("other", 100, 1, c.choice);
    ASSERT_EQ(table.Size(), 2u);
    const std::size_t nIndex = Find(table, "rule");
    ASSERT_NE(nIndex, CRuleTable::npos);
    EXPECT_EQ(table[nIndex].nRowId, c.nRowId);
    EXPECT_EQ(table[nIndex].nCount, c.nCount);
    EXPECT_FALSE(table[nIndex].bNew);
  }
}

// CountHit: stored and new rows, MRU of the last hit, Count stopping at the
// largest integer, and the touched rows in the order of their first hit.
TEST(RuleTable, CountHitCountsInMemoryInFirstHitOrder) {
  CRuleTable table;
  table.AddStored("stored", 4, 10, CRuleTable::ERowChoice::First);
  table.AddStored("full", 5, INT64_MAX, CRuleTable::ERowChoice::First);
  table.AddStored("idle", 6, 3, CRuleTable::ERowChoice::First);
  const std::string strLongDate(100, '9');  // beyond the inline MRU
  table.CountHit("new", "d1");
  table.CountHit("stored", "d2");
  table.CountHit("full", "d3");
  table.CountHit("new", strLongDate);
  table.CountHit("stored", "d5");

  const std::size_t nNew = Find(table, "new");
  const std::size_t nStored = Find(table, "stored");
  const std::size_t nFull = Find(table, "full");
  const std::size_t nIdle = Find(table, "idle");
  EXPECT_EQ(table.Touched(), (std::vector<std::size_t>{nNew, nStored, nFull}));
  EXPECT_TRUE(table[nNew].bNew);
  EXPECT_EQ(table[nNew].nCount, 2);
  EXPECT_EQ(table.Mru(table[nNew]), strLongDate);
  EXPECT_EQ(table[nStored].nCount, 12);
  EXPECT_EQ(table[nStored].nRowId, 4);
  EXPECT_EQ(table.Mru(table[nStored]), "d5");
  EXPECT_EQ(table[nFull].nCount, INT64_MAX);
  EXPECT_EQ(table[nIdle].nCount, 3);
  EXPECT_FALSE(table[nIdle].bTouched);

  table.Clear();
  EXPECT_TRUE(table.Touched().empty());
  EXPECT_EQ(table.CountHit("new", "d6"), 0u);
}

// QueueHit counts exactly as CountHit does: the same rows, counts, MRU
// texts and first-hit order, and fnCounted once per call in the order of the
// calls with the row that CountHit gives. Below and above the size from which
// hits wait, with keys that are new, repeated right after each other, long
// and MRU texts beyond the inline length, several hits in one call; with
// CountQueued mid-way and at the end. Clear drops hits that still wait.
TEST(RuleTable, QueuedHitsCountAsHitByHit) {
  struct SHit {
    std::string strKey;
    std::string strMru;
    std::int32_t nDay;
    std::int64_t nHits;
  };
  for (const std::size_t nStored : {std::size_t{10}, CRuleTable::kQueueFromRows + 10}) {
    CRuleTable direct;
    CRuleTable queued;
    for (std::size_t i = 0; i < nStored; ++i) {
      const std::string strKey = "stored " + std::to_string(i);
      direct.AddStored(strKey, static_cast<std::int64_t>(i + 1), 5, CRuleTable::ERowChoice::First);
      queued.AddStored(strKey, static_cast<std::int64_t>(i + 1), 5, CRuleTable::ERowChoice::First);
    }
    std::vector<SHit> vecHits;
    std::uint32_t nRandom = 12345;
    for (int i = 0; i < 3000; ++i) {
      nRandom = nRandom * 1103515245u + 12345u;
      const std::uint32_t nPick = (nRandom >> 8) % (static_cast<std::uint32_t>(nStored) + 40);
      std::string strKey = nPick < nStored ? "stored " + std::to_string(nPick)
                                           : "new " + std::to_string(nPick - nStored);
      if (nPick % 7 == 0) strKey += std::string(CRuleTable::kInlineKey, 'x');
      std::string strMru = "day " + std::to_string(i);
      if (i % 11 == 0) strMru += std::string(CRuleTable::kInlineMru, 'm');
      vecHits.push_back({strKey, strMru, i / 100, i % 13 == 0 ? 3 : 1});
      if (i % 5 == 0) vecHits.push_back({strKey, strMru + "b", i / 100, 1});
    }

    std::vector<std::tuple<std::size_t, std::int32_t, std::int64_t>> vecDirect, vecQueued;
    const auto note = [&vecQueued](std::size_t nIndex, std::int32_t nDay, std::int64_t nHits) {
      vecQueued.emplace_back(nIndex, nDay, nHits);
    };
    for (std::size_t i = 0; i < vecHits.size(); ++i) {
      const SHit& hit = vecHits[i];
      vecDirect.emplace_back(direct.CountHit(hit.strKey, hit.strMru, hit.nHits), hit.nDay,
                             hit.nHits);
      queued.QueueHit(hit.strKey, hit.strMru, hit.nDay, note, hit.nHits);
      if (i == vecHits.size() / 2) queued.CountQueued(note);
    }
    queued.CountQueued(note);

    EXPECT_EQ(vecQueued, vecDirect) << nStored;
    EXPECT_EQ(queued.Touched(), direct.Touched());
    ASSERT_EQ(queued.Size(), direct.Size());
    for (std::size_t i = 0; i < direct.Size(); ++i) {
      EXPECT_EQ(queued.Key(queued[i]), direct.Key(direct[i]));
      EXPECT_EQ(queued[i].nCount, direct[i].nCount) << direct.Key(direct[i]);
      EXPECT_EQ(queued.Mru(queued[i]), direct.Mru(direct[i])) << direct.Key(direct[i]);
      EXPECT_EQ(queued[i].bNew, direct[i].bNew);
    }

    // Hits still waiting when the table is cleared are gone with it.
    queued.QueueHit("left", "d", 0, note);
    queued.Clear();
    vecQueued.clear();
    queued.CountQueued(note);
    EXPECT_TRUE(vecQueued.empty());
    EXPECT_EQ(queued.Size(), 0u);
  }
}

// Days as CDateTimeValue counts them: around its zero, the leap days of
// 1900 (none) and 2000, the ends of its range; and every day from 1790 to
// 2118 against a calendar walked one day at a time.
TEST(DayText, WritesTheDayOfTheDateValue) {
  const struct {
    std::int32_t nDay;
    const char* pszText;
  } cases[] = {{0, "1899-12-30"},       {1, "1899-12-31"},      {2, "1900-01-01"},
               {-1, "1899-12-29"},      {60, "1900-02-28"},     {61, "1900-03-01"},
               {36585, "2000-02-29"},   {36586, "2000-03-01"},  {45000, "2023-03-15"},
               {-657434, "0100-01-01"}, {2958465, "9999-12-31"}};
  for (const auto& c : cases) EXPECT_EQ(DayText(c.nDay), c.pszText) << c.nDay;
  int nYear = 1790, nMonth = 1, nDayOfMonth = 1;
  const std::int32_t nFirst = -40174;  // 1 Jan 1790
  ASSERT_EQ(DayText(nFirst), "1790-01-01");
  for (std::int32_t nDay = nFirst; nDay <= 80000; ++nDay) {
    char szText[48];
    std::snprintf(szText, sizeof szText, "%04d-%02d-%02d", nYear, nMonth, nDayOfMonth);
    ASSERT_EQ(DayText(nDay), szText) << nDay;
    const bool bLeap = (nYear % 4 == 0 && nYear % 100 != 0) || nYear % 400 == 0;
    const int nMonthDays[] = {31, bLeap ? 29 : 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (++nDayOfMonth > nMonthDays[nMonth - 1]) {
      nDayOfMonth = 1;
      if (++nMonth > 12) nMonth = 1, ++nYear;
    }
  }
}

// Hits of rows that share a Regel add up per day; the sums come sorted by
// Regel's bytes and then by day, also where a row's days come out of order,
// and a sum stops at the largest integer.
TEST(DayHits, SumsPerRegelAndDaySorted) {
  CDayHits days;
  // Rows 0 and 2 share the Regel "b"; row 1 is "a"; row 3 has no hits.
  const std::vector<std::pair<std::size_t, std::int32_t>> vecHits = {
      {0, 10}, {0, 10}, {1, 12}, {2, 10}, {0, 11}, {0, 9}, {1, 12}, {2, 11}, {0, 10}};
  for (const auto& hit : vecHits) days.Count(hit.first, hit.second);
  const std::vector<std::string_view> vecRegel = {"b", "a", "b", "c"};
  std::vector<std::string> vecSums;
  for (const SDayTotal& total : SumDayHits(days, vecRegel)) {
    vecSums.push_back(std::string(total.strRegel) + "|" + std::to_string(total.nDay) + "|" +
                      std::to_string(total.nHits));
  }
  EXPECT_EQ(vecSums, (std::vector<std::string>{"a|12|2", "b|9|1", "b|10|4", "b|11|2"}));

  CDayHits none;
  EXPECT_TRUE(SumDayHits(none, vecRegel).empty());
  EXPECT_EQ(AddCounts(INT64_MAX - 1, 5), INT64_MAX);
  EXPECT_EQ(AddCounts(40, 2), 42);
}

}  // namespace
