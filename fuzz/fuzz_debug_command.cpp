// The debugger's commands and the expressions in them, as a learner types them (the terminal's
// prompt, --commands, --commands-file): each line parsed, and its expression evaluated against
// a machine of a few registers, variables and memory that answers anything.
#include <stdlib.h>

#include <string>

#include "debug_commands.h"
#include "debug_expression.h"

namespace {

const expression_names& test_names()
{
    static const expression_names names{
        [](const std::string& name) -> std::optional<int64_t> {
            if (name == "ax" || name == "$ax") return 0x1234;
            if (name == "eax") return 0x5A3C1234;
            if (name == "tick_count") return 7;
            return std::nullopt;
        },
        [](const std::string& place, std::string& error) -> std::optional<uint32_t> {
            command_location where;
            if (!parse_location(place, where, error)) return std::nullopt;
            return (uint32_t(where.segment) << 4) + where.offset + where.displacement;
        },
        [](uint32_t linear, unsigned size) -> int64_t { return int64_t(linear * 2654435761u) & ((int64_t(1) << (8 * size)) - 1); }};
    return names;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string text(reinterpret_cast<const char*>(data), size);
    parsed_command parsed = parse_command(text);
    if (!parsed.ok && parsed.error.empty()) abort();  // a mistake is always said
    if (parsed.ok) {
        description_of(parsed.command.kind);
        if (parsed.command.kind == command_kind::help) help_lines(parsed.command.topic);
        if (!parsed.command.condition.empty()) evaluate_expression(parsed.command.condition, test_names());
        if (!parsed.command.expression.empty()) {
            evaluate_expression(parsed.command.expression, test_names());
            if (auto split = split_assignment(parsed.command.expression)) {
                std::string error;
                assignment_target_of(split->first, error);
                evaluate_expression(split->second, test_names());
            }
        }
    }
    expression_value value = evaluate_expression(text, test_names());
    if (!value.ok && value.error.empty()) abort();
    bool ambiguous = false;
    typed_number(text, &ambiguous);
    return 0;
}
