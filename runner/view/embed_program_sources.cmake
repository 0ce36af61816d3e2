# Writes OUTPUT, a C++ file holding the text of each of FILES (absolute paths, ";"-separated, each
# a program's source under SOURCE_DIR, the program named by its first folder) as a table of
# program_source_file (source_view.h). The text goes in as byte values, so that nothing a source
# holds can end a literal early.
set(entries "")
set(arrays "")
set(index 0)
foreach(file ${FILES})
  file(RELATIVE_PATH path ${SOURCE_DIR} ${file})
  string(REGEX MATCH "^[^/]+" program ${path})
  file(READ ${file} bytes HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${bytes}")
  string(APPEND arrays "const unsigned char program_source_${index}[] = {${bytes}0x00};\n")
  string(APPEND entries "    {\"${program}\", \"${path}\", reinterpret_cast<const char*>(program_source_${index})},\n")
  math(EXPR index "${index} + 1")
endforeach()
file(WRITE ${OUTPUT}.new "// Made by embed_program_sources.cmake from the programs' sources: do not edit.
#include \"source_view.h\"

namespace {
${arrays}}  // namespace

const program_source_file PROGRAM_SOURCE_FILES[] = {
${entries}};
const size_t PROGRAM_SOURCE_FILE_COUNT = sizeof PROGRAM_SOURCE_FILES / sizeof PROGRAM_SOURCE_FILES[0];
")
# Only a changed text touches the file, so that its compile is not done again for nothing.
file(COPY_FILE ${OUTPUT}.new ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.new)
