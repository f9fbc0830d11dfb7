# The relay's session logic, shared by the relay target, its tests and the fuzz target.
file(GLOB QS_RELAY_CORE_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cpp)
