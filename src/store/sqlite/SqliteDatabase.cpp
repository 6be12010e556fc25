/*
 * Wraps the engine's C interface so that callers meet only C++ objects and exceptions. The three
 * ways to open differ in their flags and meet in OpenWithFlags, which stores the connection only
 * once the schema has been read; Close takes it away again. A statement copies the connection
 * pointer when it is prepared, while a function object looks it up through the database again when
 * it is destroyed. Failures of an open connection go through ThrowFailure, which reads the message
 * from the connection, so no other engine call that could replace the message may come in between.
 */
#include "store/sqlite/SqliteDatabase.h"

#include <sqlite3.h>

#include <new>
#include <utility>

#include "platform/FilePath.h"

namespace {

// Long enough for another program's short write or read to finish.
constexpr int kBusyTimeoutMs = 10000;

std::string WhatText(int nEngineCode, const std::string& strEngineMessage) {
  return "database engine error " + std::to_string(nEngineCode) + ": " + strEngineMessage;
}

// Throws for the failure rc (an extended result code) that the connection
// reported; std::bad_alloc for exhausted memory.
[[noreturn]] void ThrowFailure(sqlite3* pDb, int rc) {
  // An extended code keeps its primary code in the low byte, e.g. SQLITE_CONSTRAINT_TRIGGER is
  // 1811 and 1811 & 0xFF is 19, SQLITE_CONSTRAINT. The mask therefore compares primary codes.
  if ((rc & 0xFF) == SQLITE_NOMEM) throw std::bad_alloc();
  const char* pMessage = pDb ? sqlite3_errmsg(pDb) : nullptr;
  // The engine owns the message and may overwrite it at the next call on the connection; the
  // exception keeps its own copy. Without a connection the general text for rc serves.
  throw CSqliteException(rc, pMessage ? pMessage : sqlite3_errstr(rc));
}

}  // namespace

bool IsAccessDatabaseStart(std::string_view strStart) {
  using namespace std::string_view_literals;
  // The mark and the name take 4 + 15 = 19 bytes, so a shorter start cannot match. The sv suffix
  // keeps the length of the literal: as a plain C string it would end at its first NUL and compare
  // as empty.
  if (strStart.size() < 19 || strStart.substr(0, 4) != "\0\1\0\0"sv) return false;
  const std::string_view strFormat = strStart.substr(4, 15);
  return strFormat == "Standard Jet DB" || strFormat == "Standard ACE DB";
}

// The base class is built before the members, so WhatText reads strEngineMessage before the last
// initializer moves it away.
CSqliteException::CSqliteException(int nEngineCode, std::string strEngineMessage)
    : std::runtime_error(WhatText(nEngineCode, strEngineMessage)),
      m_nEngineCode(nEngineCode),
      m_strEngineMessage(std::move(strEngineMessage)) {}

// Compares whole extended codes: the primary code SQLITE_READONLY alone would also match a plain
// attempt to write through a read-only connection.
bool CSqliteException::IsJournalLeftBehind() const {
  return m_nEngineCode == SQLITE_READONLY_ROLLBACK || m_nEngineCode == SQLITE_READONLY_RECOVERY;
}

// Keeps the engine's type out of the header. m_pDb is null exactly while nothing is open, and the
// other methods test it for that.
struct CSqliteDatabase::Impl {
  sqlite3* m_pDb = nullptr;
};

CSqliteDatabase::CSqliteDatabase() : m_pImpl(std::make_unique<Impl>()) {}

CSqliteDatabase::~CSqliteDatabase() { Close(); }

void CSqliteDatabase::Open(const std::string& strPath) {
  // Without SQLITE_OPEN_CREATE the engine refuses a missing file instead of making one.
  OpenWithFlags(strPath, SQLITE_OPEN_READWRITE);
}

void CSqliteDatabase::OpenOrCreate(const std::string& strPath) {
  OpenWithFlags(strPath, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
}

void CSqliteDatabase::OpenReadOnly(const std::string& strPath) {
  OpenWithFlags(strPath, SQLITE_OPEN_READONLY);
}

// Works on a local handle and stores it as the last step, so a failed open leaves the object
// closed. The former database is closed first and stays closed even when the new one cannot be
// opened.
void CSqliteDatabase::OpenWithFlags(const std::string& strPath, int nFlags) {
  Close();
  // For an empty name the engine would open a private temporary database that vanishes at the
  // close, so the name is refused before the engine sees it.
  if (strPath.empty()) throw CSqliteException(SQLITE_CANTOPEN, "no database file is named");
  std::string strNative = ToEngineFileName(strPath);
  // A relative name that begins with "file:" is a file, not an engine URI.
  if (strNative.compare(0, 5, "file:") == 0) strNative.insert(0, "./");
  sqlite3* pDb = nullptr;
  // A connection is used by one thread at a time, so the engine's lock
  // around every call on it is left out (SQLITE_OPEN_NOMUTEX): reading a
  // year of history steps through millions of column calls.
  int rc = sqlite3_open_v2(strNative.c_str(), &pDb, nFlags | SQLITE_OPEN_NOMUTEX, nullptr);
  // Switched on before the first statement runs, so that the codes returned from then on carry the
  // detail that callers compare, as IsJournalLeftBehind does.
  if (rc == SQLITE_OK) rc = sqlite3_extended_result_codes(pDb, 1);
  // Set before the schema is read, because that read can already meet another program's lock; it
  // then waits up to 10000 ms, which is 10 seconds.
  if (rc == SQLITE_OK) rc = sqlite3_busy_timeout(pDb, kBusyTimeoutMs);
  if (rc == SQLITE_OK) {
    // Reading the schema is what tells a database from any other file.
    rc = sqlite3_exec(pDb, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
  }
  if (rc != SQLITE_OK) {
    if (!pDb) throw std::bad_alloc();  // the engine could not even allocate the handle
    // Code and message belong to the handle, so both are copied before it is closed. The engine
    // hands out a handle even for most failed opens, and it must be closed here because m_pImpl
    // never receives it.
    const int nCode = sqlite3_extended_errcode(pDb);
    std::string strMessage = sqlite3_errmsg(pDb);
    sqlite3_close_v2(pDb);
    if ((rc & 0xFF) == SQLITE_NOMEM || (nCode & 0xFF) == SQLITE_NOMEM) throw std::bad_alloc();
    // The file is looked at again only when the engine has found that it is no database. The 32
    // bytes asked for cover the 19 that the Access header test needs.
    if ((nCode & 0xFF) == SQLITE_NOTADB && IsAccessDatabaseStart(ReadFileStart(strPath, 32))) {
      strMessage += kAccessDatabaseReason;
    }
    throw CSqliteException(nCode != SQLITE_OK ? nCode : rc, std::move(strMessage));
  }
  m_pImpl->m_pDb = pDb;
}

bool CSqliteDatabase::IsOpen() const { return m_pImpl->m_pDb != nullptr; }

void CSqliteDatabase::Close() noexcept {
  // Emptying the member first makes IsOpen false at once and turns a second Close into an early
  // return.
  sqlite3* pDb = std::exchange(m_pImpl->m_pDb, nullptr);
  if (!pDb) return;
  // Statements still prepared keep the connection alive after close_v2; roll
  // back first so that no lock outlives this call.
  if (!sqlite3_get_autocommit(pDb)) sqlite3_exec(pDb, "ROLLBACK", nullptr, nullptr, nullptr);
  // A CSqliteStatement destroyed after this can still finalize its statement; the engine frees the
  // connection when the last one is gone.
  sqlite3_close_v2(pDb);
}

// The text may hold several statements, which run in order up to the first failure. Those before
// it keep their effect unless a transaction around them is rolled back. Result rows are discarded.
void CSqliteDatabase::Execute(const std::string& strSql) {
  sqlite3* pDb = m_pImpl->m_pDb;
  if (!pDb) throw CSqliteException(SQLITE_MISUSE, "the database is not open");
  const int rc = sqlite3_exec(pDb, strSql.c_str(), nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) ThrowFailure(pDb, rc);
}

bool CSqliteDatabase::InTransaction() const {
  // The engine leaves autocommit mode at BEGIN and returns to it at the end of the transaction,
  // also when it rolls back by itself after an error, so this needs no bookkeeping of the Execute
  // calls.
  return m_pImpl->m_pDb && !sqlite3_get_autocommit(m_pImpl->m_pDb);
}

bool CSqliteDatabase::GetColumnInfo(const std::string& strTable, const std::string& strColumn,
                                    SSqliteColumnInfo& info) const {
  sqlite3* pDb = m_pImpl->m_pDb;
  if (!pDb) return false;
  const char* pType = nullptr;
  const char* pCollation = nullptr;
  const int rc = sqlite3_table_column_metadata(pDb, nullptr, strTable.c_str(), strColumn.c_str(),
                                               &pType, &pCollation, nullptr, nullptr, nullptr);
  if (rc == SQLITE_NOMEM) throw std::bad_alloc();
  // On this path info keeps whatever the caller had in it.
  if (rc != SQLITE_OK) return false;
  // The engine gives a null type for a column declared without one, which becomes an empty text.
  // Both texts are copied because their memory belongs to the engine.
  info.declaredType = pType ? pType : "";
  info.collation = pCollation ? pCollation : "";
  return true;
}

std::string CSqliteDatabase::GetTextEncoding() {
  CSqliteStatement statement(*this, "PRAGMA encoding");
  if (!statement.Step()) throw CSqliteException(SQLITE_ERROR, "the engine names no text encoding");
  // The view from GetText points into the statement, so it is copied before the statement is
  // destroyed on return.
  return std::string(statement.GetText(0));
}

// Owns the prepared statement but not the connection, which it keeps for reading error messages.
struct CSqliteStatement::Impl {
  sqlite3* m_pDb = nullptr;
  sqlite3_stmt* m_pStatement = nullptr;
};

CSqliteStatement::CSqliteStatement(CSqliteDatabase& db, std::string_view strSql)
    : m_pImpl(std::make_unique<Impl>()) {
  sqlite3* pDb = db.m_pImpl->m_pDb;
  if (!pDb) throw CSqliteException(SQLITE_MISUSE, "the database is not open");
  m_pImpl->m_pDb = pDb;
  // The length is passed, so strSql needs no closing NUL. Only the first statement in the text is
  // compiled: the position of the rest is not asked for.
  const int rc = sqlite3_prepare_v2(pDb, strSql.data(), static_cast<int>(strSql.size()),
                                    &m_pImpl->m_pStatement, nullptr);
  if (rc != SQLITE_OK) ThrowFailure(pDb, rc);
  // Text of blanks or comments alone prepares without error but yields no statement, which the
  // other methods could not work with.
  if (!m_pImpl->m_pStatement) throw CSqliteException(SQLITE_MISUSE, "the statement text is empty");
}

CSqliteStatement::~CSqliteStatement() { sqlite3_finalize(m_pImpl->m_pStatement); }

// After a Step, even one that returned false, Reset must come before the next bind; otherwise the
// engine answers SQLITE_MISUSE. This holds for all the bind methods.
void CSqliteStatement::BindText(int nParameter, std::string_view strValue) {
  const int rc = sqlite3_bind_text64(m_pImpl->m_pStatement, nParameter, strValue.data(),
                                     strValue.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  if (rc != SQLITE_OK) ThrowFailure(m_pImpl->m_pDb, rc);
}

void CSqliteStatement::BindTextInPlace(int nParameter, std::string_view strValue) {
  // An empty view may hold no pointer, which the engine would bind as NULL.
  const char* pText = strValue.empty() ? "" : strValue.data();
  // SQLITE_STATIC makes the engine keep the pointer itself. Reset keeps the binding, so the text
  // is still read in a later run.
  const int rc = sqlite3_bind_text64(m_pImpl->m_pStatement, nParameter, pText, strValue.size(),
                                     SQLITE_STATIC, SQLITE_UTF8);
  if (rc != SQLITE_OK) ThrowFailure(m_pImpl->m_pDb, rc);
}

void CSqliteStatement::BindInt64(int nParameter, std::int64_t nValue) {
  const int rc = sqlite3_bind_int64(m_pImpl->m_pStatement, nParameter, nValue);
  if (rc != SQLITE_OK) ThrowFailure(m_pImpl->m_pDb, rc);
}

// The counterpart of GetValue: value.type decides which one field is read, and the others are
// ignored.
void CSqliteStatement::BindValue(int nParameter, const SSqliteValue& value) {
  sqlite3_stmt* pStatement = m_pImpl->m_pStatement;
  int rc = SQLITE_OK;
  switch (value.type) {
    case ColumnType::Integer:
      rc = sqlite3_bind_int64(pStatement, nParameter, value.nInteger);
      break;
    case ColumnType::Float:
      rc = sqlite3_bind_double(pStatement, nParameter, value.dFloat);
      break;
    case ColumnType::Text:
      rc = sqlite3_bind_text64(pStatement, nParameter, value.strBytes.data(), value.strBytes.size(),
                               SQLITE_TRANSIENT, SQLITE_UTF8);
      break;
    case ColumnType::Blob:
      rc = sqlite3_bind_blob64(pStatement, nParameter, value.strBytes.data(), value.strBytes.size(),
                               SQLITE_TRANSIENT);
      break;
    case ColumnType::Null:
      rc = sqlite3_bind_null(pStatement, nParameter);
      break;
  }
  if (rc != SQLITE_OK) ThrowFailure(m_pImpl->m_pDb, rc);
}

bool CSqliteStatement::Step() {
  const int rc = sqlite3_step(m_pImpl->m_pStatement);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  // Ends the failed run, so that it holds no lock and the statement can run again. The reset
  // leaves the run's error on the connection, where ThrowFailure finds the message.
  sqlite3_reset(m_pImpl->m_pStatement);
  ThrowFailure(m_pImpl->m_pDb, rc);
}

// The engine's result is ignored because it only repeats the error of the last run, which Step has
// already thrown.
void CSqliteStatement::Reset() noexcept { sqlite3_reset(m_pImpl->m_pStatement); }

// Ask for the type before reading the value in another form: once a getter has converted it, the
// engine's answer is undefined.
CSqliteStatement::ColumnType CSqliteStatement::GetColumnType(int nColumn) const {
  switch (sqlite3_column_type(m_pImpl->m_pStatement, nColumn)) {
    case SQLITE_INTEGER:
      return ColumnType::Integer;
    case SQLITE_FLOAT:
      return ColumnType::Float;
    case SQLITE_TEXT:
      return ColumnType::Text;
    case SQLITE_BLOB:
      return ColumnType::Blob;
    default:
      return ColumnType::Null;
  }
}

// The engine converts other types, and NULL reads as 0; GetColumnType tells such a 0 from a stored
// one.
std::int64_t CSqliteStatement::GetInt64(int nColumn) const {
  return sqlite3_column_int64(m_pImpl->m_pStatement, nColumn);
}

std::string_view CSqliteStatement::GetText(int nColumn) const {
  const auto* pText =
      reinterpret_cast<const char*>(sqlite3_column_text(m_pImpl->m_pStatement, nColumn));
  if (!pText) {
    // A null pointer means either an SQL NULL or a failed allocation, and only the error code
    // tells them apart.
    if (sqlite3_errcode(m_pImpl->m_pDb) == SQLITE_NOMEM) throw std::bad_alloc();
    return {};
  }
  // The length is asked for after the text, because fetching the text may convert it to UTF-8 and
  // so change its size in bytes.
  return {pText, static_cast<std::size_t>(sqlite3_column_bytes(m_pImpl->m_pStatement, nColumn))};
}

SSqliteValue CSqliteStatement::GetValue(int nColumn) const {
  SSqliteValue value;
  value.type = GetColumnType(nColumn);
  sqlite3_stmt* pStatement = m_pImpl->m_pStatement;
  switch (value.type) {
    case ColumnType::Integer:
      value.nInteger = sqlite3_column_int64(pStatement, nColumn);
      break;
    case ColumnType::Float:
      value.dFloat = sqlite3_column_double(pStatement, nColumn);
      break;
    case ColumnType::Text:
      value.strBytes = GetText(nColumn);
      break;
    case ColumnType::Blob: {
      const void* pData = sqlite3_column_blob(pStatement, nColumn);
      const int nBytes = sqlite3_column_bytes(pStatement, nColumn);
      // The engine gives a null pointer for an empty blob too, so only a null pointer with a
      // positive size means exhausted memory.
      if (!pData && nBytes > 0) throw std::bad_alloc();
      if (pData) value.strBytes.assign(static_cast<const char*>(pData), nBytes);
      break;
    }
    case ColumnType::Null:
      break;
  }
  return value;
}

// Registers this object's own address with the engine, which hands it back at each call; the
// object must therefore stay in place, and copying is disabled.
CSqliteFunction::CSqliteFunction(CSqliteDatabase& db, std::string strName, FValue fnValue)
    : m_db(db), m_strName(std::move(strName)), m_fnValue(std::move(fnValue)) {
  sqlite3* pDb = m_db.m_pImpl->m_pDb;
  if (!pDb) throw CSqliteException(SQLITE_MISUSE, "the database is not open");
  // A lambda without captures converts to the plain function pointer that the engine wants. Both
  // arguments are present because the function is registered for exactly two.
  const auto call = [](sqlite3_context* pContext, int, sqlite3_value** ppArguments) {
    const auto* pSelf = static_cast<const CSqliteFunction*>(sqlite3_user_data(pContext));
    SSqliteFunctionValue value;
    try {
      value = pSelf->m_fnValue(sqlite3_value_int64(ppArguments[0]),
                               sqlite3_value_int64(ppArguments[1]));
    } catch (...) {
      // Nothing may leave through the engine's frames: the statement fails.
      sqlite3_result_error(pContext, "the function failed", -1);
      return;
    }
    switch (value.type) {
      case SqliteColumnType::Integer:
        sqlite3_result_int64(pContext, value.nInteger);
        break;
      case SqliteColumnType::Text:
        sqlite3_result_text64(pContext, value.strText.data(), value.strText.size(), SQLITE_STATIC,
                              SQLITE_UTF8);
        break;
      // Float and Blob also end here and give NULL.
      default:
        sqlite3_result_null(pContext);
        break;
    }
  };
  const int rc = sqlite3_create_function_v2(pDb, m_strName.c_str(), 2, SQLITE_UTF8, this, call,
                                            nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) ThrowFailure(pDb, rc);
}

// Registering the same name, argument count and encoding without a callback removes the function.
// After a Close there is no connection left to clean. The engine refuses the removal while a
// statement is running on the connection, so such statements have to end first.
CSqliteFunction::~CSqliteFunction() {
  if (sqlite3* pDb = m_db.m_pImpl->m_pDb) {
    sqlite3_create_function_v2(pDb, m_strName.c_str(), 2, SQLITE_UTF8, nullptr, nullptr, nullptr,
                               nullptr, nullptr);
  }
}
