// The page module's arguments (web_main.cpp), one a line: the page builds them from its URL's
// parameters, which anyone can write.
#include <stdlib.h>

#include "fuzz_arguments.h"
#include "page_arguments.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz_arguments arguments("pcsim.js", data, size);
    page_arguments parsed;
    std::string mistake;
    bool ok = parse_page_arguments(arguments.argc(), arguments.argv.data(), parsed, mistake);
    if (ok == !mistake.empty() || (ok && !parsed.run.main_procedure)) abort();
    return 0;
}
