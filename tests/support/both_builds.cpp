/*
 * Chooses what a whole-program test runs: the procedure compiled for the host, or a .COM file on
 * one of the processor cores. The choice is kept in one pointer, null for the host, which the
 * readers of variables and handlers consult, so program_for has to come before them.
 */
#include "both_builds.h"

#include <stdlib.h>

#include <map>

#include "lockstep.h"
#include "platform.h"

namespace {

const sim::com_build* chosen_com;

}  // namespace

std::string build_kind_name(build_kind kind)
{
    const char* const names[] = {"Host", "ComOnLibrary", "ComOnInterpreter", "ComInLockstep"};
    return names[size_t(kind)];
}

std::string build_name(const ::testing::TestParamInfo<build_kind>& info) { return build_kind_name(info.param); }

sim::program program_for(build_kind kind, void (*main_procedure)(), const char* com_path)
{
    if (kind == build_kind::host) {
        chosen_com = nullptr;
        return sim::program::host(main_procedure);
    }
    choose_core(kind);
    // The same tests run on the files another compiler made from the same sources, in the folder
    // that DOS_PROGRAMS_DIR names, each under the name the build gives it.
    std::string path = com_path;
    // The part kept starts at the last slash, which com_path must therefore contain:
    // "out/GAME.COM" becomes the folder and "/GAME.COM".
    if (const char* folder = getenv("DOS_PROGRAMS_DIR")) path = folder + path.substr(path.rfind('/'));
    // Each path is loaded once; map entries stay put when others are added, so chosen_com remains
    // valid.
    static std::map<std::string, sim::com_build> loaded;
    auto found = loaded.find(path);
    if (found == loaded.end()) found = loaded.emplace(path, sim::load_com_build(path)).first;
    chosen_com = &found->second;
    return found->second.com;
}

void choose_core(build_kind kind)
{
    sim::choose_processor_core(kind == build_kind::com_on_library ? sim::processor_core_kind::library
                                                                  : sim::processor_core_kind::interpreter);
    // Called for every kind, so that a choice without lockstep also detaches an earlier one's
    // listener.
    lockstep::compare_each_step(kind == build_kind::com_in_lockstep);
}

const sim::com_build* running_com() { return chosen_com; }

handler_address program_handler(void (*host_handler)(), const char* symbol)
{
    if (!chosen_com) return address_of(host_handler);
    return make_handler_address(sim::PROGRAM_SEGMENT, chosen_com->symbol(symbol));
}
