// The help viewer that F1 asks: IHelpViewer is the seam (tests record the
// requests), CHtmlHelpViewer shows a wxHTML help book (.htb). The viewer
// outlives every request; a book that cannot be found or opened is reported
// with a message box.
#pragma once

#include <memory>
#include <string>

class wxHtmlHelpData;

class IHelpViewer {
 public:
  virtual ~IHelpViewer() = default;
  // strBook: the help book's path, empty when none was found.
  virtual void ShowHelp(const std::string& strBook, int nContext) = 0;
};

// Each request shows the book in a modal help dialog of its own, a child of
// the application's top window, and destroys that dialog before it returns:
// the top window (the main dialog handling F1) and the loaded book, which
// the viewer keeps for the next request, both outlive it. No help window is
// left behind for the main dialog to destroy under the viewer's feet.
class CHtmlHelpViewer : public IHelpViewer {
 public:
  CHtmlHelpViewer();
  ~CHtmlHelpViewer() override;
  void ShowHelp(const std::string& strBook, int nContext) override;

 private:
  std::unique_ptr<wxHtmlHelpData> m_pBook;
  std::string m_strLoadedBook;
};
