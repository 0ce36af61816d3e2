# dos_program(NAME main_procedure include_dir sources...): NAME.COM, a flat binary at 100h made of
# the program's sources, the shell and the DOS platform. No library: the platform has the few
# functions the compiler may call.

set(DOS_PLATFORM_DIR ${CMAKE_CURRENT_LIST_DIR})
set(DOS_LINKER_SCRIPT ${DOS_PLATFORM_DIR}/com.ld)
# The real-mode flags, tuned for size: optimised for size across all files at link time (one
# partition, so that the entry stubs' assembly and the functions it names stay together), without
# the optimisations that measured larger here (the compiler weighs its choices for 32-bit code,
# and every 32-bit operation costs a prefix byte in 16-bit mode: it also takes a short loop of calls
# peeled into copies for free), each function and variable in a section of its own so that the
# link drops what nothing uses, no stack alignment beyond the 4 bytes the code needs, and arrays
# aligned as the ABI asks rather than to cache lines. -mregparm=3 measured the same to the byte: with
# the whole program one unit at link time the compiler passes arguments in registers already.
set(DOS_COMPILE_FLAGS ${REAL_MODE_FLAGS} -Oz -fomit-frame-pointer -fno-expensive-optimizations -fno-shrink-wrap
  --param=max-completely-peel-times=1
  -flto -flto-partition=one
  -ffunction-sections -fdata-sections -mpreferred-stack-boundary=2
  -malign-data=abi)
find_program(DOS_SIZE_TOOL size REQUIRED)

function(dos_program name main_procedure include_dir)
  set(sources ${ARGN})
  # The one file that differs between the programs: which main procedure the run time starts.
  add_library(${name}_entry OBJECT ${DOS_PLATFORM_DIR}/program_entry.cpp)
  target_include_directories(${name}_entry PRIVATE ${PROGRAM_INCLUDE_DIRS} ${DOS_PLATFORM_DIR})
  target_compile_definitions(${name}_entry PRIVATE PROGRAM_MAIN=${main_procedure})
  target_compile_options(${name}_entry PRIVATE ${DOS_COMPILE_FLAGS})
  mark_real_mode_code(${name}_entry)

  # Linked as ELF (the link drops unused sections only for ELF output), then copied out as the
  # flat image.
  add_executable(${name} ${sources} $<TARGET_OBJECTS:${name}_entry> $<TARGET_OBJECTS:dos_platform>)
  target_include_directories(${name} PRIVATE ${PROGRAM_INCLUDE_DIRS} ${include_dir} ${DOS_PLATFORM_DIR})
  target_compile_options(${name} PRIVATE ${DOS_COMPILE_FLAGS})
  target_link_options(${name} PRIVATE ${DOS_COMPILE_FLAGS}
    -nostdlib -static -no-pie
    -Wl,-T,${DOS_LINKER_SCRIPT} -Wl,--gc-sections -Wl,--build-id=none -Wl,--no-warn-rwx-segments
    -Wl,-Map,${CMAKE_CURRENT_BINARY_DIR}/${name}.map)
  set_target_properties(${name} PROPERTIES
    OUTPUT_NAME ${name} SUFFIX .elf
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/dos
    LINK_DEPENDS ${DOS_LINKER_SCRIPT})
  mark_real_mode_code(${name})
  add_custom_command(TARGET ${name} POST_BUILD
    COMMAND ${CMAKE_OBJCOPY} -O binary $<TARGET_FILE:${name}> ${CMAKE_BINARY_DIR}/dos/${name}.COM
    COMMAND ${CMAKE_COMMAND} -DSIZE_TOOL=${DOS_SIZE_TOOL} -DELF=$<TARGET_FILE:${name}>
      -DCOM=${CMAKE_BINARY_DIR}/dos/${name}.COM -P ${DOS_PLATFORM_DIR}/size_report.cmake
    BYPRODUCTS ${CMAKE_BINARY_DIR}/dos/${name}.COM
    VERBATIM)
endfunction()

# The same programs compiled by Debian's clang too, into ${CMAKE_BINARY_DIR}/dos/clang/NAME.COM
# (with NAME.elf beside it), for the tests alone: another compiler allocates the asm operands its
# own way, so an asm statement that works only by luck of g++'s register choice shows there. The
# files that ship are g++'s. No link-time optimisation: each file on its own, linked by ld.
find_program(DOS_CLANG clang++)
set(DOS_CLANG_FLAGS ${REAL_MODE_FLAGS} -std=c++20 -Oz -fomit-frame-pointer -ffunction-sections -fdata-sections
  -Wall -Wextra)
set(DOS_CLANG_DIR ${CMAKE_BINARY_DIR}/dos/clang)

function(dos_program_with_clang name main_procedure include_dir)
  set(objects)
  set(includes)
  foreach(dir ${PROGRAM_INCLUDE_DIRS} ${include_dir} ${DOS_PLATFORM_DIR})
    list(APPEND includes -I${dir})
  endforeach()
  foreach(source ${ARGN})
    get_filename_component(base ${source} NAME_WE)
    set(object ${CMAKE_CURRENT_BINARY_DIR}/clang_${name}/${base}.o)
    add_custom_command(OUTPUT ${object}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/clang_${name}
      COMMAND ${DOS_CLANG} ${DOS_CLANG_FLAGS} ${includes} -DPROGRAM_MAIN=${main_procedure} -c ${source} -o ${object}
      DEPENDS ${source} IMPLICIT_DEPENDS CXX ${source}
      COMMENT "clang: ${name} ${base}.cpp" VERBATIM)
    list(APPEND objects ${object})
  endforeach()
  add_custom_command(OUTPUT ${DOS_CLANG_DIR}/${name}.COM ${DOS_CLANG_DIR}/${name}.elf
    COMMAND ${CMAKE_COMMAND} -E make_directory ${DOS_CLANG_DIR}
    COMMAND ${DOS_CLANG} -m16 -nostdlib -static -fuse-ld=bfd -Wl,-T,${DOS_LINKER_SCRIPT} -Wl,--gc-sections
      -Wl,--build-id=none -Wl,--no-warn-rwx-segments ${objects} -o ${DOS_CLANG_DIR}/${name}.elf
    COMMAND ${CMAKE_OBJCOPY} -O binary ${DOS_CLANG_DIR}/${name}.elf ${DOS_CLANG_DIR}/${name}.COM
    COMMAND ${CMAKE_COMMAND} -DSIZE_TOOL=${DOS_SIZE_TOOL} -DELF=${DOS_CLANG_DIR}/${name}.elf
      -DCOM=${DOS_CLANG_DIR}/${name}.COM -DLABEL=clang -P ${DOS_PLATFORM_DIR}/size_report.cmake
    DEPENDS ${objects} ${DOS_LINKER_SCRIPT}
    COMMENT "clang: ${name}.COM" VERBATIM)
  add_custom_target(${name}_clang ALL DEPENDS ${DOS_CLANG_DIR}/${name}.COM)
endfunction()
