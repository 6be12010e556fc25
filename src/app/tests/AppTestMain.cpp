// main of zelbrun_app_tests: starts wx on the display that the test runner
// provides (Xvfb), then runs every test of the program.
#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/init.h>

#include <cstdio>

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  // GTK runs threads of its own: death tests must start afresh.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  wxApp::SetInstance(new wxApp);
  if (!wxEntryStart(argc, argv)) {
    std::fprintf(stderr, "zelbrun_app_tests needs a display (run it through with-xvfb.sh)\n");
    return 1;
  }
  wxTheApp->SetAppName("zelbrun");
  const int nResult = RUN_ALL_TESTS();
  wxEntryCleanup();
  return nResult;
}
