#include "command_line.h"

#include <popt.h>
#include <stdio.h>
#include <stdlib.h>

namespace {

// What poptGetNextOpt returns for each row: its index past this; the help's key is 'h'.
constexpr int FIRST_ROW_KEY = 256;

[[noreturn]] void print_help(poptContext context, const command_line& line)
{
    printf("%s\n", line.summary);
    poptPrintHelp(context, stdout, 0);
    fputs(line.footer().c_str(), stdout);
    fputs("\n", stdout);
    exit(0);
}

}  // namespace

std::set<std::string> read_command_line(int argc, char** argv, const command_line& line,
                                        const std::vector<option_row>& rows, std::string& positional)
{
    // A table of each group's options, and the main table that includes them under their titles.
    std::vector<std::vector<poptOption>> groups(line.group_titles.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        bool alias = rows[i].help.empty() && i > 0;
        size_t named = alias ? i - 1 : i;  // the row that says what the option takes and where it goes
        const option_row& row = rows[named];
        unsigned kind = (row.value ? POPT_ARG_STRING : POPT_ARG_NONE) | (alias ? POPT_ARGFLAG_DOC_HIDDEN : 0);
        groups[size_t(rows[i].group)].push_back(
            {rows[i].name, 0, kind, nullptr, FIRST_ROW_KEY + int(named), row.help.c_str(), row.value});
    }
    std::vector<poptOption> table;
    for (size_t group = 0; group < groups.size(); ++group) {
        groups[group].push_back(POPT_TABLEEND);
        table.push_back(
            {nullptr, 0, POPT_ARG_INCLUDE_TABLE, groups[group].data(), 0, line.group_titles[group], nullptr});
    }
    table.push_back({"help", 'h', POPT_ARG_NONE, nullptr, 'h', "print this help and end", nullptr});
    table.push_back(POPT_TABLEEND);

    // popt names the command after argv[0] (without its folders), which is the name typed.
    poptContext context = poptGetContext(nullptr, argc, const_cast<const char**>(argv), table.data(), 0);
    poptSetOtherOptionHelp(context, (std::string("[OPTION...] ") + line.positional).c_str());
    std::set<std::string> given;
    int key;
    while ((key = poptGetNextOpt(context)) > 0) {
        if (key == 'h') print_help(context, line);
        const option_row& row = rows[size_t(key - FIRST_ROW_KEY)];
        given.insert(std::string("--") + row.name);
        if (row.flag) *row.flag = true;
        if (char* value = poptGetOptArg(context)) {
            if (row.text) *row.text = value;
            free(value);
        }
    }
    if (key < -1) {
        std::string message =
            std::string(poptBadOption(context, POPT_BADOPTION_NOALIAS)) + ": " + poptStrerror(key);
        poptFreeContext(context);
        line.usage_error(message);
    }
    while (const char* argument = poptGetArg(context)) {
        if (!positional.empty()) {
            std::string message =
                std::string("one ") + line.positional + " at a time: not " + positional + " and " + argument;
            poptFreeContext(context);
            line.usage_error(message);
        }
        positional = argument;
    }
    poptFreeContext(context);
    return given;
}
