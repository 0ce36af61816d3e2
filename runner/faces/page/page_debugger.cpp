#include "page_debugger.h"

#include <stdio.h>

#include "machine.h"
#include "machine_views.h"
#include "page_json.h"
#include "processor.h"

namespace {

constexpr int PAGE_CODE_ROWS = 16;  // the code view's rows, the instruction about to run among them
constexpr const char* PAGE_COMMAND_ECHO = "(pcsim) ";
// The code view's kinds of row as the page's script styles them (debugger::code_row::kind).
constexpr const char* CODE_ROW_KINDS[] = {"function", "source", "instruction", "current"};

// The frame an interrupt pushed, as its handler's first instruction finds it at SS:SP: the
// return address and the FLAGS of the code it interrupted. Only there: after that instruction
// (a PUSHAD) the words at SS:SP are the handler's own.
std::vector<std::string> page_entry_frame()
{
    std::vector<sim::interrupt_under_way> under_way = sim::interrupts_under_way();
    if (under_way.empty() || under_way.back().instructions_at_entry != sim::instructions_executed()) return {};
    sim::processor_registers r = sim::processor_state();
    uint16_t sp = uint16_t(r.esp);
    auto word_at = [&](int index) { return sim::read_word(sim::linear(r.ss, uint16_t(sp + 2 * index))); };
    char text[160];
    snprintf(text, sizeof text, "interrupt %02Xh pushed at %04X:%04X: IP=%04X CS=%04X FLAGS=%04X (returns to %04X:%04X)",
             under_way.back().number, r.ss, sp, word_at(0), word_at(1), word_at(2), word_at(1), word_at(0));
    return {text};
}

}  // namespace

void page_debugger::attach(program_run& run, std::function<void()> changed, std::function<void()> stopped_hook)
{
    debugger::face hooks;
    hooks.say = [this, changed](const std::string& line) {
        console.add(line);
        ++said_total;
        changed();
    };
    hooks.stopped = std::move(stopped_hook);
    learner.emplace(run, std::move(hooks));
}

void page_debugger::command(const std::string& line, double wall)
{
    if (!learner || line.find_first_not_of(' ') == std::string::npos) return;
    console.add(PAGE_COMMAND_ECHO + line);
    ++said_total;
    if (!learner->execute(line)) return;
    ran_on = true;
    // From a clock held between two commands (no stop): the run goes on as the command asks.
    if (!stopped && session.clock().paused()) session.clock().resume(wall, session.virtual_seconds());
}

void page_debugger::interrupt()
{
    if (learner && !stopped) learner->interrupt_run();
}

void page_debugger::begin_stop()
{
    session.clock().pause();
    stopped = true;
    ran_on = false;
}

void page_debugger::end_stop(double wall)
{
    stopped = false;
    ran_on = false;
    if (session.clock().paused()) session.clock().resume(wall, session.virtual_seconds());
}

std::string page_debugger::frame_json()
{
    if (!learner) return "null";
    std::string json = "{\"stopped\":" + std::string(stopped ? "true" : "false");
    if (stopped) {
        json += ",\"where\":" + page::json_string(learner->position_text());
        json += ",\"registers\":" + page::json_strings(register_summary(sim::processor_state()));
        json += ",\"frame\":" + page::json_strings(page_entry_frame());
        json += ",\"code\":[";
        std::vector<debugger::code_row> rows = learner->code_view(PAGE_CODE_ROWS);
        for (size_t i = 0; i < rows.size(); ++i) {
            json += std::string(i ? "," : "") + "[\"" + CODE_ROW_KINDS[size_t(rows[i].what)] + "\",";
            page::append_json_string(json, rows[i].text);
            json += "]";
        }
        json += "]";
    }
    // The lines said since the last frame (those the console still keeps).
    const auto& said = console.said();
    size_t fresh = std::min(said_total - said_sent, said.size());
    std::vector<std::string> lines(said.end() - long(fresh), said.end());
    said_sent = said_total;
    return json + ",\"said\":" + page::json_strings(lines) + "}";
}
