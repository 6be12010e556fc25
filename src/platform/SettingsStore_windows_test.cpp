// The settings in the registry (Windows): the values, the key path, the
// prepared mark and what a killed run leaves behind, read back with the
// registry API as another program (regedit, reg query) sees them.
#include <gtest/gtest.h>

#include <future>
#include <string>
#include <thread>
#include <vector>

#include "platform/Environment.h"
#include "platform/RegistryTestSupport.h"
#include "platform/SettingsStore.h"

namespace {

using namespace std::string_literals;

class SettingsStoreWindowsTest : public testing::Test {
 protected:
  // Declared before m_store, which needs its path, and so destroyed after it, when the store has
  // already discarded what it staged.
  zelbrun_test::CTestRegistryKey m_key;
  CSettingsStore m_store{m_key.StorePath()};
};

TEST(SettingsRegistryPathTest, IsTheVendorAndProfileKeyBelowTheCurrentUser) {
  // HOME is set here and absent below, to show that the path depends on the vendor and profile
  // alone.
  EXPECT_EQ(CSettingsStore::FilePath(CEnvironment({"HOME=/ignored"}), "Zelbrun", "zelbrun"),
            "HKEY_CURRENT_USER\\Software\\Zelbrun\\zelbrun");
  EXPECT_EQ(CSettingsStore::FilePath(CEnvironment(), "Zelbrun", "Other"),
            "HKEY_CURRENT_USER\\Software\\Zelbrun\\Other");
}

TEST_F(SettingsStoreWindowsTest, WriteStoresAStringValueWithItsNul) {
  ASSERT_TRUE(m_store.WriteProfileString("Settings", "LastDate", "27. Sep 2005  20:52:29"));
  DWORD nType = 0;
  std::string strBytes;
  ASSERT_TRUE(m_key.Get("Settings", "LastDate", nType, strBytes));
  EXPECT_EQ(nType, static_cast<DWORD>(REG_SZ));
  // The s suffix keeps the NUL in the expected string; a plain literal would end before it and
  // hide a missing terminator.
  EXPECT_EQ(strBytes, "27. Sep 2005  20:52:29\0"s);
  EXPECT_EQ(m_store.GetProfileString("Settings", "LastDate", "x"), "27. Sep 2005  20:52:29");
  // Value and key names match without regard to case, as the registry's do.
  EXPECT_EQ(m_store.GetProfileString("SETTINGS", "lastdate", "x"), "27. Sep 2005  20:52:29");
}

TEST_F(SettingsStoreWindowsTest, ReadsWhatAnyProgramStored) {
  // The stored type does not matter to a read: the binary "ab\0cd" reads as "ab", and %AppData%
  // stays unexpanded. "NoBytes" must give an empty text and not the default, since the value
  // exists.
  const struct {
    const char* name;
    DWORD nType;
    std::string strBytes;
    std::string strRead;
  } cases[] = {
      {"Plain", REG_SZ, "C:\\x\\sievra.log\0"s, "C:\\x\\sievra.log"},
      {"Empty", REG_SZ, "\0"s, ""},
      {"NoBytes", REG_SZ, ""s, ""},
      {"NoNul", REG_SZ, "abc"s, "abc"},
      {"Expand", REG_EXPAND_SZ, "%AppData%\\x\0"s, "%AppData%\\x"},
      {"StopsAtNul", REG_BINARY, "ab\0cd"s, "ab"},
      {"Ansi", REG_SZ, "C:\\M\xE4rz\\s.log\0"s, "C:\\M\xE4rz\\s.log"},
  };
  // All values are stored before the first read, so each lookup has to pick its own among several.
  for (const auto& c : cases) m_key.Set("Settings", c.name, c.nType, c.strBytes);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(m_store.GetProfileString("Settings", c.name, "default"), c.strRead);
  }
  EXPECT_EQ(m_store.GetProfileString("Settings", "Missing", "default"), "default");
  EXPECT_EQ(m_store.CheckReadable(), "");
}

TEST_F(SettingsStoreWindowsTest, AReadCreatesTheKeyPathAsProfileReadsDo) {
  EXPECT_FALSE(m_key.KeyExists("Settings"));
  EXPECT_EQ(m_store.GetProfileString("Settings", "SievraLogPath", "default"), "default");
  EXPECT_TRUE(m_key.KeyExists("Settings"));
  // The read makes the key only; the default it returned is not stored as a value.
  EXPECT_EQ(m_key.ValueNames("Settings"), std::vector<std::string>{});
}

TEST_F(SettingsStoreWindowsTest, RefusesWhatAStringValueCannotHold) {
  // An old value is in place so that the last check can show that no refused write touched it.
  m_key.SetText("Settings", "LastDate", "old");
  std::string strError;
  EXPECT_FALSE(m_store.WriteProfileString("Settings", "LastDate", "a\0b"s, strError));
  EXPECT_EQ(strError, "the value cannot be written in the registry");
  EXPECT_FALSE(m_store.WriteProfileString("Settings", "", "x", strError));
  // The backslash would otherwise name a key "tings" below "Set".
  EXPECT_FALSE(m_store.WriteProfileString("Set\\tings", "LastDate", "x", strError));
  EXPECT_EQ(m_store.GetProfileString("Settings", "LastDate", ""), "old");
}

TEST_F(SettingsStoreWindowsTest, PreparedValueTakesEffectOnlyWhenCommitted) {
  m_key.SetText("Settings", "LastDate", "old");
  std::string strError;
  ASSERT_TRUE(m_store.PrepareProfileString("Settings", "LastDate", "new", 18446744073709551615ull,
                                           strError))
      << strError;
  EXPECT_EQ(m_store.GetProfileString("Settings", "LastDate", ""), "old");
  // A staged value is an ordinary registry value and can be read under its full name.
  EXPECT_EQ(m_store.GetProfileString("Settings", "LastDate.import-18446744073709551615", ""),
            "new");
  ASSERT_TRUE(m_store.CommitPrepared(strError)) << strError;
  EXPECT_EQ(m_store.GetProfileString("Settings", "LastDate", ""), "new");
  EXPECT_EQ(m_key.ValueNames("Settings"), std::vector<std::string>{"LastDate"});
  // The first commit emptied the list, so a second has nothing to do and reports failure.
  EXPECT_FALSE(m_store.CommitPrepared(strError));  // nothing is prepared any more
}

TEST_F(SettingsStoreWindowsTest, DiscardedOrDestroyedPreparedValueLeavesNothing) {
  m_key.SetText("Settings", "LastDate", "old");
  std::string strError;
  ASSERT_TRUE(m_store.PrepareProfileString("Settings", "LastDate", "new", 3, strError));
  m_store.DiscardPrepared();
  EXPECT_EQ(m_key.ValueNames("Settings"), std::vector<std::string>{"LastDate"});
  {
    // The inner scope ends without a commit, so the destructor has to remove the staged value.
    CSettingsStore other(m_key.StorePath());
    ASSERT_TRUE(other.PrepareProfileString("Settings", "LastDate", "new", 4, strError));
  }
  EXPECT_EQ(m_key.ValueNames("Settings"), std::vector<std::string>{"LastDate"});
  EXPECT_EQ(m_store.GetProfileString("Settings", "LastDate", ""), "old");
}

// A run killed between its prepare and its commit leaves "LastDate.import-N"
// and no live mutex: the next run puts it in place exactly when the database
// holds commit N.
TEST_F(SettingsStoreWindowsTest, PreparedValueLeftByAKilledRunIsResolvedByTheDatabase) {
  const struct {
    const char* name;
    bool bCommitted;
    const char* pszAfter;
  } cases[] = {{"committed", true, "new"}, {"not committed", false, "old"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Set again in each round, because the committed case leaves "new" behind.
    m_key.SetText("Settings", "LastDate", "old");
    // Written straight to the registry, so no mutex exists for it, just as after a killed process.
    m_key.SetText("Settings", "LastDate.import-7", "new");
    std::vector<std::uint64_t> vecAsked;
    const bool bPut = m_store.ResolveLeftPrepared([&](std::uint64_t nNumber) {
      vecAsked.push_back(nNumber);
      return c.bCommitted;
    });
    EXPECT_EQ(bPut, c.bCommitted);
    // The callback is asked exactly once, with the number taken from the value's name.
    EXPECT_EQ(vecAsked, std::vector<std::uint64_t>{7});
    EXPECT_EQ(m_store.GetProfileString("Settings", "LastDate", ""), c.pszAfter);
    // The staged value is gone in both cases, whether it was copied or dropped.
    EXPECT_EQ(m_key.ValueNames("Settings"), std::vector<std::string>{"LastDate"});
  }
}

TEST_F(SettingsStoreWindowsTest, PreparedValueOfALiveRunIsLeftAlone) {
  m_key.SetText("Settings", "LastDate", "old");
  // Another run (a thread: the mutex belongs to the thread that holds it)
  // prepares its mark and waits before its commit.
  std::promise<void> prepared;
  // Two promises fix the order: stage, then resolve from the main thread, then commit.
  std::promise<void> resolved;
  std::thread other([&] {
    // The store lives wholly in this thread, because the mutex must be released by the thread that
    // took it.
    CSettingsStore store(m_key.StorePath());
    std::string strError;
    // EXPECT and not ASSERT: an early return would leave the promise unset and the main thread
    // would not learn the real cause.
    EXPECT_TRUE(store.PrepareProfileString("Settings", "LastDate", "theirs", 9, strError));
    prepared.set_value();
    resolved.get_future().wait();
    EXPECT_TRUE(store.CommitPrepared(strError));
  });
  prepared.get_future().wait();
  bool bAsked = false;
  // The callback would answer yes, so a value wrongly taken for a left one would be put in place
  // and make the result true.
  EXPECT_FALSE(m_store.ResolveLeftPrepared([&](std::uint64_t) { return bAsked = true; }));
  EXPECT_FALSE(bAsked);
  EXPECT_EQ(m_store.GetProfileString("Settings", "LastDate.import-9", ""), "theirs");
  // Must come before the join, as the other thread waits for it before its commit.
  resolved.set_value();
  other.join();
  // The other run's commit still works after the attempt to resolve, and removes its staged value.
  EXPECT_EQ(m_store.GetProfileString("Settings", "LastDate", ""), "theirs");
  EXPECT_EQ(m_key.ValueNames("Settings"), std::vector<std::string>{"LastDate"});
}

}  // namespace
