// pcsim's command line, one argument a line: read_options finds every mistake and returns it
// (parse_options, which the runner calls, names it and ends the process). --help prints and ends
// the process, so an input that asks for it is not read.
#include <string.h>

#include <string>

#include "fuzz_arguments.h"
#include "options.h"

namespace {

// -h, --help, and -h among short options run together (popt reads "-xh" as -x -h).
bool asks_for_help(const std::string& argument)
{
    if (argument.rfind("--", 0) == 0) return argument.rfind("--help", 0) == 0;
    return argument.size() > 1 && argument[0] == '-' && argument.find('h') != std::string::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz_arguments arguments("pcsim", data, size);
    for (size_t i = 1; i < arguments.texts.size(); ++i) {
        if (arguments.texts[i] == "--") break;
        if (asks_for_help(arguments.texts[i])) return 0;
    }
    pcsim_options parsed;
    std::string mistake;
    if (!read_options(arguments.argc(), arguments.argv.data(), parsed, mistake) && mistake.empty()) abort();
    return 0;
}
