/*
 * Each reading function loads just the category it needs into a CLocaleHandle, returns before it
 * touches any output when that fails, and otherwise copies the texts out with nl_langinfo_l. The
 * handle frees the locale when the function ends, on an early return too. The last two functions
 * have nothing to ask here and decline.
 */
#include <langinfo.h>
#include <locale.h>
#include <time.h>

#include "platform/LocaleInfo.h"

namespace {

// Owns a locale object from newlocale, so that nothing leaks when copying
// its texts throws.
class CLocaleHandle {
 public:
  // A null name is turned into "", which selects the environment's locale.
  CLocaleHandle(int nCategoryMask, const char* pszLocaleName)
      : m_h(newlocale(nCategoryMask, pszLocaleName != nullptr ? pszLocaleName : "", nullptr)) {}
  ~CLocaleHandle() {
    if (m_h != nullptr) freelocale(m_h);
  }
  // A copy would free the same locale a second time.
  CLocaleHandle(const CLocaleHandle&) = delete;
  CLocaleHandle& operator=(const CLocaleHandle&) = delete;

  bool IsLoaded() const { return m_h != nullptr; }
  // The text of one item, or "" when the C library has none.
  std::string Item(nl_item nItem) const {
    const char* pszText = nl_langinfo_l(nItem, m_h);
    return pszText != nullptr ? std::string(pszText) : std::string();
  }
  // Relies on the twelve items having consecutive numbers: from MON_1, index 8 reads MON_9, which
  // is September.
  void ReadMonths(nl_item nFirst, std::array<std::string, 12>& months) const {
    for (std::size_t i = 0; i < months.size(); ++i) {
      months[i] = Item(static_cast<nl_item>(nFirst + static_cast<nl_item>(i)));
    }
  }

 private:
  locale_t m_h;
};

}  // namespace

bool ReadTimeLocale(const char* pszLocaleName, STimeLocaleTexts& texts) {
  const CLocaleHandle locale(LC_TIME_MASK, pszLocaleName);
  if (!locale.IsLoaded()) return false;
  texts.dateFormat = locale.Item(D_FMT);
  locale.ReadMonths(ABMON_1, texts.abbreviatedMonths);
  locale.ReadMonths(MON_1, texts.fullMonths);
  locale.ReadMonths(_NL_ABALTMON_1, texts.altAbbreviatedMonths);
  locale.ReadMonths(ALTMON_1, texts.altFullMonths);
  return true;
}

std::optional<std::string> ReadCodeSetName(const char* pszLocaleName) {
  const CLocaleHandle locale(LC_CTYPE_MASK, pszLocaleName);
  if (!locale.IsLoaded()) return std::nullopt;
  return locale.Item(CODESET);
}

std::optional<std::string> ReadAnsiCodeSetName() { return std::nullopt; }

bool ReadLeadBytes(std::string_view, std::bitset<256>&) { return false; }
