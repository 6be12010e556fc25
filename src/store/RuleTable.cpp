#include "store/RuleTable.h"

#include <new>

void NormaliseRuleText(std::string& strRule, const CCodePage& codePage) {
  codePage.Replace(strRule, '"', codePage.DegreeSign());
  codePage.Replace(strRule, '\'', codePage.DegreeSign());
}

std::size_t CRuleTable::Add(std::string_view strKey, std::uint64_t nHash, std::int64_t nRowId,
                            std::int64_t nCount, bool bNew) {
  if (strKey.size() > UINT32_MAX || m_vecRows.size() >= UINT32_MAX - 1) throw std::bad_alloc();
  if ((m_vecRows.size() + 1) * 2 > m_vecSlots.size()) Grow();
  const std::size_t nOffset = m_strTexts.size();
  if (strKey.size() > kInlineKey) m_strTexts.append(strKey);
  try {
    m_vecRows.emplace_back();
  } catch (...) {
    m_strTexts.resize(nOffset);
    throw;
  }
  SRow& row = m_vecRows.back();
  row.nKeyLength = static_cast<std::uint32_t>(strKey.size());
  if (strKey.size() > kInlineKey) {
    row.nTextOffset = nOffset;
  } else {
    std::memcpy(row.szKey, strKey.data(), strKey.size());
  }
  row.nRowId = nRowId;
  row.nCount = nCount;
  row.bNew = bNew;
  Place(nHash, static_cast<std::uint32_t>(m_vecRows.size()));
  return m_vecRows.size() - 1;
}

void CRuleTable::AddStored(std::string_view strKey, std::int64_t nRowId, std::int64_t nCount,
                           ERowChoice choice) {
  const std::uint64_t nHash = Hash(strKey);
  const std::size_t nIndex = Find(strKey, nHash);
  if (nIndex == npos) {
    Add(strKey, nHash, nRowId, nCount, false);
    return;
  }
  SRow& row = m_vecRows[nIndex];
  if (choice == ERowChoice::HighestCount &&
      (nCount > row.nCount || (nCount == row.nCount && nRowId < row.nRowId))) {
    row.nCount = nCount;
    row.nRowId = nRowId;
  }
}

std::size_t CRuleTable::CountHit(std::string_view strKey, std::string_view strMru) {
  const std::uint64_t nHash = Hash(strKey);
  std::size_t nIndex = Find(strKey, nHash);
  if (nIndex == npos) nIndex = Add(strKey, nHash, 0, 0, true);
  SRow& row = m_vecRows[nIndex];
  row.nCount = NextCount(row.nCount);
  SetMru(row, strMru);
  if (!row.bTouched) {
    m_vecTouched.push_back(nIndex);
    row.bTouched = true;
  }
  return nIndex;
}

void CRuleTable::SetLongMru(SRow& row, std::string_view strMru) {
  // A date text too long for the row goes to the long MRU texts; a row whose
  // MRU went there once keeps using its place there.
  if (row.nLongMru == 0) {
    m_vecLongMru.emplace_back();
    row.nLongMru = static_cast<std::uint32_t>(m_vecLongMru.size());
  }
  m_vecLongMru[row.nLongMru - 1].assign(strMru);
}

void CRuleTable::Clear() noexcept {
  CLargeVector<SSlot>().swap(m_vecSlots);
  CLargeVector<SRow>().swap(m_vecRows);
  std::string().swap(m_strTexts);
  std::vector<std::string>().swap(m_vecLongMru);
  std::vector<std::size_t>().swap(m_vecTouched);
}

void CRuleTable::Place(std::uint64_t nHash, std::uint32_t nRowPlusOne) {
  const std::size_t nMask = m_vecSlots.size() - 1;
  std::size_t i = nHash & nMask;
  while (m_vecSlots[i].nRowPlusOne != 0) i = (i + 1) & nMask;
  m_vecSlots[i] = SSlot{Tag(nHash), nRowPlusOne};
}

void CRuleTable::Grow() {
  CLargeVector<SSlot> vecOld(m_vecSlots.empty() ? 64 : m_vecSlots.size() * 2);
  vecOld.swap(m_vecSlots);
  for (const SSlot& slot : vecOld) {
    if (slot.nRowPlusOne != 0) Place(Hash(Key(m_vecRows[slot.nRowPlusOne - 1])), slot.nRowPlusOne);
  }
}
