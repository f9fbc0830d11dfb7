# The customer's injection, lock key and clipboard on the real system (Wine here): Windows only.
# They use the shared X display's pointer, keyboard focus and clipboard, so the group runs alone.
if(NOT WIN32)
  set(QS_GROUP_SKIP ON)
  return()
endif()
set(QS_GROUP_LIBS qs_platform_win32)
set(QS_GROUP_SERIAL SERIAL)
