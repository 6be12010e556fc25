// CDaoDatabase: the statistics database, an SQLite file, behind a small
// engine layer. Nothing outside store/ sees an SQLite type or code.
//
// Promises:
// - Open never creates anything: a missing file fails, and a file that is not
//   a database fails at the open (the schema is read there). Other programs may
//   use the file at the same time; a locked database is waited for up to a busy
//   timeout of some seconds before a call fails.
// - Every engine failure becomes a CDaoException carrying the engine's extended
//   result code and message, except exhausted memory, which is std::bad_alloc.
// - Close never fails, rolls back a transaction left open, and does nothing
//   when nothing is open. The destructor closes.
// - CDaoStatement objects must not outlive the database they were prepared on.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

// A failure reported by the database engine.
class CDaoException : public std::runtime_error {
 public:
  CDaoException(int nEngineCode, std::string strEngineMessage);

  // True when a read-only open found a journal that an interrupted write
  // left behind: only a read-write open can roll it back.
  bool IsJournalLeftBehind() const;

  int m_nEngineCode;               // the engine's extended result code
  std::string m_strEngineMessage;  // the engine's text for it
};

// What the engine declares for one column of a table.
struct SDaoColumnInfo {
  std::string declaredType;  // as written in the table's definition; may be empty
  std::string collation;     // the collating sequence's name, e.g. "BINARY"
};

class CDaoDatabase {
 public:
  CDaoDatabase();
  ~CDaoDatabase();
  CDaoDatabase(const CDaoDatabase&) = delete;
  CDaoDatabase& operator=(const CDaoDatabase&) = delete;

  // Opens an existing database for reading and writing ("\" counts as a path
  // separator). Closes whatever was open first. Throws CDaoException. The
  // name ":memory:" opens a private, empty in-memory database (for tests).
  void Open(const std::string& strPath);
  // As Open, but for reading only: no write of any kind reaches the file.
  void OpenReadOnly(const std::string& strPath);
  bool IsOpen() const;
  void Close() noexcept;

  // Runs statements that return no rows (BEGIN, COMMIT, ...). Throws
  // CDaoException, also when nothing is open.
  void Execute(const std::string& strSql);
  // True while a transaction is open.
  bool InTransaction() const;
  // Fills info for a column of a table as the engine resolves the table name;
  // false when the engine cannot tell (no such table or column, a view, ...).
  bool GetColumnInfo(const std::string& strTable, const std::string& strColumn,
                     SDaoColumnInfo& info) const;
  // The text encoding of the database ("UTF-8", "UTF-16le", ...). Throws.
  std::string GetTextEncoding();

 private:
  friend class CDaoStatement;
  void OpenWithFlags(const std::string& strPath, int nFlags);
  struct Impl;
  std::unique_ptr<Impl> m_pImpl;
};

enum class DaoColumnType { Integer, Float, Text, Blob, Null };

// One value as the engine stores it: its type and its content, so that it can
// be bound again unchanged (e.g. to address a row by its key).
struct SDaoValue {
  DaoColumnType type = DaoColumnType::Null;
  std::int64_t nInteger = 0;
  double dFloat = 0;
  std::string strBytes;  // text (UTF-8) or blob
};

// A prepared statement. Column and parameter indices: parameters count from
// 1, result columns from 0, as in SQL.
class CDaoStatement {
 public:
  using ColumnType = DaoColumnType;

  // Prepares strSql on an open database. Throws CDaoException.
  CDaoStatement(CDaoDatabase& db, std::string_view strSql);
  ~CDaoStatement();
  CDaoStatement(const CDaoStatement&) = delete;
  CDaoStatement& operator=(const CDaoStatement&) = delete;

  // The engine copies the text, so it need not outlive the call.
  void BindText(int nParameter, std::string_view strValue);
  void BindInt64(int nParameter, std::int64_t nValue);
  void BindValue(int nParameter, const SDaoValue& value);

  // Runs the statement up to its next row: true when a row is ready, false
  // when it has finished. Throws CDaoException.
  bool Step();
  // Makes the statement ready to run again; keeps the bound values.
  void Reset() noexcept;

  ColumnType GetColumnType(int nColumn) const;
  std::int64_t GetInt64(int nColumn) const;
  // Valid until the next Step, Reset or column call on this statement.
  std::string_view GetText(int nColumn) const;
  SDaoValue GetValue(int nColumn) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> m_pImpl;
};
