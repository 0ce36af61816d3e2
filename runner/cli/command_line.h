// A command line read with popt (Debian's libpopt-dev) from a table of options, a row an option: a
// flag sets a bool, an option with a value keeps its text for the caller to read after them all.
// popt lays out --help (the groups under their titles, the help wrapped to the terminal's width)
// and finds the mistakes of form (an unknown option, a value missing or not wanted); the caller
// names them.
#pragma once

#include <functional>
#include <set>
#include <string>
#include <vector>

struct option_row {
    const char* name;             // "fps" for --fps
    const char* value;            // what it takes, as the help shows it ("N"); null for a flag
    std::string help;             // empty: another name for the option in the row before, not shown
    int group;                    // an index into the command line's group titles
    bool* flag = nullptr;         // set by the flag
    std::string* text = nullptr;  // the option's value, the last one given
};

struct command_line {
    const char* summary;                    // what the command does, at the help's top
    const char* positional;                 // the one argument that is not an option ("PROGRAM")
    std::vector<const char*> group_titles;  // null for a group without one
    std::function<std::string()> footer;    // what the help says after the options
    std::function<void(const std::string&)> usage_error;  // names a mistake and ends the process
};

// Reads argv into the rows and `positional`, and returns the names of the options given ("--fps").
// -h and --help print the help and end the process with 0.
std::set<std::string> read_command_line(int argc, char** argv, const command_line& line,
                                        const std::vector<option_row>& rows, std::string& positional);
