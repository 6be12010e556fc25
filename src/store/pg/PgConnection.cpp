/*
 * Runs statements over one libpq connection and turns libpq's status codes into exceptions. Each
 * result is owned by a CPgResult before Check looks at it, so it is freed when Check throws.
 * CopyIn works only after an Exec of a COPY statement that expected PGRES_COPY_IN.
 */
#include "store/pg/PgConnection.h"

#include <new>
#include <vector>

#include "store/pg/LibPq.h"

// Null or blank text yields the fallback sentence, so a failure always carries a reason.
std::string PgReason(const char* pszText) {
  std::string strReason = pszText ? pszText : "";
  while (!strReason.empty() && (strReason.back() == '\n' || strReason.back() == ' ')) {
    strReason.pop_back();
  }
  return strReason.empty() ? "the server gave no reason" : strReason;
}

namespace {

PGconn* Connect(const std::string& strUri) {
  // Must come first: PQconnectdb returns null after a failed load, which the constructor would
  // report as exhausted memory.
  RequireLibPq();
  return PQconnectdb(strUri.c_str());
}

}  // namespace

CPgConnection::CPgConnection(const std::string& strUri) : m_pConn(Connect(strUri)) {
  if (!m_pConn) throw std::bad_alloc();
  if (PQstatus(m_pConn.get()) != CONNECTION_OK) {
    // m_pConn is already built, so the failed connection is still finished when this throws.
    throw CStoreFailure(PgReason(PQerrorMessage(m_pConn.get())));
  }
}

CPgResult CPgConnection::Exec(const char* pszSql, ExecStatusType expected,
                              std::initializer_list<const char*> params) {
  const std::vector<const char*> vecParams(params);
  // The null type list lets the server infer the parameter types; the final 0 asks for text
  // results.
  CPgResult pResult(PQexecParams(m_pConn.get(), pszSql, static_cast<int>(vecParams.size()), nullptr,
                                 vecParams.data(), nullptr, nullptr, 0));
  Check(pResult.get(), expected);
  return pResult;
}

CPgResult CPgConnection::ExecForBinary(const char* pszSql, ExecStatusType expected) {
  CPgResult pResult(PQexecParams(m_pConn.get(), pszSql, 0, nullptr, nullptr, nullptr, nullptr, 1));
  Check(pResult.get(), expected);
  return pResult;
}

void CPgConnection::CopyIn(std::string_view strData) {
  if (PQputCopyData(m_pConn.get(), strData.data(), static_cast<int>(strData.size())) != 1 ||
      PQputCopyEnd(m_pConn.get(), nullptr) != 1) {
    throw CStoreFailure(PgReason(PQerrorMessage(m_pConn.get())));
  }
  // The first result is the COPY's outcome. The rest are drained before Check can throw, since
  // libpq accepts no new command until PQgetResult has returned null.
  CPgResult pResult(PQgetResult(m_pConn.get()));
  while (PGresult* pMore = PQgetResult(m_pConn.get())) PQclear(pMore);
  Check(pResult.get(), PGRES_COMMAND_OK);
}

void CPgConnection::UseUtf8() {
  if (PQsetClientEncoding(m_pConn.get(), "UTF8") != 0) {
    throw CStoreFailure(PgReason(PQerrorMessage(m_pConn.get())));
  }
}

void CPgConnection::Check(PGresult* pResult, ExecStatusType expected) {
  if (pResult && PQresultStatus(pResult) == expected) return;
  // No result on a live connection means memory ran out; on a broken one, the connection holds the
  // reason.
  if (!pResult && PQstatus(m_pConn.get()) == CONNECTION_OK) throw std::bad_alloc();
  throw CStoreFailure(
      PgReason(pResult ? PQresultErrorMessage(pResult) : PQerrorMessage(m_pConn.get())));
}
