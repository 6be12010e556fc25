/*
 * Builds a dialog from wx controls and sizers and shows it from a stack object; under Windows the
 * native box takes its place. Both forms return from ShowMessageBox once the modal loop has ended.
 */
#include "app/MessageBox.h"

#include <wx/app.h>
#include <wx/artprov.h>
#include <wx/button.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

CMessageBox::CMessageBox(wxWindow* pParent, const wxString& strText, EIcon icon)
    : wxDialog(pParent, wxID_ANY, wxTheApp ? wxTheApp->GetAppName() : wxString("zelbrun"),
               wxDefaultPosition, wxDefaultSize, wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX),
      m_strText(strText),
      m_icon(icon) {
  const wxArtID idArt = icon == EIcon::Stop ? wxART_ERROR : wxART_WARNING;
  // The controls have the dialog as parent, which deletes them; no delete is needed here.
  auto* pIcon =
      new wxStaticBitmap(this, wxID_ANY, wxArtProvider::GetBitmap(idArt, wxART_MESSAGE_BOX));
  auto* pText = new wxStaticText(this, wxID_ANY, strText);
  auto* pOk = new wxButton(this, wxID_OK, "OK");

  auto* pRow = new wxBoxSizer(wxHORIZONTAL);
  pRow->Add(pIcon, 0, wxALIGN_TOP | wxRIGHT, FromDIP(12));
  pRow->Add(pText, 1, wxALIGN_CENTER_VERTICAL);
  auto* pColumn = new wxBoxSizer(wxVERTICAL);
  pColumn->Add(pRow, 1, wxEXPAND | wxALL, FromDIP(12));
  pColumn->Add(pOk, 0, wxALIGN_CENTER | wxLEFT | wxRIGHT | wxBOTTOM, FromDIP(12));
  // Comes after the controls are added, since the window size is taken from them.
  SetSizerAndFit(pColumn);

  SetAffirmativeId(wxID_OK);
  // Escape and the close box then end the dialog as OK does.
  SetEscapeId(wxID_OK);
  pOk->SetDefault();
  pOk->SetFocus();
  CentreOnScreen();
}

void ShowMessageBox(wxWindow* pParent, const wxString& strText, CMessageBox::EIcon icon) {
#if defined(__WXMSW__)
  // Windows' own message box, with its icon and sound.
  wxMessageDialog box(
      pParent, strText, wxTheApp ? wxTheApp->GetAppName() : wxString("zelbrun"),
      wxOK | (icon == CMessageBox::EIcon::Stop ? wxICON_ERROR : wxICON_EXCLAMATION));
#else
  CMessageBox box(pParent, strText, icon);
#endif
  box.ShowModal();
}
