// A benchmark, not a test: how fast the real .COM files run on the processor core, against real
// time, against the host build of the same programs on the same simulated PC, and against the
// emulator library with no hooks at all on instructions like the programs' (the most the core
// could reach on this machine). The same scripted runs, one after another in this process:
//
//   core_speed_benchmark
//
// timerdemo for 60 virtual seconds, keydemo for 30 with Pause and Ctrl+Break in it.
#include <stdio.h>
#include <string.h>
#include <time.h>
#include <unicorn/unicorn.h>

#include <string>
#include <vector>

#include "keydemo.h"
#include "processor.h"
#include "scenario.h"
#include "timerdemo.h"

using namespace sim;

namespace {

double wall_seconds()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

struct timed_run {
    double wall;
    double virtual_seconds;
};

timed_run time_run(const program& which, const key_script& keys)
{
    machine_config config;
    config.keyboard = keys.bytes;
    config.record_events = false;
    double start = wall_seconds();
    run_result result = run(which, config);
    double wall = wall_seconds() - start;
    if (result.how != outcome::ended) fprintf(stderr, "the run did not end: %s\n", result.describe().c_str());
    return {wall, double(result.end_time) / double(PIT_INPUT_HZ)};
}

// The library alone: `code` at 1000:0100 (a loop that never ends), run for `seconds` of wall time
// with no hook, in instructions a second. The count comes from the loop's own counter in BX (one
// a pass) times the instructions of a pass.
double bare_instructions_per_second(const std::vector<uint8_t>& code, double steps_per_pass)
{
    static std::vector<uint8_t> memory(MEMORY_SIZE);
    uc_engine* engine = nullptr;
    uc_open(UC_ARCH_X86, UC_MODE_16, &engine);
    uc_mem_map_ptr(engine, 0, MEMORY_SIZE, UC_PROT_ALL, memory.data());
    memcpy(memory.data() + 0x10100, code.data(), code.size());
    uint16_t cs = 0x1000, es = 0xA000;
    uint32_t zero = 0;
    uc_reg_write(engine, UC_X86_REG_CS, &cs);
    uc_reg_write(engine, UC_X86_REG_ES, &es);
    uc_reg_write(engine, UC_X86_REG_EBX, &zero);
    uc_reg_write(engine, UC_X86_REG_EDX, &zero);
    double start = wall_seconds();
    uc_err error = uc_emu_start(engine, 0x10100, 0, 1000000, 0);  // a second, stopped by the library's timer
    if (error != UC_ERR_OK) fprintf(stderr, "the bare library stopped: %s\n", uc_strerror(error));
    double wall = wall_seconds() - start;
    uint32_t passes = 0, wraps = 0;
    uc_reg_read(engine, UC_X86_REG_EBX, &passes);
    uc_reg_read(engine, UC_X86_REG_EDX, &wraps);
    wraps &= 0xFFFF;
    passes &= 0xFFFF;
    uc_close(engine);
    return (double(wraps) * 65536.0 + passes) * steps_per_pass / wall;
}

void print_row(const char* what, const timed_run& core, const timed_run& exact, const timed_run& host, double bare_ips)
{
    double core_ratio = core.virtual_seconds / core.wall;
    double limit = bare_ips / double(INSTRUCTIONS_PER_SECOND);
    printf("| %-9s | %7.1f s | %8.2f s | %8.0f | %8.1f | %10.1f | %8.4f | %8.0f | %8.3f |\n", what, core.virtual_seconds,
           core.wall, core_ratio, exact.virtual_seconds / exact.wall, host.virtual_seconds / host.wall,
           core_ratio / (host.virtual_seconds / host.wall), limit, core_ratio / limit);
}

}  // namespace

int main()
{
    key_script timerdemo_keys;
    timerdemo_keys.press(milliseconds(10), "Enter").press(seconds(60), "A");
    key_script keydemo_keys;
    keydemo_keys.press(milliseconds(10), "Enter").press(seconds(5), "Shift").press(seconds(10), "Pause");
    keydemo_keys.press(seconds(30), "Ctrl+ScrollLock");

    printf("| %-9s | %9s | %10s | %8s | %8s | %10s | %8s | %8s | %8s |\n", "program", "virtual", "core wall",
           "core/real", "old/real", "host/real", "core/host", "limit", "core/lim");
    printf("|-----------|-----------|------------|----------|----------|------------|----------|----------|----------|\n");

    // The colour loop's kind of code: 19 instructions of moves, adds, compares and a jump a pass
    // (with a counter in BX and its carry in DX, both 16 bits), and keydemo's fill: REP STOSD of 16,000 double
    // words into the frame buffer, 16,001 steps, and its loop.
    std::vector<uint8_t> loop = {0x83, 0xC3, 0x01, 0x83, 0xD2, 0x00, 0x89, 0xD8, 0x01, 0xC1, 0x31, 0xC8, 0x89, 0xC6,
                                 0x83, 0xE6, 0x0F, 0x39, 0xF0, 0x74, 0x00, 0x89, 0xCF, 0x40, 0x48,
                                 0x09, 0xFF, 0x85, 0xC0, 0x90, 0x90, 0x90, 0x90, 0xEB, 0xDD};
    std::vector<uint8_t> fill = {0x83, 0xC3, 0x01, 0x83, 0xD2, 0x00, 0x31, 0xFF, 0xB9, 0x80, 0x3E, 0xF3, 0x66, 0xAB, 0xEB, 0xF0};
    program timerdemo_com = program::com_file(TIMERDEM_COM), keydemo_com = program::com_file(KEYDEMO_COM);

    timed_run core = time_run(timerdemo_com, timerdemo_keys);
    run_per_instruction(true);
    timed_run exact = time_run(timerdemo_com, timerdemo_keys);
    run_per_instruction(false);
    timed_run host = time_run(program::host(timerdemo_main), timerdemo_keys);
    print_row("timerdemo", core, exact, host, bare_instructions_per_second(loop, 19));

    core = time_run(keydemo_com, keydemo_keys);
    run_per_instruction(true);
    exact = time_run(keydemo_com, keydemo_keys);
    run_per_instruction(false);
    host = time_run(program::host(keydemo_main), keydemo_keys);
    print_row("keydemo", core, exact, host, bare_instructions_per_second(fill, 16001 + 5));
}
