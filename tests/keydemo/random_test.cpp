// The run time's generator, random_below. Its state is a program variable, so every check runs
// inside a program on the simulated PC, where random_seed starts at 0.
#include <gtest/gtest.h>

#include "program_test.h"
#include "random.h"

namespace {

TEST(RandomBelow, UnseededSequenceForRange200AndTheSeedAfterTheFirstCalls)
{
    run_checks_in_program(+[] {
        EXPECT_EQ(random_seed, 0u);
        const uint16_t expected[] = {0, 6, 172, 40, 54, 134, 63, 32, 74, 85};
        for (int i = 0; i < 10; ++i) {
            EXPECT_EQ(random_below(200), expected[i]) << "call " << i + 1;
            if (i == 0) {
                EXPECT_EQ(random_seed, 1u);
            } else if (i == 1) {
                EXPECT_EQ(random_seed, 0x08088406u);
            }
        }
    });
}

TEST(RandomBelow, ExactOverTheWholeProductAndBelowEveryRange)
{
    run_checks_in_program(+[] {
        // The state advances the same for every range; the result is the integer part of
        // seed * range / 2^32, worked out here in 128 bits.
        uint32_t seed = 0;
        int failures = 0;
        for (uint32_t call = 0; call < 200000 && failures < 10; ++call) {
            // Every range from 1 to 65535 in turn (and some twice), with the extremes often.
            uint16_t range = call % 4 == 0 ? 65535 : call % 4 == 1 ? 1 : uint16_t(call % 65535 + 1);
            seed = seed * 134775813u + 1;
            uint16_t expected = uint16_t((unsigned __int128)seed * range >> 32);
            uint16_t result = random_below(range);
            if (result != expected || result >= range || random_seed != seed) {
                ++failures;
                ADD_FAILURE() << "range " << range << " seed " << seed << ": " << result << ", expected "
                              << expected;
            }
        }
        // Range 0 gives 0 and still advances the state once.
        for (int i = 0; i < 1000; ++i) {
            seed = seed * 134775813u + 1;
            EXPECT_EQ(random_below(0), 0);
            EXPECT_EQ(random_seed, seed);
        }
    });
}

}  // namespace
