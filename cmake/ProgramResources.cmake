# qs_add_program_resources(TARGET): compiles the program's own resources into TARGET: the icons,
# cursor and bitmaps rendered from platform/win32/resources/art by make_artwork.py (once per
# build tree, into <build>/artwork, again whenever a source changes) and the application
# manifest, through platform/win32/resources/quillscope.rc.in.
find_package(Python3 REQUIRED COMPONENTS Interpreter)

set(QS_RESOURCES_DIR ${PROJECT_SOURCE_DIR}/platform/win32/resources)
set(QS_ART_DIR ${CMAKE_BINARY_DIR}/artwork)

function(_qs_add_artwork_target)
  file(GLOB sources CONFIGURE_DEPENDS ${QS_RESOURCES_DIR}/art/*.art)
  set(outputs)
  foreach(source ${sources})
    get_filename_component(name ${source} NAME)
    string(REGEX REPLACE "\\.art$" "" name ${name})
    list(APPEND outputs ${QS_ART_DIR}/${name})
  endforeach()
  set(font ${QS_RESOURCES_DIR}/art/lettering.font)
  add_custom_command(
    OUTPUT ${outputs}
    COMMAND Python3::Interpreter ${QS_RESOURCES_DIR}/make_artwork.py ${QS_ART_DIR} --font ${font}
            ${sources}
    DEPENDS ${sources} ${font} ${QS_RESOURCES_DIR}/make_artwork.py
    COMMENT "Rendering the program's icons, cursor and bitmaps"
    VERBATIM)
  add_custom_target(qs_artwork DEPENDS ${outputs})
  set_property(GLOBAL PROPERTY QS_ARTWORK_FILES ${outputs})
endfunction()

function(qs_add_program_resources target)
  if(NOT TARGET qs_artwork)
    _qs_add_artwork_target()
  endif()
  get_property(art GLOBAL PROPERTY QS_ARTWORK_FILES)
  set(QS_MANIFEST ${CMAKE_CURRENT_BINARY_DIR}/${target}.manifest)
  configure_file(${QS_RESOURCES_DIR}/quillscope.manifest ${QS_MANIFEST} @ONLY)
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}_resources.rc)
  configure_file(${QS_RESOURCES_DIR}/quillscope.rc.in ${rc} @ONLY)
  # windres reads the pictures; the .rc is recompiled when one of them changes.
  set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS "${art};${QS_MANIFEST}")
  target_sources(${target} PRIVATE ${rc})
  add_dependencies(${target} qs_artwork)
endfunction()
