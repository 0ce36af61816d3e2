#include "debug_script.h"

#include <stdio.h>

#include <optional>
#include <vector>

#include "debugger.h"
#include "machine.h"
#include "printable_text.h"

namespace {

std::vector<std::string> script;
size_t next_command;
std::optional<debugger> under_debugger;

// The commands come from a file or the command line, and the debugger's answers quote them: their
// control bytes are written out rather than sent to the terminal.
void say(const std::string& line)
{
    fputs(printable_text(line).c_str(), stdout);
    fputc('\n', stdout);
}

// The next commands, up to one that runs the processor on; with none left, no more stops.
void take_commands()
{
    while (next_command < script.size()) {
        const std::string& line = script[next_command++];
        say("(pcsim) " + line);
        if (under_debugger->execute(line)) return;
    }
    under_debugger->detach();
    fflush(stdout);
}

}  // namespace

void start_debug_script(program_run& run, const std::string& commands, std::function<bool()>& end_hook)
{
    for (size_t at = 0; at < commands.size();) {
        size_t end = commands.find('\n', at);
        if (end == std::string::npos) end = commands.size();
        std::string line = commands.substr(at, end - at);
        at = end + 1;
        line = line.substr(0, line.find('#'));
        size_t first = line.find_first_not_of(" \t\r"), last = line.find_last_not_of(" \t\r");
        if (first != std::string::npos) script.push_back(line.substr(first, last - first + 1));
    }
    if (script.empty()) return;
    under_debugger.emplace(run, debugger::face{say, take_commands, {}});
    if (!run.binary()) return take_commands();
    under_debugger->stop_at_next_instruction();
    end_hook = [&run, headless_end = end_hook] {
        under_debugger->program_ended(run.how_it_ended());
        return headless_end();
    };
}
