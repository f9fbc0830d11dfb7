# The headless platform is built natively only.
if(WIN32)
  set(QS_GROUP_SKIP ON)
endif()
set(QS_GROUP_LIBS qs_platform_headless)
