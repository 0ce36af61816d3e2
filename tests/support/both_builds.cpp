#include "both_builds.h"

#include <stdlib.h>

#include <map>

#include "platform.h"

namespace {

const sim::com_build* chosen_com;

}  // namespace

std::string build_name(const ::testing::TestParamInfo<build_kind>& info)
{
    return info.param == build_kind::host ? "Host" : "Com";
}

sim::program program_for(build_kind kind, void (*main_procedure)(), const char* com_path)
{
    if (kind == build_kind::host) {
        chosen_com = nullptr;
        return sim::program::host(main_procedure);
    }
    // The same tests run on the files another compiler made from the same sources, in the folder
    // that DOS_PROGRAMS_DIR names, each under the name the build gives it.
    std::string path = com_path;
    if (const char* folder = getenv("DOS_PROGRAMS_DIR")) path = folder + path.substr(path.rfind('/'));
    static std::map<std::string, sim::com_build> loaded;
    auto found = loaded.find(path);
    if (found == loaded.end()) found = loaded.emplace(path, sim::load_com_build(path)).first;
    chosen_com = &found->second;
    return found->second.com;
}

const sim::com_build* running_com() { return chosen_com; }

handler_address program_handler(void (*host_handler)(), const char* symbol)
{
    if (!chosen_com) return address_of(host_handler);
    return make_handler_address(sim::PROGRAM_SEGMENT, chosen_com->symbol(symbol));
}
