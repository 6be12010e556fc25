/*
 * Builds the import's exceptions and, from inside a catch block, turns the one being handled into
 * a kind and the texts that go with it.
 */
#include "import/ImportFailure.h"

#include <new>
#include <system_error>
#include <utility>

CDatabaseFailure::CDatabaseFailure(const std::string& strMessage, std::string strReason)
    : std::runtime_error(strMessage), m_strMessage(strMessage), m_strReason(std::move(strReason)) {}

CSettingsFailure::CSettingsFailure(const std::string& strMessage)
    : std::runtime_error(strMessage) {}

CFileException::CFileException(const std::string& strFileName, int lOsError)
    : std::runtime_error(ReadErrorMessage(strFileName)),
      m_strFileName(strFileName),
      m_lOsError(lOsError) {}

std::string ReadErrorMessage(std::string_view strFullPath) {
  std::string strMessage = "An unknown error occurred while accessing ";
  strMessage += strFullPath;
  strMessage += '.';
  return strMessage;
}

SImportFailure DescribeImportFailure() {
  using EKind = SImportFailure::EKind;
  SImportFailure failure;
  try {
    // Rethrows the exception being handled so that the handlers below can sort it by type. With
    // none being handled, a bare throw calls std::terminate.
    throw;
  } catch (const CDatabaseFailure& e) {
    failure = {EKind::Database, e.m_strMessage, e.m_strReason, {}};
  } catch (const CSettingsFailure& e) {
    failure = {EKind::Settings, e.what(), {}, {}};
  } catch (const CFileException& e) {
    // The exception carries only the error number; its text is looked up here, so EIO becomes the
    // system's words for an I/O error.
    failure = {EKind::ReadError, ReadErrorMessage(e.m_strFileName),
               std::generic_category().message(e.m_lOsError), e.m_strFileName};
  } catch (const std::bad_alloc&) {
    failure = {EKind::OutOfMemory, std::string(kOutOfMemoryMessage), {}, {}};
  }
  return failure;
}
