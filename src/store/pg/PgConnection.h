// CPgConnection: one libpq connection to a PostgreSQL server, closed by the
// destructor, and the statements that the PostgreSQL engine runs on it. Only
// store/pg/ sees this header; no libpq type leaves that folder.
//
// Promises:
// - The constructor connects with the URI as libpq reads it (passwords from
//   the URI, ~/.pgpass, PGPASSFILE or a service file); a failure throws
//   CStoreFailure with libpq's reason (the caller takes the URI's passwords
//   out of it).
// - Exec and CopyIn throw CStoreFailure with the server's reason unless the
//   result has the expected status; a result that libpq could not allocate
//   on a live connection throws std::bad_alloc.
#pragma once

#include <libpq-fe.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

#include "store/Engine.h"

// libpq's text without its trailing line break.
std::string PgReason(const char* pszText);

struct SPgResultClear {
  void operator()(PGresult* pResult) const { PQclear(pResult); }
};
using CPgResult = std::unique_ptr<PGresult, SPgResultClear>;

class CPgConnection {
 public:
  explicit CPgConnection(const std::string& strUri);

  // Runs one statement with text parameters.
  CPgResult Exec(const char* pszSql, ExecStatusType expected = PGRES_COMMAND_OK,
                 std::initializer_list<const char*> params = {});
  // Runs one statement without parameters whose result comes in the binary
  // form of its columns' types.
  CPgResult ExecForBinary(const char* pszSql, ExecStatusType expected = PGRES_TUPLES_OK);
  // Sends bytes to a running COPY ... FROM STDIN and ends it.
  void CopyIn(std::string_view strData);
  // Texts go both ways in UTF-8.
  void UseUtf8();

  PGconn* Get() { return m_pConn.get(); }

 private:
  void Check(PGresult* pResult, ExecStatusType expected);

  struct SConnectionFinish {
    void operator()(PGconn* pConn) const { PQfinish(pConn); }
  };
  std::unique_ptr<PGconn, SConnectionFinish> m_pConn;
};
