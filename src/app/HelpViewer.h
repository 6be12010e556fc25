// The help viewer that F1 asks: IHelpViewer is the seam (tests record the
// requests), CHtmlHelpViewer shows a wxHtmlHelpController book. The viewer
// outlives every request; a book that cannot be found or opened is reported
// with a message box.
#pragma once

#include <memory>
#include <string>

class wxHtmlHelpController;

class IHelpViewer {
 public:
  virtual ~IHelpViewer() = default;
  // strBook: the help book's path, empty when none was found.
  virtual void ShowHelp(const std::string& strBook, int nContext) = 0;
};

class CHtmlHelpViewer : public IHelpViewer {
 public:
  CHtmlHelpViewer();
  ~CHtmlHelpViewer() override;
  void ShowHelp(const std::string& strBook, int nContext) override;

 private:
  std::unique_ptr<wxHtmlHelpController> m_pController;
  std::string m_strLoadedBook;
};
