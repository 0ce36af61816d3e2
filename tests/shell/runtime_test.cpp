/*
 * Runs small programs on the simulated PC and checks how the run time starts and ends them: which
 * interrupt vectors it takes over and puts back, what it reports after a run-time error, and which
 * exit code is left. A program is passed as a plain function that cannot capture, so what it needs
 * from the test is set in a global or a static before the run. The test then reads the run_result,
 * where the order of the recorded events shows what happened first.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

#include "both_builds.h"
#include "console.h"
#include "machine.h"
#include "pit.h"
#include "program_test.h"
#include "runtime.h"

using namespace sim;

// The fixture of tests/dos/timer_error.cpp (TIMERERR.COM in the DOS build): timerdemo's rate and
// handler installed, then a division by zero.
void install_timer_as_timerdemo_does();
void timer_error_main();

namespace {

// Keep these in ascending order and without repeats: the first test sorts the vectors written back
// and compares them with this array directly. Its size also gives the number of 35h calls expected
// at the start.
constexpr uint8_t saved_vectors[] = {0x00, 0x02, 0x1B, 0x21, 0x23, 0x24, 0x34, 0x35, 0x36, 0x37,
                                     0x38, 0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x75};

// Reduces a run to its DOS function numbers in the order of the events, so a position in the
// result can stand for time: a smaller index is an earlier call.
std::vector<uint8_t> dos_functions(const run_result& result)
{
    std::vector<uint8_t> functions;
    for (const machine_event& event : result.events_of(event_kind::dos_call))
        functions.push_back(event.number);
    return functions;
}

TEST(RunTime, StartSavesNineteenVectorsAndTakesOverFourThenTheEndPutsThemBack)
{
    run_result result = run_checks_in_program(+[] {
        for (uint8_t number : {0x00, 0x23, 0x24, 0x3F})
            EXPECT_NE(get_interrupt_vector(number), make_handler_address(0, 0)) << int(number);
        EXPECT_EQ(segment_of(get_interrupt_vector(0x00)), PROGRAM_SEGMENT);
        EXPECT_EQ(segment_of(get_interrupt_vector(0x23)), PROGRAM_SEGMENT);
        end_program(7);
    });
    EXPECT_EQ(result.exit_code, 7);
    // The expected start is 19 reads of a vector (35h), 4 writes (25h) and one device query (44h),
    // 24 calls in this order.
    std::vector<uint8_t> expected(std::size(saved_vectors), 0x35);
    for (int i = 0; i < 4; ++i) expected.push_back(0x25);
    expected.push_back(0x44);  // standard output opened: the device query
    size_t start_calls = expected.size();
    std::vector<uint8_t> functions = dos_functions(result);
    // With fewer calls, begin() + start_calls would lie past the end. Only the start is compared,
    // since the program's own vector reads and its end add more calls.
    ASSERT_GE(functions.size(), start_calls);
    EXPECT_EQ(std::vector<uint8_t>(functions.begin(), functions.begin() + long(start_calls)), expected);

    // Ctrl+C's handler goes in first and comes out last: whenever DOS's own is in place, a Ctrl+C
    // it notices ends the program with none of the program's handlers left in the table.
    std::vector<uint8_t> vectors_set;
    for (const machine_event& event : result.events_of(event_kind::vector_set))
        vectors_set.push_back(event.number);
    ASSERT_EQ(vectors_set.size(), 4u + 19u);
    EXPECT_EQ(std::vector<uint8_t>(vectors_set.begin(), vectors_set.begin() + 4),
              (std::vector<uint8_t>{0x23, 0x00, 0x24, 0x3F}));
    std::vector<uint8_t> written_back(vectors_set.begin() + 4, vectors_set.end());
    EXPECT_EQ(written_back.back(), 0x23);
    std::sort(written_back.begin(), written_back.end());
    EXPECT_EQ(written_back, std::vector<uint8_t>(std::begin(saved_vectors), std::end(saved_vectors)))
        << "each of the 19 written back once";
    EXPECT_EQ(functions.back(), 0x4C);
    EXPECT_EQ(result.final_vectors, result.initial_vectors);
}

// The divisions the processor faults on, for the program to make (the run is a copy of this
// process, and sees them).
int32_t faulting_dividend, faulting_divisor;

TEST(RunTime, DivisionByZeroEndsWithRunTimeError200AfterTheVectorsAreBack)
{
    struct division {
        int32_t dividend, divisor;
    };
    const division faulting[] = {
        {1193181, 0},
        {0, 0},
        {INT32_MIN, -1},  // the quotient 2^31 does not fit 32 bits: IDIV's divide error too
    };
    for (const division& d : faulting) {
        SCOPED_TRACE(std::to_string(d.dividend) + " / " + std::to_string(d.divisor));
        faulting_dividend = d.dividend;
        faulting_divisor = d.divisor;
        run_result result = run(
            +[] {
                console_start();
                volatile int32_t quotient = processor_divide(faulting_dividend, faulting_divisor);
                (void)quotient;
                console_write_line("not reached");
            },
            machine_config{});
        ASSERT_EQ(result.how, outcome::ended) << result.describe();
        EXPECT_EQ(result.exit_code, 200);
        EXPECT_TRUE(
            std::regex_match(result.standard_output, std::regex("Runtime error 200 at 0000:[0-9A-F]{4}\\.\r\n")))
            << result.standard_output;
        EXPECT_EQ(result.final_vectors, result.initial_vectors);
        // The report comes through DOS after the last vector is back.
        std::vector<uint8_t> functions = dos_functions(result);
        // Searching backwards finds the last vector write (25h), and rend() - last_set - 1 turns
        // the reverse iterator into an index from the front. With 10 calls and the last 25h at
        // index 7, last_set is rbegin() + 2, and 10 - 2 - 1 = 7.
        auto last_set = std::find(functions.rbegin(), functions.rend(), 0x25);
        auto first_output = std::find(functions.begin(), functions.end(), 0x06);
        // Without this check a run with no 06h call would pass the comparison below, because end()
        // lies after every index.
        ASSERT_NE(first_output, functions.end());
        EXPECT_LT(functions.rend() - last_set - 1, first_output - functions.begin());
        // The text before the address is 21 characters long, and 10 more cover an address such as
        // 0000:1234 and its full stop, leaving out the line end.
        EXPECT_EQ(trimmed_row(result, 0), "Runtime error 200 at " + result.standard_output.substr(21, 10))
            << "standard output is the screen when it is not redirected";
    }
}

// Calls run_time_error directly with chosen numbers and addresses. The report shows the segment
// less PROGRAM_SEGMENT, so PROGRAM_SEGMENT + 0x12 prints as 0012, and the low byte of the number
// padded to three digits: 5 gives 005, and 1000 - 3 * 256 gives 232, which is the exit code too.
TEST(RunTime, ErrorReportGivesThreeDigitsOfTheExitCodeAndTheAddressFromTheFirstCodeSegment)
{
    struct row {
        uint16_t number;
        uint16_t segment, offset;
        const char* report;
        int exit_code;
    };
    static const row rows[] = {
        {200, PROGRAM_SEGMENT, 0x1234, "Runtime error 200 at 0000:1234.\r\n", 200},
        {5, PROGRAM_SEGMENT + 0x12, 0xBEEF, "Runtime error 005 at 0012:BEEF.\r\n", 5},
        {1000, PROGRAM_SEGMENT, 0x00A0, "Runtime error 232 at 0000:00A0.\r\n", 232},
    };
    static int index;
    for (index = 0; index < 3; ++index) {
        machine_config config;
        config.standard_output_redirected = true;
        run_result result = run(
            +[] {
                const row& r = rows[index];
                run_time_error(r.number, make_handler_address(r.segment, r.offset));
            },
            config);
        EXPECT_EQ(result.standard_output, rows[index].report);
        EXPECT_EQ(result.exit_code, rows[index].exit_code);
        EXPECT_EQ(trimmed_row(result, 0), "") << "redirected output stays off the screen";
    }
}

TEST(RunTime, AFailedOutputCheckEndsTheProgramAsARunTimeError)
{
    run_result result = run(
        +[] {
            console_start();
            // Set before the first write, because the check follows the write: the first text
            // reaches the screen, then the 101 found ends the program before the second.
            output_result = 101;
            console_write_line("written, then checked");
            console_write_line("not reached");
        },
        machine_config{});
    EXPECT_EQ(result.exit_code, 101);
    EXPECT_TRUE(
        std::regex_match(result.standard_output, std::regex("Runtime error 101 at 0000:[0-9A-F]{4}\\.\r\n")));
    EXPECT_EQ(trimmed_row(result, 0), "written, then checked");
}

// Fails the output check with the timer's rate and handler already in place, and has no step of
// its own that puts them back.
void output_check_fails_with_the_timer_changed()
{
    console_start();
    install_timer_as_timerdemo_does();
    output_result = 101;
    console_write_line("written, then checked");
}

// A run-time error while timerdemo's rate and vector 08h are in place ends the program past its own
// putting back: the early-end routine must put both back, once each, before the run time's end.
TEST(RunTime, ARunTimeErrorWithTheTimerChangedPutsTheTimerBackOnceThenReports)
{
    struct row {
        const char* name;
        build_kind build;
        void (*main_procedure)();
        int exit_code;
    };
    // The exit code also goes into the expected report without padding, so a new row needs a
    // three-digit number.
    static const row rows[] = {
        {"division by zero", build_kind::host, timer_error_main, 200},
        {"failed output check", build_kind::host, output_check_fails_with_the_timer_changed, 101},
        {"division by zero in TIMERERR.COM on the library's core", build_kind::com_on_library, timer_error_main, 200},
        {"division by zero in TIMERERR.COM on the interpreter's core", build_kind::com_on_interpreter, timer_error_main,
         200},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        run_result result = run(program_for(r.build, r.main_procedure, TIMERERR_COM), machine_config{},
                                [] { return pit_period() == 65536; });
        ASSERT_EQ(result.how, outcome::ended) << result.describe();
        EXPECT_EQ(result.exit_code, r.exit_code);
        EXPECT_TRUE(std::regex_match(
            result.standard_output,
            std::regex("Runtime error " + std::to_string(r.exit_code) + " at 0000:[0-9A-F]{4}\\.\r\n")))
            << result.standard_output;
        EXPECT_TRUE(result.end_hook_ok) << "the timer is not back at count 65536";
        EXPECT_EQ(result.final_vectors, result.initial_vectors);

        // The owner test leaves out port writes made by code other than the program. The count
        // goes low byte first: 0x9B, 0x2E is 0x2E9B, or 11931; two zero bytes load 0, which the
        // timer takes as 65536.
        std::vector<uint8_t> pit_writes;
        for (const machine_event& event : result.events_of(event_kind::port_out))
            if (event.owner == code_owner::program &&
                (event.port == PIT_COMMAND_PORT || event.port == PIT_CHANNEL0_PORT))
                pit_writes.push_back(event.value);
        EXPECT_EQ(pit_writes, (std::vector<uint8_t>{0x34, 0x9B, 0x2E, 0x34, 0x00, 0x00}))
            << "100 Hz (count 11931), then the standard count once";
        std::vector<handler_address> timer_vector_sets;
        for (const machine_event& event : result.events_of(event_kind::vector_set))
            if (event.number == 0x08) timer_vector_sets.push_back(event.address);
        ASSERT_EQ(timer_vector_sets.size(), 2u) << "the handler in, then the BIOS's back once";
        EXPECT_EQ(timer_vector_sets[1], result.initial_vector(0x08));

        // The report comes after the last vector is back.
        std::vector<uint8_t> functions = dos_functions(result);
        auto last_set = std::find(functions.rbegin(), functions.rend(), 0x25);
        auto first_output = std::find(functions.begin(), functions.end(), 0x06);
        ASSERT_NE(first_output, functions.end());
        EXPECT_LT(functions.rend() - last_set - 1, first_output - functions.begin());
    }
}

// Marks the early end routine's run in the port log.
constexpr uint16_t DIAGNOSTIC_PORT = 0x80;

TEST(RunTime, CtrlCNoticedByDosRunsTheEarlyEndRoutineAndEndsWith255WithoutAReport)
{
    machine_config config;
    // Needed because the loop below makes no console calls: with break checking on, DOS looks for
    // Ctrl+C in its other functions too.
    config.dos_break_checking = true;
    key_script keys;
    keys.press(milliseconds(300), "Ctrl+C");
    config.keyboard = keys.bytes;
    run_result result = run(
        +[] {
            console_start();
            // This only registers the routine; the marker reaches the port when the program ends,
            // and it must be the last port write of the run.
            set_early_end_routine(+[] { port_out(DIAGNOSTIC_PORT, 0x55); });
            for (;;) get_interrupt_vector(0x08);  // DOS calls until DOS notices the Ctrl+C
        },
        config);
    ASSERT_EQ(result.how, outcome::ended) << result.describe();
    EXPECT_EQ(result.exit_code, 255);
    EXPECT_GE(result.end_time, milliseconds(300));
    auto ports = result.events_of(event_kind::port_out);
    ASSERT_FALSE(ports.empty());
    EXPECT_EQ(ports.back().port, DIAGNOSTIC_PORT);
    EXPECT_EQ(result.standard_output, "^C\r\n") << "DOS's own echo, and no report";
    EXPECT_EQ(result.final_vectors, result.initial_vectors);
}

// Sets the break flag by hand, so no key or timing is involved. The flag is found while
// end_program(0) closes the output; the code becomes 255, but the work of ending must still be
// done only once.
TEST(RunTime, PendingBreakFoundAtTheCloseOfOutputEndsWith255InsteadOfTheCodeGiven)
{
    run_result result = run(
        +[] {
            console_start();
            break_requested = 1;
            end_program(0);
        },
        machine_config{});
    EXPECT_EQ(result.exit_code, 255);
    EXPECT_EQ(trimmed_row(result, 0), "^C");
    EXPECT_EQ(result.final_vectors, result.initial_vectors);
    // The close of output ran once: one "^C", and the vectors were written back once.
    EXPECT_EQ(trimmed_row(result, 1), "");
    // One more vector is taken over here than in the first test, whose program does not call
    // console_start. A second round of putting back would add another 19.
    EXPECT_EQ(result.events_of(event_kind::vector_set).size(), 5u + 19u);
}

}  // namespace
