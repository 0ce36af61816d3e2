#include "debugger.h"

#include <algorithm>

#include "machine.h"
#include "machine_views.h"
#include "pane_text.h"
#include "pic.h"
#include "processor.h"
#include "interrupt_account.h"
#include "x86_opcodes.h"

namespace {

std::string hex_byte(uint32_t value) { return format("%02Xh", value); }
std::string address_text(uint16_t segment, uint16_t offset) { return format("%04X:%04X", segment, offset); }

const char* owner_name(sim::code_owner owner)
{
    switch (owner) {
    case sim::code_owner::program: return "the program";
    case sim::code_owner::bios: return "the BIOS";
    case sim::code_owner::dos: return "DOS";
    }
    return "";
}

std::string interrupt_name(uint8_t number)
{
    std::string name = "interrupt " + hex_byte(number);
    if (is_irq_vector(number)) name += " (IRQ " + std::to_string(number - sim::IRQ0_VECTOR) + ")";
    return name;
}

std::string value_text(const std::vector<uint8_t>& bytes)
{
    uint32_t value = 0;
    for (size_t i = 0; i < bytes.size() && i < 4; ++i) value |= uint32_t(bytes[i]) << (8 * i);
    return format("%0*Xh (%u)", int(std::min<size_t>(bytes.size(), 4) * 2), value, value);
}

// An instruction as a listing shows it, after `place` (its address, marked or named).
std::string listing_line(const std::string& place, const disassembled_instruction& instruction)
{
    std::string line = format("%s  %-20s %s %s", place.c_str(), instruction.bytes.c_str(),
                              instruction.mnemonic.c_str(), instruction.operands.c_str());
    line.erase(line.find_last_not_of(' ') + 1);
    return line;
}

std::vector<uint8_t> bytes_at(uint32_t linear, uint32_t size)
{
    std::vector<uint8_t> bytes;
    for (uint32_t i = 0; i < size; ++i) bytes.push_back(sim::read_byte(linear + i));
    return bytes;
}

const char* NEEDS_PROCESSOR = "needs the real program on the processor core: run with --binary";

}  // namespace

debugger::debugger(program_run& run, face hooks)
    : run(run), symbols(run.symbols()), processor(run.binary()), hooks(std::move(hooks))
{
    run.subscribe({[this](const sim::machine_event& event) { this->event(event); }, nullptr});
}

name_of_address debugger::namer() const
{
    return [this](uint16_t segment, uint16_t offset) { return symbols.name_at(segment, offset); };
}

// --- Stops ---

void debugger::arm()
{
    if (!processor) return;
    sim::debugger_stops stops;
    if (!attached) return sim::set_debugger_stops(stops);
    for (const breakpoint& b : breakpoints) {
        if (b.kind == command_kind::break_code) stops.code_addresses.push_back(b.linear);
        if (b.kind == command_kind::watch) stops.watched_memory.push_back({b.linear, b.size});
        if (b.kind == command_kind::break_port) stops.exact_port_accesses = true;
    }
    if (stepping_over) {
        stops.code_addresses.push_back(step_over_address);
        stops.frame = step_frame;
    }
    stops.stopped = [this] { on_stop(); };
    stops.software_interrupt = [this](uint8_t number) { interrupt_taken(number, interrupt_source::instruction); };
    sim::set_debugger_stops(std::move(stops));
}

void debugger::stop_at_next_instruction()
{
    if (!processor) return;
    arm();
    request_stop("The program stands before its first instruction.");
}

void debugger::detach()
{
    attached = false;
    arm();
}

void debugger::request_stop(std::string why)
{
    stop_reasons.push_back({std::move(why), sim::now()});
    sim::request_debugger_stop();
}

void debugger::event(const sim::machine_event& event)
{
    if (!processor || !attached) return;
    using sim::event_kind;
    if (event.kind == event_kind::interrupt) {
        interrupt_taken(event.number,
                        is_irq_vector(event.number) ? interrupt_source::pic : interrupt_source::bios_or_dos);
    } else if (event.kind == event_kind::interrupt_return && finish_depth &&
               run.interrupts().under_way().size() < finish_depth) {
        // The interrupt that finish runs to has returned: the account has its episode.
        const interrupt_episode& finished = run.interrupts().just_returned();
        uint64_t spent = finished.instructions_at_return - finished.instructions_at_entry;
        finish_depth = 0;
        std::string how = interrupt_name(finished.number) + " returned: " + std::to_string(spent) +
                          " instructions from its entry to its IRET";
        if (finished.chained)
            how += ", with a call of the previous handler at " +
                   address_text(segment_of(finished.chained_to), offset_of(finished.chained_to));
        request_stop(how);
    } else if (event.kind == event_kind::port_out || event.kind == event_kind::port_in) {
        for (breakpoint& b : breakpoints) {
            if (b.kind != command_kind::break_port || event.port != b.number_watched) continue;
            ++b.hits;
            request_stop(format("Breakpoint %d, port %Xh %s %s by %s", b.number, event.port,
                                event.kind == event_kind::port_out ? "written:" : "read:",
                                hex_byte(event.value).c_str(), owner_name(event.owner)));
        }
    }
}

// An interrupt is about to enter its handler: from the 8259A, raised by the BIOS or DOS, or by
// an INT instruction of the program.
void debugger::interrupt_taken(uint8_t number, interrupt_source source)
{
    if (!attached) return;
    handler_address vector = sim::interrupt_vector(number);
    static const char* const how[] = {"from the 8259A", "raised by the BIOS or DOS", "by an INT instruction"};
    std::string taken = interrupt_name(number) + " taken " + how[size_t(source)] + ", its vector " +
                        named_address(segment_of(vector), offset_of(vector));
    if (until_interrupt) {
        until_interrupt = false;
        request_stop(taken);
    }
    bool from_pic = source == interrupt_source::pic;
    for (breakpoint& b : breakpoints) {
        bool irq = b.kind == command_kind::break_irq && from_pic &&
                   number - sim::IRQ0_VECTOR == int(b.number_watched);
        bool interrupt = b.kind == command_kind::break_int && number == b.number_watched;
        if (!irq && !interrupt) continue;
        ++b.hits;
        request_stop("Breakpoint " + std::to_string(b.number) + ", " + taken);
    }
}

// The processor's stop: why, where, then the face's turn.
void debugger::on_stop()
{
    sim::processor_registers r = sim::processor_state();
    uint32_t here = sim::linear(r.cs, r.ip);
    for (breakpoint& b : breakpoints) {
        if (b.kind == command_kind::break_code && b.linear == here) {
            ++b.hits;
            stop_reasons.push_back({"Breakpoint " + std::to_string(b.number) + ", " + b.what, sim::now()});
        } else if (b.kind == command_kind::watch) {
            std::vector<uint8_t> now = bytes_at(b.linear, b.size);
            if (now == b.last_value) continue;
            ++b.hits;
            stop_reasons.push_back({"Watchpoint " + std::to_string(b.number) + ": " + b.what, sim::now()});
            stop_reasons.push_back({"Old value = " + value_text(b.last_value), sim::now(), true});
            stop_reasons.push_back({"New value = " + value_text(now), sim::now(), true});
            b.last_value = now;
        }
    }
    if (stepping_over && here != step_over_address && step_frame && stop_reasons.empty())
        stop_reasons.push_back({frame_end_text(), sim::now()});
    if (stepping_over && (here == step_over_address || step_frame)) {
        stepping_over = false;
        step_frame.reset();
        arm();
    }
    if (stop_reasons.empty() && steps_left > 1) {
        // A stepi N or nexti N under way: the next of its instructions.
        --steps_left;
        debug_command next{};
        next.kind = stepping_over ? command_kind::nexti : command_kind::stepi;
        next.number = steps_left;
        steps_left = 0;
        run_on(next);
        return;
    }
    steps_left = 0;
    if (stepping_over && !stop_reasons.empty()) {
        stepping_over = false;  // another stop came first
        step_frame.reset();
        arm();
    }
    say_stop_reasons();
    say_where();
    stopped_now = true;
    if (hooks.stopped) hooks.stopped();
    stopped_now = false;
}

namespace {

std::string seconds_text(sim::clocks at) { return format("%.6f s", double(at) / double(sim::PIT_INPUT_HZ)); }

}  // namespace

// Each reason with when it came. The same reason again and again before one instruction (the
// BIOS's own code at work, which runs none: its timer handler's EOIs while it waits for a key) is
// said once, with how often and from when to when. A reason that came before now came while the
// BIOS or DOS ran: the stop could only come before the processor's next instruction.
void debugger::say_stop_reasons()
{
    bool earlier = false;
    for (size_t i = 0, repeats = 1; i < stop_reasons.size(); ++i, ++repeats) {
        const stop_reason& reason = stop_reasons[i];
        if (reason.detail) {
            say(reason.why);
            repeats = 0;
            continue;
        }
        if (i + 1 < stop_reasons.size() && stop_reasons[i + 1].why == reason.why) continue;
        sim::clocks first = stop_reasons[i + 1 - repeats].at;
        earlier |= first < sim::now();
        say(reason.why + (repeats > 1 ? " (" + std::to_string(repeats) + " times, from " + seconds_text(first) +
                                            " to " + seconds_text(reason.at) + ")"
                                      : " (at " + seconds_text(reason.at) + ")"));
        repeats = 0;
    }
    if (earlier && !ended)
        say("(the BIOS or DOS ran meanwhile, as C++ with no instructions: the processor stopped before its next "
            "instruction, at " + seconds_text(sim::now()) + ")");
    if (earlier && ended)
        say("(while the BIOS or DOS ran, as C++ with no instructions: the program ended before the processor ran "
            "another, so the processor never stopped for it)");
    stop_reasons.clear();
}

// A CALL stepped over that never came back to the instruction after it: where its caller's
// frame ended instead, which is where the step stops.
std::string debugger::frame_end_text() const
{
    sim::processor_registers r = sim::processor_state();
    std::string why = "The call at " + stepped_over + " took its return address off the stack and did not " +
                      "come back after it: ";
    if (sim::interrupts_under_way().size() < step_frame->depth)
        return why + "stopped as the interrupt it was in returned, after its IRET";
    bool iret = sim::read_byte(sim::linear(r.cs, r.ip)) == sim::IRET_OPCODE;
    return why + format("stopped where the caller's frame ends, SP %04Xh above %04Xh as it was at the call%s",
                        uint16_t(r.esp), step_frame->sp, iret ? ", before the handler's IRET" : "");
}

void debugger::program_ended(const std::string& how)
{
    if (!processor || ended) return;
    ended = true;
    say_stop_reasons();
    say(how);
    stopped_now = true;
    if (attached && hooks.stopped) hooks.stopped();
    stopped_now = false;
}

std::string debugger::named_address(uint16_t segment, uint16_t offset) const
{
    std::string name = symbols.name_at(segment, offset);
    return address_text(segment, offset) + (name.empty() ? "" : " <" + name + ">");
}

std::string debugger::position_text() const
{
    sim::processor_registers r = sim::processor_state();
    return listing_line(named_address(r.cs, r.ip), disassemble(r.cs, r.ip, namer()));
}

void debugger::say_where() const { say("=> " + position_text()); }

std::vector<std::string> debugger::code_view(int rows) const
{
    std::vector<std::string> lines;
    if (!processor || rows <= 0) return lines;
    sim::processor_registers r = sim::processor_state();
    // Back from CS:IP: x86 code cannot be read backwards, so start at the function that holds
    // IP (or a little before it) and decode forwards to it.
    uint16_t start = r.ip >= 24 ? uint16_t(r.ip - 24) : 0;
    if (const program_symbol* function = r.cs == sim::PROGRAM_SEGMENT ? symbols.holding(r.ip) : nullptr;
        function && function->code && r.ip - function->offset < 64)
        start = function->offset;
    // Instructions one after another from `at`, at most `count`, none beginning at `end` or past it.
    auto decode = [&](uint16_t at, size_t count, uint32_t end) {
        std::vector<disassembled_instruction> decoded;
        for (; decoded.size() < count && at < end; at = uint16_t(at + decoded.back().length))
            decoded.push_back(disassemble(r.cs, at, namer()));
        return decoded;
    };
    std::vector<disassembled_instruction> decoded = decode(start, size_t(rows) * 3, uint32_t(r.ip) + 64);
    // Where decoding from `start` did not land on IP, begin at IP itself.
    auto current = std::find_if(decoded.begin(), decoded.end(),
                                [&](const disassembled_instruction& d) { return d.offset == r.ip; });
    if (current == decoded.end()) {
        decoded = decode(r.ip, size_t(rows), UINT32_MAX);
        current = decoded.begin();
    }
    // A third of the rows above the current instruction.
    long before = std::min<long>(current - decoded.begin(), rows / 3);
    for (auto it = current - before; it != decoded.end() && int(lines.size()) < rows; ++it) {
        if (const program_symbol* symbol =
                r.cs == sim::PROGRAM_SEGMENT ? symbols.holding(it->offset) : nullptr;
            symbol && symbol->offset == it->offset && int(lines.size()) + 1 < rows)
            lines.push_back(symbol->name + ":");
        uint32_t linear = sim::linear(it->segment, it->offset);
        bool breakpoint_here = std::any_of(breakpoints.begin(), breakpoints.end(), [&](const breakpoint& b) {
            return b.kind == command_kind::break_code && b.linear == linear;
        });
        std::string mark = std::string(it->offset == r.ip ? "=>" : "  ") + (breakpoint_here ? "b " : "  ");
        lines.push_back(listing_line(mark + address_text(it->segment, it->offset), *it));
    }
    return lines;
}

// --- Commands ---

bool debugger::resolve(const command_location& where, uint16_t& segment, uint16_t& offset,
                       uint32_t& size) const
{
    if (where.symbol.empty()) {
        segment = where.segment;
        offset = where.offset;
        size = 0;
        return true;
    }
    std::optional<program_symbol> symbol = symbols.find(where.symbol);
    if (!symbol) {
        say(symbols.empty() ? "no symbols: the host build has none; use SEG:OFF"
                            : "no symbol \"" + where.symbol + "\" in the program");
        return false;
    }
    if (where.displacement > 0xFFFFu - symbol->offset) {
        say("address " + where.symbol + "+" + std::to_string(where.displacement) +
            " out of range: past the segment's end");
        return false;
    }
    segment = sim::PROGRAM_SEGMENT;
    offset = uint16_t(symbol->offset + where.displacement);
    size = where.displacement ? 0 : symbol->size;
    return true;
}

void debugger::add_breakpoint(const debug_command& command)
{
    breakpoint b{next_number, command.kind, "", 0, 0, command.number, {}, 0};
    switch (command.kind) {
    case command_kind::break_code: {
        uint16_t segment = 0, offset = 0;
        uint32_t size = 0;
        if (!resolve(command.where, segment, offset, size)) return;
        if (segment == sim::BIOS_SEGMENT || segment == sim::DOS_SEGMENT) {
            say(address_text(segment, offset) + " is " + (segment == sim::BIOS_SEGMENT ? "the BIOS's" : "DOS's") +
                " code, which runs as C++ on the simulated PC: no instruction there to stop before; break int N "
                "stops as an interrupt enters it");
            return;
        }
        b.linear = sim::linear(segment, offset);
        b.what = named_address(segment, offset);
        break;
    }
    case command_kind::watch: {
        uint16_t segment = 0, offset = 0;
        uint32_t size = 0;
        if (!resolve(command.where, segment, offset, size)) return;
        std::optional<program_symbol> symbol = symbols.find(command.where.symbol);
        if (symbol->code) {
            say("\"" + command.where.symbol + "\" is code, not a variable: break on it instead");
            return;
        }
        b.linear = sim::linear(segment, offset);
        b.size = std::clamp<uint32_t>(size, 1, 4);
        b.last_value = bytes_at(b.linear, b.size);
        b.what = symbol->name + " (" + std::to_string(b.size) + (b.size == 1 ? " byte" : " bytes") + " at " +
                 address_text(segment, offset) + ")";
        break;
    }
    case command_kind::break_irq:
        b.what = format("IRQ %u (interrupt %02Xh) taken", command.number, command.number + sim::IRQ0_VECTOR);
        break;
    case command_kind::break_int: b.what = "interrupt " + hex_byte(command.number) + " taken"; break;
    case command_kind::break_port:
        b.what = format("port %Xh read or written", command.number);
        break;
    default: return;
    }
    ++next_number;
    breakpoints.push_back(b);
    say(std::string(b.kind == command_kind::watch ? "Watchpoint " : "Breakpoint ") +
        std::to_string(b.number) + ": " + b.what);
    arm();
}

void debugger::say_breakpoints() const
{
    if (breakpoints.empty()) return say("No breakpoints or watchpoints.");
    say("Num  Type        Hits  What");
    for (const breakpoint& b : breakpoints) {
        say(format("%-4d %-11s %5u  %s", b.number, b.kind == command_kind::watch ? "watchpoint" : "breakpoint",
                   b.hits, b.what.c_str()));
    }
}

void debugger::say_registers() const
{
    for (const std::string& line : register_view(sim::processor_state())) say(line);
}

void debugger::examine(const debug_command& command)
{
    uint16_t segment = 0, offset = 0;
    uint32_t size = 0;
    if (!resolve(command.where, segment, offset, size)) return;
    unsigned count = command.number;
    unsigned unit_size = command.unit == examine_unit::words ? 2 : 1;
    if (count == 0) count = size ? std::max(1u, size / unit_size) : 16 / unit_size;
    memory_unit unit = command.unit == examine_unit::words ? memory_unit::words : memory_unit::bytes;
    for (const std::string& line : memory_view(segment, offset, count, unit, namer())) say(line);
}

void debugger::info(const std::string& topic)
{
    if (topic.empty()) {
        say("info TOPIC, where TOPIC is one of:");
        for (const info_topic& t : info_topics()) say(std::string("  ") + t.name + ": " + t.what);
        return;
    }
    std::vector<std::string> lines;
    if (topic == "breakpoints") return say_breakpoints();
    if (topic == "registers") return say_registers();
    if (topic == "ivt") lines = vector_table_view(namer());
    if (topic == "bda") lines = bios_data_area_view();
    if (topic == "pic") lines = pic_view();
    if (topic == "pit") lines = pit_view();
    if (topic == "kbc") lines = keyboard_controller_view();
    for (const std::string& line : lines) say(line);
}

// The commands that run the processor on: the stops they need, then back to the processor.
bool debugger::run_on(const debug_command& command)
{
    switch (command.kind) {
    case command_kind::stepi: {
        steps_left = command.number;
        sim::request_debugger_stop();
        break;
    }
    case command_kind::nexti: {
        sim::processor_registers r = sim::processor_state();
        disassembled_instruction instruction = disassemble(r.cs, r.ip, namer());
        steps_left = command.number;
        if (instruction.calls || instruction.repeats) {
            stepping_over = true;
            step_over_address = sim::linear(r.cs, uint16_t(r.ip + instruction.length));
            step_frame.reset();
            if (instruction.mnemonic.rfind("call", 0) == 0) {
                stepped_over = named_address(r.cs, r.ip);
                step_frame = sim::call_frame{r.ss, uint16_t(r.esp), sim::interrupts_under_way().size()};
            }
        } else {
            sim::request_debugger_stop();
        }
        break;
    }
    case command_kind::finish: {
        const std::vector<interrupt_episode>& under_way = run.interrupts().under_way();
        if (under_way.empty()) {
            say("finish: no interrupt under way; the processor is in the program's main flow");
            return false;
        }
        finish_depth = under_way.size();
        say("Run till the IRET of " + interrupt_name(under_way.back().number));
        break;
    }
    case command_kind::until_interrupt: until_interrupt = true; break;
    default: break;
    }
    arm();
    return true;
}

bool debugger::execute(const std::string& line)
{
    parsed_command parsed = parse_command(line);
    if (!parsed.ok) {
        say(parsed.error);
        return false;
    }
    const debug_command& command = parsed.command;
    const command_description& description = description_of(command.kind);
    bool needs_processor = description.needs_processor;
    if (command.kind == command_kind::info)
        for (const info_topic& topic : info_topics())
            if (command.topic == topic.name) needs_processor = topic.needs_processor;
    if (needs_processor && !processor) {
        say(std::string(description.name) + (command.topic.empty() ? "" : " " + command.topic) + " " +
            NEEDS_PROCESSOR);
        return false;
    }
    switch (command.kind) {
    case command_kind::help:
        for (const std::string& text : help_lines(command.topic)) say(text);
        return false;
    case command_kind::break_code:
    case command_kind::break_irq:
    case command_kind::break_int:
    case command_kind::break_port:
    case command_kind::watch: add_breakpoint(command); return false;
    case command_kind::delete_breakpoints: {
        if (command.breakpoints.empty()) {
            breakpoints.clear();
            say("All breakpoints deleted.");
        }
        for (uint32_t number : command.breakpoints) {
            auto found = std::find_if(breakpoints.begin(), breakpoints.end(),
                                      [&](const breakpoint& b) { return uint32_t(b.number) == number; });
            if (found == breakpoints.end()) {
                say("No breakpoint number " + std::to_string(number) + ".");
                continue;
            }
            breakpoints.erase(found);
            say("Deleted breakpoint " + std::to_string(number) + ".");
        }
        arm();
        return false;
    }
    case command_kind::info: info(command.topic); return false;
    case command_kind::examine: examine(command); return false;
    case command_kind::quit:
        if (hooks.quit) hooks.quit();
        sim::finish(sim::outcome::stopped, 0, "the debugger's quit ended the run");
    case command_kind::continue_run:
    case command_kind::stepi:
    case command_kind::nexti:
    case command_kind::finish:
    case command_kind::until_interrupt:
        if (ended) {
            say("the program has ended: there is nothing left to run");
            return false;
        }
        return run_on(command);
    }
    return false;
}
