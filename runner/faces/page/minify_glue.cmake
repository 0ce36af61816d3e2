# The JavaScript glue of a link at -O1 minified in place, as emcc does it at -O2 (its own optimizer
# over the glue alone: unused code dropped, then the whitespace and comments), the module untouched.
# cmake -DNODE=node -DNODE_MODULES=dir -DOPTIMIZER=acorn-optimizer.js -DGLUE=pcsim.js -P minify_glue.cmake
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env NODE_PATH=${NODE_MODULES} ${NODE} ${OPTIMIZER} ${GLUE} JSDCE minifyWhitespace
  OUTPUT_FILE ${GLUE}.minified
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  file(REMOVE ${GLUE}.minified)
  message(FATAL_ERROR "minifying ${GLUE} failed: ${status}")
endif()
file(RENAME ${GLUE}.minified ${GLUE})
