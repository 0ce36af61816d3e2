// The account of interrupts: each interrupt of a run followed from its entry to its return, in
// one place, for every view of the run to be made from. An episode says what the interrupt was
// (an IRQ from the 8259A or an INT, its vector), when its request came and which IRQ in service
// held it back until its EOI, which tick it was, the keyboard byte it read and
// what that byte means after the bytes before it, the ends of interrupt sent while it was in
// service and by whom, whether and where it chained, what was taken inside it, and, where a
// processor core runs the program, how many instructions its handler took.
//
// The account sees each machine event before the views do (the run hands it on after): at an
// interrupt's entry its episode is under way already, at its return the episode is the one that
// just_returned() gives.
#pragma once

#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

#include "machine.h"
#include "pc_keyboard.h"
#include "pc_hardware.h"
#include "pic.h"

struct interrupt_episode {
    sim::clocks time;          // taken
    uint8_t number;            // the vector
    bool irq;                  // from the 8259A; else an INT instruction, a BIOS or DOS call, a fault
    handler_address handler;   // where the vector pointed as it was taken
    size_t depth;              // the interrupts under way as it was taken (0: from the main flow)
    // IRQ: when the 8259A latched its request, and the IRQ in service that held it back then
    // (NOT_HELD_BACK when none did: only the interrupt flag or nothing at all stood between the
    // request and its taking), and the end of interrupt that let it through (0 if none came).
    sim::clocks requested_at;
    int held_back_by;
    sim::clocks released_at;
    // IRQ 0: the how-manieth tick since vector 08h was last set.
    uint32_t tick;
    // IRQ 1: the first byte its handler read from port 60h (the one the keyboard sent).
    bool byte_read;
    keyboard_byte byte;
    // The ends of interrupt sent while it was the innermost interrupt under way, by whose code.
    std::vector<sim::code_owner> eois;
    // The first previous handler it called, if any.
    bool chained;
    handler_address chained_to;
    // IRQ 0 chained: the ticks since the tick that chained before it (since the vector was set,
    // for the first).
    uint32_t ticks_since_last_chain;
    // The vectors of the interrupts taken inside it, in order.
    std::vector<uint8_t> nested;
    // With a processor core: its instruction count as the handler began, and the instructions of
    // the interrupts nested in it; instructions() is what its handler took from its entry to its
    // IRET, those nested not counted.
    uint64_t instructions_at_entry;
    uint64_t nested_instructions;
    uint64_t instructions_at_return;

    static constexpr int NOT_HELD_BACK = -1;

    int irq_number() const { return irq ? number - IRQ0_VECTOR : -1; }
    bool held_back() const { return held_back_by != NOT_HELD_BACK; }
    bool program_handler() const { return segment_of(handler) == sim::PROGRAM_SEGMENT; }
    uint64_t instructions() const { return instructions_at_return - instructions_at_entry - nested_instructions; }
};

class interrupt_account {
  public:
    // Begins again on the machine that sim::reset made. `instructions_executed`: the processor
    // core's count, where one runs the program (empty for the host build).
    void start(std::function<uint64_t()> instructions_executed = nullptr);
    // Follows one event of the machine.
    void event(const sim::machine_event& event);

    // The interrupts under way, the outermost first.
    const std::vector<interrupt_episode>& under_way() const { return open; }
    // The innermost IRQ under way, or null.
    const interrupt_episode* innermost_irq() const;
    // The IRQs under way: the depth of nesting that the trace shows.
    size_t irqs_under_way() const;
    // The episode whose return was the last event: valid until the next event.
    const interrupt_episode& just_returned() const { return returned; }
    bool counts_instructions() const { return bool(instruction_count); }
    // Whether this event starts the tick count again (the setting of vector 08h).
    static bool restarts_tick_count(const sim::machine_event& event);

  private:
    interrupt_episode* innermost_irq_episode();

    std::vector<interrupt_episode> open;
    interrupt_episode returned{};
    std::function<uint64_t()> instruction_count;
    // Each IRQ's request that waits in the 8259A, from its latching to its taking.
    struct waiting_request {
        bool waiting;
        sim::clocks requested_at;
        int held_back_by;
        sim::clocks released_at;
    };
    void request_latched(const sim::machine_event& event);
    void end_of_interrupt(const interrupt_episode& innermost, sim::clocks time);

    waiting_request requests[8] = {};
    scan_code_reader keyboard;
    uint32_t ticks_since_vector_set = 0;
    uint32_t tick_of_last_chain = 0;
};
