#include "store/RuleTable.h"

#include <gtest/gtest.h>

#include <string>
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
}

}  // namespace
