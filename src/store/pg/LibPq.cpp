/*
 * Stands in for linking against libpq: it defines functions with libpq's own names that pass each
 * call through a pointer found at run time. The first use of LibPq() runs Load, which opens the
 * library and fills one pointer per name in the macro list. The outcome, good or bad, is kept for
 * the whole process, and RequireLibPq turns a stored error into an exception. A further libpq
 * function needs both an entry in the list and a forwarder below.
 */
#include "store/pg/LibPq.h"

#include <dlfcn.h>
#include <libpq-fe.h>

#include <string>

#include "store/Engine.h"

namespace {

// The 5 is the library's ABI version, which the declarations in libpq-fe.h have to match.
constexpr const char* kLibPqName = "libpq.so.5";

// clang-format off
#define ZELBRUN_LIBPQ_FUNCTIONS(X)                                                     \
  X(PQclear) X(PQcmdStatus) X(PQconnectdb) X(PQerrorMessage) X(PQexec) X(PQexecParams) \
  X(PQfinish) X(PQgetResult) X(PQgetisnull) X(PQgetlength) X(PQgetvalue) X(PQnfields)  \
  X(PQntuples) X(PQputCopyData) X(PQputCopyEnd) X(PQresultErrorMessage)                \
  X(PQresultStatus) X(PQsetClientEncoding) X(PQstatus)
// clang-format on

struct SLibPq {
  std::string strError;  // empty when every function was found
// The pointer type comes from the declaration in libpq-fe.h, so the two cannot drift apart.
// PQclear, for example, becomes the member pPQclear of type void (*)(PGresult*).
#define ZELBRUN_POINTER(name) decltype(&::name) p##name = nullptr;
  ZELBRUN_LIBPQ_FUNCTIONS(ZELBRUN_POINTER)
#undef ZELBRUN_POINTER
};

SLibPq Load() {
  SLibPq lib;
  // Never closed: the functions stay valid for the life of the process.
  void* pHandle = dlopen(kLibPqName, RTLD_NOW | RTLD_LOCAL);
  if (pHandle == nullptr) {
    // dlerror may return null, and its text may be overwritten by a later call, so it is copied
    // into strError at once.
    const char* pszError = dlerror();
    lib.strError = pszError ? pszError : "not found";
    return lib;
  }
// Looking the name up through pHandle finds the library's function and not the forwarder of the
// same name in this program. Only the first missing name is kept: if PQclear and PQexec were both
// absent, strError would be "no PQclear".
#define ZELBRUN_RESOLVE(name)                                               \
  lib.p##name = reinterpret_cast<decltype(&::name)>(dlsym(pHandle, #name)); \
  if (lib.p##name == nullptr && lib.strError.empty()) lib.strError = "no " #name;
  ZELBRUN_LIBPQ_FUNCTIONS(ZELBRUN_RESOLVE)
#undef ZELBRUN_RESOLVE
  return lib;
}

const SLibPq& LibPq() {
  // A local static is initialised once even when several threads arrive together. A failed load is
  // remembered as well and not tried again.
  static const SLibPq lib = Load();
  return lib;
}

}  // namespace

void RequireLibPq() {
  const std::string& strError = LibPq().strError;
  if (!strError.empty()) {
    throw CStoreFailure("the PostgreSQL client library " + std::string(kLibPqName) +
                        " cannot be loaded: " + strError);
  }
}

extern "C" {

// Checks strError itself, because its pointer may be null after a failed load.
PGconn* PQconnectdb(const char* conninfo) {
  const SLibPq& lib = LibPq();
  return lib.strError.empty() ? lib.pPQconnectdb(conninfo) : nullptr;
}
// This and the following forwarders call their pointer unchecked and rely on a successful
// RequireLibPq.
void PQfinish(PGconn* conn) { LibPq().pPQfinish(conn); }
ConnStatusType PQstatus(const PGconn* conn) { return LibPq().pPQstatus(conn); }
char* PQerrorMessage(const PGconn* conn) { return LibPq().pPQerrorMessage(conn); }
int PQsetClientEncoding(PGconn* conn, const char* encoding) {
  return LibPq().pPQsetClientEncoding(conn, encoding);
}
PGresult* PQexec(PGconn* conn, const char* query) { return LibPq().pPQexec(conn, query); }
PGresult* PQexecParams(PGconn* conn, const char* command, int nParams, const Oid* paramTypes,
                       const char* const* paramValues, const int* paramLengths,
                       const int* paramFormats, int resultFormat) {
  return LibPq().pPQexecParams(conn, command, nParams, paramTypes, paramValues, paramLengths,
                               paramFormats, resultFormat);
}
PGresult* PQgetResult(PGconn* conn) { return LibPq().pPQgetResult(conn); }
int PQputCopyData(PGconn* conn, const char* buffer, int nbytes) {
  return LibPq().pPQputCopyData(conn, buffer, nbytes);
}
int PQputCopyEnd(PGconn* conn, const char* errormsg) {
  return LibPq().pPQputCopyEnd(conn, errormsg);
}
ExecStatusType PQresultStatus(const PGresult* res) { return LibPq().pPQresultStatus(res); }
char* PQresultErrorMessage(const PGresult* res) { return LibPq().pPQresultErrorMessage(res); }
int PQntuples(const PGresult* res) { return LibPq().pPQntuples(res); }
int PQnfields(const PGresult* res) { return LibPq().pPQnfields(res); }
char* PQcmdStatus(PGresult* res) { return LibPq().pPQcmdStatus(res); }
char* PQgetvalue(const PGresult* res, int tup_num, int field_num) {
  return LibPq().pPQgetvalue(res, tup_num, field_num);
}
int PQgetlength(const PGresult* res, int tup_num, int field_num) {
  return LibPq().pPQgetlength(res, tup_num, field_num);
}
int PQgetisnull(const PGresult* res, int tup_num, int field_num) {
  return LibPq().pPQgetisnull(res, tup_num, field_num);
}
// Results are allocated inside the library, so they have to be released by its own PQclear.
void PQclear(PGresult* res) { LibPq().pPQclear(res); }

}  // extern "C"
