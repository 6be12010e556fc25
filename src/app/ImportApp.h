// CImportApp: the application object. wxEntryStart initialises it (the
// application name is the executable's file name without folder and
// extension); InitInstance then runs the whole program: the main dialog,
// modally, from its construction (settings load) to its destruction (mark
// save), and gives the process's exit code. No message loop runs after it.
#pragma once

#include <wx/app.h>

#include <string>

class CImportApp : public wxApp {
 public:
  CImportApp(std::string strArgv0, bool bUnattended);

  bool OnInit() override;
  // The program's run with a display; returns the exit code (0, 124, or
  // it does not return after a database failure).
  int InitInstance();

 private:
  std::string m_strArgv0;
  bool m_bUnattended;
};
