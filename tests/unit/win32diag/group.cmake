# Registry look-ups, DELREGKEY, the process report and the crash handler on the real system
# (Wine here): Windows only. The crash tests show message boxes on the shared X display, so the
# group runs alone. The test program carries the program's exports to call DELREGKEY through
# its own export table.
if(NOT WIN32)
  set(QS_GROUP_SKIP ON)
  return()
endif()
set(QS_GROUP_LIBS qs_platform_win32 qs_program_exports)
set(QS_GROUP_SERIAL SERIAL)
