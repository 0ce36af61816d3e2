# Copies the DOS build's files named in FILES into DESTINATION: each .COM as it is, byte for byte,
# and of each ELF file what the page reads of it, its symbols and the debugging sections of its
# line table (objcopy --only-keep-debug, without the call frames and the address ranges, which
# nothing here reads): the program's bytes are the .COM's, and the site is smaller by a fifth of
# each file. Without OBJCOPY, the ELF file whole. A file not there (no DOS build beside the page's)
# is said and left out: the page then says that the real .COM is not in its site when ?binary=1
# asks for it.
file(MAKE_DIRECTORY ${DESTINATION})
foreach(file ${FILES})
  get_filename_component(name ${file} NAME)
  if(NOT EXISTS ${file})
    message(STATUS "No ${file}: the page's real .COM needs the DOS build (cmake --build build)")
  elseif(name MATCHES "\\.elf$" AND OBJCOPY)
    execute_process(COMMAND ${OBJCOPY} --only-keep-debug --remove-section=.debug_frame
                      --remove-section=.debug_aranges --remove-section=.comment ${file} ${DESTINATION}/${name}.new
                    RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR "objcopy could not copy the symbols and line table of ${file}")
    endif()
    file(COPY_FILE ${DESTINATION}/${name}.new ${DESTINATION}/${name} ONLY_IF_DIFFERENT)
    file(REMOVE ${DESTINATION}/${name}.new)
  else()
    file(COPY_FILE ${file} ${DESTINATION}/${name} ONLY_IF_DIFFERENT)
  endif()
endforeach()
