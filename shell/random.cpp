#include "random.h"

namespace {

constexpr uint32_t RANDOM_MULTIPLIER = 0x08088405;  // 134775813
constexpr uint32_t RANDOM_INCREMENT = 1;

}  // namespace

uint32_t random_seed;

uint16_t random_below(uint16_t range)
{
    random_seed = random_seed * RANDOM_MULTIPLIER + RANDOM_INCREMENT;  // modulo 2^32
    // The full 48-bit product, so the result stays below the range for every range: a 32 by 32
    // bit multiply giving 64 bits, which the 386 does in one instruction.
    return uint16_t((uint64_t(random_seed) * range) >> 32);
}
