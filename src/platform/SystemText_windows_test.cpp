#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "platform/SystemText.h"

namespace {

// The Windows tests run with the ANSI code page 1252 (Wine's default for an
// English or unset locale), where the import stores the degree sign as B0.
TEST(SystemTextTest, AnsiTextBecomesUtf8AndUtf8StaysAsItIs) {
  ASSERT_EQ(GetACP(), 1252u) << "these cases are written for the code page 1252";
  struct Case {
    std::string strStored;
    std::string strShown;
  };
  const Case cases[] = {
      {"", ""},
      {"Viagra [x] \\ ]]", "Viagra [x] \\ ]]"},
      {"30\xB0 \xE4 \xB0quoted\xB0, comma", "30\xC2\xB0 \xC3\xA4 \xC2\xB0quoted\xC2\xB0, comma"},
      {"\x80uro \x9F", "\xE2\x82\xACuro \xC5\xB8"},
      // Already UTF-8 (a database written on Linux): unchanged.
      {"30\xC2\xB0 \xC3\xA4", "30\xC2\xB0 \xC3\xA4"},
      // One stray byte makes the whole text ANSI.
      {"\xC3\xA4 \xE4", "\xC3\x83\xC2\xA4 \xC3\xA4"},
  };
  for (const Case& c : cases) {
    std::string strText = c.strStored;
    SystemTextToUtf8(strText);
    EXPECT_EQ(strText, c.strShown) << c.strStored;
  }
}

}  // namespace
