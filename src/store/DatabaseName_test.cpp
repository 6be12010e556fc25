#include "store/DatabaseName.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct SMaskCase {
  const char* pszName;
  const char* pszShown;
};

TEST(DatabaseNameTest, PasswordsOfAUriAreMaskedAndEverythingElseShownAsWritten) {
  const SMaskCase cases[] = {
      {"postgresql://zel:secret@db.example:5432/stats",
       "postgresql://zel:***@db.example:5432/stats"},
      {"postgres://zel:secret@db/stats", "postgres://zel:***@db/stats"},
      {"postgresql://zel:s%40c%2Fr%3Ft@db/stats", "postgresql://zel:***@db/stats"},
      {"postgresql://zel:p@ss@db/stats", "postgresql://zel:***@db/stats"},
      {"postgresql://zel:@db/stats", "postgresql://zel:***@db/stats"},
      {"postgresql://zel@db/stats?password=secret&sslmode=require",
       "postgresql://zel@db/stats?password=***&sslmode=require"},
      {"postgresql://db/stats?sslmode=require&password=secret",
       "postgresql://db/stats?sslmode=require&password=***"},
      {"postgresql://db?pass%77ord=secret", "postgresql://db?pass%77ord=***"},
      {"postgresql://db/stats?sslpassword=keypass", "postgresql://db/stats?sslpassword=***"},
      {"postgresql://u:a@h1:5432,h2/db?password=b&passfile=/x/pgpass",
       "postgresql://u:***@h1:5432,h2/db?password=***&passfile=/x/pgpass"},
      {"postgresql://zel@db/stats?application_name=zelbrun",
       "postgresql://zel@db/stats?application_name=zelbrun"},
      {"postgresql://%2Ftmp%2Fpg/stats", "postgresql://%2Ftmp%2Fpg/stats"},
      {"postgresql://", "postgresql://"},
      {"postgresql:///stats?host=/tmp/x&user=me", "postgresql:///stats?host=/tmp/x&user=me"},
      {"/home/me/stats.db", "/home/me/stats.db"},
      {"C:\\stats\\user:pass@host.db", "C:\\stats\\user:pass@host.db"},
      {"PostgreSQL://zel:secret@db/stats", "PostgreSQL://zel:secret@db/stats"},
      {"", ""},
  };
  for (const SMaskCase& c : cases) {
    EXPECT_EQ(MaskedDatabaseName(c.pszName), c.pszShown) << c.pszName;
  }
}

TEST(DatabaseNameTest, PasswordsAreTakenOutOfAReasonAsWrittenAndDecoded) {
  EXPECT_EQ(
      WithoutPasswords("invalid percent-encoded token: \"p%zzw\"", "postgresql://u:p%zzw@h/db"),
      "invalid percent-encoded token: \"***\"");
  EXPECT_EQ(WithoutPasswords("saw s@cret and s%40cret", "postgresql://u@h/db?password=s%40cret"),
            "saw *** and ***");
  EXPECT_EQ(WithoutPasswords("user u on h failed", "postgresql://u:@h/db"), "user u on h failed");
  EXPECT_EQ(WithoutPasswords("no such file /a:b@c", "/a:b@c"), "no such file /a:b@c");
}

TEST(DatabaseNameTest, OnlyThePostgresqlSchemesSelectTheServer) {
  EXPECT_TRUE(IsServerUri("postgresql://db/stats"));
  EXPECT_TRUE(IsServerUri("postgres://"));
  EXPECT_FALSE(IsServerUri("postgresql:/db"));
  EXPECT_FALSE(IsServerUri("POSTGRESQL://db"));
  EXPECT_FALSE(IsServerUri("stats.db"));
  EXPECT_FALSE(IsServerUri("./postgresql://x"));
}

}  // namespace
