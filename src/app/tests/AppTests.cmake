# Tests of the program (included by src/app/CMakeLists.txt), all labelled "app":
#   zelbrun_app_tests   in-process tests, on a private Xvfb display
#   app_windres         the Windows resource script compiles with mingw-w64 windres
#   app_launcher_alone  zelbrun without its dialog program still runs the scheduled import
#   app_install + app_e2e_*  the installed program driven under Xvfb with xdotool
#   app_kill_campaign   the installed program killed around its commit, again and again
#   app_overlap_campaign  pairs of runs of one profile that overlap
#   app_live_writer     runs every second while a filter keeps writing
#   app_pg_two_hosts    two hosts import into one PostgreSQL table at once (label pg too)
find_package(GTest REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(ZELBRUN_X11 REQUIRED IMPORTED_TARGET x11)

set(ZELBRUN_APP_TEST_DIR ${CMAKE_CURRENT_SOURCE_DIR}/tests)

add_executable(zelbrun_app_tests
  tests/AppTestMain.cpp CommandLine_test.cpp DialogProgram_test.cpp FirstRunHint_test.cpp
  HelpBook_test.cpp
  HelpViewer_test.cpp ImportDlg_test.cpp LogfileChoice_test.cpp SettingsCheck_test.cpp
  UnattendedRun_test.cpp Usage_test.cpp)
target_link_libraries(zelbrun_app_tests PRIVATE zelbrun_app GTest::gtest)
target_compile_definitions(zelbrun_app_tests PRIVATE
  ZELBRUN_HELP_BOOK="${CMAKE_CURRENT_BINARY_DIR}/zelbrun.htb"
  ZELBRUN_INSTALLED_DATADIR="${CMAKE_INSTALL_FULL_DATADIR}/zelbrun"
  ZELBRUN_RES_DIR="${ZELBRUN_RES_DIR}")
add_dependencies(zelbrun_app_tests zelbrun_help)
zelbrun_add_test(zelbrun_app_tests
  COMMAND bash ${ZELBRUN_APP_TEST_DIR}/with-xvfb.sh $<TARGET_FILE:zelbrun_app_tests>
  LABELS app TIMEOUT 180)

zelbrun_add_test(app_windres
  COMMAND bash ${ZELBRUN_APP_TEST_DIR}/windres_test.sh ${ZELBRUN_RES_DIR}
          ${CMAKE_CURRENT_BINARY_DIR}/windres
  LABELS app TIMEOUT 60)

# zelbrun without its dialog program: the scheduled import still runs.
zelbrun_add_test(app_launcher_alone
  COMMAND bash ${ZELBRUN_APP_TEST_DIR}/launcher_test.sh $<TARGET_FILE:zelbrun> ${ZELBRUN_RES_DIR}
  LABELS app TIMEOUT 60)
set_tests_properties(app_launcher_alone PROPERTIES SKIP_RETURN_CODE 77)

# Sends WM_DELETE_WINDOW as a window manager's close box does (Xvfb runs none).
add_executable(zelbrun_close_window tests/CloseWindow.cpp)
target_link_libraries(zelbrun_close_window PRIVATE PkgConfig::ZELBRUN_X11)

set(ZELBRUN_TEST_PREFIX ${CMAKE_BINARY_DIR}/test-install)
zelbrun_add_test(app_install
  COMMAND ${CMAKE_COMMAND} --install ${CMAKE_BINARY_DIR} --prefix ${ZELBRUN_TEST_PREFIX}
  LABELS app TIMEOUT 60 FIXTURES_SETUP zelbrun_installed)

foreach(scenario IN ITEMS install_layout unattended database_failure interactive
                          timers_during_file_dialog read_error help
                          help_during_unattended_run no_display command_line
                          scheduled_run_during_dialog screenshot access_migration)
  zelbrun_add_test(app_e2e_${scenario}
    COMMAND bash ${ZELBRUN_APP_TEST_DIR}/with-xvfb.sh bash ${ZELBRUN_APP_TEST_DIR}/e2e.sh ${scenario}
    LABELS app TIMEOUT 120 FIXTURES_REQUIRED zelbrun_installed
    ENVIRONMENT "ZELBRUN_PREFIX=${ZELBRUN_TEST_PREFIX};ZELBRUN_CLOSE_WINDOW=$<TARGET_FILE:zelbrun_close_window>;ZELBRUN_ARTIFACTS=${CMAKE_BINARY_DIR}/artifacts;ZELBRUN_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
endforeach()

# The installed program again and again: killed around its commit, in
# overlapping pairs, and beside a filter that keeps writing. Under the
# sanitizers a run takes several times as long: the overlapping pairs then
# share a log of a third of the size (the second run still starts anywhere
# within the first), and the time limit is doubled.
if(ZELBRUN_SANITIZE)
  set(overlap_entries 100000)
  set(campaign_timeout 600)
else()
  set(overlap_entries 300000)
  set(campaign_timeout 300)
endif()
foreach(campaign IN ITEMS "app_kill_campaign kill_campaign 40"
                         "app_overlap_campaign overlap_campaign 100 ${overlap_entries}"
                         "app_live_writer live_writer_campaign 20")
  separate_arguments(campaign)
  list(GET campaign 0 name)
  list(GET campaign 1 script)
  list(SUBLIST campaign 2 -1 arguments)
  zelbrun_add_test(${name} COMMAND bash ${ZELBRUN_APP_TEST_DIR}/${script}.sh ${arguments}
    LABELS app TIMEOUT ${campaign_timeout} FIXTURES_REQUIRED zelbrun_installed
    ENVIRONMENT "ZELBRUN_PREFIX=${ZELBRUN_TEST_PREFIX}")
endforeach()

# Two hosts import into one table on the private PostgreSQL server at once.
if(TARGET zelbrun_pg_tests)
  zelbrun_add_test(app_pg_two_hosts COMMAND bash ${ZELBRUN_APP_TEST_DIR}/pg_hosts.sh
    LABELS "app;pg" TIMEOUT 300 FIXTURES_REQUIRED "zelbrun_installed;pg_cluster"
    RESOURCE_LOCK pg_cluster
    ENVIRONMENT "ZELBRUN_PREFIX=${ZELBRUN_TEST_PREFIX};ZELBRUN_PG_DIR=${ZELBRUN_PG_DIR}")
endif()
