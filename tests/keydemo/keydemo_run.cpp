/*
 * Runs keydemo on the simulated machine and works out afterwards how many fills it made. While the
 * program's variables can still be read, the end hook writes the seed's four bytes, lowest first,
 * into simulated memory, which comes back with the result. fills_made reads them there and replays
 * the generator from 0, so it needs a result that came from run.
 */
#include "keydemo_run.h"

#include <stdexcept>

#include "keydemo.h"
#include "random.h"

namespace keydemo_run {

namespace {

// Conventional memory that neither the program nor the simulated machine uses.
constexpr uint32_t SEED_STASH = 0x90000;
constexpr uint32_t MOST_FILLS = 100000000;

}  // namespace

sim::program keydemo(build_kind kind) { return program_for(kind, keydemo_main, KEYDEMO_COM); }

sim::run_result run(const sim::program& keydemo, sim::machine_config config, std::function<bool()> checks)
{
    return sim::run(keydemo, std::move(config), [checks] {
        bool ok = checks ? checks() : true;
        uint32_t seed = program_variable(random_seed, "random_seed");
        for (int i = 0; i < 4; ++i) sim::write_byte(SEED_STASH + i, uint8_t(seed >> (8 * i)));
        return ok;
    });
}

sim::run_result run(sim::machine_config config, std::function<bool()> checks)
{
    return keydemo_run::run(keydemo(build_kind::host), std::move(config), std::move(checks));
}

uint32_t fills_made(const sim::run_result& result)
{
    uint32_t final_seed = 0;
    for (int i = 0; i < 4; ++i) final_seed |= uint32_t(result.memory[SEED_STASH + i]) << (8 * i);
    return calls_to_reach(final_seed);
}

uint32_t calls_to_reach(uint32_t final_seed)
{
    uint32_t seed = 0;
    for (uint32_t calls = 0; calls < MOST_FILLS; ++calls) {
        // Compared before stepping: a final seed of 0 gives 0 calls, 1 gives 1 and 08088406h gives
        // 2.
        if (seed == final_seed) return calls;
        seed = seed * 134775813u + 1;
    }
    throw std::runtime_error("the final seed is not one the generator reaches from 0");
}

}  // namespace keydemo_run
