# The layers of src/ and their tests.
#
# Each folder of src/ is one library, zelbrun_<folder>, that sees only its own
# headers and those of the layers it links: every library includes through a
# folder of its own in the build tree that holds one link, <folder> ->
# src/<folder>, and passes it on (PUBLIC) to the libraries above it. An
# include that climbs a layer ("import/..." from store/) finds no file and
# fails to build. The order, bottom up: platform, datetime, settings, store,
# import, then report and app on top.

# zelbrun_layer(<folder> SOURCES ... [LINKS ...] [PRIVATE_LINKS ...])
function(zelbrun_layer folder)
  cmake_parse_arguments(PARSE_ARGV 1 LAYER "" "" "SOURCES;LINKS;PRIVATE_LINKS")
  set(view ${PROJECT_BINARY_DIR}/layers/${folder})
  file(MAKE_DIRECTORY ${view})
  file(CREATE_LINK ${PROJECT_SOURCE_DIR}/src/${folder} ${view}/${folder} SYMBOLIC)
  add_library(zelbrun_${folder} STATIC ${LAYER_SOURCES})
  target_include_directories(zelbrun_${folder} PUBLIC ${view})
  target_link_libraries(zelbrun_${folder} PUBLIC ${LAYER_LINKS} PRIVATE ${LAYER_PRIVATE_LINKS})
endfunction()

# zelbrun_layer_tests(<folder> SOURCES ...): the folder's unit tests, built
# with the folder's view only and linked into zelbrun_tests.
function(zelbrun_layer_tests folder)
  cmake_parse_arguments(PARSE_ARGV 1 TESTS "" "" "SOURCES")
  if(NOT TARGET zelbrun_tests OR NOT TESTS_SOURCES)
    return()
  endif()
  add_library(zelbrun_${folder}_tests OBJECT ${TESTS_SOURCES})
  target_link_libraries(zelbrun_${folder}_tests PRIVATE zelbrun_${folder} GTest::gtest GTest::gmock)
  target_sources(zelbrun_tests PRIVATE $<TARGET_OBJECTS:zelbrun_${folder}_tests>)
  target_link_libraries(zelbrun_tests PRIVATE zelbrun_${folder})
endfunction()

# zelbrun_add_test(<name> COMMAND ... [LABELS ...] [TIMEOUT s]
#                  [FIXTURES_SETUP ...] [FIXTURES_CLEANUP ...] [FIXTURES_REQUIRED ...]
#                  [RESOURCE_LOCK ...] [ENVIRONMENT ...])
function(zelbrun_add_test name)
  # ARGN, not PARSE_ARGV: a value such as "A=1;B=2" becomes the list it names.
  cmake_parse_arguments(TEST "" "TIMEOUT"
    "COMMAND;LABELS;FIXTURES_SETUP;FIXTURES_CLEANUP;FIXTURES_REQUIRED;RESOURCE_LOCK;ENVIRONMENT"
    ${ARGN})
  add_test(NAME ${name} COMMAND ${TEST_COMMAND})
  if(NOT TEST_TIMEOUT)
    set(TEST_TIMEOUT 300)
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${TEST_TIMEOUT})
  foreach(property IN ITEMS LABELS FIXTURES_SETUP FIXTURES_CLEANUP FIXTURES_REQUIRED
                            RESOURCE_LOCK ENVIRONMENT)
    if(TEST_${property})
      set_tests_properties(${name} PROPERTIES ${property} "${TEST_${property}}")
    endif()
  endforeach()
endfunction()
