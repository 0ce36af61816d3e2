// The processor core's promises that no whole program shows by itself: the divide error through
// the vector with the failing instruction saved, and every way a program can go wrong ending the
// run with a message that says where.
#include <gtest/gtest.h>
#include <sys/time.h>
#include <signal.h>
#include <unistd.h>

#include <regex>

#include "both_builds.h"
#include "machine_state.h"
#include "scenario.h"

using namespace sim;

namespace {

// Each promise on each processor core.
class ProcessorCore : public ::testing::TestWithParam<build_kind> {
protected:
    void SetUp() override { choose_core(GetParam()); }
};

// DIV or IDIV (F6h or F7h with /6 or /7), after operand and address size prefixes.
bool is_division(const std::vector<uint8_t>& image, size_t at)
{
    while (at < image.size() && (image[at] == 0x66 || image[at] == 0x67)) ++at;
    return at + 1 < image.size() && (image[at] == 0xF6 || image[at] == 0xF7) &&
           ((image[at + 1] >> 3) & 7) >= 6;
}

TEST_P(ProcessorCore, DivisionByZeroReachesTheRunTimeWithTheDivisionsOwnAddress)
{
    program divide = program::com_file(DIVIDE_COM);
    run_result result = run(divide, machine_config{});
    ASSERT_EQ(result.how, outcome::ended) << result.describe();
    EXPECT_EQ(result.exit_code, 200);
    std::smatch match;
    ASSERT_TRUE(std::regex_match(result.standard_output, match, std::regex("Runtime error 200 at 0000:([0-9A-F]{4})\\.\r\n")))
        << result.standard_output;
    size_t offset = std::stoul(match[1], nullptr, 16);
    ASSERT_GE(offset, 0x100u);
    EXPECT_TRUE(is_division(divide.com_image, offset - 0x100)) << "at " << match[1];
}

struct going_wrong {
    const char* what;
    std::vector<uint8_t> code;
    outcome how;
    const char* message;  // a regular expression for the run's message
    // Where the interpreter's core says otherwise: an instruction its interpreter does not run
    // ends the run there, with its bytes.
    const char* interpreter_message = nullptr;
};

TEST_P(ProcessorCore, AProgramThatGoesWrongEndsTheRunSayingWhere)
{
    const going_wrong rows[] = {
        {"an invalid instruction", {0x90, 0x0F, 0x0B}, outcome::fault, "1000:0101"},
        // BOUND with AX = 5 outside 0 to 1: exception 5, which the PC's vector table gives to
        // the print-screen service.
        {"an exception other than the divide error",
         {0xB8, 0x05, 0x00, 0xBB, 0x0A, 0x01, 0x62, 0x07, 0xEB, 0xFE, 0x00, 0x00, 0x01, 0x00},
         outcome::fault,
         "1000:0106: exception 5",
         "1000:0106: an instruction the interpreter does not run: 62 07 EB FE"},
        {"a breakpoint instruction, which no program of ours has", {0x90, 0xCC}, outcome::fault,
         "1000:0102: exception 3"},
        {"a DOS function not simulated", {0xB4, 0x09, 0xCD, 0x21}, outcome::fault, "INT 21h function 09h"},
        {"a halt with interrupts disabled", {0xFA, 0xF4}, outcome::hang, "halted with interrupts disabled"},
        {"a halt that no key can end", {0xFB, 0xF4}, outcome::hang, "halted, and no scripted key"},
        {"an endless loop", {0xEB, 0xFE}, outcome::time_limit, "time limit"},
        // Code in the high memory above the first megabyte (FFFF:0100, linear 100F0h), reached by
        // a far jump: an endless loop written there first.
        {"a loop in the high memory",
         {0xB8, 0xFF, 0xFF, 0x8E, 0xD8, 0xC6, 0x06, 0x00, 0x01, 0xEB, 0xC6, 0x06, 0x01, 0x01, 0xFE,
          0xEA, 0x00, 0x01, 0xFF, 0xFF},
         outcome::time_limit,
         "time limit"},
        // An empty file loads as DOS loads it: no bytes, and the run starts on what memory held.
        {"an empty file", {}, outcome::fault, "the processor stopped at 1000:"},
    };
    for (const going_wrong& row : rows) {
        SCOPED_TRACE(row.what);
        program wrong;
        wrong.com_image = row.code;
        machine_config config;
        config.time_limit = milliseconds(50);
        run_result result = run(wrong, config);
        EXPECT_EQ(result.how, row.how) << result.describe();
        const char* message = GetParam() == build_kind::com_on_interpreter && row.interpreter_message
                                  ? row.interpreter_message
                                  : row.message;
        EXPECT_TRUE(std::regex_search(result.message, std::regex(message))) << result.message;
    }
}

// A signal that the caller's process takes while a run goes on (here a timer's, with no restart of
// the call it interrupts) leaves the run to end as it ends.
TEST_P(ProcessorCore, ASignalToTheCallerWhileARunGoesOnLeavesTheRunToItsEnd)
{
    struct sigaction ticking = {}, before = {};
    ticking.sa_handler = [](int) {};
    sigaction(SIGALRM, &ticking, &before);
    itimerval every_millisecond = {{0, 1000}, {0, 1000}}, stopped = {};
    setitimer(ITIMER_REAL, &every_millisecond, nullptr);
    program looping;
    looping.com_image = {0xEB, 0xFE};  // JMP to itself
    machine_config config;
    config.time_limit = seconds(5);  // some wall time, in which the timer fires
    run_result result = run(looping, config);
    setitimer(ITIMER_REAL, &stopped, nullptr);
    sigaction(SIGALRM, &before, nullptr);
    EXPECT_EQ(result.how, outcome::time_limit) << result.describe();
}

// A fault of the runner's own code (here a hook of its view; in the field the core's or the
// simulated BIOS's) while the core runs a program is not the program's crash: the run says it is
// the runner's, with the place in the program it had reached.
TEST_P(ProcessorCore, AFaultOfTheRunnerIsSaidAsTheRunnersWithWhereTheProgramStood)
{
    for (int number : {SIGSEGV, SIGBUS, SIGILL, SIGFPE}) {
        SCOPED_TRACE(number);
        program looping;
        looping.com_image = {0x90, 0xEB, 0xFD};  // NOP, back to it
        machine_config config;
        static int raised;
        raised = number;
        config.on_poll = [] { raise(raised); };
        run_result result = run(looping, config);
        EXPECT_EQ(result.how, outcome::fault) << result.describe();
        EXPECT_TRUE(std::regex_search(result.message,
                                      std::regex("^a fault in the runner \\(SIG[A-Z]+, .*\\) while the processor "
                                                 "core ran the program at CS:IP 1000:010[0-2]: a fault of the "
                                                 "runner, not of the program")))
            << result.message;
    }
}

// keydemo's fills as the machine shows a fill in progress, at points all through them.
struct fill_watch {
    uint32_t polls_inside_a_fill, fills_seen, faults;
};
fill_watch fills;

TEST_P(ProcessorCore, AStringStoreIsShownAsTheFillInProgress)
{
    machine_config config;
    config.keyboard = key_script().press(milliseconds(10), "Enter").press(milliseconds(300), "A").bytes;
    config.poll_interval = 997;
    config.on_poll = [] {
        const fill_progress& fill = state().fill;
        if (fill.number == 0) return;
        fills.fills_seen = fill.number;
        if (fill.stored > 0 && fill.stored < fill.count) ++fills.polls_inside_a_fill;
        bool as_shown = fill.segment == 0xA000 && fill.offset == 0 && fill.count == 64000 && fill.stored <= fill.count;
        for (uint32_t i = 0; i < fill.stored && as_shown; ++i) as_shown = read_byte(0xA0000 + i) == fill.value;
        if (!as_shown && fills.faults++ < 3)
            ADD_FAILURE() << "fill " << fill.number << " at " << fill.segment << ":" << fill.offset << ", "
                          << fill.stored << " of " << fill.count << " bytes in colour " << int(fill.value);
    };
    run_result result = run(program::com_file(KEYDEMO_COM), config, [] {
        EXPECT_GE(fills.fills_seen, 10u);
        EXPECT_GE(fills.polls_inside_a_fill, fills.fills_seen) << "each fill seen under way";
        return !::testing::Test::HasFailure();
    });
    EXPECT_EQ(result.how, outcome::ended) << result.describe();
    EXPECT_TRUE(result.end_hook_ok);
}

std::vector<uint32_t> stepped;

TEST_P(ProcessorCore, TheInstructionWatchStepsThroughAHandlerOfTheProgramsOwn)
{
    // Vector 08h to the handler at 0112h, then a loop until the handler has counted a tick in BX.
    program counting;
    counting.com_image = {0xB8, 0x08, 0x25, 0xBA, 0x12, 0x01, 0xCD, 0x21,  // set vector 08h
                          0x83, 0xFB, 0x01, 0x75, 0xFB,                    // until BX = 1
                          0xB8, 0x00, 0x4C, 0xCD, 0x21,                    // end
                          0xB0, 0x20, 0xE6, 0x20, 0x43, 0xCF};             // EOI, INC BX, IRET
    machine_config config;
    config.on_event = [](const machine_event& event) {
        if (event.number != 0x08 || segment_of(event.address) != PROGRAM_SEGMENT) return;
        if (event.kind == event_kind::interrupt)
            set_instruction_watch([] {
                processor_registers r = processor_state();
                stepped.push_back(linear(r.cs, r.ip));
            });
        if (event.kind == event_kind::interrupt_return) set_instruction_watch(nullptr);
    };
    run_result result = run(counting, config, [] {
        EXPECT_EQ(stepped, (std::vector<uint32_t>{0x10112, 0x10114, 0x10116, 0x10117}));
        return !::testing::Test::HasFailure();
    });
    EXPECT_EQ(result.how, outcome::ended) << result.describe();
    EXPECT_TRUE(result.end_hook_ok);
}

TEST_P(ProcessorCore, ACrashOfTheEmulatorComesBackAsAFault)
{
    program crashing;
    crashing.com_image = {0x90, 0x90, 0xEB, 0xFE};
    crashing.watch.at_boundary = [] { kill(getpid(), SIGSEGV); };
    run_result result = run(crashing, machine_config{});
    EXPECT_EQ(result.how, outcome::fault);
    EXPECT_TRUE(std::regex_search(result.message, std::regex("a fault in the runner \\(SIGSEGV, .* at CS:IP 1000:010[0-3]")))
        << result.message;
}

INSTANTIATE_TEST_SUITE_P(Cores, ProcessorCore, ::testing::ValuesIn(every_core), build_name);

}  // namespace
