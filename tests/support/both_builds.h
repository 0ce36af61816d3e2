// The whole-program tests run each program on both builds: its code compiled for the host, and
// the real .COM file on the processor core. What they read of the program's own variables in its
// process, they read through here, from wherever the running build keeps them.
#pragma once

#include <stdint.h>
#include <string.h>

#include <gtest/gtest.h>

#include <string>

#include "com_build.h"
#include "machine.h"
#include "processor.h"

// The host build, and the real .COM on each processor core; and on the interpreter's core with
// the library's run in lockstep beside it, each step compared (lockstep.h).
enum class build_kind { host, com_on_library, com_on_interpreter, com_in_lockstep };
inline constexpr build_kind every_build[] = {build_kind::host, build_kind::com_on_library,
                                             build_kind::com_on_interpreter};
inline constexpr build_kind every_core[] = {build_kind::com_on_library, build_kind::com_on_interpreter};
inline constexpr build_kind every_core_and_lockstep[] = {build_kind::com_on_library, build_kind::com_on_interpreter,
                                                         build_kind::com_in_lockstep};
inline bool runs_com(build_kind kind) { return kind != build_kind::host; }

// "Host", "ComOnLibrary", "ComOnInterpreter" and "ComInLockstep", for the tests' names.
std::string build_kind_name(build_kind kind);
std::string build_name(const ::testing::TestParamInfo<build_kind>& info);

// The program to run on `kind`: `main_procedure` on the host build, the file at `com_path` (and its
// symbols, which the readers below use in the run's process) on the others, with the processor
// core chosen for the runs to come; with DOS_PROGRAMS_DIR set in the environment, the file of that
// name in that folder instead (the clang build's).
sim::program program_for(build_kind kind, void (*main_procedure)(), const char* com_path);
// The processor core of `kind` (one of every_core) for the runs to come, which inherit it.
void choose_core(build_kind kind);

// The symbols of the .COM that program_for last chose, or null on the host build.
const sim::com_build* running_com();

// A variable of the program, as its process sees it now: the host build's own, or the .COM's in
// the simulated PC's memory at its symbol's address.
template <typename T>
T program_variable(const volatile T& host_variable, const char* symbol)
{
    if (!running_com()) return host_variable;
    T value;
    memcpy(&value, sim::memory() + running_com()->linear_address(symbol), sizeof value);
    return value;
}

// Where the program's handler `symbol` lives: for the host build, where the machine registered it.
handler_address program_handler(void (*host_handler)(), const char* symbol);
