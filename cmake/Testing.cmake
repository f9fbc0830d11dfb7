# GoogleTest natively from the system package; for Windows built from Debian's sources with the
# cross toolchain. qs_add_test_group(NAME SOURCES... [LIBS ...]) makes one test executable.
# Natively each gtest case becomes a ctest entry; under Wine the whole executable is one entry
# (run through cmake/wine-run.sh, which passes the exit code back).
if(WIN32)
  set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
else()
  find_package(GTest REQUIRED)
endif()
include(GoogleTest)

set(QS_TEST_DATA_DIR ${PROJECT_SOURCE_DIR}/tests/data)

function(qs_add_test_group name)
  cmake_parse_arguments(ARG "SERIAL" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE qs_core ${ARG_LIBS} GTest::gtest GTest::gtest_main qs_warnings)
  target_compile_definitions(${name} PRIVATE QS_TEST_DATA_DIR="${QS_TEST_DATA_DIR}")
  if(WIN32)
    add_test(NAME win.${name} COMMAND ${name})
    set_tests_properties(win.${name} PROPERTIES LABELS "wine;${ARG_LABELS}" TIMEOUT 900)
    if(ARG_SERIAL)
      set_tests_properties(win.${name} PROPERTIES RESOURCE_LOCK x11display)
    endif()
  else()
    # gtest_discover_tests (CMake 3.25) flattens a list in PROPERTIES: LABELS "a;b" becomes
    # LABELS a and a property named b, which swallows every property after it. Further labels
    # go on the folder instead: set_property(DIRECTORY APPEND PROPERTY LABELS ...).
    if(ARG_LABELS)
      message(FATAL_ERROR "${name}: label the folder natively (set_property(DIRECTORY ...))")
    endif()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES LABELS unit)
  endif()
endfunction()
