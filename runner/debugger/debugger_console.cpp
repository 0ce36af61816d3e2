#include "debugger_console.h"

#include <algorithm>

#include "machine_views.h"
#include "processor.h"

void debugger_console::add(const std::string& line)
{
    lines.push_back(line);
    if (lines.size() > KEPT_LINES) lines.pop_front();
}

std::vector<pane_line> debugger_console::rows(const debugger& shown, int rows, int columns) const
{
    std::vector<pane_line> out;
    if (rows <= 0) return out;
    auto push = [&](text_role role, const std::string& text) {
        if (int(out.size()) < rows) out.push_back(cut_line({{role, text}}, columns));
    };
    push(text_role::heading, " debugger: the processor stands before the instruction marked =>");
    for (const std::string& line : register_summary(sim::processor_state())) push(text_role::plain, line);
    // The code takes up to half of what is left, the commands' words the rest.
    int room = rows - int(out.size());
    int code_rows = std::min(room / 2, 12);
    for (const std::string& line : shown.code_view(code_rows))
        push(line.rfind("=>", 0) == 0 ? text_role::changed
             : line.back() == ':'     ? text_role::program
                                      : text_role::plain,
             line);
    room = rows - int(out.size());
    if (room <= 0) return out;
    size_t from = lines.size() > size_t(room) ? lines.size() - size_t(room) : 0;
    for (size_t i = from; i < lines.size(); ++i)
        push(lines[i].rfind("(pcsim) ", 0) == 0 ? text_role::dim : text_role::plain, lines[i]);
    return out;
}
