/*
 * Turns typed commands into breakpoints, watches and steps on a simulated PC, and the machine's
 * events and stops into lines of text. execute answers a command at once or prepares a run; arm
 * then rebuilds, from the breakpoint list and any step under way, the stops handed to the
 * simulator, so a change to either needs arm again. Hits come by two paths, machine events through
 * event and interrupt_taken, and processor stops through on_stop. Both pass takes_the_hit and
 * queue their text in stop_reasons, which on_stop prints with the position before it gives the
 * face its turn.
 */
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

// A C++ line in the column of the addresses: under the instruction a stop names ("=> "), and in
// the code view above its instructions ("=>b ").
constexpr size_t STOP_SOURCE_INDENT = 3, SOURCE_INDENT = 4;

std::string hex_byte(uint32_t value) { return format("%02Xh", value); }
std::string address_text(uint16_t segment, uint16_t offset) { return format("%04X:%04X", segment, offset); }

const char* owner_name(sim::code_owner owner)
{
    switch (owner) {
    case sim::code_owner::program: return "the program";
    case sim::code_owner::bios: return "the BIOS";
    case sim::code_owner::dos: return "DOS";
    }
    // Reached by a value outside the three cases; the caller's message then just has no name in
    // it.
    return "";
}

std::string interrupt_name(uint8_t number)
{
    std::string name = "interrupt " + hex_byte(number);
    // The IRQ number is the distance from IRQ0_VECTOR, so that vector itself reads as IRQ 0 and
    // the next one as IRQ 1.
    if (is_irq_vector(number)) name += " (IRQ " + std::to_string(number - sim::IRQ0_VECTOR) + ")";
    return name;
}

// Reads the bytes lowest first and shows four at most, two hex digits for each, so the width tells
// the size: the bytes 34h 12h give 1234h (4660), and 05h 00h give 0005h (5).
std::string value_text(const std::vector<uint8_t>& bytes)
{
    uint32_t value = 0;
    // The cast comes before the shift because a uint8_t would be promoted to a signed int, and a
    // byte of 80h or more shifted by 24 would not fit it.
    for (size_t i = 0; i < bytes.size() && i < 4; ++i) value |= uint32_t(bytes[i]) << (8 * i);
    return format("%0*Xh (%u)", int(std::min<size_t>(bytes.size(), 4) * 2), value, value);
}

// An instruction as a listing shows it, after `place` (its address, marked or named).
std::string listing_line(const std::string& place, const disassembled_instruction& instruction)
{
    std::string line = format("%s  %-20s %s %s", place.c_str(), instruction.bytes.c_str(),
                              instruction.mnemonic.c_str(), instruction.operands.c_str());
    // An instruction without operands leaves blanks at the end. For a line of nothing but blanks
    // the search gives npos, and npos + 1 wraps to 0, so the whole line goes.
    line.erase(line.find_last_not_of(' ') + 1);
    return line;
}

// The order, lowest address first, is what value_text expects, and it lets a watch compare its old
// and new contents as two plain vectors.
std::vector<uint8_t> bytes_at(uint32_t linear, uint32_t size)
{
    std::vector<uint8_t> bytes;
    for (uint32_t i = 0; i < size; ++i) bytes.push_back(sim::read_byte(linear + i));
    return bytes;
}

// info ivt's N or N-M.
struct vector_range {
    uint8_t first, last;
};
// Fills `range` on success and `why` on failure, and leaves the other one as it was.
bool vector_range_of(const std::string& text, vector_range& range, std::string& why)
{
    size_t dash = text.find('-');
    // Without a dash, substr(0, npos) is the whole text and `last` copies `first`, so 08h means
    // 08h to 08h. In 08h-0Fh the dash is at index 3 and the two halves are read apart.
    std::optional<uint32_t> first = typed_number(text.substr(0, dash));
    std::optional<uint32_t> last = dash == std::string::npos ? first : typed_number(text.substr(dash + 1));
    // The limits are checked while the numbers still have 32 bits; cut to uint8_t first, 100h
    // would pass as vector 0.
    if (!first || !last || *first > 0xFF || *last > 0xFF || *last < *first) {
        why = "info ivt N or N-M: vectors 0 to FFh, the first not after the last (info ivt 08h, info ivt 08h-0Fh)";
        return false;
    }
    range = {uint8_t(*first), uint8_t(*last)};
    return true;
}

// These two kinds are found from the simulator's record of memory accesses, while a plain watch is
// found by comparing bytes, so on_stop and arm handle them apart.
bool is_access_watch(command_kind kind) { return kind == command_kind::rwatch || kind == command_kind::awatch; }
bool is_watch(command_kind kind) { return kind == command_kind::watch || is_access_watch(kind); }

// Each kind of watch as add_breakpoint, a stop and info breakpoints name it.
struct watch_kind_name {
    command_kind kind;
    const char* title;  // "Read watchpoint 2: ..."
    const char* type;   // info breakpoints' column
};
constexpr watch_kind_name watch_kind_names[] = {
    {command_kind::watch, "Watchpoint", "watchpoint"},
    {command_kind::rwatch, "Read watchpoint", "read watch"},
    {command_kind::awatch, "Access watchpoint", "acc watch"},
};
// A kind that is not in the table gets the first row, so callers ask is_watch or is_access_watch
// before they use the name.
const watch_kind_name& watch_name(command_kind kind)
{
    for (const watch_kind_name& name : watch_kind_names)
        if (name.kind == kind) return name;
    return watch_kind_names[0];
}

// Splits a number from the access record back into bytes so that it prints with the watch's own
// width: 5 in a watch of 2 bytes shows as 0005h (5).
std::string range_value_text(uint32_t value, uint32_t size)
{
    std::vector<uint8_t> bytes;
    for (uint32_t i = 0; i < size; ++i) bytes.push_back(uint8_t(value >> (8 * i)));
    return value_text(bytes);
}

// The end of a sentence: execute puts the command's name, and an info topic if there is one,
// before it.
const char* NEEDS_PROCESSOR = "needs the real program on the processor core: run with --binary";

}  // namespace

debugger::debugger(program_run& run, face hooks)
    : run(run), symbols(run.symbols()), source(run.source_lines()), processor(run.binary()), hooks(std::move(hooks))
{
    // The subscription holds `this`, so the debugger must stay at the same address for as long as
    // the run sends events. Inside the lambda the parameter hides the method of the same name,
    // hence this->event.
    run.subscribe({[this](const sim::machine_event& event) { this->event(event); }, nullptr});
}

address_namer debugger::namer() const
{
    // The function returned keeps a pointer to this debugger and looks each name up when called,
    // so it must not be kept longer than the debugger.
    return [this](uint16_t segment, uint16_t offset) { return symbols.name_at(segment, offset); };
}

// --- Stops ---

void debugger::arm()
{
    // The set is built anew each time instead of being added to, so a deleted breakpoint or a
    // finished step disappears simply because it is no longer put in. Call this after a change to
    // breakpoints, stepping_over or attached.
    if (!processor) return;
    sim::debugger_stops stops;
    // Detached, the simulator gets a set with nothing filled in: none of the addresses and neither
    // of the callbacks below.
    if (!attached) return sim::set_debugger_stops(stops);
    for (const breakpoint& b : breakpoints) {
        if (b.kind == command_kind::break_code) stops.code_addresses.push_back(b.linear);
        if (b.kind == command_kind::watch) stops.watched_memory.push_back({b.linear, b.size});
        // The second value is true for awatch, which also counts writes, and false for rwatch,
        // which counts reads alone.
        if (is_access_watch(b.kind))
            stops.accessed_memory.push_back({{b.linear, b.size}, b.kind == command_kind::awatch});
        if (b.kind == command_kind::break_port) stops.exact_port_accesses = true;
        // break_irq has no line of its own here, because interrupt_taken recognises it from the
        // machine's interrupt events without a stop being set beforehand.
        if (b.kind == command_kind::break_int) stops.interrupt_instructions.push_back(uint8_t(b.number_watched));
    }
    // The step's address goes in beside the breakpoints and not into their list, so it has no
    // number and no hits and is not shown. The frame is empty unless the instruction stepped over
    // is a CALL.
    if (stepping_over) {
        stops.code_addresses.push_back(step_over_address);
        stops.frame = step_frame;
    }
    stops.stopped = [this] { on_stop(); };
    // INT instructions are reported by this callback and not by event, which is how
    // interrupt_taken can tell them from interrupts of the 8259A, the BIOS or DOS.
    stops.software_interrupt = [this](uint8_t number) { interrupt_taken(number, interrupt_source::instruction); };
    sim::set_debugger_stops(std::move(stops));
}

void debugger::stop_at_next_instruction()
{
    if (!processor) return;
    arm();
    step_stop_asked = true;
    // Nothing stops yet at this point: the request is left with the simulator, and on_stop prints
    // the reason when the processor comes to stop.
    request_stop("The program stands before its first instruction.");
}

void debugger::interrupt_run()
{
    // After the program's end no stop would come to print the reason, so the request is dropped.
    if (!processor || ended) return;
    arm();
    step_stop_asked = true;
    request_stop("Interrupted.");
}

void debugger::detach()
{
    // The breakpoints stay in the list. With `attached` false, arm hands over an empty set, and
    // event and interrupt_taken return at once.
    attached = false;
    arm();
}

void debugger::request_stop(std::string why)
{
    // The time is taken now because the stop may come later, when the BIOS or DOS has finished its
    // work; say_stop_reasons compares the two times to explain the gap.
    stop_reasons.push_back({std::move(why), sim::now()});
    sim::request_debugger_stop();
}

void debugger::event(const sim::machine_event& event)
{
    if (!processor || !attached) return;
    using sim::event_kind;
    if (event.kind == event_kind::interrupt) {
        // The vector number alone chooses the wording here: one in the IRQ range counts as taken
        // from the 8259A, any other as raised by the BIOS or DOS.
        interrupt_taken(event.number,
                        is_irq_vector(event.number) ? interrupt_source::pic : interrupt_source::bios_or_dos);
    } else if (event.kind == event_kind::interrupt_return && finish_depth &&
               run.interrupts().under_way().size() < finish_depth) {
        // The interrupt that finish runs to has returned: the account has its episode.
        const interrupt_episode& finished = run.interrupts().just_returned();
        uint64_t spent = finished.instructions_at_return - finished.instructions_at_entry;
        // Zero means that no finish is waiting, so the returns that follow are not reported.
        finish_depth = 0;
        std::string how = interrupt_name(finished.number) + " returned: " + std::to_string(spent) +
                          " instructions from its entry to its IRET";
        if (finished.chained)
            how += ", with a call of the previous handler at " +
                   address_text(segment_of(finished.chained_to), offset_of(finished.chained_to));
        request_stop(how);
    } else if (event.kind == event_kind::port_out || event.kind == event_kind::port_in) {
        for (breakpoint& b : breakpoints) {
            // takes_the_hit stands last because it counts the hit and uses up an ignored crossing,
            // which must happen for a matching port only.
            if (b.kind != command_kind::break_port || event.port != b.number_watched || !takes_the_hit(b)) continue;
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
    // Indexed by interrupt_source, so the order of the texts must follow the order of its values:
    // pic, bios_or_dos, instruction.
    static const char* const how[] = {"taken from the 8259A", "raised by the BIOS or DOS",
                                      "taken by an INT instruction"};
    std::string taken = interrupt_name(number) + " " + how[size_t(source)] + ", its vector " +
                        named_address(segment_of(vector), offset_of(vector));
    // Good for one interrupt, whichever it is and wherever it comes from. The flag goes down
    // first, so the next interrupt passes unless the command is given again.
    if (until_interrupt) {
        until_interrupt = false;
        request_stop(taken);
    }
    bool from_pic = source == interrupt_source::pic;
    for (breakpoint& b : breakpoints) {
        // An IRQ breakpoint holds the IRQ's number, not its vector, so the vector is brought down
        // by IRQ0_VECTOR to compare. Asking for from_pic keeps out an INT instruction that names
        // the same vector.
        bool irq = b.kind == command_kind::break_irq && from_pic &&
                   number - sim::IRQ0_VECTOR == int(b.number_watched);
        // An INT instruction's breakpoint stops before the INT itself, with the registers passed.
        bool interrupt = b.kind == command_kind::break_int && number == b.number_watched &&
                         source != interrupt_source::instruction;
        if (!irq && !interrupt) continue;
        // Counts the hit, so it may run only once the kind and the number have matched.
        if (!takes_the_hit(b)) continue;
        request_stop("Breakpoint " + std::to_string(b.number) + ", " + taken);
    }
}

bool debugger::takes_the_hit(breakpoint& b)
{
    // Decides whether a matched breakpoint stops, and changes its counts, so it is called once for
    // each crossing. A condition that is false leaves the counts alone. With an ignore count of 2,
    // the next two crossings add to the hits and return false, and the third returns true.
    if (!b.condition.empty()) {
        expression_value value = evaluate_expression(b.condition, names_for_expressions());
        if (!value.ok) {
            // A condition that cannot be worked out is treated as met: its error joins the reasons
            // and the crossing is counted below, so the user hears of it instead of waiting for a
            // stop that never comes.
            stop_reasons.push_back({format("Breakpoint %d's condition \"%s\": %s; it stops", b.number,
                                           b.condition.c_str(), value.error.c_str()),
                                    sim::now()});
        } else if (!value.value) {
            return false;
        }
    }
    // Crossings that are ignored count as hits too; those with a false condition have already
    // left.
    ++b.hits;
    // Kept for continue N, which sets the ignore count of the breakpoints named here.
    breakpoints_hit.push_back(b.number);
    if (b.ignore_count) {
        --b.ignore_count;
        return false;
    }
    return true;
}

// The instruction just run read the watch's bytes (or, for awatch, read or wrote them): the value
// read, the old and the new where it wrote, and the instruction, from what the core's memory hooks
// saw as it ran.
void debugger::access_watch_hit(breakpoint& b)
{
    const sim::memory_range range{b.linear, b.size};
    const sim::watched_access* read = nullptr;
    const sim::watched_access* written = nullptr;
    for (const sim::watched_access& access : sim::watched_accesses()) {
        // Records carry the watched range they belong to, not just the bytes touched, so those of
        // other watches are skipped, and two watches on the same range both find the same record.
        if (!(access.range == range)) continue;
        if (!access.write && !read) read = &access;
        // The first read and the first write are kept, since one instruction may do both, as INC
        // on memory does. For rwatch writes are passed over, so an instruction that only writes
        // gives no hit.
        if (access.write && !written && b.kind == command_kind::awatch) written = &access;
    }
    // on_stop calls this for each access watch at each stop, whatever caused it; no access
    // recorded means that the stop belongs to something else.
    if (!read && !written) return;
    // Memory as it stands after the instruction, so it is the new value; the old one comes from
    // the record's `before`.
    std::vector<uint8_t> now = bytes_at(b.linear, b.size);
    if (!takes_the_hit(b)) return;
    // One of the two pointers is set once the check above is passed. Either would name the
    // instruction, as both come from the one that has just run.
    const sim::watched_access& first = read ? *read : *written;
    const char* how = read && written ? "read and written" : read ? "read" : "written";
    stop_reasons.push_back({watch_name(b.kind).title + std::string(" ") + std::to_string(b.number) + ": " + b.what +
                                " " + how + " by " +
                                listing_line(named_address(first.cs, first.ip), disassemble(first.cs, first.ip, namer())),
                            sim::now()});
    // The last value, true, marks a line that belongs to the reason before it; say_stop_reasons
    // prints it without a time.
    if (read) stop_reasons.push_back({"Value = " + range_value_text(read->before, b.size), sim::now(), true});
    if (written) {
        stop_reasons.push_back({"Old value = " + range_value_text(written->before, b.size), sim::now(), true});
        stop_reasons.push_back({"New value = " + value_text(now), sim::now(), true});
    }
}

bool debugger::call_frame_ended(const sim::processor_registers& r) const
{
    size_t depth = sim::interrupts_under_way().size();
    // Needs step_frame to be set. The interrupt depth is compared before the stack: fewer
    // interrupts than at the call mean that the handler that made the call has returned, and more
    // mean that a nested handler is running, whose SP says nothing about the caller's frame.
    if (depth != step_frame->depth) return depth < step_frame->depth;
    // The difference is taken in 16 bits and read as signed, so it holds across the stack
    // segment's wrap: FFFEh at the call and 0002h now give +4, above the frame, while FFFCh gives
    // -2, still inside the call. An equal SP is not the end, and neither is a different SS, which
    // is another stack.
    return r.ss == step_frame->ss && int16_t(uint16_t(uint16_t(r.esp) - step_frame->sp)) > 0;
}

// The processor's stop: why, where, then the face's turn. A stop at a breakpoint whose condition
// is false, or that has hits to ignore, goes on at once without a word.
void debugger::on_stop()
{
    sim::processor_registers r = sim::processor_state();
    uint32_t here = sim::linear(r.cs, r.ip);
    // Taken and cleared at the start because the request belongs to this stop alone; run_on,
    // further down, may set it again for the next step.
    bool asked = step_stop_asked;
    step_stop_asked = false;
    // The loop does not end at the first match, so that two breakpoints at one place each count
    // their hit and give their reason.
    for (breakpoint& b : breakpoints) {
        // An INT instruction is its opcode byte followed by the vector number, so the two bytes at
        // CS:IP tell which interrupt is about to be entered while AH and AL still hold what the
        // program passes.
        bool int_instruction = b.kind == command_kind::break_int && sim::read_byte(here) == sim::INT_OPCODE &&
                               sim::read_byte(here + 1) == b.number_watched;
        if (b.kind == command_kind::break_code && b.linear == here) {
            if (takes_the_hit(b))
                stop_reasons.push_back({"Breakpoint " + std::to_string(b.number) + ", " + b.what, sim::now()});
        } else if (int_instruction) {
            // Read from the vector table at this moment, so it shows a handler that the program
            // has installed since the breakpoint was set.
            handler_address vector = sim::interrupt_vector(uint8_t(b.number_watched));
            if (takes_the_hit(b))
                stop_reasons.push_back({format("Breakpoint %d, INT %02Xh about to be entered by the program's INT "
                                               "instruction, AH=%02Xh AL=%02Xh as passed, its vector ",
                                               b.number, b.number_watched, (r.eax >> 8) & 0xFF, r.eax & 0xFF) +
                                            named_address(segment_of(vector), offset_of(vector)),
                                        sim::now()});
        } else if (b.kind == command_kind::watch) {
            std::vector<uint8_t> now = bytes_at(b.linear, b.size);
            // Comparing contents means that writing the value already there is no change and gives
            // no hit; awatch reports such a write.
            if (now == b.last_value) continue;
            std::vector<uint8_t> before = b.last_value;
            // Stored before the condition is tried. Otherwise a change turned down by a condition
            // or an ignore count would look new again at the next stop, and be counted twice.
            b.last_value = now;
            if (!takes_the_hit(b)) continue;
            stop_reasons.push_back({"Watchpoint " + std::to_string(b.number) + ": " + b.what, sim::now()});
            stop_reasons.push_back({"Old value = " + value_text(before), sim::now(), true});
            stop_reasons.push_back({"New value = " + value_text(now), sim::now(), true});
        } else if (is_access_watch(b.kind)) {
            access_watch_hit(b);
        }
    }
    bool step_over_done = false;
    if (stepping_over) {
        // A recursive call may pass the same address deeper in the stack, so after a CALL the step
        // is over only when SS and SP are also as they were before it. Where no frame was kept,
        // reaching the address is enough.
        bool back = here == step_over_address &&
                    (!step_frame || (r.ss == step_frame->ss && uint16_t(r.esp) == step_frame->sp));
        bool frame_over = !back && step_frame && call_frame_ended(r);
        // The text must be made here, while step_frame is still set: frame_end_text reads it, and
        // it is reset just below.
        if (frame_over) stop_reasons.push_back({frame_end_text(), sim::now()});
        step_over_done = back || frame_over;
        if (step_over_done || !stop_reasons.empty()) {  // done, or another stop came first
            // When a breakpoint inside the called function stops first, the step is given up and
            // not resumed later. arm then takes the step's address out of the simulator's stops.
            stepping_over = false;
            step_frame.reset();
            arm();
        }
    }
    // No reason, no request and no finished step: a breakpoint was crossed but declined, so the
    // processor goes on without a word.
    if (stop_reasons.empty() && !asked && !step_over_done) return;
    // Steps go on only while nothing else has given a reason. A breakpoint met at the second step
    // of stepi 10 falls through to the lines below, and the other eight are dropped.
    if (stop_reasons.empty() && steps_left > 1) {
        // A stepi N or nexti N under way: the next of its instructions.
        debug_command next{};
        next.kind = stepping_kind;
        // Each stop hands on one step less: stepi 3 stops here with steps_left 3, then with 2, and
        // at the third stop, with 1, it goes on to print where the processor stands.
        next.number = steps_left - 1;
        steps_left = 0;
        run_on(next);
        return;
    }
    steps_left = 0;
    say_stop_reasons();
    say_where();
    // True just while the face has its turn at a stop. execute reads it to decide whether set may
    // change the machine.
    stopped_now = true;
    if (hooks.stopped) hooks.stopped();
    stopped_now = false;
    // Cleared after the face's turn and not before, because a continue N typed during that turn
    // needs the list.
    breakpoints_hit.clear();
}

namespace {

// The simulator's time counts clocks of the timer chip's input, so dividing by that frequency
// gives seconds.
std::string seconds_text(sim::clocks at) { return format("%.6f s", double(at) / double(sim::PIT_INPUT_HZ)); }

}  // namespace

// Each reason with when it came. The same reason again and again before one instruction (the
// BIOS's own code at work, which runs none: its timer handler's EOIs while it waits for a key) is
// said once, with how often and from when to when. A reason that came before now came while the
// BIOS or DOS ran: the stop could only come before the processor's next instruction.
void debugger::say_stop_reasons()
{
    bool earlier = false;
    // `repeats` is the length of the run of equal reasons that ends at i. Resetting it to 0 lets
    // the loop's increment start the next run at 1.
    for (size_t i = 0, repeats = 1; i < stop_reasons.size(); ++i, ++repeats) {
        const stop_reason& reason = stop_reasons[i];
        // A detail belongs to the line before it, so it gets no time of its own, and it ends any
        // run of repeats.
        if (reason.detail) {
            say(reason.why);
            repeats = 0;
            continue;
        }
        // Compares neighbours only: A A B prints A with its count and then B, while A B A prints
        // three lines.
        if (i + 1 < stop_reasons.size() && stop_reasons[i + 1].why == reason.why) continue;
        // The first of the run: for three equal reasons at 0, 1 and 2, i is 2 and repeats is 3, so
        // 2 + 1 - 3 gives 0.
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
    // program_ended sets `ended` before it comes here, which chooses this wording for reasons that
    // no stop of the processor could follow.
    if (earlier && ended)
        say("(while the BIOS or DOS ran, as C++ with no instructions: the program ended before the processor ran "
            "another, so the processor never stopped for it)");
    // on_stop takes an empty list to mean that nothing happened, so a reason left behind would
    // turn the next quiet stop into a reported one.
    stop_reasons.clear();
}

// A CALL stepped over that never came back to the instruction after it: where its caller's
// frame ended instead, which is where the step stops.
std::string debugger::frame_end_text() const
{
    // Call it only while step_frame is set, with the processor still at the place where the frame
    // was found to have ended.
    sim::processor_registers r = sim::processor_state();
    std::string why = "The call at " + stepped_over + " took its return address off the stack and did not " +
                      "come back after it: ";
    // Tested in the same order as in call_frame_ended: once the interrupt has returned, comparing
    // stack pointers would no longer mean anything.
    if (sim::interrupts_under_way().size() < step_frame->depth)
        return why + "stopped as the interrupt it was in returned, after its IRET";
    bool iret = sim::read_byte(sim::linear(r.cs, r.ip)) == sim::IRET_OPCODE;
    return why + format("stopped where the caller's frame ends, SP %04Xh above %04Xh as it was at the call%s",
                        uint16_t(r.esp), step_frame->sp, iret ? ", before the handler's IRET" : "");
}

void debugger::program_ended(const std::string& how)
{
    // The end is reported once; a second call does nothing.
    if (!processor || ended) return;
    ended = true;
    // Reasons queued while the BIOS or DOS ran would otherwise be lost, since no further stop
    // comes to print them.
    say_stop_reasons();
    say(how);
    stopped_now = true;
    // A last turn for the face, to look at registers and memory; execute refuses the commands that
    // run the processor once `ended` is set.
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

std::optional<sim::source_position> debugger::current_line() const
{
    if (!processor) return std::nullopt;
    sim::processor_registers r = sim::processor_state();
    return source.line_of(r.cs, r.ip);
}

// The instruction, and under it the C++ line it came from, its file from the project's folder.
void debugger::say_where() const
{
    // Said at the first stop and not again, since the cause is the same for the whole run.
    if (!run.lines_unreadable().empty() && !lines_unreadable_said) {
        lines_unreadable_said = true;
        say("No C++ lines beside the instructions: " + run.lines_unreadable());
    }
    say("=> " + position_text());
    if (std::optional<sim::source_position> line = current_line())
        say(std::string(STOP_SOURCE_INDENT, ' ') + source.text(*line, true));
}

namespace {

// The handlers' common entry: each handler's stub calls it with the stub's data after the CALL.
constexpr const char* INTERRUPT_ENTRY = "interrupt_entry_common";
// A longer rest of the function than this is taken for code. The limit also keeps the length
// within its uint8_t.
constexpr uint16_t MOST_STUB_DATA = 16;

}  // namespace

disassembled_instruction debugger::code_or_data(uint16_t segment, uint16_t offset,
                                                const disassembled_instruction* previous) const
{
    // Decodes one instruction, then looks whether it is really a stub's data. `previous` must be
    // the instruction directly before this one; with null, as at the start of a listing, the bytes
    // are taken for code.
    disassembled_instruction instruction = disassemble(segment, offset, namer());
    // rfind with position 0 tests for a beginning, so it takes each form of the mnemonic that
    // starts with call. The name is compared with its angle brackets, so a target some bytes past
    // the entry does not match.
    bool after_entry_call = previous && previous->mnemonic.rfind("call", 0) == 0 &&
                            previous->operands.find(std::string("<") + INTERRUPT_ENTRY + ">") != std::string::npos;
    const program_symbol* holder = segment == sim::PROGRAM_SEGMENT ? symbols.holding(offset) : nullptr;
    if (!after_entry_call || !holder) return instruction;
    // Kept in 32 bits, so that a symbol reaching the segment's last byte ends at 10000h and not at
    // 0.
    uint32_t end = uint32_t(holder->offset) + holder->size;
    if (end <= offset || end - offset > MOST_STUB_DATA) return instruction;
    // The data runs to the end of the stub's symbol: with a symbol at 0100h of 8 bytes and a CALL
    // that ends at 0103h, 5 bytes remain. Callers add this length to move on, so one row takes in
    // all the data.
    instruction.length = uint8_t(end - offset);
    instruction.bytes.clear();
    for (uint32_t i = 0; i < instruction.length; ++i)
        instruction.bytes += format(i ? " %02X" : "%02X", sim::read_byte(sim::linear(segment, uint16_t(offset + i))));
    instruction.mnemonic = "(data)";
    instruction.operands = std::string("the stub's, read by ") + INTERRUPT_ENTRY + " through its return address";
    // The decoder read data as an instruction, and what it found about calls and repeats would
    // mislead anyone stepping over it.
    instruction.calls = instruction.repeats = false;
    return instruction;
}

std::vector<debugger::code_row> debugger::code_view(int rows, bool with_bytes) const
{
    using kind = code_row::kind;
    std::vector<code_row> lines;
    if (!processor || rows <= 0) return lines;
    sim::processor_registers r = sim::processor_state();
    // Back from CS:IP: x86 code cannot be read backwards, so start at the function that holds
    // IP (or a little before it) and decode forwards to it.
    uint16_t start = r.ip >= 24 ? uint16_t(r.ip - 24) : 0;
    // A function's first byte is a certain instruction boundary, unlike a point 24 bytes back,
    // which may fall inside an instruction. It is used when IP is less than 64 bytes into the
    // function, which keeps the decoding short.
    if (const program_symbol* function = r.cs == sim::PROGRAM_SEGMENT ? symbols.holding(r.ip) : nullptr;
        function && function->code && r.ip - function->offset < 64)
        start = function->offset;
    // Instructions one after another from `at`, at most `count`, none beginning at `end` or past it.
    auto decode = [&](uint16_t at, size_t count, uint32_t end) {
        std::vector<disassembled_instruction> decoded;
        // `at` wraps round at the end of the segment, so with `end` at UINT32_MAX it is `count`
        // alone that ends the loop.
        for (; decoded.size() < count && at < end; at = uint16_t(at + decoded.back().length))
            decoded.push_back(code_or_data(r.cs, at, decoded.empty() ? nullptr : &decoded.back()));
        return decoded;
    };
    std::vector<disassembled_instruction> decoded = decode(start, size_t(rows) * 3, uint32_t(r.ip) + 64);
    // Where decoding from `start` did not land on IP, begin at IP itself.
    auto current = std::find_if(decoded.begin(), decoded.end(),
                                [&](const disassembled_instruction& d) { return d.offset == r.ip; });
    if (current == decoded.end()) {
        // No rows come above the current instruction in this case. `rows` is above zero and no end
        // applies, so the list has at least one entry and begin() can be read.
        decoded = decode(r.ip, size_t(rows), UINT32_MAX);
        current = decoded.begin();
    }
    // A third of the rows above the current instruction.
    long before = std::min<long>(current - decoded.begin(), rows / 3);
    std::optional<sim::source_position> last_line;
    for (auto it = current - before; it != decoded.end() && int(lines.size()) < rows; ++it) {
        if (const program_symbol* symbol =
                r.cs == sim::PROGRAM_SEGMENT ? symbols.holding(it->offset) : nullptr;
            symbol && symbol->offset == it->offset && int(lines.size()) + 1 < rows) {
            // A name takes a row only where another is left for its instruction, so the view does
            // not end on a bare label.
            lines.push_back({kind::function, symbol->name + ":"});
            // Forgotten so that the source line is shown again under the function's name, even
            // where it is the same line as before.
            last_line.reset();
        }
        // The C++ line above the first of its instructions, where there is room for both.
        std::optional<sim::source_position> line = source.line_of(it->segment, it->offset);
        bool new_line = line && (!last_line || line->file != last_line->file || line->line != last_line->line);
        if (new_line && int(lines.size()) + 1 < rows)
            lines.push_back({kind::source, std::string(SOURCE_INDENT, ' ') + source.text(*line, false)});
        // An instruction without a line leaves the last one standing, so the same C++ line is not
        // repeated after such a gap.
        if (line) last_line = line;
        uint32_t linear = sim::linear(it->segment, it->offset);
        bool breakpoint_here = std::any_of(breakpoints.begin(), breakpoints.end(), [&](const breakpoint& b) {
            return b.kind == command_kind::break_code && b.linear == linear;
        });
        bool current_here = it->offset == r.ip;
        // Four characters in every case, so the addresses line up and a source row indented by
        // SOURCE_INDENT begins in their column.
        std::string mark = std::string(current_here ? "=>" : "  ") + (breakpoint_here ? "b " : "  ");
        disassembled_instruction shown = *it;
        if (!with_bytes) shown.bytes.clear();
        if (!with_bytes && shown.mnemonic == "(data)") shown.operands = "the stub's";
        std::string text = listing_line(mark + address_text(it->segment, it->offset), shown);
        if (!with_bytes) text = format("%s  %s %s", (mark + address_text(it->segment, it->offset)).c_str(),
                                       shown.mnemonic.c_str(), shown.operands.c_str());
        text.erase(text.find_last_not_of(' ') + 1);
        lines.push_back({current_here ? kind::current : kind::instruction, text});
    }
    return lines;
}

// --- Commands ---

bool debugger::resolve(const command_location& where, uint16_t& segment, uint16_t& offset,
                       uint32_t& size) const
{
    // An address typed as numbers has no known size. Callers read the 0 as "choose a default".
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
        // The user has already been told why, so a caller only has to return.
        return false;
    }
    // Written as a subtraction so that a large displacement cannot overflow the sum: for a symbol
    // at FFF0h, up to 0Fh is accepted.
    if (where.displacement > 0xFFFFu - symbol->offset) {
        say("address " + where.symbol + "+" + std::to_string(where.displacement) +
            " out of range: past the segment's end");
        return false;
    }
    segment = sim::PROGRAM_SEGMENT;
    offset = uint16_t(symbol->offset + where.displacement);
    // Past the symbol's start its size no longer says how much lies ahead, so it is given as
    // unknown.
    size = where.displacement ? 0 : symbol->size;
    return true;
}

void debugger::add_breakpoint(const debug_command& command)
{
    // The breakpoint is filled in here but joins the list only at the end, so each refusal on the
    // way leaves the list and the numbering as they were.
    breakpoint b{next_number, command.kind, "", 0, 0, command.number, {}, 0, "", 0};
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
        warn_about_code_address(segment, offset);
        break;
    }
    case command_kind::watch:
    case command_kind::rwatch:
    case command_kind::awatch: {
        uint16_t segment = 0, offset = 0;
        uint32_t size = 0;
        if (!resolve(command.where, segment, offset, size)) return;
        // Looked up a second time because resolve gives an address and a size but not whether the
        // symbol is code.
        std::optional<program_symbol> symbol =
            command.where.symbol.empty() ? std::nullopt : symbols.find(command.where.symbol);
        if (symbol && symbol->code) {
            say("\"" + command.where.symbol + "\" is code, not a variable: break on it instead");
            return;
        }
        b.linear = sim::linear(segment, offset);
        // A size in the command wins. Otherwise it is the variable's own, held to 4 bytes, or 2
        // where none is known: an array of 10 bytes is watched in its first 4, and SEG:OFF as a
        // word.
        b.size = command.number ? command.number : std::clamp<uint32_t>(size ? size : 2, 1, 4);
        // The value to compare with from now on; without it the first stop would report a change
        // that never took place.
        b.last_value = bytes_at(b.linear, b.size);
        bool named = symbol && !command.where.displacement;
        b.what = (named ? symbol->name + " " : std::string()) + "(" + std::to_string(b.size) +
                 (b.size == 1 ? " byte" : " bytes") + " at " +
                 (named ? address_text(segment, offset) : named_address(segment, offset)) + ")";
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
    // A bare number reads as decimal, where the PC's tools would read it as hex.
    if (command.number_ambiguous && command.kind != command_kind::break_irq)
        say(format("(%u is decimal, %Xh; for %uh write %uh or 0x%u)", command.number, command.number,
                   command.number, command.number, command.number));
    // Tried once before the breakpoint exists, so that a mistyped name is refused now and not at
    // the first hit. Whether it is true at this moment does not matter.
    if (!command.condition.empty()) {
        expression_value test = evaluate_expression(command.condition, names_for_expressions());
        if (!test.ok) return say("the condition \"" + command.condition + "\": " + test.error);
        b.condition = command.condition;
        // set_condition cuts the text again at " if ", so the two must keep the same joining word.
        b.what += " if " + b.condition;
    }
    // Numbers only go up, so a deleted breakpoint's number is not given to another.
    ++next_number;
    breakpoints.push_back(b);
    say(std::string(is_watch(b.kind) ? watch_name(b.kind).title : "Breakpoint") + " " +
        std::to_string(b.number) + ": " + b.what);
    arm();
}

// A breakpoint where no instruction begins never stops: said, naming the instruction that holds
// the address, or the data there.
void debugger::warn_about_code_address(uint16_t segment, uint16_t offset)
{
    const program_symbol* holder = segment == sim::PROGRAM_SEGMENT ? symbols.holding(offset) : nullptr;
    // Outside the program's symbols there is no known start to decode from, so nothing is said. A
    // warning does not prevent the breakpoint in any case.
    if (!holder) return;
    if (!holder->code) {
        say("Warning: " + named_address(segment, offset) + " is data, the variable " + holder->name +
            ", not code: the processor stops there only if it runs those bytes as code");
        return;
    }
    std::optional<disassembled_instruction> previous;
    // Decoding starts at the symbol's first byte, as only from there are the instruction
    // boundaries known, and keeps the instruction before, by which code_or_data recognises a
    // stub's data.
    for (uint16_t at = holder->offset; at <= offset;) {
        disassembled_instruction instruction = code_or_data(segment, at, previous ? &*previous : nullptr);
        bool data = instruction.mnemonic == "(data)";
        // Tested before the match below, because an address on the data's first byte would
        // otherwise pass for the start of an instruction.
        if (data && uint32_t(at) + instruction.length > offset) {
            say("Warning: " + named_address(segment, offset) + " is data, " + instruction.operands +
                ", not code: the processor never runs it");
            return;
        }
        if (at == offset) return;
        // The instruction covers the address without beginning there: one of 3 bytes at 0100h ends
        // before 0103h and so holds 0101h and 0102h.
        if (uint32_t(at) + instruction.length > offset) {
            say("Warning: " + named_address(segment, offset) + " is inside the instruction at " +
                listing_line(named_address(segment, at), instruction) +
                ": no instruction begins there, so the processor never stops there");
            return;
        }
        at = uint16_t(at + instruction.length);
        previous = instruction;
    }
}

void debugger::say_breakpoints() const
{
    if (breakpoints.empty()) return say("No breakpoints or watchpoints.");
    say("Num  Type        Hits  What");
    for (const breakpoint& b : breakpoints) {
        say(format("%-4d %-11s %5u  %s", b.number, is_watch(b.kind) ? watch_name(b.kind).type : "breakpoint",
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
    if (command.format == 'i') {
        // N instructions from there, one after another as the processor would read them.
        uint16_t at = offset;
        // A count of 0 stands for none given and shows one instruction.
        for (uint32_t i = 0; i < std::max(1u, command.number); ++i) {
            disassembled_instruction instruction = disassemble(segment, at, namer());
            say(listing_line(named_address(segment, at), instruction));
            at = uint16_t(at + instruction.length);
        }
        return;
    }
    // Without a size letter: a variable's own size where it is 2 or 4 bytes, else bytes.
    examine_unit unit_kind = command.unit;
    // The variable's size is used only where the user gave neither a unit nor a count; either one
    // shows that he wants something else.
    if (!command.unit_given && command.number == 0 && (size == 2 || size == 4))
        unit_kind = size == 2 ? examine_unit::words : examine_unit::doublewords;
    static const memory_unit units[] = {memory_unit::bytes, memory_unit::words, memory_unit::doublewords};
    static const unsigned unit_sizes[] = {1, 2, 4};
    // Both tables are indexed by examine_unit, so they must keep its order: bytes, words,
    // doublewords.
    unsigned unit_size = unit_sizes[size_t(unit_kind)];
    unsigned count = command.number;
    // Without a count the whole variable is shown, at least one unit of it: 10 bytes as words give
    // 5. Where no size is known it is 16 bytes' worth, so 16 bytes, 8 words or 4 doublewords.
    if (count == 0) count = size ? std::max(1u, size / unit_size) : 16 / unit_size;
    for (const std::string& line :
         memory_view(segment, offset, count, units[size_t(unit_kind)], namer(), command.format))
        say(line);
}

// --- Expressions: print, set, conditions ---

namespace {

// The processor's registers by name, as parts of processor_registers.
struct register_part {
    const char* name;
    uint32_t sim::processor_registers::*full;     // a 32-bit register, or null
    uint16_t sim::processor_registers::*segment;  // a 16-bit one (segments, IP), or null
    unsigned shift, width;                        // the part's bits
};
using regs = sim::processor_registers;
// Each row sets exactly one of the two pointers, and the functions below rely on it to tell which
// one to follow. AH is bits 8 to 15 of EAX, and eip is another name for the 16-bit IP.
const register_part register_parts[] = {
    {"eax", &regs::eax, nullptr, 0, 32}, {"ax", &regs::eax, nullptr, 0, 16}, {"al", &regs::eax, nullptr, 0, 8},
    {"ah", &regs::eax, nullptr, 8, 8},   {"ebx", &regs::ebx, nullptr, 0, 32}, {"bx", &regs::ebx, nullptr, 0, 16},
    {"bl", &regs::ebx, nullptr, 0, 8},   {"bh", &regs::ebx, nullptr, 8, 8},   {"ecx", &regs::ecx, nullptr, 0, 32},
    {"cx", &regs::ecx, nullptr, 0, 16},  {"cl", &regs::ecx, nullptr, 0, 8},   {"ch", &regs::ecx, nullptr, 8, 8},
    {"edx", &regs::edx, nullptr, 0, 32}, {"dx", &regs::edx, nullptr, 0, 16},  {"dl", &regs::edx, nullptr, 0, 8},
    {"dh", &regs::edx, nullptr, 8, 8},   {"esi", &regs::esi, nullptr, 0, 32}, {"si", &regs::esi, nullptr, 0, 16},
    {"edi", &regs::edi, nullptr, 0, 32}, {"di", &regs::edi, nullptr, 0, 16},  {"ebp", &regs::ebp, nullptr, 0, 32},
    {"bp", &regs::ebp, nullptr, 0, 16},  {"esp", &regs::esp, nullptr, 0, 32}, {"sp", &regs::esp, nullptr, 0, 16},
    {"eflags", &regs::eflags, nullptr, 0, 32}, {"flags", &regs::eflags, nullptr, 0, 16},
    {"cs", nullptr, &regs::cs, 0, 16},   {"ds", nullptr, &regs::ds, 0, 16},   {"es", nullptr, &regs::es, 0, 16},
    {"ss", nullptr, &regs::ss, 0, 16},   {"fs", nullptr, &regs::fs, 0, 16},   {"gs", nullptr, &regs::gs, 0, 16},
    {"ip", nullptr, &regs::ip, 0, 16},   {"eip", nullptr, &regs::ip, 0, 16},
};

// Takes the name with or without $ and in upper or lower case. The result points into the table
// above, so it stays valid, and it is null where no register has the name.
const register_part* register_named(std::string name)
{
    if (!name.empty() && name[0] == '$') name = name.substr(1);
    for (char& c : name) c = char(tolower(static_cast<unsigned char>(c)));
    for (const register_part& part : register_parts)
        if (name == part.name) return &part;
    return nullptr;
}

// Width 32 is treated apart because shifting a 32-bit 1 by 32 places is undefined in C++.
uint32_t part_mask(const register_part& part) { return part.width == 32 ? ~0u : ((1u << part.width) - 1); }

uint32_t register_value(const regs& r, const register_part& part)
{
    uint32_t whole = part.full ? r.*part.full : r.*part.segment;
    // With EAX at 12345678h, AH is shifted down by 8 and masked with FFh, which gives 56h.
    return (whole >> part.shift) & part_mask(part);
}

void set_register_value(regs& r, const register_part& part, uint32_t value)
{
    if (part.segment) {
        r.*part.segment = uint16_t(value);
        return;
    }
    // Only the part's own bits change, and bits of the value that do not fit are dropped: writing
    // 09h to AH with EAX at 12345678h clears the mask FF00h and gives 12340978h.
    uint32_t mask = part_mask(part) << part.shift;
    r.*part.full = (r.*part.full & ~mask) | ((value << part.shift) & mask);
}

int64_t memory_value(uint32_t linear, unsigned size)
{
    // Four bytes at most fit here, so callers must hold `size` to 4. The result is not
    // sign-extended: a byte of FFh reads as 255 in expressions, not as -1.
    uint32_t value = 0;
    for (unsigned i = 0; i < size; ++i) value |= uint32_t(sim::read_byte(linear + i)) << (8 * i);
    return value;
}

// A value as print shows it: hex of its width and decimal, signed where negative.
std::string printed_value(int64_t value)
{
    uint32_t bits = uint32_t(value);
    // The width follows the value and not the variable it came from: 5 prints as 05h (5), 300 as
    // 012Ch (300), and -1 as FFFFFFFFh (4294967295, -1).
    int digits = bits > 0xFFFF ? 8 : bits > 0xFF ? 4 : 2;
    std::string text = format("%0*Xh (%u", digits, bits, bits);
    if (value < 0) text += format(", %lld", (long long)value);
    return text + ")";
}

}  // namespace

expression_names debugger::names_for_expressions() const
{
    // The functions read registers and memory when they are called, not now, so a condition sees
    // the machine as it is at the hit. They hold `this` and are meant to be used within the
    // debugger's life.
    expression_names names;
    names.value_of = [this](const std::string& name) -> std::optional<int64_t> {
        // Registers are tried first, so a bare name that is both a register and a variable reads
        // as the register.
        if (const register_part* part = register_named(name)) return register_value(sim::processor_state(), *part);
        std::optional<program_symbol> symbol = symbols.find(name);
        if (!symbol) return std::nullopt;
        if (symbol->code) return symbol->offset;  // code: its address in the program's segment
        // Held to 1 to 4 bytes: an array gives its first four bytes as one number, and a symbol
        // without a size gives one byte.
        return memory_value(sim::linear(sim::PROGRAM_SEGMENT, symbol->offset), std::clamp<unsigned>(symbol->size, 1, 4));
    };
    names.address_of = [this](const std::string& place, std::string& error) -> std::optional<uint32_t> {
        command_location where;
        if (!parse_location(place, where, error)) return std::nullopt;
        uint16_t segment = 0, offset = 0;
        uint32_t size = 0;
        if (!resolve(where, segment, offset, size)) {
            // resolve has already printed the full reason; this shorter one goes back to the
            // evaluator, which needs an error to refuse the expression.
            error = "no such place: " + place;
            return std::nullopt;
        }
        return sim::linear(segment, offset);
    };
    names.memory = memory_value;
    return names;
}

void debugger::print(const std::string& text)
{
    expression_value value = evaluate_expression(text, names_for_expressions());
    if (!value.ok) return say(value.error);
    say(text + " = " + printed_value(value.value));
}

void debugger::set(const std::string& text)
{
    // Target, value and place are all checked before the first write, so a refused command leaves
    // the machine untouched.
    auto parts = split_assignment(text);
    if (!parts) return say("set needs TARGET = VALUE: set var tick_count = 0, set $ax = 1, set var byte [1000:0200] = 90h");
    std::string error;
    std::optional<assignment_target> target = assignment_target_of(parts->first, error);
    if (!target) return say(error);
    expression_value value = evaluate_expression(parts->second, names_for_expressions());
    if (!value.ok) return say(value.error);
    // Each target takes the low bits it has room for, so 1FFh put in a byte stores FFh.
    uint32_t bits = uint32_t(value.value);
    // A register: by its name with $, or a bare one that no variable of the program shares.
    const register_part* part = register_named(target->name);
    bool a_register = target->what == assignment_target::kind::register_name ||
                      (target->what == assignment_target::kind::variable && part && !symbols.find(target->name));
    if (a_register) {
        if (!part) return say("no register "" + target->name + """);
        // The processor's state is read and written as a whole, so the other registers must come
        // from a fresh copy.
        sim::processor_registers r = sim::processor_state();
        set_register_value(r, *part, bits);
        sim::set_processor_state(r);
        return say(std::string("$") + part->name + " = " + printed_value(register_value(r, *part)));
    }
    uint32_t linear = 0;
    unsigned size = target->size;
    std::string what = target->name;
    if (target->what == assignment_target::kind::variable) {
        std::optional<program_symbol> symbol = symbols.find(target->name);
        if (!symbol) return say("no register or variable "" + target->name + """);
        if (symbol->code) return say(""" + target->name + "" is code: write its bytes with set var byte [" + target->name + "] = ...");
        linear = sim::linear(sim::PROGRAM_SEGMENT, symbol->offset);
        size = std::clamp<unsigned>(symbol->size, 1, 4);
    } else {
        // The same lookup that expressions use, so a place means the same on both sides of the =
        // sign.
        std::optional<uint32_t> place = names_for_expressions().address_of(target->name, error);
        if (!place) return say(error);
        linear = *place;
        what = format("%s [%s]", size == 1 ? "byte" : size == 2 ? "word" : "dword", target->name.c_str());
    }
    for (unsigned i = 0; i < size; ++i) sim::write_byte(linear + i, uint8_t(bits >> (8 * i)));
    sim::memory_changed(linear, size);
    // The debugger's own write is no change for a watch to report.
    for (breakpoint& b : breakpoints)
        if (b.kind == command_kind::watch) b.last_value = bytes_at(b.linear, b.size);
    // Read back from memory and not echoed from the command, so a value cut to size shows as it
    // was stored: 1234h put in a byte prints 34h (52).
    say(what + " = " + printed_value(memory_value(linear, size)));
}

void debugger::set_condition(const debug_command& command)
{
    for (breakpoint& b : breakpoints) {
        // Counts on the parser having supplied at least one number for condition and ignore.
        if (uint32_t(b.number) != command.breakpoints[0]) continue;
        if (command.kind == command_kind::ignore) {
            // Replaces whatever was left of an earlier ignore count; 0 makes the next crossing
            // stop again.
            b.ignore_count = command.number;
            return say(format("Will ignore next %u crossings of breakpoint %d.", command.number, b.number));
        }
        if (!command.condition.empty()) {
            expression_value test = evaluate_expression(command.condition, names_for_expressions());
            // Refused before anything is changed, so the old condition stays in force.
            if (!test.ok) return say("the condition \"" + command.condition + "\": " + test.error);
        }
        // Takes off the old condition before the new one is added: "interrupt 21h taken if ah ==
        // 9" goes back to "interrupt 21h taken". Without a condition there is nothing to cut and
        // the text is taken whole.
        std::string what = b.what.substr(0, b.condition.empty() ? std::string::npos : b.what.rfind(" if "));
        b.condition = command.condition;
        b.what = what + (b.condition.empty() ? "" : " if " + b.condition);
        return say(b.condition.empty() ? format("Breakpoint %d now unconditional.", b.number)
                                       : format("Breakpoint %d stops only if %s.", b.number, b.condition.c_str()));
    }
    say("No breakpoint number " + std::to_string(command.breakpoints[0]) + ".");
}

// continue N: the breakpoints of this stop pass N-1 more times.
bool debugger::continue_passing(const debug_command& command)
{
    if (command.number > 1) {
        // The number has nothing to act on here, but the program still runs on below.
        if (breakpoints_hit.empty()) say("Not stopped at a breakpoint: continue " + std::to_string(command.number) +
                                         " goes on as continue.");
        for (breakpoint& b : breakpoints)
            if (std::find(breakpoints_hit.begin(), breakpoints_hit.end(), b.number) != breakpoints_hit.end()) {
                // One less than N, since the crossing to stop at is the Nth: continue 3 lets two
                // pass and stops at the third.
                b.ignore_count = command.number - 1;
                say(format("Will ignore next %u crossings of breakpoint %d.  Continuing.", command.number - 1, b.number));
            }
    }
    return run_on(command);
}

void debugger::info(const std::string& topic)
{
    if (topic.empty()) {
        say("info TOPIC, where TOPIC is one of:");
        for (const info_topic& t : info_topics()) say(std::string("  ") + t.name + ": " + t.what);
        return;
    }
    std::vector<std::string> lines;
    // These two print for themselves and return; the other topics fill `lines`, which are printed
    // together at the end.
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
        // on_stop counts this down and repeats the command with stepping_kind until one step is
        // left.
        steps_left = command.number;
        stepping_kind = command.kind;
        step_stop_asked = true;
        // Asked of the simulator directly and not through request_stop, because a plain step has
        // no reason to print; step_stop_asked is what makes on_stop accept the stop.
        sim::request_debugger_stop();
        break;
    }
    case command_kind::nexti: {
        sim::processor_registers r = sim::processor_state();
        disassembled_instruction instruction = disassemble(r.cs, r.ip, namer());
        steps_left = command.number;
        stepping_kind = command.kind;
        // A call or a repeated string instruction runs at full speed to the instruction after it.
        // Any other one is a single step, the same as stepi.
        if (instruction.calls || instruction.repeats) {
            stepping_over = true;
            // The sum is cut to 16 bits, as IP itself would wrap: a CALL of 3 bytes at 0100h sets
            // the stop at 0103h.
            step_over_address = sim::linear(r.cs, uint16_t(r.ip + instruction.length));
            step_frame.reset();
            if (instruction.mnemonic.rfind("call", 0) == 0) {
                stepped_over = named_address(r.cs, r.ip);
                // SS and SP as they are before the CALL pushes its return address, and the
                // interrupt depth with them; on_stop and call_frame_ended measure against these.
                step_frame = sim::call_frame{r.ss, uint16_t(r.esp), sim::interrupts_under_way().size()};
            }
        } else {
            step_stop_asked = true;
            sim::request_debugger_stop();
        }
        break;
    }
    case command_kind::finish: {
        const std::vector<interrupt_episode>& under_way = run.interrupts().under_way();
        if (under_way.empty()) {
            say("finish: no interrupt under way; the processor is in the program's main flow");
            // False keeps the debugger at its prompt, since no return would ever come to end the
            // run.
            return false;
        }
        // event compares the depth after each return with this one, so interrupts that nest and
        // return meanwhile do not end the finish.
        finish_depth = under_way.size();
        say("Run till the IRET of " + interrupt_name(under_way.back().number));
        break;
    }
    case command_kind::until_interrupt: until_interrupt = true; break;
    default: break;
    }
    // Must follow the switch, since nexti has only now set the address and the frame that arm
    // passes on.
    arm();
    return true;
}

bool debugger::execute(const std::string& line)
{
    // The result tells the face what comes next: true lets the processor run on, false waits for
    // another command. Errors give false too.
    parsed_command parsed = parse_command(line);
    if (!parsed.ok) {
        say(parsed.error);
        return false;
    }
    const debug_command& command = parsed.command;
    const command_description& description = description_of(command.kind);
    // The info topics differ in what they need, so for info the topic's own flag replaces the
    // command's.
    bool needs_processor = description.needs_processor;
    if (command.kind == command_kind::info)
        for (const info_topic& topic : info_topics())
            if (command.topic == topic.name) needs_processor = topic.needs_processor;
    // Refused here, before the switch, so the commands below need not test for the processor one
    // by one.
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
    case command_kind::watch:
    case command_kind::rwatch:
    case command_kind::awatch: add_breakpoint(command); return false;
    case command_kind::delete_breakpoints: {
        // No numbers means all of them; the loop after this then has nothing to go through.
        if (command.breakpoints.empty()) {
            breakpoints.clear();
            say("All breakpoints deleted.");
        }
        for (uint32_t number : command.breakpoints) {
            auto found = std::find_if(breakpoints.begin(), breakpoints.end(),
                                      [&](const breakpoint& b) { return uint32_t(b.number) == number; });
            if (found == breakpoints.end()) {
                say("No breakpoint number " + std::to_string(number) + ".");
                // An unknown number is reported and the rest of the list is still carried out.
                continue;
            }
            breakpoints.erase(found);
            say("Deleted breakpoint " + std::to_string(number) + ".");
        }
        // Once, after the last deletion, so the simulator no longer stops for breakpoints that are
        // gone.
        arm();
        return false;
    }
    case command_kind::info:
        // Only ivt with a range is handled here; ivt alone goes to info, which shows the table
        // through the view's default range.
        if (command.topic == "ivt" && !command.expression.empty()) {
            vector_range range;
            std::string why;
            if (!vector_range_of(command.expression, range, why)) {
                say(why);
                return false;
            }
            for (const std::string& text : vector_table_view(namer(), range.first, range.last)) say(text);
            return false;
        }
        info(command.topic);
        return false;
    case command_kind::examine: examine(command); return false;
    case command_kind::print: print(command.expression); return false;
    case command_kind::set:
        // Between two instructions only: from a pause the processor may stand inside one.
        if (!stopped_now) {
            say("set changes the machine at a stop: stepi (or a breakpoint) first");
            return false;
        }
        set(command.expression);
        return false;
    case command_kind::condition:
    case command_kind::ignore: set_condition(command); return false;
    case command_kind::quit:
        if (hooks.quit) hooks.quit();
        sim::finish(sim::outcome::stopped, 0, "the debugger's quit ended the run");
    case command_kind::continue_run:
        if (ended) {
            say("the program has ended: there is nothing left to run");
            return false;
        }
        return continue_passing(command);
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
