# The resources compiled into quillscope.exe, read from its image as a data file: Windows only.
if(NOT WIN32)
  set(QS_GROUP_SKIP ON)
  return()
endif()
set(QS_GROUP_LIBS qs_platform_win32 version)
set_property(SOURCE ${CMAKE_CURRENT_LIST_DIR}/program_resources_test.cpp APPEND PROPERTY
             COMPILE_DEFINITIONS "QS_PROGRAM_PATH=\"$<TARGET_FILE:quillscope>\"")
# The group's target exists only once this file has been read.
cmake_language(DEFER CALL add_dependencies unit_win32resources quillscope)
