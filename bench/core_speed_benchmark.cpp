// A benchmark, not a test: how fast the real .COM files run on the processor cores (the library's
// in blocks and an instruction at a time, and the interpreter's), against real time, against the host build of the same programs on the same simulated PC, and against the
// emulator library with no hooks at all on instructions like the programs' (the most the core
// could reach on this machine). The same scripted runs, one after another in this process:
//
//   core_speed_benchmark [runs]
//
// timerdemo for 60 virtual seconds, keydemo for 30 with Pause and Ctrl+Break in it. The library's
// core in blocks, the interpreter's core and the host build run `runs` times each (5 unless given),
// one after the other, and the row gives the median of each with the block core's slowest and
// fastest beside it: on a machine that others share, one run says little. The library's
// per-instruction core, many times slower, runs once.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unicorn/unicorn.h>

#include <algorithm>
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

// The same run `runs` times, in order of wall time.
std::vector<timed_run> time_runs(int runs, const program& which, const key_script& keys)
{
    std::vector<timed_run> timed;
    for (int i = 0; i < runs; ++i) timed.push_back(time_run(which, keys));
    std::sort(timed.begin(), timed.end(),
              [](const timed_run& a, const timed_run& b) { return a.wall < b.wall; });
    return timed;
}

std::vector<timed_run> time_runs_on_interpreter(int runs, const program& which, const key_script& keys)
{
    choose_processor_core(processor_core_kind::interpreter);
    std::vector<timed_run> timed = time_runs(runs, which, keys);
    choose_processor_core(processor_core_kind::library);
    return timed;
}

const timed_run& median(const std::vector<timed_run>& sorted) { return sorted[sorted.size() / 2]; }
double to_real_time(const timed_run& run) { return run.virtual_seconds / run.wall; }

void print_row(const char* what, const std::vector<timed_run>& cores, const timed_run& exact,
               const std::vector<timed_run>& interpreted, const std::vector<timed_run>& hosts, double bare_ips)
{
    const timed_run& core = median(cores);
    double core_ratio = to_real_time(core), host_ratio = to_real_time(median(hosts));
    double limit = bare_ips / double(INSTRUCTIONS_PER_SECOND);
    printf("| %-9s | %7.1f s | %8.2f s | %8.0f | %5.0f-%-5.0f | %8.1f | %11.1f | %10.1f | %8.4f | %8.0f | %8.3f |\n",
           what, core.virtual_seconds, core.wall, core_ratio, to_real_time(cores.back()),
           to_real_time(cores.front()), to_real_time(exact), to_real_time(median(interpreted)), host_ratio,
           core_ratio / host_ratio, limit, core_ratio / limit);
}

}  // namespace

int main(int argc, char** argv)
{
    int runs = argc > 1 ? atoi(argv[1]) : 5;
    if (runs < 1) {
        fprintf(stderr, "usage: core_speed_benchmark [runs]\n");
        return 2;
    }
    key_script timerdemo_keys;
    timerdemo_keys.press(milliseconds(10), "Enter").press(seconds(60), "A");
    key_script keydemo_keys;
    keydemo_keys.press(milliseconds(10), "Enter").press(seconds(5), "Shift").press(seconds(10), "Pause");
    keydemo_keys.press(seconds(30), "Ctrl+ScrollLock");

    printf("%d runs of the library's core in blocks, the interpreter's core and the host build, medians (the "
           "block core's slowest and fastest beside)\n\n",
           runs);
    printf("| %-9s | %9s | %10s | %8s | %11s | %8s | %11s | %10s | %8s | %8s | %8s |\n", "program", "virtual",
           "core wall", "core/real", "range", "old/real", "interp/real", "host/real", "core/host", "limit",
           "core/lim");
    printf("|-----------|-----------|------------|----------|-------------|----------|-------------|------------|"
           "----------|----------|"
           "----------|\n");

    // The colour loop's kind of code: 19 instructions of moves, adds, compares and a jump a pass
    // (with a counter in BX and its carry in DX, both 16 bits), and keydemo's fill: REP STOSD of 16,000 double
    // words into the frame buffer, 16,001 steps, and its loop.
    std::vector<uint8_t> loop = {0x83, 0xC3, 0x01, 0x83, 0xD2, 0x00, 0x89, 0xD8, 0x01, 0xC1, 0x31, 0xC8, 0x89, 0xC6,
                                 0x83, 0xE6, 0x0F, 0x39, 0xF0, 0x74, 0x00, 0x89, 0xCF, 0x40, 0x48,
                                 0x09, 0xFF, 0x85, 0xC0, 0x90, 0x90, 0x90, 0x90, 0xEB, 0xDD};
    std::vector<uint8_t> fill = {0x83, 0xC3, 0x01, 0x83, 0xD2, 0x00, 0x31, 0xFF, 0xB9, 0x80, 0x3E, 0xF3, 0x66, 0xAB, 0xEB, 0xF0};
    program timerdemo_com = program::com_file(TIMERDEM_COM), keydemo_com = program::com_file(KEYDEMO_COM);

    choose_processor_core(processor_core_kind::library);
    std::vector<timed_run> cores = time_runs(runs, timerdemo_com, timerdemo_keys);
    run_per_instruction(true);
    timed_run exact = time_run(timerdemo_com, timerdemo_keys);
    run_per_instruction(false);
    std::vector<timed_run> interpreted = time_runs_on_interpreter(runs, timerdemo_com, timerdemo_keys);
    std::vector<timed_run> hosts = time_runs(runs, program::host(timerdemo_main), timerdemo_keys);
    print_row("timerdemo", cores, exact, interpreted, hosts, bare_instructions_per_second(loop, 19));

    cores = time_runs(runs, keydemo_com, keydemo_keys);
    run_per_instruction(true);
    exact = time_run(keydemo_com, keydemo_keys);
    run_per_instruction(false);
    interpreted = time_runs_on_interpreter(runs, keydemo_com, keydemo_keys);
    hosts = time_runs(runs, program::host(keydemo_main), keydemo_keys);
    print_row("keydemo", cores, exact, interpreted, hosts, bare_instructions_per_second(fill, 16001 + 5));
}
