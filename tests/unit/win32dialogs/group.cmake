# The client's dialogs and status window driven like a user on the real system (Wine here):
# Windows only. They live on the shared X display and press SHIFT, so the group runs alone.
if(NOT WIN32)
  set(QS_GROUP_SKIP ON)
  return()
endif()
set(QS_GROUP_LIBS qs_platform_win32)
set(QS_GROUP_SERIAL SERIAL)
