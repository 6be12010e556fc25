// CSqliteDatabase: the statistics database, an SQLite file, behind a small
// engine layer. Nothing outside store/ sees an SQLite type or code.
//
// Promises:
// - Open never creates anything: a missing file fails, and a file that is not
//   a database fails at the open (the schema is read there); for an Access
//   file the message says so. Other programs may use the file at the same
//   time; a locked database is waited for up to a busy timeout of some seconds
//   before a call fails.
// - Every engine failure becomes a CSqliteException carrying the engine's extended
//   result code and message, except exhausted memory, which is std::bad_alloc.
// - Close never fails, rolls back a transaction left open, and does nothing
//   when nothing is open. The destructor closes.
// - CSqliteStatement objects must not outlive the database they were prepared on.
// - A database and its statements are used by one thread at a time (the
//   engine takes no lock per call).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

// A failure reported by the database engine.
class CSqliteException : public std::runtime_error {
 public:
  CSqliteException(int nEngineCode, std::string strEngineMessage);

  // True when a read-only open found a journal that an interrupted write
  // left behind: only a read-write open can roll it back.
  bool IsJournalLeftBehind() const;

  int m_nEngineCode;               // the engine's extended result code
  std::string m_strEngineMessage;  // the engine's text for it
};

// Whether a file that begins with strStart is a Microsoft Access database
// (the header of a Jet or ACE file: 00 01 00 00, then "Standard Jet DB" or
// "Standard ACE DB"). Open adds kAccessDatabaseReason to the engine's message
// for such a file, so that a user coming from the Access table is told why.
bool IsAccessDatabaseStart(std::string_view strStart);
inline constexpr const char* kAccessDatabaseReason =
    "; it is a Microsoft Access database, which Zelbrun does not read (the README's section "
    "\"Coming from an Access statistics file\" shows how to carry its counts over)";

// What the engine declares for one column of a table.
struct SSqliteColumnInfo {
  std::string declaredType;  // as written in the table's definition; may be empty
  std::string collation;     // the collating sequence's name, e.g. "BINARY"
};

class CSqliteDatabase {
 public:
  CSqliteDatabase();
  ~CSqliteDatabase();
  CSqliteDatabase(const CSqliteDatabase&) = delete;
  CSqliteDatabase& operator=(const CSqliteDatabase&) = delete;

  // Opens an existing database for reading and writing ("\" counts as a path
  // separator). Closes whatever was open first. Throws CSqliteException. The
  // name ":memory:" opens a private, empty in-memory database (for tests).
  void Open(const std::string& strPath);
  // As Open, but creates an empty database where no file of the name exists.
  void OpenOrCreate(const std::string& strPath);
  // As Open, but for reading only: no write of any kind reaches the file.
  void OpenReadOnly(const std::string& strPath);
  bool IsOpen() const;
  void Close() noexcept;

  // Runs statements that return no rows (BEGIN, COMMIT, ...). Throws
  // CSqliteException, also when nothing is open.
  void Execute(const std::string& strSql);
  // True while a transaction is open.
  bool InTransaction() const;
  // Fills info for a column of a table as the engine resolves the table name;
  // false when the engine cannot tell (no such table or column, a view, ...).
  bool GetColumnInfo(const std::string& strTable, const std::string& strColumn,
                     SSqliteColumnInfo& info) const;
  // The text encoding of the database ("UTF-8", "UTF-16le", ...). Throws.
  std::string GetTextEncoding();

 private:
  friend class CSqliteStatement;
  friend class CSqliteFunction;
  void OpenWithFlags(const std::string& strPath, int nFlags);
  struct Impl;
  std::unique_ptr<Impl> m_pImpl;
};

enum class SqliteColumnType { Integer, Float, Text, Blob, Null };

// One value as the engine stores it: its type and its content, so that it can
// be bound again unchanged (e.g. to address a row by its key).
struct SSqliteValue {
  SqliteColumnType type = SqliteColumnType::Null;
  std::int64_t nInteger = 0;
  double dFloat = 0;
  std::string strBytes;  // text (UTF-8) or blob
};

// A prepared statement. Column and parameter indices: parameters count from
// 1, result columns from 0, as in SQL.
class CSqliteStatement {
 public:
  using ColumnType = SqliteColumnType;

  // Prepares strSql on an open database. Throws CSqliteException.
  CSqliteStatement(CSqliteDatabase& db, std::string_view strSql);
  ~CSqliteStatement();
  CSqliteStatement(const CSqliteStatement&) = delete;
  CSqliteStatement& operator=(const CSqliteStatement&) = delete;

  // The engine copies the text, so it need not outlive the call.
  void BindText(int nParameter, std::string_view strValue);
  // As BindText, but the engine reads the text where it lies: it must stay
  // unchanged until the parameter is bound again or the statement is
  // destroyed. Saves a copy per value where many rows are written.
  void BindTextInPlace(int nParameter, std::string_view strValue);
  void BindInt64(int nParameter, std::int64_t nValue);
  void BindValue(int nParameter, const SSqliteValue& value);

  // Runs the statement up to its next row: true when a row is ready, false
  // when it has finished. Throws CSqliteException.
  bool Step();
  // Makes the statement ready to run again; keeps the bound values.
  void Reset() noexcept;

  ColumnType GetColumnType(int nColumn) const;
  std::int64_t GetInt64(int nColumn) const;
  // Valid until the next Step, Reset or column call on this statement.
  std::string_view GetText(int nColumn) const;
  SSqliteValue GetValue(int nColumn) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> m_pImpl;
};

// What an SQL function gives back: an integer, a text or NULL. The text stays
// in place while the statement that called the function runs.
struct SSqliteFunctionValue {
  SqliteColumnType type = SqliteColumnType::Null;  // Integer, Text or Null
  std::int64_t nInteger = 0;
  std::string_view strText;
};

// The SQL function strName(a, b) of two integers on a database, for as long
// as this lives: each call gives fnValue(a, b), and fnValue must not count
// on the order of the calls. Throws CSqliteException.
class CSqliteFunction {
 public:
  using FValue = std::function<SSqliteFunctionValue(std::int64_t, std::int64_t)>;
  CSqliteFunction(CSqliteDatabase& db, std::string strName, FValue fnValue);
  ~CSqliteFunction();
  CSqliteFunction(const CSqliteFunction&) = delete;
  CSqliteFunction& operator=(const CSqliteFunction&) = delete;

 private:
  CSqliteDatabase& m_db;
  std::string m_strName;
  FValue m_fnValue;
};
