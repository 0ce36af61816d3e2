// The real .COM files' interrupt handlers, entered at every instruction boundary of a stretch of
// each program's main loop: each must come back with every register, the flags and SS:SP as the
// interrupt found them, having acknowledged its interrupt exactly once.
#include <gtest/gtest.h>

#include <string>

#include "bios_data_area.h"
#include "both_builds.h"
#include "com_build.h"
#include "keyboard_controller.h"
#include "lockstep.h"
#include "machine_state.h"
#include "pic.h"
#include "program_test.h"
#include "service_calls.h"
#include "vector_numbers.h"

using namespace sim;

namespace {

constexpr uint8_t TIMER_IRQ = 0, KEYBOARD_IRQ = 1;
using vector_numbers::KEYBOARD_VECTOR, vector_numbers::TIMER_VECTOR;
constexpr uint8_t MODE_13H = 0x13;
constexpr int MOST_REPORTED = 5;

// What the program's process counts while the sweep runs.
struct sweep_state {
    uint8_t irq;
    uint8_t vector;
    bool started;
    int boundaries_left;
    int raised;              // at a boundary with interrupts enabled
    int interrupts_checked;  // those, and the machine's own that came in meanwhile
    int from_foreign_stack;
    int open_eois;  // EOIs since the sweep's interrupt came in
    int failures;
};
sweep_state sweep;

void fail(const std::string& what)
{
    if (sweep.failures++ < MOST_REPORTED) ADD_FAILURE() << what;
}

std::string registers_text(const processor_registers& r)
{
    char text[200];
    snprintf(text, sizeof text,
             "EAX=%08X EBX=%08X ECX=%08X EDX=%08X ESI=%08X EDI=%08X EBP=%08X ESP=%08X FL=%08X "
             "CS:IP=%04X:%04X DS=%04X ES=%04X FS=%04X GS=%04X SS=%04X",
             r.eax, r.ebx, r.ecx, r.edx, r.esi, r.edi, r.ebp, r.esp, r.eflags, r.cs, r.ip, r.ds, r.es, r.fs,
             r.gs, r.ss);
    return text;
}

void count_acknowledgements(const machine_event& event)
{
    if (event.kind == event_kind::interrupt && event.number == sweep.vector) sweep.open_eois = 0;
    if (event.kind == event_kind::port_out && event.port == PIC_COMMAND_PORT && event.value == NON_SPECIFIC_EOI)
        ++sweep.open_eois;
    if (event.kind == event_kind::interrupt_return && event.number == sweep.vector && sweep.started) {
        if (sweep.open_eois != 1) fail(std::to_string(sweep.open_eois) + " EOIs for one interrupt");
        if (state().pic.in_service & (1 << sweep.irq)) fail("the interrupt is still in service after its IRET");
    }
}

void check_return(uint8_t number, const processor_registers& found, const processor_registers& left)
{
    if (number != sweep.vector || !sweep.started) return;
    ++sweep.interrupts_checked;
    if (found.ss != PROGRAM_SEGMENT) ++sweep.from_foreign_stack;
    if (found != left) fail("found " + registers_text(found) + "\n left " + registers_text(left));
}

processor_watch sweep_watch(bool (*ready)(), void (*raise)())
{
    processor_watch watch;
    watch.at_boundary = [ready, raise] {
        if (!sweep.started) sweep.started = ready();
        if (!sweep.started || sweep.boundaries_left == 0) return;
        --sweep.boundaries_left;
        if (!(processor_state().eflags & INTERRUPT_ENABLE_FLAG)) return;
        ++sweep.raised;
        raise();
    };
    watch.interrupt_returned = check_return;
    return watch;
}

void check_sweep(const run_result& result)
{
    ASSERT_EQ(result.how, outcome::ended) << result.describe();
    EXPECT_TRUE(result.end_hook_ok) << "failures in the program's process, printed above";
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_EQ(result.final_vectors, result.initial_vectors);
    EXPECT_EQ(result.pic_in_service, 0);
}

bool end_hook()
{
    EXPECT_TRUE(lockstep::compared_if_enabled()) << "in lockstep, and no step compared";
    return sweep.failures == 0 && !::testing::Test::HasFailure();
}

// Each sweep on each processor core, and in lockstep.
class InterruptBoundaries : public ::testing::TestWithParam<build_kind> {
protected:
    void SetUp() override { choose_core(GetParam()); }
};

TEST_P(InterruptBoundaries, TimerTickAtEveryBoundaryOfTheColourLoopAndInsideADosCall)
{
    static constexpr int BOUNDARIES = 1000;
    com_build build = load_com_build(TIMERDEM_COM);
    static uint32_t vector_08h = 0;
    sweep = {TIMER_IRQ, TIMER_VECTOR, false, BOUNDARIES, 0, 0, 0, 0, 0};
    // From the first boundary after the program's own handler has taken its first tick: the main
    // flow is in the colour loop then.
    static int program_ticks = 0;
    build.com.watch = sweep_watch([] { return program_ticks > 0; }, [] { pic_raise(TIMER_IRQ); });
    machine_config config;
    config.keyboard = key_script().press(milliseconds(10), "Enter").press(seconds(2), "A").bytes;
    // With BREAK ON, DOS looks at the keyboard inside its calls, with interrupts enabled and on its
    // own stack: the tick raised as each call begins comes in there.
    config.dos_break_checking = true;
    config.on_event = [](const machine_event& event) {
        if (event.kind == event_kind::vector_set && event.number == TIMER_VECTOR) vector_08h = event.address;
        if (event.kind == event_kind::interrupt_return && event.number == TIMER_VECTOR &&
            segment_of(event.address) == PROGRAM_SEGMENT)
            ++program_ticks;
        if (event.kind == event_kind::dos_call && sweep.started && segment_of(vector_08h) == PROGRAM_SEGMENT)
            pic_raise(TIMER_IRQ);
        count_acknowledgements(event);
    };
    run_result result = run(build.com, config, [] {
        EXPECT_EQ(sweep.boundaries_left, 0);
        EXPECT_GE(sweep.raised, BOUNDARIES * 9 / 10) << "boundaries with interrupts disabled";
        EXPECT_GE(sweep.interrupts_checked, sweep.raised);
        EXPECT_GE(sweep.from_foreign_stack, 1) << "no tick came in during a DOS call";
        return end_hook();
    });
    check_sweep(result);
}

// Ctrl+Break taken by the BIOS's own INT 09h between two instructions of timerdemo's colour loop
// (no handler of the program's in between): the BIOS raises 1Bh, the console's hook notes the
// break, and the IRET gives the loop back its interrupt flag, so that the end reports the break.
// Each run puts the Break byte at the next boundary of two passes of the loop.
TEST_P(InterruptBoundaries, CtrlBreakAtEachBoundaryOfTheColourLoopIsReportedAtTheEnd)
{
    static constexpr int BOUNDARIES = 50;
    static constexpr uint8_t CTRL_PRESS = 0x1D, SCROLL_LOCK_PRESS = 0x46;  // Ctrl+ScrollLock: Break
    static constexpr uint8_t BREAK_VECTOR = 0x1B;
    com_build build = load_com_build(TIMERDEM_COM);
    static int program_ticks, boundaries_to_pass, bytes_sent, flag_lost;
    build.com.watch.at_boundary = [] {
        if (program_ticks == 0 || bytes_sent == 2 || !(processor_state().eflags & INTERRUPT_ENABLE_FLAG)) return;
        if (bytes_sent == 1 && boundaries_to_pass-- > 0) return;
        keyboard_controller_state& keyboard = state().keyboard;
        keyboard.data = bytes_sent++ == 0 ? CTRL_PRESS : SCROLL_LOCK_PRESS;
        keyboard.output_full = true;
        pic_raise(KEYBOARD_IRQ);
    };
    build.com.watch.interrupt_returned = [](uint8_t number, const processor_registers&,
                                            const processor_registers& left) {
        if (number == BREAK_VECTOR && !(left.eflags & INTERRUPT_ENABLE_FLAG)) ++flag_lost;
    };
    machine_config config;
    config.keyboard = key_script().press(milliseconds(10), "Enter").bytes;
    config.on_event = [](const machine_event& event) {
        if (event.kind == event_kind::interrupt_return && event.number == TIMER_VECTOR &&
            segment_of(event.address) == PROGRAM_SEGMENT)
            ++program_ticks;
    };
    for (int boundary = 0; boundary < BOUNDARIES; ++boundary) {
        SCOPED_TRACE("boundary " + std::to_string(boundary));
        program_ticks = 0, boundaries_to_pass = boundary, bytes_sent = 0, flag_lost = 0;
        run_result result = run(build.com, config, [] {
            EXPECT_EQ(bytes_sent, 2);
            EXPECT_EQ(flag_lost, 0) << "the main flow goes on after 1Bh with interrupts disabled";
            EXPECT_TRUE(lockstep::compared_if_enabled()) << "in lockstep, and no step compared";
            return !::testing::Test::HasFailure();
        });
        ASSERT_EQ(result.how, outcome::ended) << result.describe();
        EXPECT_TRUE(result.end_hook_ok);
        EXPECT_EQ(result.exit_code, 255);
        EXPECT_TRUE(result.keyboard_buffer().empty()) << "the break check empties the buffer";
        EXPECT_EQ(result.final_vectors, result.initial_vectors);
        if (::testing::Test::HasFailure()) break;
    }
}

TEST_P(InterruptBoundaries, KeyboardByteAtEveryBoundaryOfTheFillLoop)
{
    // A little over one fill: 16,000 steps of its string store and the loop around it.
    static constexpr int BOUNDARIES = 16200;
    com_build build = load_com_build(KEYDEMO_COM);
    sweep = {KEYBOARD_IRQ, KEYBOARD_VECTOR, false, BOUNDARIES, 0, 0, 0, 0, 0};
    // Bytes the filter swallows (Pause) and passes on (Shift pressed and released), in turn; none
    // of them ends the fills.
    static constexpr uint8_t bytes[] = {0xE1, 0x1D, 0x45, 0xE1, 0x9D, 0xC5, 0x2A, 0xAA};
    static size_t next_byte = 0;
    build.com.watch = sweep_watch([] { return bda_byte(BDA_VIDEO_MODE) == MODE_13H; },
                                      [] {
                                          keyboard_controller_state& keyboard = state().keyboard;
                                          keyboard.data = bytes[next_byte++ % sizeof bytes];
                                          keyboard.output_full = true;
                                          pic_raise(KEYBOARD_IRQ);
                                      });
    machine_config config;
    config.keyboard = key_script().press(milliseconds(10), "Enter").press(seconds(1), "A").bytes;
    config.on_event = count_acknowledgements;
    run_result result = run(build.com, config, [] {
        EXPECT_EQ(sweep.boundaries_left, 0);
        EXPECT_GE(sweep.raised, BOUNDARIES * 9 / 10) << "boundaries with interrupts disabled";
        EXPECT_GE(sweep.interrupts_checked, sweep.raised);
        return end_hook();
    });
    check_sweep(result);
    EXPECT_EQ(result.video_mode(), 0x03);
    EXPECT_EQ(result.keyboard_buffer().size(), 1u) << "only the A";
}

INSTANTIATE_TEST_SUITE_P(Cores, InterruptBoundaries, ::testing::ValuesIn(every_core_and_lockstep), build_name);

}  // namespace
