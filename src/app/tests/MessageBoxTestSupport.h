// Test support: the message box that a modal dialog hook meets, as
// ShowMessageBox shows it: CMessageBox on POSIX, Windows' own message box
// (wxMessageDialog) on Windows.
#pragma once

#include <wx/msgdlg.h>

#include <optional>

#include "app/MessageBox.h"

namespace zelbrun_test {

struct SBox {
  wxString strCaption;
  wxString strText;
  CMessageBox::EIcon icon;
};

// The box's caption, text and icon; nullopt for a dialog that is no box.
inline std::optional<SBox> BoxOf(const wxDialog* pDialog) {
  if (const auto* pBox = dynamic_cast<const CMessageBox*>(pDialog)) {
    return SBox{pBox->GetTitle(), pBox->GetText(), pBox->GetIconKind()};
  }
  if (const auto* pBox = dynamic_cast<const wxMessageDialog*>(pDialog)) {
    const bool bStop = (pBox->GetMessageDialogStyle() & wxICON_ERROR) != 0;
    return SBox{pBox->GetCaption(), pBox->GetMessage(),
                bStop ? CMessageBox::EIcon::Stop : CMessageBox::EIcon::Exclamation};
  }
  return std::nullopt;
}

}  // namespace zelbrun_test
