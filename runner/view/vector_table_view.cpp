// info ivt: the 256 entries of the vector table at 0000:0000, against the table the machine
// started with.
#include <string.h>

#include "bios.h"
#include "code_owners.h"
#include "interrupt_account.h"
#include "interrupt_vectors.h"
#include "machine_state.h"
#include "machine_view_text.h"
#include "pic.h"

using namespace sim;

namespace {

constexpr int JOB_WIDTH = 13;
constexpr int OWNER_WIDTH = 7;  // "program"

struct vector_job {
    uint8_t number;
    const char* job;
};
// The vectors the PC's processor, BIOS and DOS give a job to, apart from the IRQs' (below).
constexpr vector_job vector_jobs[] = {
    {DIVIDE_ERROR_VECTOR, "divide error"},
    {VIDEO_SERVICE_VECTOR, "BIOS video"},
    {KEYBOARD_SERVICE_VECTOR, "BIOS keyboard"},
    {BREAK_VECTOR, "Ctrl+Break"},
    {USER_TICK_VECTOR, "user tick"},
    {PROGRAM_TERMINATE_VECTOR, "terminate"},
    {DOS_SERVICE_VECTOR, "DOS services"},
    {TERMINATE_ADDRESS_VECTOR, "end address"},
    {CTRL_C_VECTOR, "Ctrl+C"},
    {CRITICAL_ERROR_VECTOR, "crit. error"},
};

std::string job_of(uint8_t number)
{
    if (is_irq_vector(number))
        return format("IRQ%d %s", number - IRQ0_VECTOR, pc_irq_devices[number - IRQ0_VECTOR]);
    for (const vector_job& job : vector_jobs)
        if (job.number == number) return job.job;
    return "";
}

std::string owner_name(handler_address address)
{
    const address_owner* owner = owner_of(address);
    return owner ? owner->name : "none";
}

std::string address_text(handler_address address)
{
    return format("%04X:%04X", segment_of(address), offset_of(address));
}

handler_address initial_vector(uint8_t number)
{
    uint32_t entry;
    memcpy(&entry, state().initial_vectors + number * 4, sizeof entry);  // offset, then segment
    return entry;
}

}  // namespace

std::vector<std::string> vector_table_view(const address_namer& name, uint8_t first, uint8_t last)
{
    std::vector<std::string> lines;
    for (int number = first; number <= last; ++number) {
        handler_address now = interrupt_vector(uint8_t(number)), before = initial_vector(uint8_t(number));
        bool changed = now != before;
        std::string line = format("%c %02Xh %-*s %s %-*s ", changed ? '*' : ' ', number, JOB_WIDTH,
                                  job_of(uint8_t(number)).c_str(), address_text(now).c_str(), OWNER_WIDTH,
                                  owner_name(now).c_str());
        std::string was = changed ? "  was " + address_text(before) + " " + owner_name(before) : "";
        // The name takes what the line has left; with a "was" after it, it is padded so that the
        // old addresses line up.
        size_t room = MACHINE_VIEW_COLUMNS - line.size() - was.size();
        std::string label = name ? name(segment_of(now), offset_of(now)) : "";
        if (label.size() > room) label = label.substr(0, room - 1) + "~";
        if (changed) label.resize(room, ' ');
        line += label + was;
        lines.push_back(line.substr(0, line.find_last_not_of(' ') + 1));
    }
    return lines;
}
