# PCSIM_SANITIZE: the host code (the simulated PC, the runner, the tests, the benchmarks) built with
# AddressSanitizer and UndefinedBehaviorSanitizer, each finding ending the run. An option of the
# build rather than a preset of flags: the flags must not reach the DOS build, whose -m16
# freestanding code has no sanitizer run time to link with, and only the build itself knows which
# targets those are (each marks itself with mark_real_mode_code()). The page's build, another
# compiler, is left out of this one, and with it the page's tests.
option(PCSIM_SANITIZE "Build the host code with -fsanitize=address,undefined (no page, no page tests)" OFF)

if(PCSIM_SANITIZE)
  if(EMSCRIPTEN)
    message(FATAL_ERROR "PCSIM_SANITIZE is for the native build; the page's build has no sanitizers")
  endif()
  # No recovery: a finding ends the process with an error, so every test that meets one fails.
  # The frame pointers give the reports' stacks through every frame.
  set(SANITIZE_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  set(is_host_code "$<NOT:$<BOOL:$<TARGET_PROPERTY:REAL_MODE_CODE>>>")
  add_compile_options("$<${is_host_code}:${SANITIZE_FLAGS}>")
  add_link_options("$<${is_host_code}:${SANITIZE_FLAGS}>")
  message(STATUS "Sanitized build: address and undefined behaviour, the host code alone; no page")
endif()

# The DOS build's targets (real-mode code, linked with no library) say so, and the sanitizers
# leave them alone.
function(mark_real_mode_code)
  set_target_properties(${ARGN} PROPERTIES REAL_MODE_CODE TRUE)
endfunction()
