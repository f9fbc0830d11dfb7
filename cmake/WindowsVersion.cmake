# qs_add_version_resource(TARGET DESCRIPTION): gives a Windows program the version resource of
# platform/win32/resources/version.rc.in, with the project version (read from
# core/base/version.h) and DESCRIPTION as its file description.
function(qs_add_version_resource target description)
  set(QS_RC_NAME ${target})
  set(QS_RC_DESCRIPTION "${description}")
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}_version.rc)
  configure_file(${PROJECT_SOURCE_DIR}/platform/win32/resources/version.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
endfunction()
