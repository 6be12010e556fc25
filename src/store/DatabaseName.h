// The DatabasePath setting read as a database name: a PostgreSQL connection
// URI or a path to an SQLite file, and the form of it that may be shown.
//
// Promises:
// - IsServerUri is true exactly for a value that starts with "postgresql://"
//   or "postgres://" (as libpq reads the scheme: lower case).
// - MaskedDatabaseName gives a path unchanged and a URI with every password
//   that libpq would read from it replaced by "***": the one in the user
//   information (from the first ':' to the last '@' before the first '/';
//   libpq stops at the first '@', so a password with a raw '@' is hidden
//   whole) and the value of every "password" or "sslpassword" query parameter
//   (their names percent-decoded, as libpq decodes them). Nothing else of the
//   URI changes. Messages, traces and standard error show only this form.
#pragma once

#include <string>
#include <string_view>

bool IsServerUri(std::string_view strName);

std::string MaskedDatabaseName(std::string_view strName);

// strText (an engine's reason) with every password of the URI strName, as
// written and percent-decoded, replaced by "***": libpq may quote a part of
// the URI that it cannot read.
std::string WithoutPasswords(std::string strText, std::string_view strName);
