/*
 * Makes a square icon of the requested size, by one of two definitions of the same function chosen
 * at compile time: from the icon resource on Windows, elsewhere by decoding a PNG held in memory.
 */
#include "app/AppIcon.h"

#if defined(__WXMSW__)

#include <wx/string.h>

#include "resource.h"

wxIcon ProgramIcon(int nSize) {
  // The icon resource of res/zelbrun.rc at the size asked for ("#128" names a
  // resource by number).
  return wxIcon(wxString::Format("#%d", IDR_MAINFRAME), wxBITMAP_TYPE_ICO_RESOURCE, nSize, nSize);
}

#else

#include <wx/bitmap.h>
#include <wx/image.h>
#include <wx/mstream.h>

#include <cstddef>

#include "ZelbrunIcons.h"

wxIcon ProgramIcon(int nSize) {
  const unsigned char* pPng = nullptr;
  std::size_t nBytes = 0;
  if (nSize == 16) {
    pPng = kZelbrunIcon16Png;
    nBytes = sizeof kZelbrunIcon16Png;
  } else if (nSize == 32) {
    pPng = kZelbrunIcon32Png;
    nBytes = sizeof kZelbrunIcon32Png;
  }
  wxIcon icon;
  if (pPng == nullptr) return icon;
  // wxImage decodes only formats that have a registered handler. The check keeps later calls from
  // adding another one, and wxImage owns the handler once it is added.
  if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
  wxMemoryInputStream stream(pPng, nBytes);
  wxImage image(stream, wxBITMAP_TYPE_PNG);
  if (image.IsOk()) icon.CopyFromBitmap(wxBitmap(image));
  return icon;
}

#endif
