/*
 * Checks that each import exception, once thrown and caught, comes out with the right kind and
 * texts, and that a foreign exception passes through.
 */
#include "import/ImportFailure.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <new>
#include <system_error>

namespace {

using EKind = SImportFailure::EKind;

// Runs fnThrow and describes what it threw from inside the catch block, because
// DescribeImportFailure needs an exception being handled to rethrow.
SImportFailure Describe(const std::function<void()>& fnThrow) {
  try {
    fnThrow();
  } catch (...) {
    return DescribeImportFailure();
  }
  // Reached only when fnThrow returns normally: the test is marked failed but runs on, with a
  // default failure of kind Database and empty texts.
  ADD_FAILURE() << "nothing was thrown";
  return {};
}

TEST(ImportFailureTest, EachFailureGivesTheUsersMessageAndTheReason) {
  struct SCase {
    std::function<void()> fnThrow;
    EKind kind;
    std::string strMessage;
    std::string strReason;
    std::string strFileName;
  };
  const SCase cases[] = {
      {[] { throw CDatabaseFailure("Cannot open statistics database 'x'.", "no such table"); },
       EKind::Database, "Cannot open statistics database 'x'.", "no such table", ""},
      {[] { throw CSettingsFailure("Cannot read the settings file 'f': denied."); },
       EKind::Settings, "Cannot read the settings file 'f': denied.", "", ""},
      {[] { throw CFileException("/var/log/sievra.log", EIO); }, EKind::ReadError,
       "An unknown error occurred while accessing /var/log/sievra.log.",
       std::generic_category().message(EIO), "/var/log/sievra.log"},
      {[] { throw std::bad_alloc(); }, EKind::OutOfMemory, "Out of memory.", "", ""},
  };
  for (const SCase& c : cases) {
    const SImportFailure failure = Describe(c.fnThrow);
    // The streamed message tells which case failed, since all cases share these lines.
    EXPECT_EQ(failure.kind, c.kind) << c.strMessage;
    EXPECT_EQ(failure.strMessage, c.strMessage);
    EXPECT_EQ(failure.strReason, c.strReason) << c.strMessage;
    EXPECT_EQ(failure.strFileName, c.strFileName) << c.strMessage;
  }
}

TEST(ImportFailureTest, AnythingElseIsThrownOn) {
  EXPECT_THROW(Describe([] { throw std::logic_error("a fault"); }), std::logic_error);
}

}  // namespace
