#include "debugger_console.h"

#include <limits.h>

#include <algorithm>

#include "machine_views.h"
#include "processor.h"

namespace {

constexpr const char* COMMAND_ECHO = "(pcsim) ";
constexpr int CONTINUATION_INDENT = 2;  // a wrapped line's further rows

// A line as rows of at most `columns`, broken at a space where one is near the end of a row.
std::vector<std::string> wrapped_rows(const std::string& line, int columns)
{
    std::vector<std::string> rows;
    size_t width = size_t(std::max(columns, CONTINUATION_INDENT + 8));
    std::string rest = line;
    std::string indent;
    while (indent.size() + rest.size() > width) {
        size_t room = width - indent.size();
        size_t cut = rest.rfind(' ', room);
        if (cut == std::string::npos || cut < room / 2) cut = room;
        rows.push_back(indent + rest.substr(0, cut));
        rest = rest.substr(cut < rest.size() && rest[cut] == ' ' ? cut + 1 : cut);
        indent.assign(CONTINUATION_INDENT, ' ');
    }
    rows.push_back(indent + rest);
    return rows;
}

}  // namespace

void debugger_console::add(const std::string& line)
{
    if (line.rfind(COMMAND_ECHO, 0) == 0) last_command = lines.size();
    lines.push_back(line);
    if (lines.size() > KEPT_LINES) {
        lines.pop_front();
        if (last_command) --last_command;
    }
    following = true;
}

void debugger_console::scroll(trace_scroll where)
{
    following = false;
    switch (where) {
    case trace_scroll::page_up: top_row -= std::max(1, page_rows - 1); break;
    case trace_scroll::page_down: top_row += std::max(1, page_rows - 1); break;
    case trace_scroll::home: top_row = 0; break;
    case trace_scroll::end: top_row = LONG_MAX / 2; break;
    }
}

std::vector<pane_line> debugger_console::rows(const debugger& shown, int rows, int columns) const
{
    std::vector<pane_line> out;
    if (rows <= 0) return out;
    auto push = [&](text_role role, const std::string& text) {
        for (const std::string& row : wrapped_rows(text, columns))
            if (int(out.size()) < rows) out.push_back(cut_line({{role, row}}, columns));
    };
    push(text_role::heading, " debugger: the processor stands before the instruction marked =>");
    for (const std::string& line : register_summary(sim::processor_state())) push(text_role::plain, line);
    // The code takes up to half of what is left, the commands' words the rest.
    int room = rows - int(out.size());
    int code_rows = std::min(room / 2, 12);
    constexpr int COLUMNS_FOR_THE_BYTES = 64;  // an instruction's line with its bytes, mostly
    int code_end = int(out.size()) + code_rows;  // the code's rows, wrapped, stay within its share
    std::vector<debugger::code_row> code = shown.code_view(code_rows, columns >= COLUMNS_FOR_THE_BYTES);
    using kind = debugger::code_row::kind;
    // A C++ line is cut at the pane's width, an instruction wrapped.
    auto rows_of_code = [&](const debugger::code_row& row) {
        return row.what == kind::source ? 1 : int(wrapped_rows(row.text, columns).size());
    };
    auto rows_of = [&](size_t first, size_t last) {
        int count = 0;
        for (size_t i = first; i <= last && i < code.size(); ++i) count += rows_of_code(code[i]);
        return count;
    };
    // The instruction about to run stays in view: lines above it give way first.
    size_t current = size_t(std::find_if(code.begin(), code.end(),
                                         [](const debugger::code_row& row) { return row.what == kind::current; }) -
                            code.begin());
    size_t first = 0;
    while (first < current && current < code.size() && int(out.size()) + rows_of(first, current) > code_end) ++first;
    // By code_row::kind: a function's name, a C++ line, an instruction, the current one.
    constexpr text_role CODE_ROLES[] = {text_role::program, text_role::dim, text_role::plain, text_role::changed};
    for (size_t i = first; i < code.size(); ++i) {
        if (int(out.size()) + rows_of_code(code[i]) > code_end) break;
        text_role role = CODE_ROLES[size_t(code[i].what)];
        if (code[i].what == kind::source)
            out.push_back(cut_line({{role, code[i].text}}, columns));
        else
            push(role, code[i].text);
    }
    room = rows - int(out.size());
    if (room <= 0) return out;
    // What was said, wrapped; the last row of the room says where the view is when it is not all.
    std::vector<std::pair<text_role, std::string>> said;
    long command_row = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i == last_command) command_row = long(said.size());
        text_role role = lines[i].rfind(COMMAND_ECHO, 0) == 0 ? text_role::dim : text_role::plain;
        for (const std::string& row : wrapped_rows(lines[i], columns)) said.push_back({role, row});
    }
    long total = long(said.size());
    bool all_fit = total <= room;
    int shown_rows = all_fit ? room : room - 1;
    page_rows = std::max(1, shown_rows);
    long last_top = std::max(0L, total - shown_rows);
    if (following) top_row = std::min(command_row, last_top);  // a long answer: from its command
    top_row = std::clamp(top_row, 0L, last_top);
    for (long i = top_row; i < total && i < top_row + shown_rows; ++i)
        out.push_back(cut_line({{said[size_t(i)].first, said[size_t(i)].second}}, columns));
    if (!all_fit) {
        std::string where = format(" rows %ld-%ld of %ld: PgUp PgDn Home End", top_row + 1,
                                   std::min(total, top_row + shown_rows), total);
        out.push_back(cut_line({{text_role::dim, where}}, columns));
    }
    return out;
}
