// The debugger of a real .COM on the processor core, whichever face types its commands: its
// breakpoints (on code, on an IRQ, an interrupt, a port) and watches, the commands' effect on the
// run (continue, stepi, nexti, finish, until-interrupt), and what it says, as lines of text.
//
// The processor stops between two instructions where a breakpoint or a command asks; the
// debugger then says why and where, and hands the face its turn (`face::stopped`), in which the
// face gives it commands through execute() until one of them runs the processor on. It sees the
// machine's events as a listener of the run, for the breakpoints on interrupts and ports, and
// follows finish in the run's account of interrupts.
#pragma once

#include <stdint.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "debug_commands.h"
#include "debug_expression.h"
#include "disassembly.h"
#include "instruction_source.h"
#include "machine_types.h"
#include "processor.h"
#include "program_symbols.h"
#include "run.h"

class debugger {
  public:
    struct face {
        // Each line the debugger says: command output, why it stopped, where.
        std::function<void(const std::string&)> say;
        // The processor has stopped and said so: commands now, until one runs it on. Returning
        // without one runs it on with the stops as they are.
        std::function<void()> stopped;
        // quit: the face's own way to end (the terminal's, given back first); by default the
        // run ends where it stands.
        std::function<void()> quit;
    };

    // The debugger of `run`, which it follows as a listener of its own from here on (subscribe
    // it before the face's view, so that it hears each event first). With the real program on
    // the processor core everything works; with the host build only the commands that read the
    // machine do.
    debugger(program_run& run, face hooks);

    // Runs one command line, saying what it does; returns whether the processor is to run on
    // (continue, stepi, ...), from a stop or from wherever the face holds it between two
    // instructions. A mistake is said and changes nothing.
    bool execute(const std::string& line);
    // Stops the processor before its next instruction: the program's first, before it starts.
    void stop_at_next_instruction();
    // The same while the program runs (the page's Stop, Ctrl+C in its command line), said so.
    void interrupt_run();
    // Stops no more: the breakpoints stay listed but the processor runs on past them.
    void detach();
    // The program has ended (`how`, in words): said, then a last turn for the face, in which the
    // commands that read the machine still work.
    void program_ended(const std::string& how);

    // The name of the program's code or data at an address, or "".
    std::string name_at(uint16_t segment, uint16_t offset) const { return symbols.name_at(segment, offset); }
    address_namer namer() const;
    // The instruction the processor stands before: "1000:0129 <timer_tick_handler>  66 60  pushal".
    std::string position_text() const;
    // "1000:0129 <timer_tick_handler>", or the address alone where no symbol holds it.
    std::string named_address(uint16_t segment, uint16_t offset) const;
    // A row of the code view: a function's name where it begins, the C++ line that the
    // instructions below it came from, an instruction, the one the processor stands before.
    struct code_row {
        enum class kind : uint8_t { function, source, instruction, current } what;
        std::string text;
    };
    // The code around CS:IP: `rows` lines of disassembly, the current instruction marked "=>",
    // breakpoints "b", each function's name where it begins, and above the instructions of each
    // C++ line that line ("    tick_handler.cpp:39  port_out(PIC_COMMAND_PORT, NON_SPECIFIC_EOI);").
    // Without `with_bytes` (a narrow pane), the instructions' bytes are left out.
    std::vector<code_row> code_view(int rows, bool with_bytes = true) const;
    // The C++ line of the instruction the processor stands before, or none (instruction_source.h).
    std::optional<sim::source_position> current_line() const;
    // Whether the processor stands at a stop (a face's turn in `stopped`).
    bool at_stop() const { return stopped_now; }

  private:
    struct breakpoint {
        int number;
        command_kind kind;                // break_code, break_irq, break_int, break_port, watch, rwatch, awatch
        std::string what;                 // as info breakpoints says it
        uint32_t linear = 0;              // code; a watch's first byte
        uint32_t size = 0;                // a watch's bytes
        uint32_t number_watched = 0;      // IRQ, interrupt or port
        std::vector<uint8_t> last_value;  // a watch's bytes as it last saw them
        unsigned hits = 0;
        std::string condition;  // stops only where it is true; "": always
        unsigned ignore_count = 0;  // hits still to pass without a stop
    };
    // A breakpoint reached: whether it stops (its condition true, no hits left to ignore); the
    // hit counts where the condition holds.
    bool takes_the_hit(breakpoint& b);
    void access_watch_hit(breakpoint& b);
    expression_names names_for_expressions() const;
    std::optional<int64_t> evaluate(const std::string& text) const;
    void print(const std::string& text);
    void set(const std::string& text);
    void set_condition(const debug_command& command);
    bool continue_passing(const debug_command& command);
    void warn_about_code_address(uint16_t segment, uint16_t offset);
    bool call_frame_ended(const sim::processor_registers& r) const;
    // The instruction at SEG:OFF, or, after a handler's call of the interrupt entry, the stub's
    // data there (which the entry reads through its return address), as one line of the listing.
    disassembled_instruction code_or_data(uint16_t segment, uint16_t offset,
                                          const disassembled_instruction* previous) const;

    void event(const sim::machine_event& event);
    void say(const std::string& line) const { hooks.say(line); }
    void arm();
    void on_stop();
    void say_where() const;
    std::string frame_end_text() const;
    void say_breakpoints() const;
    void say_registers() const;
    void request_stop(std::string why);
    enum class interrupt_source : uint8_t { pic, bios_or_dos, instruction };
    void interrupt_taken(uint8_t number, interrupt_source source);
    bool resolve(const command_location& where, uint16_t& segment, uint16_t& offset, uint32_t& size) const;
    bool run_on(const debug_command& command);
    void add_breakpoint(const debug_command& command);
    void examine(const debug_command& command);
    void info(const std::string& topic);

    program_run& run;
    program_symbols symbols;
    instruction_source source;
    mutable bool lines_unreadable_said = false;
    bool processor;
    face hooks;
    std::vector<breakpoint> breakpoints;
    int next_number = 1;
    bool attached = true;
    bool stopped_now = false;
    // Why the processor is to stop, said at the next stop: each with when it came, which is
    // earlier than the stop where the BIOS's or DOS's C++ code ran meanwhile.
    struct stop_reason {
        std::string why;
        sim::clocks at;
        bool detail = false;  // a line under the one before (a watch's values): no time of its own
    };
    std::vector<stop_reason> stop_reasons;
    void say_stop_reasons();
    unsigned steps_left = 0;                // of a stepi or nexti N
    command_kind stepping_kind = command_kind::stepi;
    std::vector<int> breakpoints_hit;  // since the last stop: continue N passes them
    bool stepping_over = false;             // nexti: the stop comes at `step_over_address`
    uint32_t step_over_address = 0;
    std::string stepped_over;                    // the CALL stepped over, where it is
    std::optional<sim::call_frame> step_frame;  // its caller's frame, which may end elsewhere
    size_t finish_depth = 0;  // finish: stop when fewer interrupts than this are under way
    bool ended = false;
    bool until_interrupt = false;
    bool step_stop_asked = false;  // a stepi, a nexti's step or the first stop: no breakpoint needed
};
