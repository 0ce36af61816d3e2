# demonstration_program(NAME DESCRIPTION "text" [PANEL_VARIABLES variable[:attribute]...]
#                       [SHOWS_FILL] SOURCES file...)
# in the program's own directory, NAME/, beside NAME.h, which declares NAME_main and the variables
# the hardware panel shows. It makes the library NAME for the simulated PC, and records on it what
# the rest of the build reads: the DOS build compiles the same sources into the .COM file, the
# runner lists the program with its description and shows its variables (":attribute" shows a
# text attribute with its colours; SHOWS_FILL adds the fill of video memory in progress).
function(demonstration_program name)
  cmake_parse_arguments(PARSE_ARGV 1 program "SHOWS_FILL" "DESCRIPTION" "PANEL_VARIABLES;SOURCES")
  if(NOT program_DESCRIPTION OR NOT program_SOURCES)
    message(FATAL_ERROR "demonstration_program(${name}) needs a DESCRIPTION and SOURCES")
  endif()
  list(TRANSFORM program_SOURCES PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/)
  add_library(${name} STATIC ${program_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC simulated_pc)
  set_target_properties(${name} PROPERTIES
    PROGRAM_DESCRIPTION "${program_DESCRIPTION}"
    PROGRAM_PANEL_VARIABLES "${program_PANEL_VARIABLES}"
    PROGRAM_SHOWS_FILL ${program_SHOWS_FILL})
endfunction()

# The name of the program's .COM file, without ".COM": its first eight letters in capitals, as
# DOS's 8.3 names have it (timerdemo: TIMERDEM). The commands follow the same rule
# (scripts/programs.sh).
function(dos_file_name name result)
  string(TOUPPER ${name} upper)
  string(SUBSTRING ${upper} 0 8 short)
  set(${result} ${short} PARENT_SCOPE)
endfunction()

# The DOS build's targets of all the demonstration programs, in `result`.
function(demonstration_dos_targets result)
  set(targets)
  foreach(program ${DEMONSTRATION_PROGRAMS})
    dos_file_name(${program} target)
    list(APPEND targets ${target})
  endforeach()
  set(${result} ${targets} PARENT_SCOPE)
endfunction()
