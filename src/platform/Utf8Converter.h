// CUtf8Converter: turns a log's text into valid UTF-8, whatever the log's
// code page, for stores that hold UTF-8 only (a PostgreSQL server), so that
// hosts with different code pages share one table and every stored text can
// be read back by each of them.
//
// Promises:
// - ASCII without NUL is returned unchanged (the common case, checked first).
// - A single-byte log is read as Latin-1 (CCodePage does not tell single-byte
//   sets apart, and Latin-1 maps every byte); a double-byte log goes through
//   iconv with the Windows form of its code set; UTF-8 stays UTF-8.
// - Whatever cannot be converted, and a NUL, becomes U+FFFD, one for each
//   byte: such a text converts the same way every time.
// - The constructor throws CTextConversionFailure when the system cannot
//   convert the code page; Convert throws only std::bad_alloc.
#pragma once

#include <stdexcept>
#include <string>

#include "platform/CodePage.h"

class CTextConversionFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class CUtf8Converter {
 public:
  explicit CUtf8Converter(CCodePage::Kind kind);
  ~CUtf8Converter();
  CUtf8Converter(const CUtf8Converter&) = delete;
  CUtf8Converter& operator=(const CUtf8Converter&) = delete;

  void Convert(std::string& strText);

 private:
  void ConvertByIconv(std::string& strText);

  CCodePage::Kind m_kind;
  void* m_pIconv = nullptr;  // the iconv descriptor of a double-byte code page
  std::string m_strOut;
};
