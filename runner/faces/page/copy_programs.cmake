# Copies the DOS build's files named in FILES into DESTINATION where they differ; a file not there
# (no DOS build beside the page's) is said and left out: the page then says that the real .COM is
# not in its site when ?binary=1 asks for it.
file(MAKE_DIRECTORY ${DESTINATION})
foreach(file ${FILES})
  get_filename_component(name ${file} NAME)
  if(EXISTS ${file})
    file(COPY_FILE ${file} ${DESTINATION}/${name} ONLY_IF_DIFFERENT)
  else()
    message(STATUS "No ${file}: the page's real .COM needs the DOS build (cmake --build build)")
  endif()
endforeach()
