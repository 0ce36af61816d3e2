# demonstration_program(name sources...), in the program's own directory: the library `name` for the
# simulated PC, and <NAME>_SOURCES in the top directory for the DOS build (platform/dos), which
# compiles and links the same sources into the .COM file. A macro, so that PARENT_SCOPE reaches past
# the program's directory.
macro(demonstration_program name)
  string(TOUPPER ${name} upper_name)
  set(${upper_name}_SOURCES ${ARGN} PARENT_SCOPE)

  add_library(${name} STATIC ${ARGN})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC simulated_pc)
endmacro()
