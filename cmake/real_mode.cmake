# The flags of the DOS build: 16-bit real-mode code for a 386, no C or C++ library.
set(REAL_MODE_FLAGS
  -m16 -march=i386 -Os -ffreestanding -fno-exceptions -fno-rtti -fno-pic
  -fno-asynchronous-unwind-tables -fno-stack-protector -nostdlib)

# Under -m16 the C++ headers need the 32-bit multilib files: say so at configure time rather than
# failing later in the build.
include(CheckCXXSourceCompiles)
set(CMAKE_REQUIRED_FLAGS "-m16 -march=i386 -ffreestanding")
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
check_cxx_source_compiles("#include <cstdint>\nint main() { return int(std::uint8_t(0)); }" REAL_MODE_CXX_HEADERS)
unset(CMAKE_REQUIRED_FLAGS)
unset(CMAKE_TRY_COMPILE_TARGET_TYPE)
if(NOT REAL_MODE_CXX_HEADERS)
  message(FATAL_ERROR "g++ cannot compile C++ for -m16: install g++-multilib (the test command does)")
endif()
