// What the debugger's views of the machine (machine_views.h) share: times, the PC's IRQ lines,
// lists that wrap.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

#include "machine_types.h"
#include "machine_views.h"
#include "pane_text.h"

// A virtual time in seconds, to the microsecond: "12.345678 s".
inline std::string virtual_time_text(sim::clocks time)
{
    return format("%llu.%06llu s", (unsigned long long)(time / sim::PIT_INPUT_HZ),
                  (unsigned long long)((time % sim::PIT_INPUT_HZ) * 1000000 / sim::PIT_INPUT_HZ));
}

// What a PC has on each line of its master 8259A; IRQ 2 is the slave's cascade on an AT.
constexpr const char* pc_irq_devices[8] = {"timer", "keyboard", "cascade", "COM2",
                                           "COM1",  "LPT2",     "floppy",  "LPT1"};

// `first` followed by `items`, separated by `separator`, over as many lines of at most
// MACHINE_VIEW_COLUMNS as they take, the lines after the first indented by `indent`.
inline void append_wrapped(std::vector<std::string>& lines, const std::string& first,
                           const std::vector<std::string>& items, const std::string& separator, size_t indent)
{
    std::string line = first;
    bool line_has_item = false;
    for (const std::string& item : items) {
        std::string joint = line_has_item ? separator : "";
        if (line_has_item && line.size() + joint.size() + item.size() > size_t(MACHINE_VIEW_COLUMNS)) {
            lines.push_back(line + joint.substr(0, joint.find_last_not_of(' ') + 1));
            line = std::string(indent, ' ');
            joint = "";
        }
        line += joint + item;
        line_has_item = true;
    }
    lines.push_back(line);
}
