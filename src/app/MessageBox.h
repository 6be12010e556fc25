// The program's message box: a small modal dialog with an icon from
// wxArtProvider (GTK's own message dialog shows none), the text and one OK
// button; its caption is the application name. It goes through wx's modal
// dialog hook like any modal dialog, so tests can answer it. On Windows,
// ShowMessageBox shows Windows' own message box (wxMessageDialog) instead.
#pragma once

#include <wx/dialog.h>
#include <wx/string.h>

class CMessageBox : public wxDialog {
 public:
  enum class EIcon { Exclamation, Stop };

  CMessageBox(wxWindow* pParent, const wxString& strText, EIcon icon);

  const wxString& GetText() const { return m_strText; }
  EIcon GetIconKind() const { return m_icon; }

 private:
  wxString m_strText;
  EIcon m_icon;
};

// Shows the box modally and returns when the user has confirmed it.
void ShowMessageBox(wxWindow* pParent, const wxString& strText,
                    CMessageBox::EIcon icon = CMessageBox::EIcon::Exclamation);
