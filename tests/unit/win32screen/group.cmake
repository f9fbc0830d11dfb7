# The GDI screen source, the banner and cursor images on the real system (Wine here): Windows
# only. Its windows, focus and captures live on the shared X display, so the group runs alone.
if(NOT WIN32)
  set(QS_GROUP_SKIP ON)
  return()
endif()
set(QS_GROUP_LIBS qs_platform_win32)
set(QS_GROUP_SERIAL SERIAL)
