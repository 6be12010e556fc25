// Identifiers of Zelbrun's resources and controls, shared by the Windows
// resource script and the program (plain #defines, as rc needs them).
#ifndef ZELBRUN_RES_RESOURCE_H
#define ZELBRUN_RES_RESOURCE_H

#define IDD_IMPORT_DIALOG 102
#define IDR_MAINFRAME 128
#define IDC_READ_LOGFILE 1000
#define ID_TIMER_IMPORT 123
#define ID_TIMER_CLOSE 124

#ifndef IDCANCEL
#define IDCANCEL 2
#endif
#ifndef IDC_STATIC
#define IDC_STATIC (-1)
#endif

#endif
