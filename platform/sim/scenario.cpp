/*
 * Runs a program on the simulated PC in a forked child process and gathers what it left behind
 * into a run_result. The machine's state lies in memory shared by both processes: the child resets
 * it and runs the program on it, while the parent waits for the child to end and then copies the
 * state out. The query methods of run_result read only these copies, so they work after the shared
 * memory is unmapped.
 */
#include "scenario.h"

#include <errno.h>
#include <signal.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

#include "bios_data_area.h"
#include "keys.h"
#include "machine_state.h"

namespace sim {

namespace {

// A run that takes longer than this on the host has gone wrong (a loop without platform calls).
constexpr unsigned WALL_CLOCK_LIMIT_SECONDS = 120;
constexpr uint32_t TEXT_MEMORY = 0xB8000;
constexpr int COLUMNS = 80;

const char* outcome_name(outcome how)
{
    switch (how) {
    case outcome::running: return "still running";
    case outcome::ended: return "ended";
    case outcome::hang: return "hang";
    case outcome::time_limit: return "time limit";
    case outcome::fault: return "fault";
    case outcome::stopped: return "stopped";
    }
    return "?";
}

}  // namespace

// A text cell is two bytes, the character and then its attribute: row 1, column 2 is cell 82, so
// its character is at 0xB80A4 and its attribute at 0xB80A5. Row and column are not checked.
char run_result::character(int row, int column) const
{
    return char(memory[TEXT_MEMORY + (row * COLUMNS + column) * 2]);
}
uint8_t run_result::attribute(int row, int column) const
{
    return memory[TEXT_MEMORY + (row * COLUMNS + column) * 2 + 1];
}
std::string run_result::row_text(int row) const
{
    std::string line;
    for (int column = 0; column < COLUMNS; ++column) line += character(row, column);
    return line;
}
// The BIOS keeps the cursor as a word with the column in the low byte and the row in the high one.
uint8_t run_result::cursor_row() const { return bda_byte(BDA_CURSOR_POSITION + 1); }
uint8_t run_result::cursor_column() const { return bda_byte(BDA_CURSOR_POSITION); }
uint8_t run_result::video_mode() const { return bda_byte(BDA_VIDEO_MODE); }

// The bytes 34 12 00 F0 give 0xF0001234: the segment in the high half, the offset in the low one.
handler_address run_result::vector(uint8_t number) const
{
    const uint8_t* entry = &final_vectors[number * 4u];
    return uint32_t(entry[0] | entry[1] << 8 | entry[2] << 16 | entry[3] << 24);
}
// For a COM program these are the vectors as install_traps copied them, before the program was
// loaded.
handler_address run_result::initial_vector(uint8_t number) const
{
    const uint8_t* entry = &initial_vectors[number * 4u];
    return uint32_t(entry[0] | entry[1] << 8 | entry[2] << 16 | entry[3] << 24);
}
uint8_t run_result::bda_byte(uint16_t offset) const { return memory[linear(BIOS_DATA_SEGMENT, offset)]; }
uint16_t run_result::bda_word(uint16_t offset) const
{
    return uint16_t(bda_byte(offset) | bda_byte(uint16_t(offset + 1)) << 8);
}
uint32_t run_result::bda_dword(uint16_t offset) const
{
    return bda_word(offset) | uint32_t(bda_word(uint16_t(offset + 2))) << 16;
}
uint32_t run_result::bios_ticks() const { return bda_dword(BDA_TICK_COUNT); }
// Walks the BIOS's ring from head to tail without removing anything; equal pointers mean an empty
// buffer. With the ring from 0x1E to 0x3E, head 0x3C and tail 0x20, it takes the entries at 0x3C
// and 0x1E.
std::vector<uint16_t> run_result::keyboard_buffer() const
{
    std::vector<uint16_t> entries;
    for (uint16_t at = bda_word(BDA_KEYBOARD_HEAD); at != bda_word(BDA_KEYBOARD_TAIL);) {
        entries.push_back(bda_word(at));
        at = uint16_t(at + 2);
        if (at == bda_word(BDA_BUFFER_END)) at = bda_word(BDA_BUFFER_START);
    }
    return entries;
}
std::vector<machine_event> run_result::events_of(event_kind kind) const
{
    std::vector<machine_event> found;
    for (const machine_event& event : events)
        if (event.kind == kind) found.push_back(event);
    return found;
}
std::string run_result::describe() const
{
    // Gives for example "ended, exit code 0", with the message after a colon only if there is one.
    return std::string(outcome_name(how)) + ", exit code " + std::to_string(exit_code) +
           (message.empty() ? "" : ": " + message);
}

program program::host(void (*main_procedure)())
{
    program made;
    made.main_procedure = main_procedure;
    return made;
}

run_result run(void (*main_procedure)(), machine_config config, std::function<bool()> end_hook)
{
    return run(program::host(main_procedure), std::move(config), std::move(end_hook));
}

// The configuration is taken by value, so sorting its keyboard bytes leaves the caller's copy
// alone.
run_result run(const program& which, machine_config config, std::function<bool()> end_hook)
{
    // The keyboard sends its bytes in time order; bytes given for the same time keep their order.
    std::stable_sort(config.keyboard.begin(), config.keyboard.end(),
                     [](const scheduled_byte& a, const scheduled_byte& b) { return a.time < b.time; });
    size_t size = machine_state_size();
    // MAP_SHARED lets the parent see what the child writes; with a private mapping the child's
    // changes would be lost to it.
    void* shared = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (shared == MAP_FAILED) throw std::runtime_error("no memory for the simulated PC");
    auto* machine = static_cast<machine_state*>(shared);

    // Text still buffered at the fork would exist in both processes and could be printed twice.
    fflush(stdout);
    fflush(stderr);
    pid_t child = fork();
    if (child == 0) {
        // SIGALRM's default action ends the child, which the parent then reports as a death by
        // signal.
        alarm(WALL_CLOCK_LIMIT_SECONDS);
        reset(machine, config);
        if (which.is_com())
            run_com_program(which.com_image, which.watch, end_hook);
        else
            run_program(which.main_procedure, end_hook);
    }
    // A signal to this process (a timer of its own, a terminal's resize) interrupts the wait, not
    // the run: wait again until the run's process has ended.
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }

    run_result result;
    result.how = machine->how;
    result.exit_code = machine->exit_code;
    result.message = machine->message;
    // An outcome still at running after the child has ended means that none was recorded, so the
    // wait status is used to tell a signal from an ordinary exit.
    if (result.how == outcome::running) {
        result.how = outcome::fault;
        result.message = WIFSIGNALED(status)
                             ? "the program's process died of signal " + std::to_string(WTERMSIG(status))
                             : "the program's process ended without an outcome (exit status " +
                                   std::to_string(WEXITSTATUS(status)) + ")";
    }
    // Without an end hook there is nothing to fail, so the result counts as good.
    result.end_hook_ok = machine->end_hook_ok || !end_hook;
    result.end_time = machine->now;
    result.memory.assign(machine->memory, machine->memory + MEMORY_SIZE);
    // 256 vectors of four bytes each make 1024.
    result.initial_vectors.assign(machine->initial_vectors, machine->initial_vectors + 1024);
    result.final_vectors.assign(machine->final_vectors, machine->final_vectors + 1024);
    // Copies just the events recorded, not the whole array.
    result.events.assign(machine->events, machine->events + machine->event_count);
    result.events_overflowed = machine->events_overflowed;
    result.standard_output.assign(machine->output, machine->output_length);
    result.pic_in_service = machine->pic.in_service;
    result.pic_request = machine->pic.request;
    munmap(shared, size);
    return result;
}

run_result run(void (*main_procedure)(), const key_script& keys, machine_config config)
{
    // The script's bytes replace any keyboard bytes already in the configuration.
    config.keyboard = keys.bytes;
    return run(main_procedure, std::move(config));
}

}  // namespace sim
