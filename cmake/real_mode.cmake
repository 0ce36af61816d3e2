# The flags of the DOS build: 16-bit real-mode code for a 386, no C or C++ library.
set(REAL_MODE_FLAGS
  -m16 -march=i386 -Os -ffreestanding -fno-exceptions -fno-rtti -fno-pic
  -fno-asynchronous-unwind-tables -fno-stack-protector -nostdlib)

# Under -m16 the C++ headers need the 32-bit multilib files: say so at configure time rather than
# failing later in the build. The compiler is asked directly, far quicker than CMake's own check,
# which makes and builds a project for it on a first start, and only its yes is kept, so that a
# configuration after the package is installed asks again. (measured: docs/architecture.md)
if(NOT REAL_MODE_CXX_HEADERS)
  set(probe ${CMAKE_BINARY_DIR}/CMakeFiles/real_mode_headers.cpp)
  file(WRITE ${probe} "#include <cstdint>\nint main() { return int(std::uint8_t(0)); }\n")
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -m16 -march=i386 -ffreestanding -fsyntax-only ${probe}
    RESULT_VARIABLE failed OUTPUT_QUIET ERROR_QUIET)
  if(failed)
    message(FATAL_ERROR "g++ cannot compile C++ for -m16: install g++-multilib (the test command does)")
  endif()
  set(REAL_MODE_CXX_HEADERS ON CACHE INTERNAL "g++ compiles C++ for -m16")
endif()
