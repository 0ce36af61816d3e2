// The hardware panel: what it shows against what the machine holds at the same virtual time, a
// stuck in-service bit, the values marked as changed between two frames, and lines that fit.
#include <gtest/gtest.h>
#include <string.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/mman.h>

#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "bios.h"
#include "bios_data_area.h"
#include "bios_drift.h"
#include "console.h"
#include "hardware_panel.h"
#include "keydemo.h"
#include "machine_state.h"
#include "programs.h"
#include "run.h"
#include "scenario.h"
#include "test_machine.h"
#include "timerdemo.h"
#include "vector_numbers.h"

using namespace sim;

namespace {

// The panel under test: one a process, as in the runner.
hardware_panel panel;

using vector_numbers::KEYBOARD_VECTOR, vector_numbers::TIMER_VECTOR;
// The linear address of segment A000h: 0xA000 * 16 = 0xA0000. It indexes the run's memory image,
// where fills are checked byte by byte.
constexpr uint32_t FRAME_BUFFER = 0xA0000;

// Looks a program up by its exact name. An unknown name throws, so a misspelt case fails loudly
// instead of running some other program.
const hosted_program& hosted(const std::string& name)
{
    for (int i = 0; i < hosted_program_count; ++i)
        if (name == hosted_programs[i].name) return hosted_programs[i];
    throw std::invalid_argument(name);
}

// --- Frames drawn in the program's process, brought back through shared memory ---

struct frames_seen {
    // The last frame, drawn where the run ended, and the program's variables at that instant.
    char text[8192];
    char warnings[1024];  // its spans in text_role::warning, separated by '|'
    int64_t chain_accumulator;
    uint8_t tick_count, pause_sequence_active, extended_prefix_seen;
    // Every poll on the way: how many frames, how many had a warning, and when the first did.
    uint32_t frames, frames_with_warnings;
    clocks first_warning;
    // While the intro waits for its key: the frames drawn, those drawn with an IRQ in service or
    // the BIOS count off the clock, and the longest stretch of virtual time between two frames.
    uint32_t frames_in_wait, frames_in_service, frames_drifting;
    clocks last_frame, longest_gap;
    // Once the program has the timer: the drift as the timeline takes it at each BIOS count, the
    // frames whose drift is another, and those drawn where the clock has passed a tick that the
    // count has not yet had.
    int64_t drift_at_last_count;
    uint32_t frames_with_the_timer, frames_drift_not_the_timelines, frames_count_behind_the_clock;
};
// The poll and end callbacks take no arguments, so they reach the shared block through this
// pointer. It is null until run_with_panel sets it, and the text readers below use it too.
frames_seen* seen;

// Puts a bar after every warning span, the last one included, so a result of "1|" is one span. An
// empty result means that no span has the warning role, which is how draw_frame_on_poll tests for
// it.
std::string joined_warnings(const std::vector<pane_line>& lines)
{
    std::string text;
    for (const pane_line& line : lines)
        for (const text_span& span : line)
            if (span.role == text_role::warning) text += span.text + "|";
    return text;
}

void draw_frame_on_poll()
{
    std::vector<pane_line> lines = panel.lines(HARDWARE_PANEL_WIDTH);
    ++seen->frames;
    // Before the program takes either vector: its intro, waiting for the key in the BIOS.
    if (interrupt_vector(TIMER_VECTOR) == BIOS_TIMER_HANDLER && interrupt_vector(KEYBOARD_VECTOR) == BIOS_KEYBOARD_HANDLER) {
        ++seen->frames_in_wait;
        if (state().pic.in_service) ++seen->frames_in_service;
        if (bios_tick_drift(bda_dword(BDA_TICK_COUNT), now()) != 0) ++seen->frames_drifting;
        if (now() - seen->last_frame > seen->longest_gap) seen->longest_gap = now() - seen->last_frame;
    }
    seen->last_frame = now();
    if (interrupt_vector(TIMER_VECTOR) != BIOS_TIMER_HANDLER) {
        ++seen->frames_with_the_timer;
        std::string text;
        for (const pane_line& line : lines) text += plain_text(line) + "\n";
        size_t drift = text.find(" drift ");
        if (drift == std::string::npos || strtoll(text.c_str() + drift + 7, nullptr, 10) != seen->drift_at_last_count)
            ++seen->frames_drift_not_the_timelines;
        if (bios_tick_drift(bda_dword(BDA_TICK_COUNT), now()) != seen->drift_at_last_count)
            ++seen->frames_count_behind_the_clock;
    }
    if (joined_warnings(lines).empty()) return;
    if (seen->frames_with_warnings++ == 0) seen->first_warning = now();
}

bool draw_last_frame()
{
    std::vector<pane_line> lines = panel.lines(HARDWARE_PANEL_WIDTH);
    std::string text;
    for (const pane_line& line : lines) text += plain_text(line) + "\n";
    snprintf(seen->text, sizeof seen->text, "%s", text.c_str());
    snprintf(seen->warnings, sizeof seen->warnings, "%s", joined_warnings(lines).c_str());
    seen->chain_accumulator = chain_accumulator;
    seen->tick_count = tick_count;
    seen->pause_sequence_active = pause_sequence_active;
    seen->extended_prefix_seen = extended_prefix_seen;
    return true;
}

// Runs `main_procedure` with the panel drawn at every poll and once more where the run ends.
run_result run_with_panel(const char* name, const program_watch& watch, void (*main_procedure)(),
                          machine_config config)
{
    static void* shared =
        mmap(nullptr, sizeof(frames_seen), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    seen = static_cast<frames_seen*>(shared);
    *seen = {};
    panel.start(name, watch);
    config.on_poll = draw_frame_on_poll;
    // As the view's session tells the panel, and as the timeline takes the drift.
    config.on_event = [](const machine_event& event) {
        if (event.kind != event_kind::bios_tick) return;
        panel.bios_counted(event.time);
        seen->drift_at_last_count = bios_tick_drift(event.address, event.time);
    };
    return run(main_procedure, std::move(config), draw_last_frame);
}

// --- Reading the panel's text ---

std::vector<std::string> panel_lines()
{
    // Keeps blank lines and the order of rows, which the keyboard buffer check depends on. The
    // newline that ends the last row adds no extra empty line.
    std::vector<std::string> lines;
    std::istringstream text(seen->text);
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    return lines;
}

// The first line that contains `marker`.
std::string line_with(const std::string& marker)
{
    // The first match wins, so a marker has to be specific enough not to occur on an earlier row.
    // A missing marker is a non-fatal failure that prints the whole panel, and callers then get an
    // empty string.
    for (const std::string& line : panel_lines())
        if (line.find(marker) != std::string::npos) return line;
    ADD_FAILURE() << "no line with \"" << marker << "\" in the panel:\n" << seen->text;
    return "";
}

// The word after `marker` on its line.
std::string word_after(const std::string& marker)
{
    // In "mode 2 count 11931" the marker "count" gives "11931", and in "mode 3 count 0 (65536)" it
    // gives "0". A marker at the end of its line gives an empty word, and a missing one has
    // already been reported by line_with.
    std::string line = line_with(marker);
    if (line.empty()) return "";
    std::istringstream rest(line.substr(line.find(marker) + marker.size()));
    std::string word;
    rest >> word;
    return word;
}

// Runs of blanks count as one separator, so a table cell is found by its position among the words,
// whatever the column padding.
std::vector<std::string> words(const std::string& line)
{
    std::istringstream text(line);
    std::vector<std::string> all;
    for (std::string word; text >> word;) all.push_back(word);
    return all;
}

// The number of digits is a minimum: hex(8, 2) is "08", while a value that needs more digits is
// printed in full.
std::string hex(unsigned value, int digits)
{
    char text[16];
    snprintf(text, sizeof text, "%0*X", digits, value);
    return text;
}

// Low byte first, as the 8086 stores words: 9Bh followed by 2Eh is 2E9Bh, or 11931.
uint16_t word_at(const run_result& result, uint32_t address)
{
    return uint16_t(result.memory[address] | result.memory[address + 1] << 8);
}

// The count last written to port 40h (low byte, then high byte), or 0 when the program wrote none.
unsigned last_count_written(const run_result& result)
{
    // Only the last two bytes matter, so a program that changes the rate several times yields its
    // latest count. A count written as 0 and no count at all both give 0, which suits the panel
    // because it shows "count 0" for the standard rate.
    std::vector<uint8_t> bytes;
    for (const machine_event& event : result.events_of(event_kind::port_out))
        if (event.port == 0x40) bytes.push_back(event.value);
    if (bytes.size() < 2) return 0;
    return bytes[bytes.size() - 2] | unsigned(bytes.back()) << 8;
}

// One instant at which to stop a program and compare. The checks common to all instants are in the
// test's loop; also_shown proves that the run really reached the situation that `what` names.
struct agreement_case {
    const char* program;
    key_script keys;
    clocks stop;  // the run's time limit; 0: it runs to the program's end
    const char* what;
    std::vector<std::string> also_shown;  // what this instant has that the others have not
};

// The panel, drawn where the run stopped, shows what the run's result holds for the same instant.
TEST(HardwarePanel, AgreesWithTheMachineAtTheSameVirtualTime)
{
    // In the first case Enter is due at 5 s but the run stops at 300 ms, so the intro is still
    // waiting. The third sends 2Ah, left Shift going down, with no release, so the later A is
    // stored as 1E41h and flag 02h stays set. The last two stop 3 ms and 2 ms after an unfinished
    // key sequence, while the program still remembers its prefix.
    const agreement_case cases[] = {
        {"timerdemo",
         key_script().press(seconds(5), "Enter"),
         milliseconds(300),
         "the intro, standard rate",
         {"mode 3 count 0 (65536)", "18.206 Hz", "08h timer      BIOS"}},
        {"timerdemo",
         key_script().press(milliseconds(500), "Enter"),
         milliseconds(2345),
         "at 100 Hz",
         {"mode 2 count 11931", "100.007 Hz", "08h timer      program"}},
        {"timerdemo",
         key_script()
             .press(milliseconds(500), "Enter")
             .send(milliseconds(1200), {0x2A})
             .press(milliseconds(1500), "A"),
         0,
         "the end, Shift held, the key left in the buffer",
         {"1E41 'A'", "02h", "  LSh"}},
        {"keydemo",
         key_script().press(milliseconds(500), "Enter"),
         milliseconds(1007),
         "in a fill",
         {"09h keyboard   program"}},
        {"keydemo",
         key_script().press(milliseconds(500), "Enter").send(seconds(1), {0xE1, 0x1D}),
         seconds(1) + milliseconds(3),
         "inside the Pause key's sequence",
         {"pause_sequence_active 1"}},
        {"keydemo",
         key_script().press(milliseconds(500), "Enter").send(seconds(1), {0xE0}),
         seconds(1) + milliseconds(2),
         "after an E0h prefix",
         {"extended_prefix_seen  1"}},
    };
    for (const agreement_case& c : cases) {
        SCOPED_TRACE(std::string(c.program) + ", " + c.what);
        const hosted_program& program = hosted(c.program);
        machine_config config;
        config.keyboard = c.keys.bytes;
        if (c.stop) config.time_limit = c.stop;
        run_result result = run_with_panel(program.name, program.watch, program.main_procedure, config);
        ASSERT_EQ(result.how, c.stop ? outcome::time_limit : outcome::ended) << result.describe();
        for (const std::string& text : c.also_shown) EXPECT_NE(line_with(text), "");

        for (const auto& [irq, name] : {std::pair{0, "IRQ0 timer"}, std::pair{1, "IRQ1 keyboard"}}) {
            // The name takes words 0 and 1 of the row, so the request bit is word 3 and the
            // in-service bit is word 4.
            std::vector<std::string> bits = words(line_with(name));
            ASSERT_GE(bits.size(), 5u);
            EXPECT_EQ(bits[3], std::to_string(result.pic_request >> irq & 1)) << "IRR of " << name;
            EXPECT_EQ(bits[4], std::to_string(result.pic_in_service >> irq & 1)) << "ISR of " << name;
        }
        // A vector is four bytes at number * 4, offset first and segment second: 09h has its
        // offset at 24h and its segment at 26h. The panel prints the segment first, as the last
        // word of the row.
        for (uint8_t number : {0x08, 0x09, 0x1B, 0x23}) {
            std::string address =
                hex(word_at(result, number * 4u + 2), 4) + ":" + hex(word_at(result, number * 4u), 4);
            std::vector<std::string> shown = words(line_with(hex(number, 2) + "h "));
            ASSERT_FALSE(shown.empty());
            EXPECT_EQ(shown.back(), address) << "vector " << hex(number, 2);
        }
        EXPECT_EQ(word_after("BIOS ticks"), std::to_string(result.bios_ticks()));
        char clock[32];
        // The clock counts periods of the PIT's input, so dividing by its frequency gives seconds.
        // Four decimals are needed because the strings are compared, not the numbers.
        snprintf(clock, sizeof clock, "%.4f", double(result.end_time) / double(PIT_INPUT_HZ));
        EXPECT_EQ(word_after("virtual clock"), clock);

        // The taken interrupts alone would fall one short whenever the run stops between a tick
        // and its handler. The request register has a single bit per IRQ, so at most one tick can
        // be waiting there.
        size_t interrupts = 0;
        for (const machine_event& event : result.events_of(event_kind::interrupt))
            interrupts += event.number == TIMER_VECTOR;
        EXPECT_EQ(word_after("Hz,"), std::to_string(interrupts + (result.pic_request & 1)))
            << "every tick of the PIT is an IRQ 0 taken or still requested";
        unsigned count = last_count_written(result);
        // A count of 0 makes the PIT count 65536. The panel adds that number in brackets as a
        // separate word, so the word compared here is still "0".
        EXPECT_EQ(word_after("count"), count ? std::to_string(count) : "0");

        EXPECT_EQ(word_after("head"), hex(result.bda_word(BDA_KEYBOARD_HEAD), 4) + "h");
        EXPECT_EQ(word_after("tail"), hex(result.bda_word(BDA_KEYBOARD_TAIL), 4) + "h");
        std::vector<uint16_t> shown;
        std::string key_rows;
        std::vector<std::string> lines = panel_lines();
        // The keys are on the two rows below the heading, and the bound on i keeps both inside the
        // list. Searching for rfind at position 0 accepts the heading only at the start of a line.
        for (size_t i = 0; i + 2 < lines.size(); ++i)
            if (lines[i].rfind("Keyboard buffer", 0) == 0) key_rows = lines[i + 1] + " " + lines[i + 2];
        // Matches a whole word of four hex digits, so in "1E41 'A'" the key word is taken and the
        // quoted character is not. Comparing the vectors also checks the order of the keys.
        std::regex entry("\\b[0-9A-F]{4}\\b");
        for (std::sregex_iterator it(key_rows.begin(), key_rows.end(), entry), end; it != end; ++it)
            shown.push_back(uint16_t(std::stoul(it->str(), nullptr, 16)));
        EXPECT_EQ(shown, result.keyboard_buffer());
        EXPECT_EQ(word_after("0040:0017"), hex(result.bda_byte(BDA_SHIFT_FLAGS), 2) + "h");

        if (program.main_procedure == timerdemo_main) {
            EXPECT_EQ(word_after("chain_accumulator"), std::to_string(seen->chain_accumulator));
            EXPECT_EQ(word_after("tick_count"), std::to_string(seen->tick_count));
            // At 100 Hz it is a sum of 11931s less 65536s: never 0 after the first tick.
            if (count == 11931) {
                // 11931 is odd, so a number of ticks adds up to a multiple of 65536 only when that
                // number is itself a multiple of 65536. At 100 Hz that takes about 655 s, and this
                // run stops after 2.345 s.
                EXPECT_NE(seen->chain_accumulator, 0);
            }
        } else {
            EXPECT_EQ(word_after("pause_sequence_active"), std::to_string(seen->pause_sequence_active));
            EXPECT_EQ(word_after("extended_prefix_seen"), std::to_string(seen->extended_prefix_seen));
            uint8_t colour = uint8_t(std::stoul(word_after("colour")));
            unsigned stored = unsigned(std::stoul(word_after("stored")));
            // Every keydemo case must stop with part of a fill written. With 0 bytes stored the
            // loop below would check nothing and pass.
            ASSERT_GT(stored, 0u);
            for (unsigned at = 0; at < stored; ++at)
                ASSERT_EQ(result.memory[FRAME_BUFFER + at], colour) << "byte " << at << " of the fill";
        }
    }
}

// Handlers that return without their EOI leave their IRQ in service: a warning, once it has been
// in service for longer than a timer period, with how long. IRQ 1 stuck holds back only itself.
INTERRUPT_HANDLER(handler_without_eoi) {}

// Loops for good, so only the time limit ends the run. Polling for a key gives the panel its
// frames and lets virtual time go on, while the first timer interrupt is never acknowledged.
void install_timer_handler_without_eoi()
{
    set_interrupt_vector(TIMER_VECTOR, address_of(handler_without_eoi));
    for (;;) key_available();
}

// The same loop with the BIOS timer handler left in place, so IRQ 0 must keep working while IRQ 1
// is stuck. Nothing here reads the byte that was sent.
void install_keyboard_handler_without_eoi()
{
    set_interrupt_vector(KEYBOARD_VECTOR, address_of(handler_without_eoi));
    for (;;) key_available();
}

// Each run has exactly one interrupt of the stuck IRQ, and its time is the start from which both
// the first warning and the displayed duration are measured.
TEST(HardwarePanel, AnInServiceBitThatStaysSetIsAWarningWithHowLong)
{
    struct row {
        void (*main_procedure)();
        uint8_t irq;
        key_script keys;
        const char* line;
        bool next_request_waits;  // the next tick does; no keyboard byte comes before a read
    };
    const row rows[] = {
        {install_timer_handler_without_eoi, 0, {}, "IRQ0 timer", true},
        {install_keyboard_handler_without_eoi, 1, key_script().send(milliseconds(10), {0x1E}),
         "IRQ1 keyboard", false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.line);
        machine_config config;
        config.keyboard = r.keys.bytes;
        config.time_limit = milliseconds(500);
        run_result result = run_with_panel("fixture", program_watch{}, r.main_procedure, config);
        ASSERT_EQ(result.how, outcome::time_limit) << result.describe();
        // Compares the whole register, not one bit: 01h for the timer and 02h for the keyboard. In
        // the second case this also shows that the BIOS timer handler has finished its own
        // interrupt.
        ASSERT_EQ(result.pic_in_service, 1 << r.irq);

        std::vector<machine_event> taken;
        for (const machine_event& event : result.events_of(event_kind::interrupt))
            if (event.number == 0x08 + r.irq) taken.push_back(event);
        ASSERT_EQ(taken.size(), 1u) << "the first stays in service and holds back the rest";
        clocks in_service_since = taken[0].time;
        EXPECT_GT(seen->first_warning, in_service_since + 65536) << "not within the first timer period";
        // The warning can only be noticed when a poll draws a frame, so it may come slightly after
        // the 65536 clocks have passed. The 2 ms leave room for that.
        EXPECT_LE(seen->first_warning, in_service_since + 65536 + milliseconds(2));

        std::string line = line_with(r.line);
        ASSERT_NE(line.find(" for "), std::string::npos) << line;
        // Skips the five characters of " for " and lets stod stop at whatever follows the number.
        // The expected value turns clocks into milliseconds, and 0.1 ms absorbs the panel's
        // rounding.
        double shown_ms = std::stod(line.substr(line.find(" for ") + 5));
        double held_ms = double(result.end_time - in_service_since) * 1000 / double(PIT_INPUT_HZ);
        EXPECT_NEAR(shown_ms, held_ms, 0.1) << line;
        // The exact list of warnings in drawing order: the in-service bit, the duration beside it
        // and the note naming the IRQ. For the timer it reads "1| for ...|  no EOI: IRQ0 and below
        // held back|", so any extra warning on the panel fails too.
        EXPECT_EQ(std::string(seen->warnings), "1|" + line.substr(line.find(" for ")) + "|  no EOI: IRQ" +
                                                   std::to_string(r.irq) + " and below held back|");
        EXPECT_EQ(words(line)[3], r.next_request_waits ? "1" : "0") << "IRR";
    }
}

// The counterpart of the stuck handlers. Its key scripts include Pause and Ctrl+Break, so longer
// key sequences also have to pass without a warning.
TEST(HardwarePanel, NoWarningInRunsWhoseHandlersSendTheirEois)
{
    struct row {
        const char* program;
        key_script keys;
    };
    const row runs[] = {
        {"timerdemo", key_script().press(milliseconds(500), "Enter").press(milliseconds(3500), "A")},
        {"keydemo", key_script()
                        .press(milliseconds(500), "Enter")
                        .press(seconds(1), "Pause")
                        .press(milliseconds(1500), "Ctrl+Break")
                        .press(seconds(2), "A")},
    };
    for (const row& r : runs) {
        SCOPED_TRACE(r.program);
        const hosted_program& program = hosted(r.program);
        machine_config config;
        config.keyboard = r.keys.bytes;
        run_result result = run_with_panel(program.name, program.watch, program.main_procedure, config);
        ASSERT_EQ(result.how, outcome::ended) << result.describe();
        // Guards the next check, as no warnings among a handful of frames would prove little. The
        // minimum for the intro below does the same for its three checks.
        EXPECT_GT(seen->frames, 1000u);
        EXPECT_EQ(seen->frames_with_warnings, 0u) << "first at " << seen->first_warning;
        // The intro's wait for the key: the clock moves a poll at a time, and every frame shows the
        // machine between its interrupts, the BIOS count where the clock says it is.
        EXPECT_GT(seen->frames_in_wait, 400u);
        EXPECT_EQ(seen->frames_in_service, 0u);
        EXPECT_EQ(seen->frames_drifting, 0u);
        EXPECT_LT(seen->longest_gap, 2 * HOST_POLL_INTERVAL) << "the clock stood still in the wait";
    }
}

// timerdemo chains to the BIOS at the first of its own ticks past each 65536 clocks: until then
// the clock has passed a tick the count has not had, which is no drift. The panel says what the
// timeline's drift lane says, as at the last count (a tick's grace, which the chain never needs).
TEST(HardwarePanel, TheDriftIsTheTimelinesAsAtTheLastBiosCount)
{
    const hosted_program& program = hosted("timerdemo");
    machine_config config;
    config.keyboard = key_script().press(milliseconds(500), "Enter").press(milliseconds(3500), "A").bytes;
    run_result result = run_with_panel(program.name, program.watch, program.main_procedure, config);
    ASSERT_EQ(result.how, outcome::ended) << result.describe();
    EXPECT_GT(seen->frames_with_the_timer, 1000u);
    EXPECT_GT(seen->frames_count_behind_the_clock, 10u) << "no frame between a tick and its count";
    EXPECT_EQ(seen->frames_drift_not_the_timelines, 0u);
}

// --- Frames of a machine in this process, changed by hand between them ---

int16_t watched_signed;
// These are globals because the table below stores their addresses; the panel reads their current
// values at each frame.
uint32_t watched_unsigned;
const watched_variable fixture_variables[] = {
    {"watched_signed", 2, true, shown_as::decimal, &watched_signed},
    {"watched_unsigned", 4, false, shown_as::decimal, &watched_unsigned},
};
// The 2 is the number of entries in fixture_variables and has to change with the table.
const program_watch fixture_watch = {fixture_variables, 2, true};

class PanelFrames : public ::testing::Test {
  protected:
    void SetUp() override { start({}); }

    void start(const machine_config& config)
    {
        machine.start(config);
        watched_signed = 0;
        watched_unsigned = 0;
        panel.start("fixture", fixture_watch);
    }

    test_machine machine;
};

// A multiset, because two cells can change to the same text: masking IRQ 0 and putting it in
// service marks "1" twice. Trailing padding is removed so that column widths do not matter, and a
// span of blanks becomes an empty string.
std::multiset<std::string> spans_in(const std::vector<pane_line>& lines, text_role role)
{
    std::multiset<std::string> texts;
    for (const pane_line& line : lines)
        for (const text_span& span : line)
            if (span.role == role) texts.insert(span.text.substr(0, span.text.find_last_not_of(' ') + 1));
    return texts;
}

std::string panel_text(const std::vector<pane_line>& lines)
{
    std::string text;
    for (const pane_line& line : lines) text += plain_text(line) + "\n";
    return text;
}

TEST_F(PanelFrames, ChangedMarksExactlyTheValuesThatDifferFromTheLastFrame)
{
    struct row {
        const char* what;
        void (*change)();
        std::multiset<std::string> changed;
    };
    const row rows[] = {
        {"nothing", [] {}, {}},
        {"vector 09h to the program",
         [] {
             write_word(0x09 * 4, 0x0200);
             write_word(0x09 * 4 + 2, PROGRAM_SEGMENT);
         },
         {"program", "1000:0200"}},
        {"IRQ 1 requested", [] { state().pic.request |= 0x02; }, {"1"}},
        {"IRQ 0 masked and in service",
         [] {
             state().pic.mask |= 0x01;
             state().pic.in_service |= 0x01;
         },
         {"1", "1"}},
        {"a BIOS tick", [] { set_bda_dword(BDA_TICK_COUNT, 1); }, {"1", "00:00:00.05", "+1"}},
        {"Num Lock and left Shift", [] { set_bda_byte(BDA_SHIFT_FLAGS, 0x22); }, {"22h", "Num LSh"}},
        {"a key stored",
         [] {
             set_bda_word(BDA_KEYBOARD_BUFFER, 0x1E61);
             set_bda_word(BDA_KEYBOARD_TAIL, BDA_KEYBOARD_BUFFER + 2);
         },
         {"0020h", "1E61 'a'"}},
        {"the PIT at 100 Hz",
         [] {
             io_write(0x43, 0x34);
             io_write(0x40, 0x9B);
             io_write(0x40, 0x2E);
         },
         {"2", "11931", "100.007 Hz"}},
        {"a watched variable", [] { watched_signed = -2; }, {"-2"}},
        {"a fill begun", [] { far_fill(0xA000, 0, 7, 0); }, {"1", "7", "A000:0000", "0"}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        start({});
        std::vector<pane_line> first = panel.lines(HARDWARE_PANEL_WIDTH);
        EXPECT_TRUE(spans_in(first, text_role::changed).empty())
            << "the first frame has nothing to compare with";
        r.change();
        state().now += 1;
        std::vector<pane_line> second = panel.lines(HARDWARE_PANEL_WIDTH);
        EXPECT_EQ(spans_in(second, text_role::changed), r.changed) << panel_text(second);
        EXPECT_EQ(spans_in(panel.lines(HARDWARE_PANEL_WIDTH), text_role::changed), r.changed)
            << "a redraw at the same instant marks the same values";
        state().now += 1;
        EXPECT_TRUE(spans_in(panel.lines(HARDWARE_PANEL_WIDTH), text_role::changed).empty())
            << "changed since the last frame, not since the first";
    }
}

TEST_F(PanelFrames, TheBiosTimeOfDayAndItsDriftAcrossMidnight)
{
    struct row {
        uint32_t initial_ticks;
        clocks now;
        uint32_t ticks;
        const char* time_of_day;
        const char* drift;
        clocks counted_at = now;  // the BIOS's last count
    };
    const row rows[] = {
        {0, 10 * 65536, 10, "00:00:00.54", "+0"},
        {0, 10 * 65536 + 65535, 9, "00:00:00.49", "-1"},
        // The BIOS's day is TICKS_PER_DAY ticks: half of it is noon.
        {TICKS_PER_DAY / 2, 0, TICKS_PER_DAY / 2, "12:00:00.00", "+0"},
        {TICKS_PER_DAY - 1, 65536, 0, "00:00:00.00", "+0"},  // both past midnight
        {TICKS_PER_DAY - 1, 65535, 0, "00:00:00.00", "+1"},  // the BIOS is, the clock not yet
        {TICKS_PER_DAY - 1, 2 * 65536, TICKS_PER_DAY - 1, "23:59:59.94", "-2"},  // the other way
        // A tick past its count: the drift as at the count.
        {0, 11 * 65536 + 50, 10, "00:00:00.54", "+0", 10 * 65536 + 100},
        {0, 12 * 65536 + 50, 11, "00:00:00.60", "-1", 12 * 65536 + 10},
        // A count that does not come: a tick late, the drift falls.
        {0, 13 * 65536 + 200, 10, "00:00:00.54", "-2", 10 * 65536 + 100},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(std::to_string(r.initial_ticks) + " ticks at the start, clock " + std::to_string(r.now));
        machine_config config;
        config.initial_bios_ticks = r.initial_ticks;
        start(config);
        state().now = r.counted_at;
        panel.bios_counted(r.counted_at);
        state().now = r.now;
        set_bda_dword(BDA_TICK_COUNT, r.ticks);
        std::string text = panel_text(panel.lines(HARDWARE_PANEL_WIDTH));
        EXPECT_NE(text.find(std::to_string(r.ticks) + " = " + r.time_of_day + "\n"), std::string::npos)
            << text;
        EXPECT_NE(text.find(std::string(" drift ") + r.drift + "\n"), std::string::npos) << text;
    }
}

TEST_F(PanelFrames, LinesFitTheirWidthAtTheRowsPromisedWithEverythingAtItsLongest)
{
    far_fill(0xA000, 0, 199, 64000);  // first: it moves the clock, which is set below
    for (int entry = 0; entry < 15; ++entry) set_bda_word(uint16_t(BDA_KEYBOARD_BUFFER + 2 * entry), 0x1E61);
    set_bda_word(BDA_KEYBOARD_HEAD, BDA_KEYBOARD_BUFFER);
    set_bda_word(BDA_KEYBOARD_TAIL, BDA_KEYBOARD_BUFFER + 30);
    set_bda_byte(BDA_SHIFT_FLAGS, 0xFF);
    set_bda_dword(BDA_TICK_COUNT, TICKS_PER_DAY - 1);
    state().now = seconds(86399);
    state().pic.in_service = 0x03;
    write_word(0x1B * 4 + 2, 0x1234);  // an owner the panel does not know
    watched_signed = -32768;
    watched_unsigned = 4294967295u;

    for (int columns : {20, HARDWARE_PANEL_WIDTH, 2 * HARDWARE_PANEL_WIDTH + 2, 120}) {
        SCOPED_TRACE(columns);
        std::vector<pane_line> lines = panel.lines(columns);
        EXPECT_EQ(int(lines.size()), panel.rows(columns));
        for (const pane_line& line : lines)
            EXPECT_LE(int(plain_text(line).size()), columns) << plain_text(line);
    }
    EXPECT_LT(panel.rows(80), panel.rows(HARDWARE_PANEL_WIDTH))
        << "two columns below the screen";

    // All 15 keys are accounted for: those shown and the "+N" of the rest.
    std::string text = panel_text(panel.lines(HARDWARE_PANEL_WIDTH));
    size_t shown = 0;
    for (size_t at = 0; (at = text.find("1E61 'a'", at)) != std::string::npos; ++at) ++shown;
    std::smatch more;
    ASSERT_TRUE(std::regex_search(text, more, std::regex("  \\+([0-9]+)\n"))) << text;
    EXPECT_EQ(shown + std::stoul(more[1]), 15u) << text;
    EXPECT_NE(text.find("FFh\n  Ins Caps Num Scrl Alt Ctrl LSh RSh\n"), std::string::npos) << text;
    EXPECT_NE(text.find("watched_signed   -32768\n"), std::string::npos) << text;
    EXPECT_NE(text.find("watched_unsigned 4294967295\n"), std::string::npos) << text;
    EXPECT_NE(text.find("stored 64000 of 64000 bytes, done"), std::string::npos) << text;
}

// Takes values from raw little-endian bytes. FEh FFh is 65534, or -2 when signed, because the top
// bit counts as negative. The 64-bit result has room for both 4294967295 and -2147483648.
TEST(WatchedVariables, ValuesFromTheirBytesBySizeAndSignedness)
{
    struct row {
        uint8_t size;
        bool is_signed;
        std::vector<uint8_t> bytes;
        int64_t value;
    };
    const row rows[] = {
        {1, false, {0xFF}, 255},
        {1, true, {0xFF}, -1},
        {1, true, {0x7F}, 127},
        {2, true, {0xFE, 0xFF}, -2},
        {2, false, {0x9B, 0x2E}, 11931},
        {4, true, {0x00, 0x00, 0x01, 0x00}, 65536},
        {4, true, {0x00, 0x00, 0x00, 0x80}, -2147483648LL},
        {4, false, {0xFF, 0xFF, 0xFF, 0xFF}, 4294967295LL},
    };
    for (const row& r : rows) {
        // The variable's address can be null because the bytes to decode are passed separately.
        watched_variable variable = {"v", r.size, r.is_signed, shown_as::decimal, nullptr};
        EXPECT_EQ(variable_value(variable, r.bytes.data()), r.value)
            << int(r.size) << " bytes, " << (r.is_signed ? "signed" : "unsigned");
    }
}

}  // namespace

namespace {

TEST_F(PanelFrames, OneTickIsATickAndAnAttributesColoursAreNeverCut)
{
    state().pit.ticks = 1;
    EXPECT_NE(panel_text(panel.lines(HARDWARE_PANEL_WIDTH)).find(" 1 tick since start"), std::string::npos);
    state().pit.ticks = 2;
    EXPECT_NE(panel_text(panel.lines(HARDWARE_PANEL_WIDTH)).find(" 2 ticks since start"), std::string::npos);
    // A long run's count, never cut: the words give way to it where both do not fit.
    struct count_row {
        uint64_t ticks;
        const char* shown;
    };
    const count_row counts[] = {{9999999, " 9999999 ticks since start"},
                                {10257847, " 10257847 ticks"},
                                {18446744073709551615ull, " 18446744073709551615"}};
    state().pit.counting = true;
    state().pit.period = 11931;  // timerdemo's 100 Hz: the longest rate shown
    for (const count_row& c : counts) {
        state().pit.ticks = c.ticks;
        std::string text = panel_text(panel.lines(HARDWARE_PANEL_WIDTH));
        size_t at = text.find(c.shown);
        ASSERT_NE(at, std::string::npos) << c.ticks << ":\n" << text;
        std::string rest = text.substr(at + strlen(c.shown), text.find('\n', at) - at - strlen(c.shown));
        EXPECT_EQ(rest.find_first_not_of(' '), std::string::npos) << "cut: " << c.shown << rest;
    }

    // timerdemo's attribute, with the longest colours there are: under its value where they fit.
    struct row {
        uint8_t attribute;
        const char* colours;
    };
    const row rows[] = {{0x0C, "light red"}, {0xDD, "light magenta on magenta, blinking"},
                        {0xF7, "light grey on light grey, blinking"}, {0x7D, "light magenta on light grey"}};
    const hosted_program& program = hosted("timerdemo");
    for (const row& r : rows) {
        text_attribute = r.attribute;
        panel.start(program.name, program.watch);
        std::string text = panel_text(panel.lines(HARDWARE_PANEL_WIDTH));
        EXPECT_NE(text.find(std::string(r.colours) + "\n"), std::string::npos) << text;
    }
    text_attribute = 0;
}

}  // namespace
