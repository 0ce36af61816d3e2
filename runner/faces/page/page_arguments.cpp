/*
 * Fills the page's run options and the headless options from one pass over argv, then resolves the
 * names it collected. Speed and program are looked up only after the loop, so the arguments may
 * come in any order. A failure returns at once with the mistake set, leaving whatever was already
 * stored in the result.
 */
#include "page_arguments.h"

#include <string.h>

#include "key_script.h"
#include "programs.h"

namespace {

// "--name=value" gives value; "--name" alone gives "".
bool option(const char* argument, const char* name, std::string& value)
{
    size_t length = strlen(name);
    if (strncmp(argument, name, length) != 0) return false;
    // The character after the name decides: "--speed=x" has '=' at index 7, so the value starts at
    // 8, while "--speedy" has 'y' there and is no match.
    if (argument[length] == '=') {
        value = argument + length + 1;
        return true;
    }
    if (argument[length] != 0) return false;
    value.clear();
    return true;
}

}  // namespace

bool parse_page_arguments(int argc, char** argv, page_arguments& parsed, std::string& mistake)
{
    run_options& options = parsed.run;
    headless_options& headless = parsed.headless_run;
    // Starting from the default speed's name sends default and given speeds through the same
    // lookup; options.speed must already be a valid index here.
    std::string value, speed = clock_speeds[options.speed].name;
    bool binary = false;
    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i];
        if (option(argument, "--headless", value)) {
            parsed.headless = true;
        } else if (option(argument, "--binary", value)) {
            binary = true;
        } else if (option(argument, "--commands", value)) {
            // "a;b" becomes two lines. Repeated --commands and --keys add to the earlier ones,
            // whereas a repeated --program or --speed replaces them.
            for (char& c : value)
                if (c == ';') c = '\n';
            headless.debugger_commands += value + "\n";
        } else if (option(argument, "--program", value)) {
            options.program_name = value;
        } else if (option(argument, "--keys", value)) {
            options.key_script += value + "\n";
        } else if (option(argument, "--trace", value)) {
            options.trace = true;
        } else if (option(argument, "--attributes", value)) {
            headless.attributes = true;
        } else if (option(argument, "--paused", value)) {
            options.paused = true;
        } else if (option(argument, "--speed", value)) {
            speed = value;
        } else if (option(argument, "--time-limit", value)) {
            if (!parse_duration(value, headless.time_limit)) {
                mistake = "--time-limit needs seconds";
                return false;
            }
        } else {
            mistake = std::string("unknown argument ") + argument;
            return false;
        }
    }
    options.speed = find_clock_speed(speed);
    if (options.speed < 0) {
        mistake = "no speed " + speed;
        return false;
    }
    for (int i = 0; i < hosted_program_count; ++i) {
        if (options.program_name != hosted_programs[i].name) continue;
        options.main_procedure = hosted_programs[i].main_procedure;
        options.watch = hosted_programs[i].watch;
        // The .COM path comes from the matching table entry, not from the argument's text.
        if (binary) options.com_path = std::string(PAGE_PROGRAMS_FOLDER) + "/" + hosted_programs[i].com_file;
    }
    // A main procedure still null after the loop is how an unknown or absent program name shows.
    if (!options.main_procedure) {
        mistake = "no program called " + options.program_name;
        return false;
    }
    return true;
}
