#include "store/DatabaseName.h"

#include <algorithm>
#include <array>
#include <vector>

namespace {

constexpr std::array<std::string_view, 2> kSchemes = {"postgresql://", "postgres://"};
constexpr std::string_view kMask = "***";

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// strText with its %XX sequences decoded; a '%' without two hex digits stays.
std::string PercentDecoded(std::string_view strText) {
  std::string strDecoded;
  for (std::size_t i = 0; i < strText.size(); ++i) {
    if (strText[i] == '%' && i + 2 < strText.size() && HexValue(strText[i + 1]) >= 0 &&
        HexValue(strText[i + 2]) >= 0) {
      strDecoded += static_cast<char>(HexValue(strText[i + 1]) * 16 + HexValue(strText[i + 2]));
      i += 2;
    } else {
      strDecoded += strText[i];
    }
  }
  return strDecoded;
}

bool IsSecretParameter(std::string_view strKey) {
  const std::string strName = PercentDecoded(strKey);
  return strName == "password" || strName == "sslpassword";
}

// The query "k=v&k=v..." with the values of secret parameters masked; the
// values go to vecSecrets.
std::string MaskedQuery(std::string_view strQuery, std::vector<std::string>& vecSecrets) {
  std::string strMasked;
  std::size_t nStart = 0;
  while (true) {
    const std::size_t nEnd = std::min(strQuery.find('&', nStart), strQuery.size());
    const std::string_view strPair = strQuery.substr(nStart, nEnd - nStart);
    const std::size_t nEquals = strPair.find('=');
    if (nEquals != std::string_view::npos && IsSecretParameter(strPair.substr(0, nEquals))) {
      strMasked.append(strPair.substr(0, nEquals + 1));
      strMasked.append(kMask);
      vecSecrets.emplace_back(strPair.substr(nEquals + 1));
    } else {
      strMasked.append(strPair);
    }
    if (nEnd == strQuery.size()) break;
    strMasked += '&';
    nStart = nEnd + 1;
  }
  return strMasked;
}

}  // namespace

bool IsServerUri(std::string_view strName) {
  for (const std::string_view strScheme : kSchemes) {
    if (strName.starts_with(strScheme)) return true;
  }
  return false;
}

namespace {

// MaskedDatabaseName; every password it hides, as written, goes to vecSecrets.
std::string Masked(std::string_view strName, std::vector<std::string>& vecSecrets) {
  std::size_t nAuthority = std::string_view::npos;
  for (const std::string_view strScheme : kSchemes) {
    if (strName.starts_with(strScheme)) nAuthority = strScheme.size();
  }
  if (nAuthority == std::string_view::npos) return std::string(strName);

  std::string strMasked(strName.substr(0, nAuthority));
  std::string_view strRest = strName.substr(nAuthority);
  // libpq takes user information up to the first '@' before any '/'; masking up
  // to the last one also hides a password with a raw '@' that libpq cut short.
  const std::size_t nAt = strRest.substr(0, strRest.find('/')).rfind('@');
  if (nAt != std::string_view::npos) {
    const std::string_view strUserInfo = strRest.substr(0, nAt);
    const std::size_t nColon = strUserInfo.find(':');
    if (nColon != std::string_view::npos) {
      strMasked.append(strUserInfo.substr(0, nColon + 1));
      strMasked.append(kMask);
      vecSecrets.emplace_back(strUserInfo.substr(nColon + 1));
    } else {
      strMasked.append(strUserInfo);
    }
    strMasked += '@';
    strRest.remove_prefix(nAt + 1);
  }
  const std::size_t nQuery = strRest.find('?');
  if (nQuery == std::string_view::npos) {
    strMasked.append(strRest);
    return strMasked;
  }
  strMasked.append(strRest.substr(0, nQuery + 1));
  strMasked.append(MaskedQuery(strRest.substr(nQuery + 1), vecSecrets));
  return strMasked;
}

void ReplaceAll(std::string& strText, const std::string& strSecret) {
  if (strSecret.empty()) return;
  for (std::size_t n = strText.find(strSecret); n != std::string::npos;
       n = strText.find(strSecret, n + kMask.size())) {
    strText.replace(n, strSecret.size(), kMask);
  }
}

}  // namespace

std::string MaskedDatabaseName(std::string_view strName) {
  std::vector<std::string> vecSecrets;
  return Masked(strName, vecSecrets);
}

std::string WithoutPasswords(std::string strText, std::string_view strName) {
  std::vector<std::string> vecSecrets;
  Masked(strName, vecSecrets);
  // Longest first, so that a password inside another is not half replaced.
  std::vector<std::string> vecForms;
  for (const std::string& strSecret : vecSecrets) {
    vecForms.push_back(strSecret);
    vecForms.push_back(PercentDecoded(strSecret));
  }
  std::sort(vecForms.begin(), vecForms.end(),
            [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  for (const std::string& strForm : vecForms) ReplaceAll(strText, strForm);
  return strText;
}
