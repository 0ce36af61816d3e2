# cmake -DSIZE_TOOL=size -DELF=NAME.elf -DCOM=NAME.COM [-DLABEL=compiler] -P size_report.cmake: one line of the build's
# output with the .COM file's size and its parts, as the linker placed them. The variables and the
# stacks follow the image in memory but take no room in the file.
execute_process(COMMAND ${SIZE_TOOL} -A ${ELF} OUTPUT_VARIABLE sections RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${SIZE_TOOL} could not read ${ELF}")
endif()
foreach(section text rodata data bss stack)
  string(REGEX MATCH "\n\\.${section} +([0-9]+)" found "${sections}")
  set(${section} ${CMAKE_MATCH_1})
endforeach()
file(SIZE ${COM} file_size)
get_filename_component(name ${COM} NAME)
if(LABEL)
  set(name "${LABEL}/${name}")
endif()
message("${name}: ${file_size} bytes (code ${text}, read-only data ${rodata}, data ${data}); "
        "in memory also variables and handler stacks ${bss}, main stack ${stack}")
