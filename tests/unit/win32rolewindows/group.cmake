# The customer bar, the input-locked indicator and the viewer frame on the real system (Wine
# here): Windows only. The windows live on the shared X display, so the group runs alone.
if(NOT WIN32)
  set(QS_GROUP_SKIP ON)
  return()
endif()
set(QS_GROUP_LIBS qs_platform_win32)
set(QS_GROUP_SERIAL SERIAL)
# The windows load the program's icons and the indicator's shape from their own module.
cmake_language(DEFER CALL qs_add_program_resources unit_win32rolewindows)
